// DiskDevice::SeqRead: the arguments of a run, its head (log file, read limit, mode), the ways
// into the common end, and the progress and limit steps both modes share.
#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "platform/vcl/SysUtils.h"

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
  a.dataHandle = dataHandle;
  a.deviceHandle = deviceHandle;
  a.dumpLock = dumpLock;
  a.rescueLock = rescueLock;
  a.replies = &replies;
  a.secondaryReplies = &secondaryReplies;
  a.address.previousRegistersOut = previousRegisters;
  a.address.registersOut = currentRegisters;
  a.address.legacyPortBase2 = static_cast<std::uint32_t>(legacyPort1);
  a.address.legacyPortBase = static_cast<std::uint32_t>(legacyPort2);
  a.address.legacyPortFlag = legacyPortFlag;
  a.address.timeoutSeconds = ataTimeoutSec;
  a.address.bufferedIoctl = bufferedAtaPassThrough;
  a.address.isScsi = isScsi;
  a.address.scsiAddress = scsiAddress;
  a.address.osCode = osCode;
  a.address.isUsbSas = isUsbSas;
  a.address.isRaid = isRaid;
  a.lbaControl = lbaControl;
  a.percentControl = percentControl;
  a.loopControl = loopControl;
  a.transferKB = transferKB;
  a.passCount = passCount;
  a.timeLimitSec = timeLimitSec;
  a.targetBytes = targetBytes;
  a.bytesPerSector = bytesPerSector;
  a.startLba = startLba;
  a.endLba = endLba;
  a.amountMB = amountMB;
  a.transferSectors = transferSectors;
  a.rateUpperKBps = rateUpperKBps;
  a.rateLowerKBps = rateLowerKBps;
  a.continueOnError = continueOnError;
  a.accessTimeUpperMs = accessTimeUpperMs;
  a.accessTimeLowerMs = accessTimeLowerMs;
  a.useAtaDma = useAtaDma;
  a.followUpCommand = followUpCommand;
  a.useChecksum = useChecksum;
  a.verifyLbaTag = verifyLbaTag;
  a.addToTotals = addToTotals;
  a.totals = totals;
  a.replayHistory = replayHistory;
  a.history = &history;
  a.saveLog = saveLog;
  a.logPath = logPath;
  a.delayMs = delayMs;
  a.verifyTimeStamp = verifyTimeStamp;
  a.powerOff = powerOff;
  a.powerOffPort = powerOffPort;
  a.powerOffValue = powerOffValue;
  a.rescueFlag = rescueFlag;
  a.rescueMode = rescueMode;
  a.rescueCount = rescueCount;
  a.replayFactor = replayFactor;
  a.readLimitMB = readLimitMB;
  a.senseRetry = senseRetry;
  a.currentLba = currentLba;
  a.progressPercent = progressPercent;
  a.passNumber = passNumber;
  return SeqReadEngine(*this, a).Run();
}

SeqReadEngine::SeqReadEngine(DiskDevice& device, const SEQ_READ_ARGS& args)
    : device_(device),
      a_(args),
      replies_(*args.replies),
      status_(args.rescueFlag == 1, args.rescueLock, args.rescueMode, args.rescueCount),
      ladder_(device, device.Timer()) {
  ladder_.EndOnStop();
}

std::uint8_t SeqReadEngine::Run() {
  bool statistics = true;  // the buffer restore and CalData
  try {
    device_.ClearStopFlag();
    if (!OpenLog()) {
      // No log file: the summary and the totals still report the run that did not start.
      result_ = kResultUnableToSaveFile;
      statistics = false;
    } else {
      const Flow flow = Head();
      if (flow == Flow::Return) return result_;
      if (flow == Flow::Finish) HundredPercent();
      // A run that set no transfer length (a read limit reached at the start, a stop at the first
      // entry, nothing but empty entries) leaves the buffers as they are.
      if (transferSet_ && !device_.ResizeBuffersKeep(transferLength_, 0)) return kResultAllocateReadBuffer;
    }
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqRead", true);
    result_ = kResultException;
    statistics = false;
  }
  if (statistics) CalData();
  failureLines_.Close(replies_);
  Summary();
  RdtData();
  return result_;
}

SeqReadEngine::Flow SeqReadEngine::Head() {
  device_.SetProgressTargets(a_.lbaControl, a_.percentControl, a_.loopControl, a_.currentLba, a_.progressPercent,
                             a_.passNumber);
  if (a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Close;
  return a_.replayHistory == 1 ? ReplayMode() : RangeMode();
}

SeqReadEngine::Flow SeqReadEngine::RefuseParameters(const char* reason) {
  replies_.push_back({AnsiString("DiskDevice-SeqRead Parameter List Error : ") + reason, clRed});
  result_ = kResultParameterListError;
  return Flow::Return;
}

bool SeqReadEngine::StopRequested() {
  if (device_.StopFlag() == 0) return false;
  device_.ClearStopFlag();
  runTimer_.Stop();
  result_ = static_cast<std::uint8_t>(device_.StopResult());
  return true;
}

bool SeqReadEngine::Wait(double milliseconds) {
  if (device_.StopFlag() == 0) device_.Timer().WaitMs(milliseconds);
  return device_.StopFlag() != 0;
}

void SeqReadEngine::SetTransferLength(std::uint32_t length) {
  transferLength_ = length;
  transferSet_ = true;
}

bool SeqReadEngine::ReadLimitReached() const {
  std::uint64_t total = movedBytes_;
  if (a_.totals) total += a_.totals->seqReadTotals.bytes + a_.totals->randomReadTotals.bytes;
  return diagnostics::MegabyteLimitReached(a_.readLimitMB, total);
}

bool SeqReadEngine::Progress(double index, double count) {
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

void SeqReadEngine::HundredPercent() {
  device_.ReportPercent(100.0, "100.0");
  device_.ClearStopFlag();
  runTimer_.Stop();
}
