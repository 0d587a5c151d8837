// DiskDevice::RandomWrite: the arguments of a run, its set-up (history, log file, cumulative limits,
// buffers, range), the loop nest of amount rounds, passes, time cycles and commands, the transfer
// draw (length, data pattern, position, the cut at the end of the range) and the command tail
// (moved bytes, progress, limits).
#include <algorithm>

#include "device/Guard.h"
#include "diagnostics/RandomWriteEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/TestTarget.h"
#include "platform/vcl/SysUtils.h"


// Copies every named argument into one RANDOM_WRITE_ARGS and runs a RandomWriteEngine built on
// this device for the whole call; the engine's Run result is the test's result code.
std::uint8_t DiskDevice::RandomWrite(
    HANDLE fileHandle, HANDLE deviceHandle, std::string, std::string, CRITICAL_SECTION* bufferLock,
    CRITICAL_SECTION* replyLock, ReplyList& replies, ReplyList& sideReplies, std::uint8_t* previousRegisters,
    std::uint8_t* currentRegisters, std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
    TTextTarget* lbaView, TTextTarget* percentView, TTextTarget* loopView, std::int32_t transferKb,
    std::int32_t passCount, std::int32_t timeLimitSec, std::uint64_t totalBytes, std::uint32_t bytesPerSector,
    std::int32_t commandsPerPass, std::int64_t startLba, std::int64_t endLba, std::uint8_t writeOnly,
    std::int32_t amountMb, std::int32_t transferSectors, std::int32_t maxRateKbps, std::int32_t minRateKbps,
    std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
    std::uint8_t writeLbaTag, std::uint8_t randomLength, std::uint8_t flushEachWrite, std::uint8_t checksum,
    std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough,
    std::uint8_t directPortFollowUp, std::uint8_t flushByAta, std::int32_t maxRandomSectors,
    std::uint8_t forceUnitAccess, std::uint8_t accumulateTotals, RUN_TOTALS* totals, std::uint8_t recordHistory,
    std::vector<ACCESS_STEP>& randomWriteHistory, std::uint8_t busIsScsi, SCSI_ADDRESS* scsiAddress,
    std::uint8_t saveLog, AnsiString logFilePath, std::int32_t osCode, std::uint8_t busIsUsbOrSas,
    std::uint8_t busIsRaid, double delayMs, std::uint8_t randomPattern, std::uint8_t writeTag,
    std::int32_t tagValue, std::uint8_t writeTimeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort,
    std::int32_t powerOffData, std::uint8_t statusOverride, std::int32_t* statusCode, std::int32_t* statusCount,
    std::int32_t readLimitMb, std::int32_t writeLimitMb, std::uint8_t senseRetry, std::int32_t, std::int32_t,
    std::int32_t, std::int32_t, std::uint64_t* currentLba, double* progress, std::int32_t* passNumber) {
  RANDOM_WRITE_ARGS a;
  a.fileHandle = fileHandle;
  a.deviceHandle = deviceHandle;
  a.bufferLock = bufferLock;
  a.replyLock = replyLock;
  a.replies = &replies;
  a.sideReplies = &sideReplies;
  // EntryAddress builds the addressing from the registers, ports, timeout and bus flags, the same
  // helper the read entry uses.
  a.address = diagnostics::EntryAddress(previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag,
                                        ataTimeoutSec, busIsScsi, scsiAddress, osCode, busIsUsbOrSas, busIsRaid);
  // Assigned after EntryAddress, so this run's buffered pass-through setting replaces whatever the
  // helper put there.
  a.address.bufferedIoctl = bufferedPassThrough;
  a.lbaView = lbaView;
  a.percentView = percentView;
  a.loopView = loopView;
  a.transferKb = transferKb;
  a.passCount = passCount;
  a.timeLimitSec = timeLimitSec;
  a.totalBytes = totalBytes;
  a.bytesPerSector = bytesPerSector;
  a.commandsPerPass = commandsPerPass;
  a.startLba = startLba;
  a.endLba = endLba;
  a.writeOnly = writeOnly;
  a.amountMb = amountMb;
  a.transferSectors = transferSectors;
  a.maxRateKbps = maxRateKbps;
  a.minRateKbps = minRateKbps;
  a.continueOnError = continueOnError;
  a.maxAccessMs = maxAccessMs;
  a.minAccessMs = minAccessMs;
  a.randomData = randomData;
  a.writeLbaTag = writeLbaTag;
  a.randomLength = randomLength;
  a.flushEachWrite = flushEachWrite;
  a.checksum = checksum;
  a.useAtaCommands = useAtaCommands;
  a.directPortFollowUp = directPortFollowUp;
  a.flushByAta = flushByAta;
  a.maxRandomSectors = maxRandomSectors;
  a.forceUnitAccess = forceUnitAccess;
  a.accumulateTotals = accumulateTotals;
  a.totals = totals;
  a.recordHistory = recordHistory;
  // Kept as a pointer to the caller's vector: Run clears it and Stamp appends one entry per
  // command, so the recorded history is visible to the caller after the run.
  a.randomWriteHistory = &randomWriteHistory;
  a.saveLog = saveLog;
  a.logFilePath = logFilePath;
  a.delayMs = delayMs;
  a.randomPattern = randomPattern;
  a.writeTag = writeTag;
  a.tagValue = tagValue;
  a.writeTimeStamp = writeTimeStamp;
  a.powerOff = powerOff;
  a.powerOffPort = powerOffPort;
  a.powerOffData = powerOffData;
  a.statusOverride = statusOverride;
  a.statusCode = statusCode;
  a.statusCount = statusCount;
  a.readLimitMb = readLimitMb;
  a.writeLimitMb = writeLimitMb;
  a.senseRetry = senseRetry;
  a.currentLba = currentLba;
  a.progress = progress;
  a.passNumber = passNumber;
  return RandomWriteEngine(*this, a).Run();
}

