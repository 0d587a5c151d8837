// The steps both read engines take the same way; diagnostics/ReadEngine.h names them.
#include "diagnostics/ReadEngine.h"

#include <algorithm>

#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"

namespace diagnostics {

// Shared test fields go through PackTestArgs first, then the read-only fields are set one by one.
// The history is kept by address, so the caller's vector must outlive every use of these
// arguments.
void PackReadArgs(READ_ARGS& a, HANDLE dataHandle, HANDLE deviceHandle, CRITICAL_SECTION* dumpLock,
                  CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies,
                  std::uint8_t* previousRegisters, std::uint8_t* currentRegisters, std::int32_t legacyPort1,
                  std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaControl,
                  TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB,
                  std::int32_t passCount, std::uint32_t timeLimitSec, std::uint64_t targetBytes,
                  std::uint32_t bytesPerSector, std::uint32_t amountMB, std::uint32_t transferSectors,
                  std::int32_t rateUpperKBps, std::int32_t rateLowerKBps, std::uint8_t continueOnError,
                  std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs, std::uint8_t useAtaDma,
                  std::int32_t ataTimeoutSec, std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand,
                  std::uint8_t useChecksum, std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
                  std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
                  SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, const AnsiString& logPath, std::int32_t osCode,
                  std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp,
                  std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue,
                  std::uint8_t rescueFlag, std::int32_t* rescueMode, std::int32_t* rescueCount, double replayFactor,
                  std::uint32_t readLimitMB, std::uint8_t senseRetry, std::uint64_t* currentLba,
                  double* progressPercent, std::int32_t* passNumber) {
  PackTestArgs(a, deviceHandle, dumpLock, rescueLock, replies, secondaryReplies, previousRegisters, currentRegisters,
               legacyPort1, legacyPort2, legacyPortFlag, ataTimeoutSec, bufferedAtaPassThrough, isScsi, scsiAddress,
               osCode, isUsbSas, isRaid, lbaControl, percentControl, loopControl, transferKB, passCount, timeLimitSec,
               targetBytes, bytesPerSector, amountMB, transferSectors, continueOnError, totals, saveLog, logPath,
               delayMs, powerOff, powerOffPort, powerOffValue, rescueMode, rescueCount, readLimitMB, currentLba,
               progressPercent, passNumber);
  a.dataHandle = dataHandle;
  a.rateUpperKBps = rateUpperKBps;
  a.rateLowerKBps = rateLowerKBps;
  a.accessTimeUpperMs = accessTimeUpperMs;
  a.accessTimeLowerMs = accessTimeLowerMs;
  a.useAtaDma = useAtaDma;
  a.followUpCommand = followUpCommand;
  a.useChecksum = useChecksum;
  a.verifyLbaTag = verifyLbaTag;
  a.addToTotals = addToTotals;
  a.replayHistory = replayHistory;
  a.history = &history;
  a.verifyTimeStamp = verifyTimeStamp;
  a.rescueFlag = rescueFlag;
  a.replayFactor = replayFactor;
  a.senseRetry = senseRetry;
}

}  // namespace diagnostics

// The statistics start from rules.firstMinTime, and the status pair is active only when rescueFlag
// is exactly 1. The retry ladder waits on the device timer when the rules say so, and then also
// ends on a stop request; otherwise it waits on the engine's own timer.
template <class Args>
ReadEngine<Args>::ReadEngine(DiskDevice& device, const Args& args, const READ_RULES& rules)
    : device_(device),
      rules_(rules),
      a_(args),
      replies_(*args.replies),
      stats_(rules.firstMinTime),
      status_(args.rescueFlag == 1, args.rescueLock, args.rescueMode, args.rescueCount),
      ladder_(device, rules.pausesOnDeviceTimer ? device.Timer() : waitTimer_) {
  if (rules.pausesOnDeviceTimer) ladder_.EndOnStop();
}

