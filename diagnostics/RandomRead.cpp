// DiskDevice::RandomRead: the head of a run, the random positions pass (set-up, loop nest of
// passes, cycles and commands, limits) and the way into the common end.
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "diagnostics/TransferRange.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/TestTarget.h"
#include "platform/vcl/SysUtils.h"

// The arguments are packed into one record and the engine runs once; the unnamed string and
// integer parameters are not used.
std::uint8_t DiskDevice::RandomRead(
    HANDLE dataHandle, HANDLE deviceHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies, std::uint8_t* previousRegisters,
    std::uint8_t* currentRegisters, std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
    TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB,
    std::int32_t passCount, std::uint32_t timeLimitSec, std::uint64_t targetBytes, std::uint32_t bytesPerSector,
    std::uint32_t commandsPerPass, std::uint64_t startLba, std::uint64_t endLba, std::uint32_t amountMB,
    std::uint32_t transferSectors, std::int32_t rateUpperKBps, std::int32_t rateLowerKBps,
    std::uint8_t continueOnError, std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs,
    std::uint8_t randomLength, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
    std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand, std::uint8_t useChecksum,
    std::uint32_t maxRandomSectors, std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
    std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
    SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode,
    std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
    std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag, std::int32_t* rescueMode,
    std::int32_t* rescueCount, double replayFactor, std::uint32_t readLimitMB, std::uint8_t senseRetry,
    std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint64_t* currentLba, double* progressPercent,
    std::int32_t* passNumber) {
  RANDOM_READ_ARGS a;
  diagnostics::PackReadArgs(
      a, dataHandle, deviceHandle, dumpLock, rescueLock, replies, secondaryReplies, previousRegisters,
      currentRegisters, legacyPort1, legacyPort2, legacyPortFlag, lbaControl, percentControl, loopControl, transferKB,
      passCount, timeLimitSec, targetBytes, bytesPerSector, amountMB, transferSectors, rateUpperKBps, rateLowerKBps,
      continueOnError, accessTimeUpperMs, accessTimeLowerMs, useAtaDma, ataTimeoutSec, bufferedAtaPassThrough,
      followUpCommand, useChecksum, verifyLbaTag, addToTotals, totals, replayHistory, history, isScsi, scsiAddress,
      saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, verifyTimeStamp, powerOff, powerOffPort, powerOffValue,
      rescueFlag, rescueMode, rescueCount, replayFactor, readLimitMB, senseRetry, currentLba, progressPercent,
      passNumber);
  // The random-positions settings, which PackReadArgs does not take, are added before the engine
  // is built from the record.
  a.commandsPerPass = commandsPerPass;
  a.startLba = startLba;
  a.endLba = endLba;
  a.randomLength = randomLength;
  a.maxRandomSectors = maxRandomSectors;
  return RandomReadEngine(*this, a).Run();
}

