// Range mode of the sequential read test on a test file of the host file system: the whole file
// read once from its first to its last sector in transfers of 1 MB, the word sum and the LBA tag of
// every sector checked, on a simulated machine whose volume D:\ is the folder holding the file.
// With --stamp it first stamps the file's sectors as the write tests do (LBA tag and word sum), so
// that the checks pass. The test opens its file with FILE_FLAG_NO_BUFFERING, which the volume
// turns into direct I/O; with "buffered" the volume reads through the host's page cache instead
// (as fio --direct=0 does). Prints the bytes read, the wall time of the reads (from the first pass
// report to the "100.0" report), the throughput in MiB/s and the engine's own transfer rate.
//
//   bench_seqread <file> [--stamp | buffered]
//
// The file must exist and its size must be a whole number of MB; the test deletes its test file at
// the end of the run, as the system does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/BenchRun.h"
#include "device/CommandRunner.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/TestTarget.h"
#include "platform/machine/Machine.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTransfer = 1048576;

bool StampFile(const fs::path& file, std::uint64_t size) {
  DiskDevice device;
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<std::uint8_t> chunk(kTransfer);
  diagnostics::SECTOR_STAMP stamp;
  stamp.timeStamp = false;
  for (std::uint64_t offset = 0; offset < size; offset += kTransfer) {
    io.seekg(static_cast<std::streamoff>(offset));
    io.read(reinterpret_cast<char*>(chunk.data()), kTransfer);
    if (!diagnostics::StampSectors(device, chunk.data(), kTransfer, offset, 512, AnsiString(), stamp)) return false;
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(chunk.data()), kTransfer);
  }
  return static_cast<bool>(io);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [--stamp | buffered]\n", argv[0]);
    return 2;
  }
  const fs::path file = fs::absolute(argv[1]);
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec || size == 0 || size % kTransfer != 0) {
    std::fprintf(stderr, "%s: no file of a whole number of MB\n", file.c_str());
    return 2;
  }
  if (argc > 2 && std::strcmp(argv[2], "--stamp") == 0) return StampFile(file, size) ? 0 : 1;
  const bool buffered = argc > 2 && std::strcmp(argv[2], "buffered") == 0;

  const fs::path machineFolder = bench::MachineFolder(fs::temp_directory_path(), "sorvanta-bench-");
  const std::string& devicePath = bench::kDevicePath;
  const nlohmann::json description = bench::Description(250069680, file.parent_path(), !buffered);
  int status = 0;
  {
    machine::ScopedMachine machine(machine::Machine::Create(machineFolder, description));
    // The test uses an existing file only as a test file of this program: the file gets its mark
    // (in its last sector, which the run then leaves out).
    if (!diagnostics::MarkAsTestFile("D:\\" + file.filename().string())) {
      std::fprintf(stderr, "%s: cannot be marked as a test file\n", file.c_str());
      return 2;
    }
    DiskDevice device;
    bench::ReportClock clock(device);

    REPLY_LIST r;
    std::uint8_t registers[16] = {};
    SCSI_ADDRESS scsi{};
    const std::string name = file.filename().string();
    // 1 MB transfers over the whole file, one pass, word sums and LBA tags checked, totals kept
    const std::uint8_t result = CommandRunner::SeqRead(
        device, nullptr, nullptr, devicePath, "IDE\\BENCHDISK", name, size / 1024, r.replies, r.sideReplies,
        registers + 8, registers, 0, 0, 0, nullptr, nullptr, nullptr, kTransfer / 1024, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 60, 0, 0, 1, 1, 1, &r.totals, 0, 0, 0, r.seqWriteHistory, 0, &scsi, 0, AnsiString(), 11, 0, 0, 0.0, 0,
        0, 0, 0, 0, &r.statusCode, &r.statusCount, 1.0, 0, 0, 0, 0, 0, 0, &r.currentLba, &r.progress, &r.passNumber);
    const double wall = clock.Seconds();
    const TEST_TOTALS& t = r.totals.seqReadTotals;
    if (result != 1 || t.bytes + 512 < size) status = bench::Failed(r.replies, result);
    std::printf("bytes %llu\nwall_seconds %.6f\nMiBps %.1f\nengine_KBps %.1f\n",
                static_cast<unsigned long long>(t.bytes), wall, t.bytes / 1048576.0 / wall, t.rateKbps);
  }
  fs::remove_all(machineFolder, ec);
  return status;
}
