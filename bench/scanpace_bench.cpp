// The diagnostic scan's two passes on the demo machine's first SSD, on the host's clock, against
// the pace its description gives the drive: the read pass (512 KB random reads of the raw disk,
// cycles of 300 commands, for the given seconds) and the write pass (512 MB of random data in 512
// KB writes into "Test.tmp" on its volume C:\, each flushed and read back). Prints, for each pass,
// the engine's rate (its bytes over the time its commands took), the drive's configured rate and the
// rate its pace allows a 512 KB command (the command's latency and its bytes at the configured rate),
// in MB of 1 000 000 bytes per second, and the engine's rate as a share of both.
//
//   bench_scanpace <folder> [read seconds] [write MB] [buffered]
//
// The demo machine is made afresh in <folder> (its drive images are sparse files) and removed at
// the end. Its volumes write their FILE_FLAG_NO_BUFFERING files with direct I/O on the host, whose
// own disk may be slower than the drive's pace; with "buffered" they go through the host's page
// cache ("directIo": false), so that the drive's pace is what the write pass meets.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "device/CommandRunner.h"
#include "platform/machine/Machine.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTransferKb = 512;

void PrintPass(const char* pass, double kibPerSecond, double configured, double perCommand) {
  const double mbps = kibPerSecond * 1024.0 / 1e6;
  std::printf("%s_MBps %.1f\n%s_share_of_configured %.3f\n%s_share_of_command_pace %.3f\n", pass, mbps, pass,
              mbps / configured, pass, mbps / perCommand);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [read seconds] [write MB] [buffered]\n", argv[0]);
    return 2;
  }
  const fs::path machineFolder = fs::absolute(argv[1]) / ("sorvanta-scanpace-" + std::to_string(::getpid()));
  const std::uint32_t readSeconds = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 10;
  const std::int32_t writeMb = argc > 3 ? std::atoi(argv[3]) : 512;
  const bool buffered = argc > 4 && std::string(argv[4]) == "buffered";

  nlohmann::json description = nlohmann::json::parse(machine::Machine::DemoDescription());
  if (buffered)
    for (auto& volume : description.at("volumes")) volume["directIo"] = false;
  const nlohmann::json& disk = description.at("disks").at(0);
  const std::string devicePath = disk.at("path").get<std::string>();
  const nlohmann::json timing = disk.at("drive").value("timing", nlohmann::json::object());
  const double configured = timing.value("megabytesPerSecond", 550.0);  // the drive's defaults
  const double latency = timing.value("latencyMicroseconds", 50.0) / 1e6;
  const double perCommand = kTransferKb * 1024.0 / (latency + kTransferKb * 1024.0 / (configured * 1e6)) / 1e6;
  std::printf("configured_MBps %.1f\nlatency_us %.1f\ncommand_pace_MBps %.1f\n", configured, latency * 1e6, perCommand);

  int status = 0;
  {
    machine::ScopedMachine machine(machine::Machine::Create(machineFolder, description));
    DiskDevice device;
    std::uint8_t registers[16] = {};
    SCSI_ADDRESS scsi{};

    // The read pass as the scan page sets it: the raw disk, 512 KB, 300 commands a cycle, timed.
    REPLY_LIST read;
    const std::uint8_t readResult = CommandRunner::RadnomRead(
        device, nullptr, nullptr, devicePath, "IDE\\DEMODISK0", "", 0, read.replies, read.sideReplies, registers + 8,
        registers, 0, 0, 0, nullptr, nullptr, nullptr, kTransferKb, 1, readSeconds, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 60, 0, 0, 0, 0, 0, 1, &read.totals, 0, read.randomWriteHistory, 0, &scsi, 0, AnsiString(), 11, 0, 0,
        0.0, 0, 0, 0, 0, 0, &read.statusCode, &read.statusCount, 1.0, 0, 0, 0, 0, 0, 0, &read.currentLba,
        &read.progress, &read.passNumber);
    if (readResult != 1) {
      for (const auto& line : read.replies) std::fprintf(stderr, "%s\n", line.text.c_str());
      std::fprintf(stderr, "read pass: result %u\n", readResult);
      status = 1;
    }
    std::printf("read_bytes %llu\n", static_cast<unsigned long long>(read.totals.randomReadTotals.bytes));
    PrintPass("read", read.totals.randomReadTotals.rateKbps, configured, perCommand);

    // The write pass as the scan page sets it: random data into the test file, each write flushed
    // and read back.
    REPLY_LIST write;
    const std::uint8_t writeResult = CommandRunner::RandomWrite(
        device, nullptr, nullptr, devicePath, "IDE\\DEMODISK0", "Test.tmp", 524288, write.replies, write.sideReplies,
        registers + 8, registers, 0, 0, 0, nullptr, nullptr, nullptr, kTransferKb, 1, 0, 300, 0, 0, 0, writeMb, 0, 0,
        0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 60, 0, 0, 0, 0, 0, 1, &write.totals, 0, write.randomWriteHistory, 0, &scsi, 0,
        AnsiString(), 11, 0, 0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, &write.statusCode, &write.statusCount, 0, 0, 0, 0, 0, 0,
        0, &write.currentLba, &write.progress, &write.passNumber);
    if (writeResult != 1) {
      for (const auto& line : write.replies) std::fprintf(stderr, "%s\n", line.text.c_str());
      std::fprintf(stderr, "write pass: result %u\n", writeResult);
      status = 1;
    }
    const WRITE_TEST_TOTALS& w = write.totals.randomWriteTotals;
    std::printf("write_bytes %llu\n", static_cast<unsigned long long>(w.bytes));
    PrintPass("write", w.rateKbps, configured, perCommand);
    PrintPass("write_readback", w.readRateKbps, configured, perCommand);
  }
  std::error_code ec;
  fs::remove_all(machineFolder, ec);
  return status;
}
