// DiskDevice::SeqRead: the arguments of a run, its head (log file, read limit, mode) and the ways
// into the common end.
#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "platform/vcl/SysUtils.h"

// Takes every setting as a positional argument and hands them to one SeqReadEngine; the unnamed
// parameters are accepted and ignored.
std::uint8_t DiskDevice::SeqRead(
    HANDLE dataHandle, HANDLE deviceHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies, std::uint8_t* previousRegisters,
    std::uint8_t* currentRegisters, std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
    TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB,
    std::int32_t passCount, std::uint32_t timeLimitSec, std::uint64_t targetBytes, std::uint32_t bytesPerSector,
    std::int64_t startLba, std::int64_t endLba, std::uint32_t amountMB, std::uint32_t transferSectors,
    std::int32_t rateUpperKBps, std::int32_t rateLowerKBps, std::uint8_t continueOnError,
    std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
    std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand, std::uint8_t useChecksum,
    std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals, std::uint8_t, std::uint32_t,
    std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
    SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas,
    std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
    std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag, std::int32_t* rescueMode,
    std::int32_t* rescueCount, double replayFactor, std::uint32_t readLimitMB, std::uint8_t senseRetry, std::int32_t,
    std::int32_t, std::int32_t, std::int32_t, std::uint64_t* currentLba, double* progressPercent,
    std::int32_t* passNumber) {
  SEQ_READ_ARGS a;
  // Fills the settings the read tests share; the range ends are not among them and are set just
  // after.
  diagnostics::PackReadArgs(
      a, dataHandle, deviceHandle, dumpLock, rescueLock, replies, secondaryReplies, previousRegisters,
      currentRegisters, legacyPort1, legacyPort2, legacyPortFlag, lbaControl, percentControl, loopControl, transferKB,
      passCount, timeLimitSec, targetBytes, bytesPerSector, amountMB, transferSectors, rateUpperKBps, rateLowerKBps,
      continueOnError, accessTimeUpperMs, accessTimeLowerMs, useAtaDma, ataTimeoutSec, bufferedAtaPassThrough,
      followUpCommand, useChecksum, verifyLbaTag, addToTotals, totals, replayHistory, history, isScsi, scsiAddress,
      saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, verifyTimeStamp, powerOff, powerOffPort, powerOffValue,
      rescueFlag, rescueMode, rescueCount, replayFactor, readLimitMB, senseRetry, currentLba, progressPercent,
      passNumber);
  // The ends are copied signed as given; RangeMode later takes them as unsigned when it sets up
  // the range.
  a.startLba = startLba;
  a.endLba = endLba;
  // A new engine per call, so no run state carries over from an earlier run; the call returns the
  // engine's final code.
  return SeqReadEngine(*this, a).Run();
}

SeqReadEngine::Flow SeqReadEngine::Head() {
  // The progress targets are set before any check can report, so nothing this run reports lands in
  // the controls or outputs of an earlier one.
  device_.SetProgressTargets(a_.lbaControl, a_.percentControl, a_.loopControl, a_.currentLba, a_.progressPercent,
                             a_.passNumber);
  // A read limit that is already reached ends the run with Close before either mode sizes buffers
  // or sets up a range.
  if (a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Close;
  // Only the value 1 selects the replay of the write history; any other value reads the range from
  // startLba to endLba.
  return a_.replayHistory == 1 ? ReplayMode() : RangeMode();
}