// status_ takes the override switch and the caller's code and count pointers, so the rescue rule
// in CalData works on the caller's counters.
RandomWriteEngine::RandomWriteEngine(DiskDevice& device, const RANDOM_WRITE_ARGS& args)
    : device_(device),
      a_(args),
      replies_(*args.replies),
      ladder_(device, waitTimer_),
      status_(args.statusOverride == 1, args.replyLock, args.statusCode, args.statusCount) {}

// Drives one run: history cleared, log opened, SetUp, the loop nest, then the common end. A Refuse
// or other Flow::Return, a failed log open or a failed SetBuffer returns at once, with no CalData
// or Summary. Flow::Close skips only the "100.0" step and still reaches SetBuffer and the end.
std::uint8_t RandomWriteEngine::Run() {
  bool figures = true;  // SetBuffer and CalData; an engine-level exception goes straight to Summary
  try {
    device_.ClearStopFlag();
    // The history is emptied before anything else, so an early return still leaves no entries from
    // an earlier run.
    diagnostics::RunPhase(replies_, "DiskDevice-RandomWrite(Clear AccessStep Queue)", true, [this] {
      if (a_.randomWriteHistory) a_.randomWriteHistory->clear();
    });
    // opened starts true, so a run that saves no log, or whose log path is blank, counts as
    // opened. Only an attempted open that fails ends the run with kResultUnableToSaveFile.
    bool opened = true;
    if (a_.saveLog == 1 && !a_.logFilePath.Trim().IsEmpty()) {
      opened = false;
      diagnostics::RunPhase(replies_, "DiskDevice-RandomWrite(SaveLog-Open)", true,
                            [this, &opened] { opened = logFile_.Open(a_.logFilePath); });
    }
    if (!opened) return kResultUnableToSaveFile;
    // Only Flow::Passes from SetUp starts the loops. Flow::Finish (for example, a cumulative limit
    // already reached) goes straight to the "100.0" step without a command.
    Flow flow = SetUp();
    if (flow == Flow::Passes) flow = Passes();
    if (flow == Flow::Return) return result_;
    if (flow == Flow::Finish) HundredPercent();
    if (!SetBuffer()) return result_;
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-RandomWrite", true);
    result_ = kResultException;
    figures = false;
  }
  // Continue-on-error lets a run go past its failures, never turns them into a pass.
  if (result_ == kResultPass && failureCode_ != 0) result_ = failureCode_;
  // CalData is skipped after an exception, while failure lines, Summary and RdtData still run for
  // every run that gets this far.
  if (figures) CalData();
  failureLines_.Close(replies_);
  Summary();
  RdtData();
  return result_;
}

