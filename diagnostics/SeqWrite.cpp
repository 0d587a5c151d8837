// DiskDevice::SeqWrite: the head of a run, the set-up, the loop nest of amount rounds, passes,
// sweeps and transfers with the progress after each transfer, and the way into the common end.
#include <algorithm>

#include "device/ByteHelpers.h"
#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqWriteEngine.h"
#include "diagnostics/TestTarget.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

// The transfer length the parameters ask for, in 64 bits so that an overflow shows.
std::uint64_t AskedTransferBytes(const SEQ_WRITE_ARGS& a) {
  // The settings arrive signed, and the cast turns a negative count into a large unsigned one (−1
  // becomes 4294967295), which the 64-bit result carries on to the refusal check.
  return diagnostics::AskedTransferBytes(static_cast<std::uint32_t>(a.transferSectors),
                                         static_cast<std::uint32_t>(a.transferKB), a.bytesPerSector);
}

}  // namespace

// Accepts every setting positionally and forwards them to one SeqWriteEngine; the unnamed
// parameters are ignored, and seqWriteHistory is the vector a later replay reads back.
std::uint8_t DiskDevice::SeqWrite(
    HANDLE ioHandle, HANDLE deviceHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies, std::uint8_t* outRegs2,
    std::uint8_t* outRegs1, std::int32_t idePortBase1, std::int32_t idePortBase2, std::uint8_t ideChannelFlag,
    TTextTarget* lbaViewControl, TTextTarget* percentViewControl, TTextTarget* loopViewControl,
    std::int32_t transferKB, std::int32_t passCount, std::int32_t timeLimitSec, std::uint64_t targetBytes,
    std::uint32_t bytesPerSector, std::int64_t startLba, std::int64_t endLba, std::uint8_t writeOnly,
    std::int32_t amountMB, std::int32_t transferSectors, std::int32_t maxRateKBps, std::int32_t minRateKBps,
    std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
    std::uint8_t lbaStamp, std::uint8_t flushInWriteOnly, std::uint8_t checksumStamp, std::uint8_t useAtaCommands,
    std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
    std::uint8_t flushByAtaCommand, std::uint8_t fuaWrites, std::uint8_t accumulateTotals, RUN_TOTALS* replyStats,
    std::uint8_t, std::int32_t, std::uint8_t recordHistory, std::vector<ACCESS_STEP>& seqWriteHistory,
    std::uint8_t, std::uint64_t* resumeOffsetOut, std::uint32_t* resumeLengthOut, std::uint8_t isScsi,
    SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas,
    std::uint8_t isRaid, double delayMs, std::uint8_t sectorPattern, std::uint8_t tagStamp, std::int32_t tagValue,
    std::uint8_t timeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue,
    std::uint8_t rescue, std::int32_t* rescueMode, std::int32_t* rescueCount, std::int32_t readLimitMB,
    std::int32_t writeLimitMB, std::uint8_t senseKeyRetry, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
    std::uint64_t* currentLbaOut, double* progressOut, std::int32_t* passOut) {
  SEQ_WRITE_ARGS a;
  // Packs the settings the test engines share; the write test's own ones follow field by field.
  diagnostics::PackTestArgs(a, deviceHandle, dumpLock, rescueLock, replies, secondaryReplies, outRegs2, outRegs1,
                            idePortBase1, idePortBase2, ideChannelFlag, ataTimeoutSec, bufferedPassThrough, isScsi,
                            scsiAddress, osCode, isUsbSas, isRaid, lbaViewControl, percentViewControl,
                            loopViewControl, transferKB, passCount, timeLimitSec, targetBytes, bytesPerSector,
                            amountMB, transferSectors, continueOnError, replyStats, saveLog, logPath, delayMs,
                            powerOff, powerOffPort, powerOffValue, rescueMode, rescueCount, readLimitMB,
                            currentLbaOut, progressOut, passOut);
  a.ioHandle = ioHandle;
  a.startLba = startLba;
  a.endLba = endLba;
  a.writeOnly = writeOnly;
  a.maxRateKBps = maxRateKBps;
  a.minRateKBps = minRateKBps;
  a.maxAccessMs = maxAccessMs;
  a.minAccessMs = minAccessMs;
  a.randomData = randomData;
  a.lbaStamp = lbaStamp;
  a.flushInWriteOnly = flushInWriteOnly;
  a.checksumStamp = checksumStamp;
  a.useAtaCommands = useAtaCommands;
  a.directPortFollowUp = directPortFollowUp;
  a.flushByAtaCommand = flushByAtaCommand;
  a.fuaWrites = fuaWrites;
  a.accumulateTotals = accumulateTotals;
  a.recordHistory = recordHistory;
  // Only a pointer to the caller's vector is kept; the vector outlives it because the engine runs
  // and finishes inside this call.
  a.history = &seqWriteHistory;
  a.resumeOffset = resumeOffsetOut;
  a.resumeLength = resumeLengthOut;
  a.sectorPattern = sectorPattern;
  a.tagStamp = tagStamp;
  a.tagValue = tagValue;
  a.timeStamp = timeStamp;
  a.rescue = rescue;
  // A negative write limit turns into a very large unsigned one here.
  a.writeLimitMB = static_cast<std::uint32_t>(writeLimitMB);
  a.senseKeyRetry = senseKeyRetry;
  // resumeLast has no effect: the engine never resumes.
  return SeqWriteEngine(*this, a).Run();
}

