// CommandRunner::RadnomRead: the entry of the random read test, the engine run on the target that
// diagnostics/TestTarget resolves, opens and closes (a drive without volumes: the raw drive).
#include "device/CommandRunner.h"
#include "diagnostics/TestTarget.h"

// Builds the target request and the ATA addressing from its arguments, then hands both to
// diagnostics::RunOnTarget together with a lambda that runs DiskDevice::RandomRead; the code
// returned is the one RunOnTarget returns. Every argument is passed on in DiskDevice::RandomRead's
// order, except the two handles and the geometry, which come from the opened target.
std::uint8_t CommandRunner::RadnomRead(
    DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, std::string devicePath,
    std::string deviceInstanceId, std::string testFileName, std::uint64_t testFileSizeKB, ReplyList& replies,
    ReplyList& secondaryReplies, std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
    std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaControl,
    TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB, std::int32_t passCount,
    std::uint32_t timeLimitSec, std::uint32_t commandsPerPass, std::uint64_t startLba, std::uint64_t endLba,
    std::uint32_t amountMB, std::uint32_t transferSectors, std::int32_t rateUpperKBps, std::int32_t rateLowerKBps,
    std::uint8_t continueOnError, std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs,
    std::uint8_t randomLength, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
    std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand, std::uint8_t useChecksum,
    std::uint32_t maxRandomSectors, std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
    std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
    SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode,
    std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
    std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag, std::int32_t* rescueMode,
    std::int32_t* rescueCount, double replayFactor, std::uint32_t readLimitMB, std::uint8_t senseRetry,
    std::int32_t spare1, std::int32_t spare2, std::int32_t spare3, std::int32_t spare4, std::uint64_t* currentLba,
    double* progressPercent, std::int32_t* passNumber) {
  // The test name goes into the request as spelled here. ataCommands is set only when useAtaDma is
  // exactly 1, so any other nonzero value asks for no ATA commands. rawWithoutVolume lets a drive
  // that has no volumes be opened as the raw drive.
  const diagnostics::TARGET_REQUEST request{
      .command = "RadnomRead", .devicePath = devicePath, .testFileName = testFileName,
      .testFileSizeKb = testFileSizeKB, .rawWithoutVolume = true, .ataCommands = useAtaDma == 1};
  // The register buffers, legacy ports, timeout and bus flags packed here are also passed one by
  // one to RandomRead below; RunOnTarget gets only this packed form.
  const ATA_ADDRESSING address =
      diagnostics::EntryAddress(previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag,
                                ataTimeoutSec, isScsi, scsiAddress, osCode, isUsbSas, isRaid);
  // The lambda captures every argument by reference and receives the target that RunOnTarget has
  // opened. Its return value is the device's RandomRead result.
  return diagnostics::RunOnTarget(device, replies, request, address, [&](const diagnostics::OPEN_TARGET& target) {
    // target.data and target.drive take the place of the file and device handles.
    // target.totalBytes and target.bytesPerSector are the run's geometry, so testFileSizeKB
    // reaches only the request above.
    return device.RandomRead(
        target.data, target.drive, devicePath, deviceInstanceId, dumpLock, rescueLock, replies, secondaryReplies,
        previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag, lbaControl, percentControl,
        loopControl, transferKB, passCount, timeLimitSec, target.totalBytes, target.bytesPerSector, commandsPerPass,
        startLba, endLba, amountMB, transferSectors, rateUpperKBps, rateLowerKBps, continueOnError,
        accessTimeUpperMs, accessTimeLowerMs, randomLength, useAtaDma, ataTimeoutSec, bufferedAtaPassThrough,
        followUpCommand, useChecksum, maxRandomSectors, verifyLbaTag, addToTotals, totals, replayHistory, history,
        isScsi, scsiAddress, saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, verifyTimeStamp, powerOff,
        powerOffPort, powerOffValue, rescueFlag, rescueMode, rescueCount, replayFactor, readLimitMB, senseRetry,
        spare1, spare2, spare3, spare4, currentLba, progressPercent, passNumber);
  });
}
