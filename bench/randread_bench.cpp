// The read phase of the diagnostic scan on a test file of the host file system: the random read
// test's entry with the read scan's settings (512 KB random reads, one at a time, cycles of 300
// commands for the given time), on a simulated machine whose volume D:\ is the folder holding the
// file. Prints the bytes read, the wall time of the read phase (from the first pass report to the
// "100.0" report) and the throughput in MiB/s, and the engine's own transfer rate.
//
//   bench_randread <file> [seconds] [buffered]
//
// With "buffered" the volume reads its unbuffered files through the host's page cache; otherwise
// they are direct I/O, as FILE_FLAG_NO_BUFFERING asks.
//
// The file must exist and its size must be a whole number of KB; it is marked as a test file of this
// program (its last sector), and the test deletes it at the end of the run, as the system does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/BenchRun.h"
#include "device/CommandRunner.h"
#include "diagnostics/TestTarget.h"
#include "platform/machine/Machine.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [seconds]\n", argv[0]);
    return 2;
  }
  const fs::path file = fs::absolute(argv[1]);
  const std::uint32_t seconds = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 10;
  const bool buffered = argc > 3 && std::string(argv[3]) == "buffered";
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec || size == 0 || size % 1024 != 0) {
    std::fprintf(stderr, "%s: no file of a whole number of KB\n", file.c_str());
    return 2;
  }

  const fs::path machineFolder = bench::MachineFolder(fs::temp_directory_path(), "sorvanta-bench-");
  const std::string& devicePath = bench::kDevicePath;
  const nlohmann::json description = bench::Description(250069680, file.parent_path(), !buffered);
  int status = 0;
  {
    machine::ScopedMachine machine(machine::Machine::Create(machineFolder, description));
    // The test uses an existing file only as a test file of this program: the file gets its mark.
    if (!diagnostics::MarkAsTestFile("D:\\" + file.filename().string())) {
      std::fprintf(stderr, "%s: cannot be marked as a test file\n", file.c_str());
      return 2;
    }
    DiskDevice device;
    bench::ReportClock clock(device);

    PARAM_LIST p;
    p.testKind = 3;
    p.transferKb = 512;
    p.timeLimitSec = static_cast<std::int32_t>(seconds);
    p.commandsPerPass = 300;
    p.passCount = 1;
    p.replayFactor = 1.0;
    p.accumulateTotals = 1;
    p.testFileName = file.filename().string();
    p.testFileSizeKb = size / 1024;
    REPLY_LIST r;
    std::uint8_t registers[16] = {};
    SCSI_ADDRESS scsi{};
    const std::uint8_t result = CommandRunner::RadnomRead(
        device, nullptr, nullptr, devicePath, "IDE\\BENCHDISK", p.testFileName.str(), p.testFileSizeKb, r.replies,
        r.sideReplies, registers + 8, registers, 0, 0, 0, nullptr, nullptr, nullptr, 512, p.passCount, seconds,
        300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0, 1, &r.totals, 0, r.randomWriteHistory, 0, &scsi, 0,
        AnsiString(), 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &r.statusCode, &r.statusCount, 1.0, 0, 0, 0, 0, 0, 0,
        &r.currentLba, &r.progress, &r.passNumber);
    const double wall = clock.Seconds();
    const TEST_TOTALS& t = r.totals.randomReadTotals;
    if (result != 1) status = bench::Failed(r.replies, result);
    std::printf("bytes %llu\nwall_seconds %.6f\nMiBps %.1f\nengine_KBps %.1f\nreads %llu\n",
                static_cast<unsigned long long>(t.bytes), wall, t.bytes / 1048576.0 / wall, t.rateKbps,
                static_cast<unsigned long long>(t.bytes / 524288));
  }
  fs::remove_all(machineFolder, ec);
  return status;
}