// replies_ binds to *args.replies, so the packed arguments must carry a reply list; status_ gets
// the rescue flag, rescueLock and the caller's rescue mode and count.
SeqWriteEngine::SeqWriteEngine(DiskDevice& device, const SEQ_WRITE_ARGS& args)
    : device_(device),
      a_(args),
      replies_(*args.replies),
      status_(args.rescue == 1, args.rescueLock, args.rescueMode, args.rescueCount) {}

// A run goes in this order: clear the stop flag and the history, refuse bad parameters, open the
// log, set up and loop, then the common end, CalData, Report and RdtData. A refusal, a set-up
// Return or a failing common end returns at once without a report. A log failure or an exception
// still reports but skips CalData.
std::uint8_t SeqWriteEngine::Run() {
  bool statistics = true;  // the common end and CalData
  try {
    device_.ClearStopFlag();
    // Emptied first, also for a run that is refused: a replay after it finds no history that this
    // run did not write.
    GuardPhase(replies_, "DiskDevice-SeqWrite(Clear AccessStep Queue)", true, [this] {
      if (a_.history) a_.history->clear();
    });
    // A refused run returns before the log, CalData and Report; the only trace it leaves is the
    // red line that Refuse added.
    if (CheckParameters() == Flow::Return) return result_;
    if (!OpenLog()) {
      result_ = kResultUnableToSaveFile;
      statistics = false;
    } else {
      const Flow flow = SetUp();
      if (flow == Flow::Return) return result_;
      // Finish from SetUp, whether the limits were already reached or the loops ran out, sets the
      // progress to full before the common end.
      if (flow == Flow::Finish) HundredPercent();
      if (!CommonEnd()) return result_;
    }
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqWrite", true);
    result_ = kResultException;
    statistics = false;
  }
  if (statistics) CalData();
  Report();
  RdtData();
  return result_;
}

// Each refusal adds one red line naming the reason, and Return tells the caller to stop at once.
SeqWriteEngine::Flow SeqWriteEngine::Refuse(const char* reason) {
  replies_.push_back({AnsiString("DiskDevice-SeqWrite Parameter List Error : ") + reason, clRed});
  result_ = kResultParameterListError;
  return Flow::Return;
}

// Parameters the run cannot work with are refused before anything is written.
SeqWriteEngine::Flow SeqWriteEngine::CheckParameters() {
  if (a_.bytesPerSector < diagnostics::kSmallestSector) return Refuse("sector size below 512 bytes");
  if (a_.targetBytes < a_.bytesPerSector) return Refuse("target smaller than one sector");
  if (const char* overflow = diagnostics::TransferSettingsRefusal(AskedTransferBytes(a_), false, false, 0))
    return Refuse(overflow);
  // Without this check an amount with no pass would loop for ever: Loops runs no pass, movedBytes_
  // stays below the amount, and the amount round repeats.
  if (a_.passCount < 1 && a_.amountMB != 0) return Refuse("no pass to reach the amount");
  // ATA commands with a test file are refused by the entry (diagnostics/TestTarget); a caller of
  // the engine alone gets the same refusal.
  if (a_.useAtaCommands == 1 && a_.ioHandle != a_.deviceHandle) return Refuse("ATA commands on a test file");
  return Flow::Next;
}

