// The write phase of the diagnostic scan on a test file of the host file system: the random write
// test's entry with the write scan's settings (512 KB transfers of random data, stamped and summed
// sectors, each flushed, read back and compared; cycles of 300 commands until 512 MB have moved),
// on a simulated machine whose volume D:\ is the given folder. The test creates its test file there
// and deletes it at the end. Prints the bytes written, the wall time of the write phase (from the
// first pass report to the "100.0" report), the throughput in MiB/s and the engine's own rates.
//
//   bench_randwrite <folder> [file size in MB] [amount in MB] [random|pattern] [direct|buffered]
//
// "pattern" fills each transfer with one random sector repeated instead of random data throughout.
// The test opens its file with FILE_FLAG_NO_BUFFERING, which the volume turns into direct I/O;
// with "buffered" the volume writes and reads it through the host's page cache instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/BenchRun.h"
#include "device/CommandRunner.h"
#include "platform/machine/Machine.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [file size in MB] [amount in MB] [random|pattern] [direct|buffered]\n",
                 argv[0]);
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  const std::uint64_t fileMb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const std::int32_t amountMb = argc > 3 ? std::atoi(argv[3]) : 512;
  const bool pattern = argc > 4 && std::string(argv[4]) == "pattern";
  const bool buffered = argc > 5 && std::string(argv[5]) == "buffered";
  const fs::path machineFolder = bench::MachineFolder(fs::temp_directory_path(), "sorvanta-wbench-");
  const std::string& devicePath = bench::kDevicePath;
  const nlohmann::json description = bench::Description(250069680, folder, !buffered);
  int status = 0;
  {
    machine::ScopedMachine machine(machine::Machine::Create(machineFolder, description));
    DiskDevice device;
    bench::ReportClock clock(device);

    PARAM_LIST p;
    p.testKind = 4;
    p.transferKb = 512;
    p.commandsPerPass = 300;
    p.passCount = 1;
    p.amountMb = amountMb;
    p.randomData = pattern ? 0 : 1;
    p.randomPattern = pattern ? 1 : 0;
    p.writeLbaTag = 1;
    p.writeTimeStamp = 1;
    p.checksum = 1;
    p.accumulateTotals = 1;
    p.testFileName = "Test.tmp";
    p.testFileSizeKb = fileMb * 1024;
    REPLY_LIST r;
    std::uint8_t registers[16] = {};
    SCSI_ADDRESS scsi{};
    const std::uint8_t result = CommandRunner::RandomWrite(
        device, nullptr, nullptr, devicePath, "IDE\\BENCHDISK", p.testFileName.str(), p.testFileSizeKb, r.replies,
        r.sideReplies, registers + 8, registers, 0, 0, 0, nullptr, nullptr, nullptr, p.transferKb, p.passCount,
        p.timeLimitSec, p.commandsPerPass, 0, 0, p.writeOnly, p.amountMb, 0, 0, 0, 0, 0, 0, p.randomData,
        p.writeLbaTag, 0, 0, p.checksum, 0, 60, 0, 0, 0, 0, 0, p.accumulateTotals, &r.totals, 0,
        r.randomWriteHistory, 0, &scsi, 0, AnsiString(), 11, 0, 0, 0.0, p.randomPattern, 0, 0, p.writeTimeStamp, 0, 0, 0, 0,
        &r.statusCode, &r.statusCount, 0, 0, 0, 0, 0, 0, 0, &r.currentLba, &r.progress, &r.passNumber);
    const double wall = clock.Seconds();
    const WRITE_TEST_TOTALS& t = r.totals.randomWriteTotals;
    if (result != 1) status = bench::Failed(r.replies, result);
    std::printf("bytes %llu\nwall_seconds %.6f\nMiBps %.1f\nengine_write_KBps %.1f\nengine_read_KBps %.1f\n",
                static_cast<unsigned long long>(t.bytes), wall, t.bytes / 1048576.0 / wall, t.rateKbps,
                t.readRateKbps);
  }
  std::error_code ec;
  fs::remove_all(machineFolder, ec);
  return status;
}