// Every parameter refusal ends the run here, with a red reason line and kResultParameterListError.
// Flow::Return makes Run return before the statistics and the summary.
RandomWriteEngine::Flow RandomWriteEngine::Refuse(const char* reason) {
  replies_.push_back({AnsiString("DiskDevice-RandomWrite Parameter List Error : ") + reason, clRed});
  result_ = kResultParameterListError;
  return Flow::Return;
}

// A stop is consumed once: the flag is cleared, the pass timer stopped and the device's stop
// result becomes the run's result. Callers then return Flow::Close.
bool RandomWriteEngine::StopRequested() {
  if (device_.StopFlag() == 0) return false;
  device_.ClearStopFlag();
  runTimer_.Stop();
  result_ = static_cast<std::uint8_t>(device_.StopResult());
  return true;
}

// Only the first code is kept. For example, a compare error followed by a write timeout leaves the
// compare error, which Run uses in place of a pass.
void RandomWriteEngine::NoteFailure(std::uint8_t code) {
  if (failureCode_ == 0) failureCode_ = code;
}

// The write buffer and, unless the run writes only, the read buffer at `length` bytes: cleared
// (the read buffer) as a new transfer wants, or with their data kept for a repeat.
bool RandomWriteEngine::Sized(std::uint32_t length, bool keep) {
  // keep resizes the current slot with its data intact for a repeated write; otherwise the slot
  // buffers are resized as for a new transfer.
  const bool write = keep ? device_.ResizeSlot(length, device_.CurrentSlot()) : device_.ResizeSlotBuffers(length);
  if (!write) {
    result_ = kResultAllocateWriteBuffer;
    return false;
  }
  // A write-only run never reads back, so no read buffer is sized. A failure here has its own
  // code, kept apart from the write buffer's.
  if (a_.writeOnly != 1 && !(keep ? device_.ResizeBuffersKeep(length, 0) : device_.ResizeBuffers(length))) {
    result_ = kResultAllocateReadBuffer;
    return false;
  }
  return true;
}