SeqWriteEngine::Flow SeqWriteEngine::SetUp() {
  startDate_ = diagnostics::LocalDateText();
  // The hooks get this run's targets before anything can report: the limit exit below runs the
  // progress hook too, which must not write into the result record of an earlier run.
  device_.SetProgressTargets(a_.lbaControl, a_.percentControl, a_.loopControl, a_.currentLba, a_.progressPercent,
                             a_.passNumber);
  // Limits that count earlier runs can already be reached; the run then ends as finished before
  // any buffer is sized.
  if (ReadLimitReached() || WriteLimitReached()) return Flow::Finish;

  VariableInitialization();
  // CheckParameters has already put this same value through TransferSettingsRefusal before the
  // cast.
  transferBytes_ = static_cast<std::uint32_t>(AskedTransferBytes(a_));
  if (!SetLength(transferBytes_, true)) return Flow::Return;
  lengthChosen_ = true;

  if (!diagnostics::SetUpSequentialRange(static_cast<std::uint64_t>(a_.startLba),
                                         static_cast<std::uint64_t>(a_.endLba), a_.targetBytes, a_.bytesPerSector,
                                         transferBytes_, range_)) {
    // A range the settings cannot describe ends the run as an LBA error before any write.
    result_ = kResultLbaError;
    return Flow::Return;
  }
  if (a_.amountMB != 0) amountBytes_ = std::uint64_t{a_.amountMB} * diagnostics::kMB;
  // The timers are cleared only when a rate limit is set.
  if (a_.maxRateKBps != 0 || a_.minRateKBps != 0) {
    writeTimer_.Reset();
    readTimer_.Reset();
  }
  return Loops();
}

void SeqWriteEngine::VariableInitialization() {
  GuardPhase(replies_, "DiskDevice-SeqWrite(Variable Initialization)", true, [this] {
    use48Bit_ = diagnostics::Uses48Bit(a_.targetBytes) ? 1 : 0;  // the entry has made the geometry's correction
    if (a_.address.timeoutSeconds == 0) a_.address.timeoutSeconds = 60;
  });
}

// currentLength_ takes the new length even when sizing fails. The write slot is always sized; the
// read buffers are sized only when the run does not only write. The full-length restore in Loops
// passes false; the first sizing and the remainder pass true.
bool SeqWriteEngine::SetLength(std::uint32_t length, bool clearRead) {
  currentLength_ = length;
  if (!device_.ResizeSlot(length, 0)) {
    result_ = kResultAllocateWriteBuffer;
    return false;
  }
  if (a_.writeOnly == 1) return true;
  if (!(clearRead ? device_.ResizeBuffers(length) : device_.ResizeBuffersKeep(length, 0))) {
    result_ = kResultAllocateReadBuffer;
    return false;
  }
  return true;
}

// The flag is cleared once it is seen, so only the first test after a stop request reports it; the
// run's code becomes the device's stop result.
bool SeqWriteEngine::StopRequested() {
  if (device_.StopFlag() == 0) return false;
  device_.ClearStopFlag();
  runTimer_.Stop();
  result_ = static_cast<std::uint8_t>(device_.StopResult());
  return true;
}

// Counts this run's reads plus, when totals are given, the sequential and random read totals of
// earlier runs.
bool SeqWriteEngine::ReadLimitReached() const {
  std::uint64_t total = readStats_.bytes;
  if (a_.totals) total += a_.totals->seqReadTotals.bytes + a_.totals->randomReadTotals.bytes;
  return diagnostics::MegabyteLimitReached(a_.readLimitMB, total);
}

// The same for writes, so one write limit spans both write tests.
bool SeqWriteEngine::WriteLimitReached() const {
  std::uint64_t total = writeStats_.bytes;
  if (a_.totals) total += a_.totals->seqWriteTotals.bytes + a_.totals->randomWriteTotals.bytes;
  return diagnostics::MegabyteLimitReached(a_.writeLimitMB, total);
}

void SeqWriteEngine::Percent(double value) { device_.ReportPercent(value, diagnostics::PercentText(value)); }