// Order of a run: log, Head, the "100.0" step on Finish, the buffer restore, Settle, then CalData,
// the failure lines, Summary and RdtData. A Return from Head and a failed buffer restore leave at
// once, without the summary or the totals.
template <class Args>
std::uint8_t ReadEngine<Args>::Run() {
  bool statistics = true;  // the buffer restore and CalData
  try {
    device_.ClearStopFlag();
    bool ran = false;
    // With no log the engine skips Head entirely, so Settle sees false and CalData is skipped
    // while the summary and totals still run.
    if (!OpenLog()) {
      // No log file: the summary and the totals still report the run that did not start.
      result_ = kResultUnableToSaveFile;
      statistics = false;
    } else {
      const Flow flow = Head();
      if (flow == Flow::Return) return result_;
      if (flow == Flow::Finish) HundredPercent();
      // A run that set no transfer length (a read limit reached at the start, a stop at the first
      // command, nothing but empty history entries) leaves the buffers as they are.
      if (transferSet_ && !device_.ResizeBuffersKeep(transferLength_, 0)) return kResultAllocateReadBuffer;
      ran = true;
    }
    Settle(ran);
  } catch (...) {
    // An exception from any step before Settle ends becomes the exception code; CalData is skipped
    // so figures of a run cut short are not judged against the limits.
    AppendExceptionLines(replies_, rules_.name, true);
    result_ = kResultException;
    statistics = false;
  }
  if (statistics) CalData();
  // The failure lines are closed into the replies before the summary, so they appear above it.
  failureLines_.Close(replies_);
  Summary();
  RdtData();
  return result_;
}

template <class Args>
typename ReadEngine<Args>::Flow ReadEngine<Args>::RefuseParameters(const char* reason) {
  replies_.push_back({AnsiString(rules_.name) + " Parameter List Error : " + reason, clRed});
  result_ = kResultParameterListError;
  return Flow::Return;
}

template <class Args>
bool ReadEngine<Args>::StopRequested() {
  if (device_.StopFlag() == 0) return false;
  device_.ClearStopFlag();
  runTimer_.Stop();
  result_ = static_cast<std::uint8_t>(device_.StopResult());
  return true;
}

template <class Args>
void ReadEngine<Args>::SetTransferLength(std::uint32_t length) {
  transferLength_ = length;
  transferSet_ = true;
}

template <class Args>
bool ReadEngine<Args>::ReadLimitReached() const {
  std::uint64_t total = movedBytes_;
  if (a_.totals) total += a_.totals->seqReadTotals.bytes + a_.totals->randomReadTotals.bytes;
  return diagnostics::MegabyteLimitReached(a_.readLimitMB, total);
}

template <class Args>
bool ReadEngine<Args>::Progress(double index, double count) {
  double percent = 0.0;
  bool timeUp = false;
  if (a_.amountMB != 0) {
    percent = static_cast<double>(movedBytes_) / static_cast<double>(amountBytes_) * 100.0;
  } else if (a_.timeLimitSec != 0) {
    elapsedSec_ = runTimer_.Elapsed();
    percent = elapsedSec_ / a_.timeLimitSec * 100.0;
    timeUp = a_.timeLimitSec < elapsedSec_;
  } else {
    percent = index / count * 100.0;
  }
  device_.ReportPercent(percent, diagnostics::PercentText(percent));
  return timeUp;
}

template <class Args>
void ReadEngine<Args>::HundredPercent() {
  device_.ReportPercent(100.0, "100.0");
  device_.ClearStopFlag();
  runTimer_.Stop();
}

template <class Args>
bool ReadEngine<Args>::Wait(double milliseconds) {
  if (!rules_.pausesOnDeviceTimer)
    waitTimer_.WaitMs(milliseconds);
  else if (device_.StopFlag() == 0)
    device_.Timer().WaitMs(milliseconds);
  return device_.StopFlag() != 0;
}

