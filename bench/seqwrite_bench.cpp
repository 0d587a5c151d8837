// The sequential write test with read-back, a flush after every transfer and every stamp (random
// data, LBA, tag, time stamp, word sum, write history), in 1 MB transfers over its whole target.
//
//   bench_seqwrite <folder> <size in MB>          a test file "Test.tmp" of that size on a volume
//                                                  D:\ whose files live in <folder>
//   bench_seqwrite <folder> <size in MB> buffered the test file with the volume writing and reading
//                                                  it through the host's page cache (otherwise
//                                                  FILE_FLAG_NO_BUFFERING makes it direct I/O)
//   bench_seqwrite <folder> <size in MB> --raw    the raw drive: an emulated drive of that size
//                                                  (no command latency), its image in <folder>
//
// Prints the bytes written, the wall time of the transfers (from the first pass report to the
// "100.0" report), the throughput in MiB/s, the engine's own write rate, and the process's CPU
// seconds for the run and per GB written.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/BenchRun.h"
#include "device/CommandRunner.h"
#include "platform/machine/Machine.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTransferKB = 1024;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <size in MB> [--raw | buffered]\n", argv[0]);
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  const std::uint64_t megabytes = std::strtoull(argv[2], nullptr, 10);
  const bool raw = argc > 3 && std::strcmp(argv[3], "--raw") == 0;
  const bool buffered = argc > 3 && std::strcmp(argv[3], "buffered") == 0;
  if (megabytes == 0) return 2;

  const fs::path machineFolder = bench::MachineFolder(folder, "sorvanta-bench-");
  const std::string& devicePath = bench::kDevicePath;
  // The test file's drive is large; the raw drive is exactly the size asked for.
  const std::uint64_t sectors = raw ? megabytes * 2048 : 250069680;
  const nlohmann::json description = bench::Description(sectors, folder, !buffered);
  int status = 0;
  {
    machine::ScopedMachine machine(machine::Machine::Create(machineFolder, description));
    DiskDevice device;
    bench::ReportClock clock(device);

    REPLY_LIST r;
    std::uint8_t registers[16] = {};
    SCSI_ADDRESS scsi{};
    const std::string name = raw ? "" : "Test.tmp";
    const double cpuBefore = CpuSeconds();
    // the whole target in 1 MB transfers, one pass, read back, flushed after every write, random
    // data with every stamp, the history recorded, totals kept
    const std::uint8_t result = CommandRunner::SeqWrite(
        device, nullptr, nullptr, devicePath, "IDE\\BENCHDISK", name, megabytes * 1024, r.replies, r.sideReplies,
        registers + 8, registers, 0, 0, 0, nullptr, nullptr, nullptr, kTransferKB, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 1, 0, 1, 0, 60, 0, 0, 0, 0, 1, &r.totals, 0, 0, 1, r.seqWriteHistory, 0, &r.resumeOffset,
        &r.resumeLength, 0, &scsi, 0, AnsiString(), 11, 0, 0, 0.0, 0, 1, 0x5A5A0001, 1, 0, 0, 0, 0, &r.statusCode,
        &r.statusCount, 0, 0, 0, 0, 0, 0, 0, &r.currentLba, &r.progress, &r.passNumber);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = clock.Seconds();
    const WRITE_TEST_TOTALS& t = r.totals.seqWriteTotals;
    // a test file keeps this program's mark in its last sector, which the test leaves out
    const std::uint64_t expected = megabytes * 1048576 - (raw ? 0 : 512);
    if (result != 1 || t.bytes != expected) status = bench::Failed(r.replies, result);
    std::printf("bytes %llu\nwall_seconds %.6f\nMiBps %.1f\nengine_write_KBps %.1f\ncpu_seconds %.3f\n"
                "cpu_seconds_per_GB %.3f\n",
                static_cast<unsigned long long>(t.bytes), wall, t.bytes / 1048576.0 / wall, t.rateKbps, cpu,
                cpu / (t.bytes / 1073741824.0));
  }
  std::error_code ec;
  fs::remove_all(machineFolder, ec);
  return status;
}