// Amount rounds hold passes, and passes hold time rounds; each time round is a full sweep, the
// remainder and a flush. AmountTest from the remainder leaves all passes and goes straight to the
// amount test.
SeqWriteEngine::Flow SeqWriteEngine::Loops() {
  for (;;) {  // amount rounds
    bool amountTest = false;
    for (std::int32_t pass = 1; pass <= a_.passCount && !amountTest; ++pass) {
      if (StopRequested()) return Flow::Close;
      device_.ReportLoop(pass, IntToStr(pass));
      if (a_.timeLimitSec != 0) {
        elapsedSec_ = 0.0;
        runTimer_.Restart(true);
      }
      do {  // sweeps of the time rounds; a repeated sweep skips the pass head
        // A remainder left the buffers at its own length, so the full length comes back before the
        // next sweep.
        if (currentLength_ != transferBytes_ && !SetLength(transferBytes_, false)) return Flow::Return;
        Flow flow = Sweep();
        // EndSweep, which means the time ran out mid-sweep, still goes on to the remainder and the
        // flush; the while test then ends the time rounds.
        if (flow != Flow::Next && flow != Flow::EndSweep) return flow;
        if (range_.remainderBytes > 0) {
          flow = Remainder();
          if (flow == Flow::AmountTest) {
            amountTest = true;
            break;
          }
          if (flow != Flow::Next) return flow;
        }
        // A flush that fails closes the run.
        if (!FlushOrEnd()) return Flow::Close;
      } while (a_.timeLimitSec != 0 && a_.timeLimitSec > elapsedSec_);
      if (amountTest) break;
      // Rewind to the range's start; every transfer sets its own position anyway.
      LARGE_INTEGER to{};
      to.QuadPart = static_cast<LONGLONG>(range_.baseOffset);
      SetFilePointerEx(a_.ioHandle, to, nullptr, FILE_BEGIN);
    }
    // ProgressAfterFull finishes the run as soon as the amount is reached, so another round starts
    // only when all passes ended short of it.
    if (a_.amountMB != 0 && movedBytes_ < amountBytes_) continue;
    return Flow::Finish;
  }
}

SeqWriteEngine::Flow SeqWriteEngine::Sweep() {
  // index_ is a member because ProgressAfterFull reads it for the percent; with base 0 and
  // 65536-byte transfers, index_ 3 writes at offset 196608.
  for (index_ = 0; index_ < range_.fullTransfers; ++index_) {
    if (StopRequested()) return Flow::Close;
    if (const Flow flow = Transfer(kFull, range_.baseOffset + index_ * transferBytes_); flow != Flow::Next) return flow;
    if (const Flow flow = ProgressAfterFull(); flow != Flow::Next) return flow;
  }
  return Flow::Next;
}

// The percent follows the amount when one is set, else the time limit, else the transfer index:
// index_ 49 of 100 transfers shows 49. Only the time branch reads the timer and can end the sweep.
SeqWriteEngine::Flow SeqWriteEngine::ProgressAfterFull() {
  movedBytes_ += currentLength_;
  double percent = 0.0;
  bool timeUp = false;
  if (a_.amountMB != 0) {
    percent = static_cast<double>(movedBytes_) / static_cast<double>(amountBytes_) * 100.0;
  } else if (a_.timeLimitSec != 0) {
    elapsedSec_ = runTimer_.Elapsed();
    percent = elapsedSec_ / a_.timeLimitSec * 100.0;
    timeUp = a_.timeLimitSec < elapsedSec_;
  } else {
    percent = static_cast<double>(index_) / static_cast<double>(range_.transferCount) * 100.0;
  }
  Percent(percent);
  if (timeUp) return Flow::EndSweep;
  // The limits are tested after each full transfer, so a limit ends the run at most one transfer
  // past it.
  if (ReadLimitReached() || WriteLimitReached()) return Flow::Finish;
  if (a_.amountMB != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  return Flow::Next;
}

SeqWriteEngine::Flow SeqWriteEngine::Remainder() {
  // No stop test between the last full transfer and the remainder.
  const std::uint64_t offset = range_.baseOffset + range_.fullTransfers * transferBytes_;
  // The remainder sizes the buffers to its own length, which Loops undoes before the next sweep.
  if (!SetLength(range_.remainderBytes, true)) return Flow::Return;
  if (const Flow flow = Transfer(kRemainder, offset); flow != Flow::Next) return flow;
  return ContinueAfterRemainder();
}

// Counting by transfers takes the remainder as one more: 9 full transfers with a transferCount of
// 10 show 100.
SeqWriteEngine::Flow SeqWriteEngine::ContinueAfterRemainder() {
  movedBytes_ += currentLength_;
  double percent = 0.0;
  if (a_.timeLimitSec != 0) {
    elapsedSec_ = runTimer_.Elapsed();
    percent = elapsedSec_ / a_.timeLimitSec * 100.0;
  } else {
    percent = static_cast<double>(range_.fullTransfers + 1) / static_cast<double>(range_.transferCount) * 100.0;
  }
  Percent(percent);
  // Time running out after the remainder returns AmountTest, so Loops leaves the passes instead of
  // starting another time round.
  if (a_.timeLimitSec != 0 && a_.timeLimitSec < elapsedSec_) return Flow::AmountTest;
  if (a_.amountMB != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  return Flow::Next;
}
