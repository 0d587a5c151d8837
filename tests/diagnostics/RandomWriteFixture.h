// The random write test on the random read test's small machine: the test thread's runner for the
// write entry, short write settings, and views of the drive's sectors and of the volume's files.
#pragma once
#include <map>

#include "tests/diagnostics/RandomReadFixture.h"

namespace rw_test {

using namespace rr_test;

// DiskAccess::RunRandomWrite: the parameter record's fields and the result record's members in the
// entry's argument order; the result stored in the record.
inline std::uint8_t RunRandomWrite(DiskDevice& device, DRIVE_VALUES& drive, PARAM_LIST& p, REPLY_LIST& r) {
  const std::uint8_t isScsi = drive.busType == "SCSI";
  const std::uint8_t isUsbSas = !isScsi && (drive.busType == "USB" || drive.busType == "SAS");
  const std::uint8_t isRaid = !isScsi && !isUsbSas && drive.busType == "RAID";
  r.result = CommandRunner::RandomWrite(
      device, p.bufferLock, p.replyLock, drive.devicePath, drive.deviceInstanceId, p.testFileName.str(),
      p.testFileSizeKb, r.replies, r.sideReplies, drive.registerImages + 8, drive.registerImages,
      drive.legacyPort1, drive.legacyPort2, drive.legacyPortFlag, nullptr, nullptr, nullptr, p.transferKb,
      p.passCount, p.timeLimitSec, p.commandsPerPass, std::int64_t{p.startLba}, std::int64_t{p.endLba},
      p.writeOnly, p.amountMb, p.transferSectors, p.maxRateKbps, p.minRateKbps, p.continueOnError, p.maxAccessMs,
      p.minAccessMs, p.randomData, p.writeLbaTag, p.randomLength, p.flushEachWrite, p.checksum, p.useAtaCommands,
      p.ataTimeoutSec, p.bufferedPassThrough, p.directPortFollowUp, p.flushByAta, p.maxRandomSectors,
      p.forceUnitAccess, p.accumulateTotals, &r.totals, p.recordHistory, r.randomWriteHistory, isScsi,
      &drive.scsiAddress, p.saveLog, p.logFilePath, drive.osCode, isUsbSas, isRaid, p.delayMs, p.randomPattern,
      p.writeTag, p.tagValue, p.writeTimeStamp, p.powerOff, p.powerOffPort, p.powerOffData, p.statusOverride,
      &r.statusCode, &r.statusCount, p.readLimitMb, p.writeLimitMb, p.senseRetry, p.spare1, p.spare2, p.spare3,
      p.spare4, &r.currentLba, &r.progress, &r.passNumber);
  return r.result;
}

// A short write run: raw drive, 64 KB transfers of random data, stamped and summed sectors, 5
// commands, 1 pass, history recorded, totals accumulated.
inline PARAM_LIST ShortWriteParams() {
  PARAM_LIST p;
  p.testKind = 4;
  p.transferKb = 64;
  p.commandsPerPass = 5;
  p.passCount = 1;
  p.randomData = 1;
  p.writeLbaTag = 1;
  p.writeTimeStamp = 1;
  p.checksum = 1;
  p.recordHistory = 1;
  p.accumulateTotals = 1;
  return p;
}

class RandomWriteMachine : public RandomReadMachine {
 public:
  // `diskKeys`: further keys of the disk ("geometry", ...).
  explicit RandomWriteMachine(const json& driveFaults = json::object(), const json& diskFaults = json::object(),
                              bool volumeOnDisk = true, std::uint64_t sectors = kSectors,
                              const json& volumeKeys = json::object(), const json& diskKeys = json::object())
      : RandomReadMachine(driveFaults, diskFaults, volumeOnDisk, sectors, json::object(), json::object(), volumeKeys,
                          diskKeys) {
    params = ShortWriteParams();
  }
  std::uint8_t Write() { return RunRandomWrite(device, drive, params, reply); }
  // The read test's replay of the history the write run left.
  std::uint8_t Replay() {
    PARAM_LIST p = ShortParams();
    p.replayHistory = 1;
    p.checksum = p.verifyLbaTag = p.verifyTimeStamp = 1;
    p.testFileName = params.testFileName;
    p.testFileSizeKb = params.testFileSizeKb;
    p.useAtaCommands = params.useAtaCommands;
    replayReply = REPLY_LIST{};
    replayReply.randomWriteHistory = reply.randomWriteHistory;
    return RunRandomRead(device, drive, p, replayReply);
  }
  std::map<std::string, std::string> VolumeFiles() const;

  REPLY_LIST replayReply;
};

// Every file of a volume folder with its bytes.
inline std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder);
inline std::map<std::string, std::string> RandomWriteMachine::VolumeFiles() const { return FilesOf(volumeFolder()); }

inline std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), folder).string()] = HostFile(e.path());
  return files;
}

inline std::size_t CountLinesBeginning(const ReplyList& replies, const std::string& text) {
  std::size_t n = 0;
  for (const auto& r : replies) n += r.text.str().rfind(text, 0) == 0;
  return n;
}

}  // namespace rw_test
