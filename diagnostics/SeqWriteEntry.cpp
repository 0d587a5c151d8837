// CommandRunner::SeqWrite: the entry of the sequential write test, the engine run on the target that
// diagnostics/TestTarget resolves, opens and closes (a drive without volumes: no test file, 0).
#include "device/CommandRunner.h"
#include "diagnostics/TestTarget.h"

// Hands the whole call to the sequential write engine on an opened target and returns the code of
// that path. The history is emptied first, then the request and the addressing are built, and
// RunOnTarget runs the engine only inside its callback. Every output the caller passed (history,
// replies, resume and progress pointers, totals) is filled in directly by the run.
std::uint8_t CommandRunner::SeqWrite(
    DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, std::string diskPath,
    std::string instanceId, std::string testFileName, std::uint64_t testFileSizeKB, ReplyList& replies,
    ReplyList& secondaryReplies, std::uint8_t* outRegs2, std::uint8_t* outRegs1, std::int32_t idePortBase1,
    std::int32_t idePortBase2, std::uint8_t ideChannelFlag, TTextTarget* lbaViewControl,
    TTextTarget* percentViewControl, TTextTarget* loopViewControl, std::int32_t transferKB, std::int32_t passCount,
    std::int32_t timeLimitSec, std::int64_t startLba, std::int64_t endLba, std::uint8_t writeOnly,
    std::int32_t amountMB, std::int32_t transferSectors, std::int32_t maxRateKBps, std::int32_t minRateKBps,
    std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
    std::uint8_t lbaStamp, std::uint8_t flushInWriteOnly, std::uint8_t checksumStamp, std::uint8_t useAtaCommands,
    std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
    std::uint8_t flushByAtaCommand, std::uint8_t fuaWrites, std::uint8_t accumulateTotals, RUN_TOTALS* replyStats,
    std::uint8_t randomLength, std::int32_t maxRandomSectors, std::uint8_t recordHistory,
    std::vector<ACCESS_STEP>& seqWriteHistory, std::uint8_t resumeLast, std::uint64_t* resumeOffsetOut,
    std::uint32_t* resumeLengthOut, std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog,
    AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs,
    std::uint8_t sectorPattern, std::uint8_t tagStamp, std::int32_t tagValue, std::uint8_t timeStamp,
    std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescue,
    std::int32_t* rescueMode, std::int32_t* rescueCount, std::int32_t readLimitMB, std::int32_t writeLimitMB,
    std::uint8_t senseKeyRetry, std::int32_t reservedParam1, std::int32_t reservedParam2,
    std::int32_t reservedParam3, std::int32_t reservedParam4, std::uint64_t* currentLbaOut, double* progressOut,
    std::int32_t* passOut) {
  // A run refused before its engine starts leaves no earlier run's history for a replay.
  seqWriteHistory.clear();
  // Never the raw drive in place of the test file.
  const diagnostics::TARGET_REQUEST request{
      .command = "SeqWrite", .devicePath = diskPath, .testFileName = testFileName, .testFileSizeKb = testFileSizeKB,
      .rawWithoutVolume = false, .ataCommands = useAtaCommands == 1};
  // The ATA addressing is assembled from the register buffers, the IDE port bases and channel
  // flag, the ATA timeout and the bus description (SCSI address, OS code, USB/SAS and RAID flags).
  // It is handed to RunOnTarget next to the request, so both describe the same drive.
  const ATA_ADDRESSING address =
      diagnostics::EntryAddress(outRegs2, outRegs1, idePortBase1, idePortBase2, ideChannelFlag, ataTimeoutSec, isScsi,
                                scsiAddress, osCode, isUsbSas, isRaid);
  // The lambda captures by reference, so the run writes straight into seqWriteHistory, replies and
  // the out-pointers of this call. The value returned here is whatever RunOnTarget returns for
  // this request.
  return diagnostics::RunOnTarget(device, replies, request, address, [&](const diagnostics::OPEN_TARGET& target) {
    // Only target.data, target.drive, target.totalBytes and target.bytesPerSector come from the
    // opened target; every other argument is passed through unchanged and in the same order.
    // testFileName and testFileSizeKB reach the target only through the request, so the size the
    // run works with is the target's totalBytes, not the caller's kilobyte figure.
    return device.SeqWrite(
        target.data, target.drive, diskPath, instanceId, dumpLock, rescueLock, replies, secondaryReplies, outRegs2,
        outRegs1, idePortBase1, idePortBase2, ideChannelFlag, lbaViewControl, percentViewControl, loopViewControl,
        transferKB, passCount, timeLimitSec, target.totalBytes, target.bytesPerSector, startLba, endLba, writeOnly,
        amountMB, transferSectors, maxRateKBps, minRateKBps, continueOnError, maxAccessMs, minAccessMs, randomData,
        lbaStamp, flushInWriteOnly, checksumStamp, useAtaCommands, ataTimeoutSec, bufferedPassThrough,
        directPortFollowUp, flushByAtaCommand, fuaWrites, accumulateTotals, replyStats, randomLength,
        maxRandomSectors, recordHistory, seqWriteHistory, resumeLast, resumeOffsetOut, resumeLengthOut, isScsi,
        scsiAddress, saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, sectorPattern, tagStamp, tagValue,
        timeStamp, powerOff, powerOffPort, powerOffValue, rescue, rescueMode, rescueCount, readLimitMB, writeLimitMB,
        senseKeyRetry, reservedParam1, reservedParam2, reservedParam3, reservedParam4, currentLbaOut, progressOut,
        passOut);
  });
}