// Checks the settings, applies earlier runs' cumulative limits, sizes the buffers, sets up the
// range and the amount, and returns the flow that Run follows.
RandomWriteEngine::Flow RandomWriteEngine::SetUp() {
  // Settings that would never end the run, or that no transfer or stamp can work with.
  const auto commands = static_cast<std::uint32_t>(a_.commandsPerPass);
  // Refused when no pass, command, time or amount setting would ever end the loop nest.
  if (const char* endless = diagnostics::EndlessLoopReason(a_.passCount, commands,
                                                           static_cast<std::uint32_t>(a_.timeLimitSec),
                                                           static_cast<std::uint32_t>(a_.amountMb)))
    return Refuse(endless);
  if (a_.bytesPerSector < diagnostics::kSmallestSector) return Refuse("sector size below 512 bytes");
  // The bytes per transfer come from the sector count or the KB setting at this sector size. The
  // refusal below is checked before the narrowing to 32 bits.
  const std::uint64_t asked = diagnostics::AskedTransferBytes(static_cast<std::uint32_t>(a_.transferSectors),
                                                              static_cast<std::uint32_t>(a_.transferKb),
                                                              a_.bytesPerSector);
  if (const char* overflow = diagnostics::TransferSettingsRefusal(
          asked, false, a_.randomLength == 1, static_cast<std::uint32_t>(a_.maxRandomSectors)))
    return Refuse(overflow);
  const auto length = static_cast<std::uint32_t>(asked);

  // The hooks get this run's targets before anything can report: the limit exit below runs the
  // "100.0" step, which must write into this run's result record, never an earlier run's.
  device_.SetProgressTargets(a_.lbaView, a_.percentView, a_.loopView, a_.currentLba, a_.progress, a_.passNumber);

  // Cumulative limits reached by earlier runs: no command.
  const RUN_TOTALS* t = a_.totals;
  // The totals hold earlier runs only, so when either limit is already reached, no command is sent
  // and the run ends as finished.
  if (t && diagnostics::MegabyteLimitReached(static_cast<std::uint32_t>(a_.readLimitMb),
                                             t->seqReadTotals.bytes + t->randomReadTotals.bytes))
    return Flow::Finish;
  if (t && diagnostics::MegabyteLimitReached(static_cast<std::uint32_t>(a_.writeLimitMb),
                                             t->seqWriteTotals.bytes + t->randomWriteTotals.bytes))
    return Flow::Finish;

  // With random lengths the buffers are first sized to the largest length a draw can give, so a
  // failed allocation shows up before the first command.
  if (a_.randomLength == 1) {
    const auto largest =
        static_cast<std::uint32_t>(diagnostics::LargestRandomBytes(static_cast<std::uint32_t>(a_.maxRandomSectors)));
    if (!Sized(largest, false)) return Flow::Close;
  }

  Flow flow = Flow::Passes;
  diagnostics::RunPhase(replies_, "DiskDevice-RandWrite(Variable Initialization)", true, [&] {
    use48Bit_ = diagnostics::Uses48Bit(a_.totalBytes);
    totalBytes_ = a_.totalBytes;  // the entry has made the geometry's correction (TestTarget)
    // Draws take a value modulo this number. With maxRandomSectors 0 the modulus is 10241, giving
    // 1 to 10240 units; with 16 it is 17, giving 1 to 16 units.
    lengthModulus_ = a_.maxRandomSectors == 0 ? 10241u : static_cast<std::uint32_t>(a_.maxRandomSectors) + 1;
    // A timeout of 0 becomes 60 seconds for the commands of this run.
    if (a_.address.timeoutSeconds == 0) a_.address.timeoutSeconds = 60;
    startDate_ = diagnostics::LocalDateText();
    // The fixed transfer length replaces the largest-length sizing above. Draw resizes again for
    // each random length.
    if (!Sized(length, false)) {
      flow = Flow::Return;
      return;
    }
    transferBytes_ = length;
    transferSet_ = true;
    // SetUpRange fills range_ with the base offset, slot count and end offset used by Draw. A
    // start past the target is an LBA error without a refusal line, while a range shorter than one
    // transfer is refused.
    switch (diagnostics::SetUpRange(static_cast<std::uint64_t>(a_.startLba), static_cast<std::uint64_t>(a_.endLba),
                                    totalBytes_, a_.bytesPerSector, length, range_)) {
      case diagnostics::RangeCheck::StartBeyondTarget:
        result_ = kResultLbaError;
        flow = Flow::Return;
        return;
      case diagnostics::RangeCheck::TooShort:
        flow = Refuse("range too small for one transfer");
        return;
      case diagnostics::RangeCheck::Ok:
        break;
    }
    // An amount of 0 leaves amountBytes_ at 0, so Passes runs its rounds once. An amount of 100
    // means 100 * kMB bytes must move before the outer loop stops.
    if (a_.amountMb != 0) amountBytes_ = static_cast<std::uint64_t>(static_cast<std::uint32_t>(a_.amountMb)) * diagnostics::kMB;
  });
  if (flow != Flow::Passes) return flow;
  // The rate timers are reset only when a rate limit is set.
  if (a_.maxRateKbps != 0 || a_.minRateKbps != 0) {
    writeTimer_.Reset();
    readTimer_.Reset();
  }
  return Flow::Passes;
}

// The outer loop repeats every pass until the amount is moved (once with no amount). Each pass
// repeats command cycles while its time limit lasts (once with no limit). Each cycle sends
// commandsPerPass commands and then flushes.
RandomWriteEngine::Flow RandomWriteEngine::Passes() {
  const auto commands = static_cast<std::uint32_t>(a_.commandsPerPass);
  const auto timeLimit = static_cast<std::uint32_t>(a_.timeLimitSec);
  do {
    for (passIndex_ = 1; passIndex_ <= a_.passCount; ++passIndex_) {
      if (StopRequested()) return Flow::Close;
      device_.ReportLoop(passIndex_, IntToStr(passIndex_));
      // Elapsed time is reset for each pass, so the restart below happens at the start of each
      // pass's first cycle and time builds up across that pass's cycles.
      elapsedSeconds_ = 0.0;
      do {
        if (timeLimit != 0 && elapsedSeconds_ == 0.0) runTimer_.Restart(true);
        for (commandIndex_ = 0; commandIndex_ < commands;) {
          if (StopRequested()) return Flow::Close;
          Flow flow = Command();
          // Only a command that ends as Flow::Next reaches the tail. EndCycle ends this cycle.
          // Close, Finish and Return leave the loop nest.
          if (flow == Flow::Next) flow = CommandTail();
          if (flow == Flow::EndCycle) break;
          if (flow != Flow::Next) return flow;
          ++commandIndex_;
        }
        // The cycle's closing flush can end the run when it fails without continue-on-error.
        if (!Flush(false)) return Flow::Close;
      } while (timeLimit != 0 && timeLimit > elapsedSeconds_);
    }
  } while (amountBytes_ != 0 && movedBytes_ < amountBytes_);
  return Flow::Finish;
}