template <class Args>
bool ReadEngine<Args>::ReadBlock(std::uint64_t position, bool) {
  diagnostics::TRANSFER t;
  t.direction = diagnostics::TransferDirection::Read;
  t.buffer = device_.ReadBuffer();
  t.offset = position;
  t.length = transferLength_;
  t.lba = lba_;
  ReplyList lines;
  diagnostics::DMA_SETTINGS dma;
  dma.deviceHandle = a_.deviceHandle;
  dma.address = &a_.address;
  dma.is48Bit = is48Bit_;
  dma.followUp = a_.followUpCommand;
  const diagnostics::TRANSFER_OUTCOME o =
      diagnostics::TimedTransfer(device_, a_.useAtaDma == 1, a_.dataHandle, dma, commandTimer_, t, lines);
  // Lines produced by the transfer go through the failure lines rather than straight into the
  // replies.
  failureLines_.Move(replies_, lines);
  lastTime_ = o.seconds;
  bytesRead_ = o.moved;
  readError_ = o.error;
  if (o.ok) return true;
  // An empty error text leaves the previous one in place, so the summary shows the last failure
  // that carried a message.
  if (!o.errorText.IsEmpty()) lastErrorText_ = o.errorText;
  // A DMA read and a failed seek carry their own code (the run's result from now on); a failed
  // ReadFile stands for 12.
  readCode_ = a_.useAtaDma == 1 || o.seekFailed ? o.code : kResultReadFailed;
  if (a_.useAtaDma == 1 || o.seekFailed) result_ = o.code;
  return false;
}

template <class Args>
void ReadEngine<Args>::Tally() {
  // The byte count adds the requested length, not bytesRead_, so a short read still counts in
  // full.
  stats_.bytes += transferLength_;
  stats_.AddTime(lastTime_, transferLength_);
}

namespace {

AnsiString StartLbaPart(std::uint64_t lba) {
  // Start LBA tail shared by the three check error lines; Part is given "(Start Lba = null)" as
  // the text used in place of the formatted one.
  return diagnostics::Part([lba] { return diagnostics::LbaLine("(Start Lba = 0x%X)", lba); }, "(Start Lba = null)");
}

}  // namespace

template <class Args>
AnsiString ReadEngine<Args>::ChecksumErrorLine(std::uint64_t sectorLba) const {
  return diagnostics::Part([&] { return diagnostics::LbaLine("CheckSum Compare Error - Lba = 0x%X ", sectorLba); },
                           "CheckSum Compare Error - Lba = null") +
         StartLbaPart(lba_);
}

template <class Args>
AnsiString ReadEngine<Args>::LbaErrorLine(std::uint64_t sectorLba) const {
  return diagnostics::Part([&] { return diagnostics::LbaLine("Check Lba Error - Lba = 0x%X ", sectorLba); },
                           "Check Lba Error - Lba = null") +
         StartLbaPart(lba_);
}

template <class Args>
AnsiString ReadEngine<Args>::TimeStampErrorLine(const std::uint8_t* sector, std::uint64_t sectorLba) const {
  // The written stamp is the first kStampBytes characters of stampText_ (SubString counts from 1);
  // the read stamp is taken from the sector itself.
  const AnsiString first =
      diagnostics::Part([&] { return diagnostics::LbaLine("Check Time Stamp Error - Lba = 0x%X", sectorLba); },
                        "Check Time Stamp Error - Lba = null");
  const AnsiString written =
      diagnostics::Part([&] { return stampText_.SubString(1, diagnostics::kStampBytes); }, "null");
  const AnsiString read = diagnostics::Part([&] { return diagnostics::StampText(sector); }, "null");
  return first + " , Time[Write - Read] = [" + written + " - " + read + "] " + StartLbaPart(lba_);
}

