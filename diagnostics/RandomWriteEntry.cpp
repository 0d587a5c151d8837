// CommandRunner::RandomWrite: the entry of the random write test, the engine run on the target that
// diagnostics/TestTarget resolves, opens and closes (a drive without volumes: no test file, 0).
#include "device/CommandRunner.h"
#include "diagnostics/TestTarget.h"

// Clears the write history, builds a target request and an ATA addressing from the caller's
// arguments, and returns what RunOnTarget returns; the device's own RandomWrite runs inside the
// lambda with the opened target. The registers, legacy ports, timeout, bus flags and the four
// spare values are still passed to DiskDevice::RandomWrite one by one, so the addressing built
// here goes to RunOnTarget alone.
std::uint8_t CommandRunner::RandomWrite(
    DiskDevice& device, CRITICAL_SECTION* bufferLock, CRITICAL_SECTION* replyLock, std::string devicePath,
    std::string deviceInstanceId, std::string testFileName, std::uint64_t testFileSizeKb, ReplyList& replies,
    ReplyList& sideReplies, std::uint8_t* previousRegisters, std::uint8_t* currentRegisters, std::int32_t legacyPort1,
    std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaView, TTextTarget* percentView,
    TTextTarget* loopView, std::int32_t transferKb, std::int32_t passCount, std::int32_t timeLimitSec,
    std::int32_t commandsPerPass, std::int64_t startLba, std::int64_t endLba, std::uint8_t writeOnly,
    std::int32_t amountMb, std::int32_t transferSectors, std::int32_t maxRateKbps, std::int32_t minRateKbps,
    std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
    std::uint8_t writeLbaTag, std::uint8_t randomLength, std::uint8_t flushEachWrite, std::uint8_t checksum,
    std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough,
    std::uint8_t directPortFollowUp, std::uint8_t flushByAta, std::int32_t maxRandomSectors,
    std::uint8_t forceUnitAccess, std::uint8_t accumulateTotals, RUN_TOTALS* totals, std::uint8_t recordHistory,
    std::vector<ACCESS_STEP>& randomWriteHistory, std::uint8_t busIsScsi, SCSI_ADDRESS* scsiAddress,
    std::uint8_t saveLog, AnsiString logFilePath, std::int32_t osCode, std::uint8_t busIsUsbOrSas,
    std::uint8_t busIsRaid, double delayMs, std::uint8_t randomPattern, std::uint8_t writeTag, std::int32_t tagValue,
    std::uint8_t writeTimeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffData,
    std::uint8_t statusOverride, std::int32_t* statusCode, std::int32_t* statusCount, std::int32_t readLimitMb,
    std::int32_t writeLimitMb, std::uint8_t senseRetry, std::int32_t spare1, std::int32_t spare2,
    std::int32_t spare3, std::int32_t spare4, std::uint64_t* currentLba, double* progress,
    std::int32_t* passNumber) {
  // A run refused before its engine starts leaves no earlier run's history for a replay.
  randomWriteHistory.clear();
  // rawWithoutVolume is false for this command. The ATA command flag is set only when
  // useAtaCommands is exactly 1, so any other nonzero value counts as off here even though the raw
  // value is also passed on below.
  const diagnostics::TARGET_REQUEST request{
      .command = "RandomWrite", .devicePath = devicePath, .testFileName = testFileName,
      .testFileSizeKb = testFileSizeKb, .rawWithoutVolume = false, .ataCommands = useAtaCommands == 1};
  // EntryAddress folds the register buffers, legacy ports, ATA timeout, SCSI address, OS code and
  // bus flags into one ATA_ADDRESSING that RunOnTarget uses for the target it opens.
  const ATA_ADDRESSING address =
      diagnostics::EntryAddress(previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag,
                                ataTimeoutSec, busIsScsi, scsiAddress, osCode, busIsUsbOrSas, busIsRaid);
  // The lambda captures by reference, so the history vector it passes on is the same one cleared
  // above, and the replies it fills are the caller's list.
  return diagnostics::RunOnTarget(device, replies, request, address, [&](const diagnostics::OPEN_TARGET& target) {
    // The target supplies the data handle, the drive handle, the total size and the sector size;
    // testFileName and testFileSizeKb reach the device only through the request, and every other
    // argument is forwarded unchanged.
    return device.RandomWrite(
        target.data, target.drive, devicePath, deviceInstanceId, bufferLock, replyLock, replies, sideReplies,
        previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag, lbaView, percentView,
        loopView, transferKb, passCount, timeLimitSec, target.totalBytes, target.bytesPerSector, commandsPerPass,
        startLba, endLba, writeOnly, amountMb, transferSectors, maxRateKbps, minRateKbps, continueOnError,
        maxAccessMs, minAccessMs, randomData, writeLbaTag, randomLength, flushEachWrite, checksum, useAtaCommands,
        ataTimeoutSec, bufferedPassThrough, directPortFollowUp, flushByAta, maxRandomSectors, forceUnitAccess,
        accumulateTotals, totals, recordHistory, randomWriteHistory, busIsScsi, scsiAddress, saveLog, logFilePath,
        osCode, busIsUsbOrSas, busIsRaid, delayMs, randomPattern, writeTag, tagValue, writeTimeStamp, powerOff,
        powerOffPort, powerOffData, statusOverride, statusCode, statusCount, readLimitMb, writeLimitMb, senseRetry,
        spare1, spare2, spare3, spare4, currentLba, progress, passNumber);
  });
}
