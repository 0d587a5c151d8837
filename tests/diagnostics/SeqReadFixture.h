// The sequential read test on the small machine of the random read tests: the test thread's
// runner for test kind 1 (PARAM_LIST and REPLY_LIST unpacked into the entry's arguments) and a
// machine whose write history goes to the sequential write history.
#pragma once
#include "tests/diagnostics/RandomReadFixture.h"

namespace sr_test {

using namespace rr_test;

// DiskAccess::RunSeqRead: the bus flags from the bus text, the parameter record's fields and the
// result record's members in the entry's argument order; the result stored in the record.
inline std::uint8_t RunSeqRead(DiskDevice& device, DRIVE_VALUES& drive, PARAM_LIST& p, REPLY_LIST& r) {
  const std::uint8_t isScsi = drive.busType == "SCSI";
  const std::uint8_t isUsbSas = !isScsi && (drive.busType == "USB" || drive.busType == "SAS");
  const std::uint8_t isRaid = !isScsi && !isUsbSas && drive.busType == "RAID";
  r.result = CommandRunner::SeqRead(
      device, p.bufferLock, p.replyLock, drive.devicePath, drive.deviceInstanceId, p.testFileName.str(),
      p.testFileSizeKb, r.replies, r.sideReplies, drive.registerImages + 8, drive.registerImages,
      drive.legacyPort1, drive.legacyPort2, drive.legacyPortFlag, nullptr, nullptr, nullptr,
      static_cast<std::uint32_t>(p.transferKb), p.passCount, static_cast<std::uint32_t>(p.timeLimitSec),
      std::int64_t{p.startLba}, std::int64_t{p.endLba}, static_cast<std::uint32_t>(p.amountMb),
      static_cast<std::uint32_t>(p.transferSectors), p.maxRateKbps, p.minRateKbps, p.continueOnError, p.maxAccessMs,
      p.minAccessMs, p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough, p.directPortFollowUp, p.checksum,
      p.verifyLbaTag, p.accumulateTotals, &r.totals, p.randomLength, static_cast<std::uint32_t>(p.maxRandomSectors),
      p.replayHistory, r.seqWriteHistory, isScsi, &drive.scsiAddress, p.saveLog, p.logFilePath, drive.osCode,
      isUsbSas, isRaid, p.delayMs, p.verifyTimeStamp, p.powerOff, p.powerOffPort, p.powerOffData, p.statusOverride,
      &r.statusCode, &r.statusCount, p.replayFactor, static_cast<std::uint32_t>(p.readLimitMb), p.senseRetry,
      p.spare1, p.spare2, p.spare3, p.spare4, &r.currentLba, &r.progress, &r.passNumber);
  return r.result;
}

// A range read of the raw drive: LBAs 0 to 255 (128 KB) in 32 KB transfers, 1 pass, totals
// accumulated.
inline PARAM_LIST RangeParams() {
  PARAM_LIST p;
  p.testKind = 1;
  p.transferKb = 32;
  p.passCount = 1;
  p.startLba = 0;
  p.endLba = 255;
  p.replayFactor = 1.0;
  p.accumulateTotals = 1;
  return p;
}

class SeqReadMachine : public RandomReadMachine {
 public:
  explicit SeqReadMachine(const json& driveFaults = json::object(), const json& diskFaults = json::object(),
                          bool volumeOnDisk = true, std::uint64_t sectors = kSectors)
      : RandomReadMachine(driveFaults, diskFaults, volumeOnDisk, sectors) {
    params = RangeParams();
  }

  std::uint8_t Run() { return RunSeqRead(device, drive, params, reply); }

  // Writes stamped transfers (the shared stamp helper) onto the raw drive and records them in the
  // sequential write history, as the sequential write test leaves it.
  void WriteHistory(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& transfers,
                    const AnsiString& stamp = "0101120000000") {
    RandomReadMachine::WriteHistory(transfers, stamp);
    for (auto& entry : reply.randomWriteHistory) reply.seqWriteHistory.push_back(entry);
    reply.randomWriteHistory.clear();
  }

  // Stamps the LBAs first..last of the raw drive as one history would (no entry recorded).
  void StampRange(std::uint64_t firstLba, std::uint64_t lastLba) {
    const std::uint64_t chunk = 256;
    for (std::uint64_t lba = firstLba; lba <= lastLba; lba += chunk) {
      const std::uint64_t n = std::min(chunk, lastLba - lba + 1);
      WriteHistory({{lba * 512, static_cast<std::uint32_t>(n * 512)}});
    }
    reply.seqWriteHistory.clear();
  }
};

}  // namespace sr_test