template <class Args>
typename ReadEngine<Args>::Flow ReadEngine<Args>::CheckFailed(std::uint8_t code, const AnsiString& line, bool dump) {
  device_.ClearStopFlag();
  runTimer_.Stop();
  replies_.push_back({line, clRed});
  if (dump)
    device_.SaveBuf(a_.dumpLock, replies_, 0, AnsiString(), 0, transferLength_, false, true, device_.DumpBaseName(),
                    device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  result_ = code;
  return Flow::Close;
}

template <class Args>
const std::vector<ACCESS_STEP>* ReadEngine<Args>::ReplayStart() {
  if (!a_.history || a_.history->empty()) {
    result_ = kResultHistoryEmpty;
    return nullptr;
  }
  startDate_ = diagnostics::LocalDateText();
  if (a_.amountMB != 0) amountBytes_ = std::uint64_t{a_.amountMB} * diagnostics::kMB;
  laterWrites_ = diagnostics::LaterWrites(*a_.history, a_.bytesPerSector);
  return a_.history;
}

template <class Args>
const char* ReadEngine<Args>::ReplayRefusal(const std::vector<ACCESS_STEP>& history) const {
  bool anyLength = false;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(replayCount_, history.size()) && !anyLength; ++i)
    anyLength = history[i].length != 0;
  if (a_.passCount >= 1 && !anyLength && (a_.timeLimitSec != 0 || a_.amountMB != 0))
    return "no replayed entry to reach the time limit or the amount";
  if (a_.passCount < 1 && a_.amountMB != 0) return "no pass to reach the amount";
  if (a_.bytesPerSector < diagnostics::kSmallestSector) return "sector size below 512 bytes";
  return nullptr;
}

template <class Args>
bool ReadEngine<Args>::StartEntry(const ACCESS_STEP& entry) {
  if (!device_.ResizeBuffers(entry.length)) {
    result_ = kResultAllocateReadBuffer;
    return false;
  }
  SetTransferLength(entry.length);
  stampText_ = entry.timeStamp;
  lba_ = entry.offset / a_.bytesPerSector;
  lbaText_ = diagnostics::LbaText(lba_);
  device_.ReportLba(lba_, lbaText_);
  return true;
}

template <class Args>
typename ReadEngine<Args>::Flow ReadEngine<Args>::ReplayLoops(const std::vector<ACCESS_STEP>& history) {
  elapsedSec_ = 0.0;
  runTimer_.Restart(true);
  do {
    for (std::int32_t pass = 1; pass <= a_.passCount; ++pass) {
      device_.ReportLoop(pass, IntToStr(pass));
      do {
        for (std::uint64_t index = 0; index < replayCount_; ++index) {
          if (StopRequested()) return Flow::Close;
          const ACCESS_STEP& entry = history[index % history.size()];
          if (entry.length == 0) continue;
          replayedEntry_ = laterWrites_.For(index % history.size());
          const Flow flow = ReplayCommand(entry, index);
          if (flow == Flow::EndRound) break;
          if (flow != Flow::Next) return flow;
        }
      } while (a_.timeLimitSec != 0 && a_.timeLimitSec > elapsedSec_);
    }
  } while (a_.amountMB != 0 && movedBytes_ < amountBytes_);
  return Flow::Finish;
}

template <class Args>
typename ReadEngine<Args>::Flow ReadEngine<Args>::ReplayReads(const ACCESS_STEP& entry) {
  if (!StartEntry(entry)) return Flow::Return;
  for (;;) {  // a re-read is a new command of the same entry
    const bool read = ReadBlock(entry.offset, true);
    if (a_.delayMs > 0) Wait(a_.delayMs);
    if (a_.saveLog == 1) SaveLogStep();
    ++stats_.commands;
    if (read) {
      Tally();
      return CheckReplayed();
    }
    // ReplayFailure decides: Close ends the run, Go moves to the next entry, anything else prints
    // the retry line with the sector count, resizes the buffers again and reads the same entry
    // once more.
    const Failure next = ReplayFailure();
    if (next == Failure::Close) return Flow::Close;
    if (next == Failure::Go) return Flow::Next;
    replies_.push_back({diagnostics::RetryLadder::RetryLine(lbaText_, transferLength_ / a_.bytesPerSector), clWhite});
    if (!device_.ResizeBuffers(entry.length)) {
      result_ = kResultAllocateReadBuffer;
      return Flow::Return;
    }
  }
}

template <class Args>
bool ReadEngine<Args>::OpenLog() {
  // Logging off or a blank path counts as opened; an exception while opening adds its lines and
  // counts as a failure.
  if (a_.saveLog != 1 || a_.logPath.Trim().IsEmpty()) return true;
  try {
    return logFile_.Open(a_.logPath);
  } catch (...) {
    AppendExceptionLines(replies_, AnsiString(rules_.name) + "(SaveLog-Open)", true);
    return false;
  }
}