RandomReadEngine::Flow RandomReadEngine::Head() {
  // The hooks get this run's targets before anything can report: the read-limit exit below runs
  // the progress hook too, which must not write into the result record of an earlier run.
  device_.SetProgressTargets(a_.lbaControl, a_.percentControl, a_.loopControl, a_.currentLba, a_.progressPercent,
                             a_.passNumber);
  // A read limit already reached ends the run before either pass reads anything.
  if (a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Finish;
  return a_.replayHistory == 1 ? ReplayPass() : PositionsPass();
}

void RandomReadEngine::Settle(bool ran) {
  // The end date is set only when a pass ran.
  if (ran) endDate_ = diagnostics::LocalDateText();
  // Continue-on-error lets a run go past its failures, never turns them into a pass.
  if (result_ == kResultPass && failureCode_ != 0) result_ = failureCode_;
}

void RandomReadEngine::NoteFailure(std::uint8_t code) {
  // Only the first failure's code is kept; later ones do not replace it.
  if (failureCode_ == 0) failureCode_ = code;
}

RandomReadEngine::Flow RandomReadEngine::Limits() const {
  // Checked after each command: the amount first, then the read limit; either one ends the run
  // with Finish.
  if (a_.amountMB != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  if (a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Finish;
  return Flow::Next;
}

RandomReadEngine::Flow RandomReadEngine::PositionsPass() {
  // Parameters that no command could ever end, and sectors the checks cannot work on.
  if (const char* endless = diagnostics::EndlessLoopReason(a_.passCount, a_.commandsPerPass, a_.timeLimitSec, a_.amountMB))
    return RefuseParameters(endless);
  // All refusals come before any buffer is sized or the start date taken.
  if (a_.bytesPerSector < diagnostics::kSmallestSector) return RefuseParameters("sector size below 512 bytes");
  if (a_.targetBytes < a_.bytesPerSector) return RefuseParameters("target smaller than one sector");

  const std::uint64_t asked =
      diagnostics::AskedTransferBytes(a_.transferSectors, a_.transferKB, a_.bytesPerSector);
  if (const char* overflow =
          diagnostics::TransferSettingsRefusal(asked, a_.randomLength == 1, a_.randomLength == 1, a_.maxRandomSectors))
    return RefuseParameters(overflow);

  if (a_.randomLength == 1) {
    // With random lengths the buffers are first sized for the largest length the draw can give.
    const auto largest = static_cast<std::uint32_t>(diagnostics::LargestRandomBytes(a_.maxRandomSectors));
    if (!device_.ResizeBuffers(largest)) {
      result_ = kResultAllocateReadBuffer;
      return Flow::Close;
    }
  }
  is48Bit_ = diagnostics::Uses48Bit(a_.targetBytes) ? 1 : 0;  // the entry has made the geometry's correction
  // Draws run from 0 to the maximum, and PositionsCommand raises 0 to 1. Example: a maximum of 128
  // gives modulus 129.
  randomModulus_ = (a_.maxRandomSectors != 0 ? a_.maxRandomSectors : diagnostics::kDefaultRandomUnits) + 1;
  // A zero timeout becomes 60 seconds, in the engine's own copy of the address.
  if (a_.address.timeoutSeconds == 0) a_.address.timeoutSeconds = 60;
  startDate_ = diagnostics::LocalDateText();
  const auto length = static_cast<std::uint32_t>(asked);
  if (!device_.ResizeBuffers(length)) {
    result_ = kResultAllocateReadBuffer;
    return Flow::Return;
  }
  SetTransferLength(length);
  diagnostics::TRANSFER_RANGE range;
  // A start past the target is an LBA error; a range that cannot hold one transfer is refused.
  switch (diagnostics::SetUpRange(a_.startLba, a_.endLba, a_.targetBytes, a_.bytesPerSector, transferLength_, range)) {
    case diagnostics::RangeCheck::StartBeyondTarget:
      result_ = kResultLbaError;
      return Flow::Return;
    case diagnostics::RangeCheck::TooShort:
      // Every drawn position must leave room for one transfer inside the range.
      return RefuseParameters("range too small for one transfer");
    case diagnostics::RangeCheck::Ok:
      break;
  }
  // The range as SetUpRange settled it replaces the asked LBAs.
  a_.startLba = range.startLba;
  a_.endLba = range.endLba;
  baseOffset_ = range.baseOffset;
  slotCount_ = range.slotCount;
  // The amount limit is held in bytes.
  if (a_.amountMB != 0) amountBytes_ = std::uint64_t{a_.amountMB} * diagnostics::kMB;
  // The command timer is reset only when a rate limit is set.
  if (a_.rateUpperKBps != 0 || a_.rateLowerKBps != 0) commandTimer_.Reset();
  return PositionsLoops();
}

RandomReadEngine::Flow RandomReadEngine::PositionsLoops() {
  // The outer loop repeats all passes until the amount is moved, when an amount is set. The middle
  // loop repeats a pass's commands while the time limit exceeds the elapsed time. Without these
  // limits each loop runs once.
  do {
    for (std::int32_t pass = 1; pass <= a_.passCount; ++pass) {
      if (StopRequested()) return Flow::Close;
      device_.ReportLoop(pass, IntToStr(pass));
      elapsedSec_ = 0.0;
      do {
        // The run timer restarts only when elapsedSec_ is 0, that is at a pass's first round.
        if (a_.timeLimitSec != 0 && elapsedSec_ == 0.0) runTimer_.Restart(true);
        for (std::uint32_t i = 0; i < a_.commandsPerPass; ++i) {
          if (StopRequested()) return Flow::Close;
          const Flow flow = PositionsCommand(i);
          // EndRound ends only the command loop; any other flow except Next leaves the whole nest.
          if (flow == Flow::EndRound) break;
          if (flow != Flow::Next) return flow;
        }
      } while (a_.timeLimitSec != 0 && a_.timeLimitSec > elapsedSec_);
    }
  } while (a_.amountMB != 0 && movedBytes_ < amountBytes_);
  return Flow::Finish;
}

RandomReadEngine::Flow RandomReadEngine::PositionsCommand(std::uint32_t index) {
  const std::uint32_t bps = a_.bytesPerSector;
  if (a_.randomLength == 1) {
    // Example: modulus 129 and a draw of 300 give 300 % 129 = 42 length units.
    std::uint32_t n = device_.NextRandom() % randomModulus_;
    if (n == 0) n = 1;
    if (!device_.ResizeBuffers(n * diagnostics::kRandomLengthUnit)) {
      result_ = kResultAllocateReadBuffer;
      return Flow::Close;
    }
    SetTransferLength(n * diagnostics::kRandomLengthUnit);
  }
  // Positions step by whole sectors from the range base: base 1,048,576, slot 10 and 512-byte
  // sectors give byte 1,053,696, which is LBA 2058.
  const std::uint64_t position = baseOffset_ + diagnostics::DrawBelow(device_, slotCount_) * bps;
  lba_ = position / bps;
  lbaText_ = diagnostics::LbaText(lba_);
  device_.ReportLba(lba_, lbaText_);
  // A transfer that would pass the end of the target is cut to the bytes left.
  if (position + device_.ReadLength() > a_.targetBytes) {
    const auto cut = static_cast<std::uint32_t>(a_.targetBytes - position);
    if (!device_.ResizeBuffers(cut)) {
      result_ = kResultAllocateReadBuffer;
      return Flow::Close;
    }
    SetTransferLength(cut);
  }

  const bool read = ReadBlock(position, false);
  // Failed reads count as issued commands too.
  ++stats_.commands;
  if (!read) {
    ++stats_.failed;
    if (a_.continueOnError != 0) {
      // Continue-on-error keeps the first code: the read's own failing result, else 107 for a
      // time-out, else kResultReadFailed.
      NoteFailure(result_ != kResultPass ? result_
                  : diagnostics::IsTimeoutError(readError_) ? 107
                                                            : kResultReadFailed);
    } else {
      // Without continue-on-error the stop flag is cleared, the run timer stopped and the run
      // closed.
      device_.ClearStopFlag();
      runTimer_.Stop();
      if (a_.useAtaDma != 1) result_ = kResultReadFailed;  // a DMA read keeps its own code
      return Flow::Close;
    }
  } else {
    Tally();
    // Only a successful read is tallied and has its sectors checked.
    if (const Flow flow = CheckSectors(false); flow != Flow::Next) return flow;
  }
  // The moved bytes also grow for a failed read passed over by continue-on-error, so the amount
  // limit counts it.
  movedBytes_ += transferLength_;
  // If Progress ends the round, the command loop stops; otherwise the limits decide.
  if (Progress(index, a_.commandsPerPass)) return Flow::EndRound;
  return Limits();
}