// Picks one transfer: its length when lengths are random, the write data, and a position in the
// range. A transfer that would run past the range is shortened.
RandomWriteEngine::Flow RandomWriteEngine::Draw() {
  if (a_.randomLength == 1) {
    std::uint32_t n = device_.NextRandom() % lengthModulus_;
    // A draw of 0 becomes 1, so no transfer is empty.
    if (n == 0) n = 1;
    if (!Sized(n * diagnostics::kRandomLengthUnit, false)) return Flow::Close;
    transferBytes_ = n * diagnostics::kRandomLengthUnit;
  }
  if (a_.randomData == 1)
    device_.FillWriteBufferRandom();
  else if (a_.randomPattern == 1)
    device_.FillWriteBufferSectorPattern();
  // The position is a whole number of sectors past the range's base. A draw of 5 with 512-byte
  // sectors is base + 2560 bytes.
  transferOffset_ = range_.baseOffset + diagnostics::DrawBelow(device_, range_.slotCount) * a_.bytesPerSector;
  lba_ = transferOffset_ / a_.bytesPerSector;
  lbaText_ = diagnostics::LbaText(lba_);
  device_.ReportLba(lba_, lbaText_);
  // A random length may reach past the end of the range: the transfer ends with the range (and so
  // inside the target), so that no sector outside the chosen range is written.
  const std::uint32_t fits = diagnostics::CutToEnd(transferOffset_, device_.WriteLength(),
                                                   std::min(range_.endOffset, totalBytes_));
  // The buffers are resized only when the transfer was cut, and the cut length becomes the
  // transfer length.
  if (fits != device_.WriteLength()) {
    if (!Sized(fits, false)) return Flow::Close;
    transferBytes_ = fits;
  }
  return Flow::Next;
}

// Counts the moved bytes, reports progress, and checks the time, the read and write limits, and
// the amount.
RandomWriteEngine::Flow RandomWriteEngine::CommandTail() {
  // Every command that reaches here is counted, including a failed one that continue-on-error let
  // pass.
  movedBytes_ += device_.WriteLength();
  double percent = 0.0;
  bool timeUp = false;
  // Progress follows the first goal that is set. 25 MB of a 100 MB amount is 25.0, and 15 s of a
  // 60 s limit is 25.0.
  if (amountBytes_ != 0) {
    percent = static_cast<double>(movedBytes_) / static_cast<double>(amountBytes_) * 100.0;
  } else if (a_.timeLimitSec != 0) {
    elapsedSeconds_ = runTimer_.Elapsed();
    percent = elapsedSeconds_ / static_cast<std::uint32_t>(a_.timeLimitSec) * 100.0;
    timeUp = elapsedSeconds_ > static_cast<std::uint32_t>(a_.timeLimitSec);
  } else {
    // commandIndex_ is not yet incremented here, so four commands per pass report 0, 25, 50 and
    // 75.
    percent = static_cast<double>(commandIndex_) / static_cast<std::uint32_t>(a_.commandsPerPass) * 100.0;
  }
  device_.ReportPercent(percent, diagnostics::PercentText(percent));
  // A time-up ends only the cycle. The cycle's flush still runs, and its loop condition then fails
  // because elapsed is above the limit.
  if (timeUp) return Flow::EndCycle;
  const RUN_TOTALS* t = a_.totals;
  // The read and write limits count this run's bytes plus every earlier run's bytes in the totals.
  const std::uint64_t read = readStats_.bytes + (t ? t->seqReadTotals.bytes + t->randomReadTotals.bytes : 0);
  if (diagnostics::MegabyteLimitReached(static_cast<std::uint32_t>(a_.readLimitMb), read)) return Flow::Finish;
  const std::uint64_t written =
      writeStats_.bytes + (t ? t->seqWriteTotals.bytes + t->randomWriteTotals.bytes : 0);
  if (diagnostics::MegabyteLimitReached(static_cast<std::uint32_t>(a_.writeLimitMb), written)) return Flow::Finish;
  if (amountBytes_ != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  return Flow::Next;
}