template <class Args>
void ReadEngine<Args>::SaveLogStep() {
  // A log step that throws adds its lines and the run goes on.
  try {
    const diagnostics::DUMP_LINE d = diagnostics::TransferDumpLine(
        lbaText_, device_.ReadBuffer(), device_.ReadLength(), transferLength_, bytesRead_, a_.bytesPerSector, stampText_);
    diagnostics::WriteDumpLine(device_, logFile_, d);
  } catch (...) {
    AppendExceptionLines(replies_, AnsiString(rules_.name) + "(SaveLog)", true);
  }
}

template <class Args>
void ReadEngine<Args>::CloseLog() {
  if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
}

template <class Args>
void ReadEngine<Args>::Phase(const char* name, const std::function<void()>& work) {
  diagnostics::RunPhase(replies_, AnsiString(rules_.name) + "(" + name + ")", false, work);
}

template <class Args>
void ReadEngine<Args>::PowerOffAndLimits() {
  if (a_.powerOff == 1) device_.PowerOff(a_.dumpLock, powerOffReplies_, a_.powerOffPort, a_.powerOffValue);
  const diagnostics::RUN_LIMITS limits{
      static_cast<std::uint32_t>(a_.rateUpperKBps), static_cast<std::uint32_t>(a_.rateLowerKBps),
      static_cast<std::uint32_t>(a_.accessTimeUpperMs), static_cast<std::uint32_t>(a_.accessTimeLowerMs)};
  result_ = diagnostics::CheckLimits(limits, stats_);
}

template <class Args>
void ReadEngine<Args>::SummaryLines(bool bufferSize) {
  using diagnostics::Low32;
  using diagnostics::SummaryLine;
  constexpr int kLabelWidth = 19;
  static const diagnostics::SUMMARY_LABELS kReadLabels{kLabelWidth, "Read"};
  auto line = [this](const char* label, const AnsiString& value) {
    replies_.push_back({SummaryLine(label, kLabelWidth, ':', value), clAqua});
  };
  line("Total Read Commands", FormatText("%d", Low32(stats_.commands)));
  line("Total Failed", FormatText("%d", Low32(stats_.failed)));
  replies_.push_back({SummaryLine("Error Message", kLabelWidth, ':', "") + " " + lastErrorText_, clAqua});
  line("Failure Rate", diagnostics::FailureRateText(stats_.failed, stats_.commands));
  line("Checksum Error", FormatText("%d", Low32(checksumErrorCount_)));
  line("Check Lba Error", FormatText("%d", Low32(lbaErrorCount_)));
  line("Check Time Error", FormatText("%d", Low32(timeStampErrorCount_)));
  ladder_.AppendSummaryLines(replies_, kLabelWidth);
  diagnostics::AppendValidCommandLines(replies_, stats_, kReadLabels);
  diagnostics::AppendRateLines(replies_, stats_, kReadLabels);
  if (bufferSize) line("ReadBuffer Size", FormatText("%d Bytes", static_cast<int>(transferLength_)));
  replies_.push_back({SummaryLine("Start Date", kLabelWidth, ':', "") + " " + startDate_, clSkyBlue});
  replies_.push_back({SummaryLine("End Date", kLabelWidth, ':', "") + " " + endDate_, clSkyBlue});
}

template <class Args>
void ReadEngine<Args>::PowerOffLines() {
  if (a_.powerOff != 1) return;
  for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
}

template <class Args>
void ReadEngine<Args>::RdtData() {
  Phase("RdtData", [this] {
    if (a_.totals)
      diagnostics::WriteTotals(a_.totals->*rules_.totals, stats_, commandTimer_.Total(), a_.addToTotals == 1);
    CloseLog();
  });
}

// Only these two argument types are instantiated, so a ReadEngine of any other type has no
// definitions to link against.
template class ReadEngine<RANDOM_READ_ARGS>;
template class ReadEngine<SEQ_READ_ARGS>;
