// One transfer of the sequential write test, full or remainder: the refill and the sector stamps
// with the history entry, the timed write (seek + WriteFile, or WRITE DMA) with its log line, the
// counting and statistics, the flush, the timed read-back and the compare, and the failure ladder
// (continue-on-error, time-out, rescue rule, the shared retry ladder with its sense requests).
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqWriteEngine.h"
#include "platform/win32/win32.h"

namespace {
constexpr std::uint8_t kFlushCache = 0xE7;
}  // namespace

const SeqWriteEngine::TRANSFER_KIND SeqWriteEngine::kFull = {"", false, true, true, true, ", "};
const SeqWriteEngine::TRANSFER_KIND SeqWriteEngine::kRemainder = {"Module-", true, false, false, false, " , "};

AnsiString SeqWriteEngine::PhaseName(const TRANSFER_KIND& kind, const char* phase) const {
  return AnsiString("DiskDevice-SeqWrite(") + kind.phasePrefix + phase + ")";
}

SeqWriteEngine::Flow SeqWriteEngine::Transfer(const TRANSFER_KIND& kind, std::uint64_t offset) {
  Prepare(kind, offset);
  for (;;) {
    const diagnostics::TRANSFER_OUTCOME o = WriteCommand(kind);
    ++writeStats_.commands;
    if (o.ok) {
      writeStats_.AddTime(o.seconds, currentLength_);
      break;
    }
    switch (WriteFailed(kind, o)) {
      case Failure::Go:
        return Flow::Next;
      case Failure::Retry:
        continue;
      case Failure::Close:
        return Flow::Close;
      case Failure::Return:
        return Flow::Return;
    }
  }
  if (a_.writeOnly == 1) {
    if (a_.flushInWriteOnly == 1 && !FlushOrEnd()) return Flow::Close;
    writeStats_.bytes += currentLength_;
    return Flow::Next;
  }
  writeStats_.bytes += currentLength_;
  if (!FlushOrEnd()) return Flow::Close;
  return ReadBack(kind);
}

void SeqWriteEngine::Prepare(const TRANSFER_KIND& kind, std::uint64_t offset) {
  GuardPhase(
      replies_, PhaseName(kind, "RandBuf"), true,
      [this] {
        if (a_.randomData == 1)
          device_.FillWriteBufferRandom();
        else if (a_.sectorPattern == 1)
          device_.FillWriteBufferSectorPattern();
      },
      &result_);
  offset_ = offset;
  lba_ = offset / a_.bytesPerSector;
  lbaText_ = diagnostics::LbaText(lba_);
  device_.ReportLba(lba_, lbaText_);
  stampText_ = diagnostics::StampTimeText();
  GuardPhase(replies_, PhaseName(kind, "LogHist"), true, [this] {
    if (a_.recordHistory != 1 || !a_.history) return;
    device_.historyEntry_ = ACCESS_STEP{offset_, currentLength_, stampText_};
    a_.history->push_back(device_.historyEntry_);
  });
  if (a_.resumeOffset) *a_.resumeOffset = offset_;
  if (a_.resumeLength) *a_.resumeLength = currentLength_;
  StampBuffer(kind);
}

void SeqWriteEngine::StampBuffer(const TRANSFER_KIND& kind) {
  diagnostics::SECTOR_STAMP stamp;
  stamp.lbaTag = a_.lbaStamp == 1;
  stamp.tag = a_.tagStamp == 1;
  stamp.tagValue = static_cast<std::uint32_t>(a_.tagValue);  // the stamp lays it out most significant byte first
  stamp.timeStamp = a_.timeStamp == 1;
  stamp.checksum = a_.checksumStamp == 1;
  if (!stamp.lbaTag && !stamp.checksum) return;
  const AnsiString phase = PhaseName(kind, stamp.lbaTag ? "LogLba" : "ChkSum");
  const std::uint32_t bps = a_.bytesPerSector;
  std::uint8_t* buffer = device_.WriteBuffer();
  if (kind.sectorGuards && stamp.lbaTag) {
    for (std::uint32_t k = 0; k < currentLength_ / bps; ++k)
      GuardPhase(
          replies_, phase, true,
          [&] {
            diagnostics::StampSectors(device_, buffer + std::size_t{k} * bps, bps, offset_ + std::uint64_t{k} * bps,
                                      bps, stampText_, stamp);
          },
          &result_);
    return;
  }
  GuardPhase(
      replies_, phase, true,
      [&] { diagnostics::StampSectors(device_, buffer, currentLength_, offset_, bps, stampText_, stamp); },
      &result_);
}

diagnostics::TRANSFER_OUTCOME SeqWriteEngine::TimedCommand(diagnostics::TRANSFER& t, HiTimer& timer) {
  t.offset = offset_;
  t.length = currentLength_;
  t.lba = lba_;
  // A failing range under continue-on-error repeats its lines for every transfer: they go through
  // the run's bound on failure lines.
  ReplyList lines;
  diagnostics::TRANSFER_OUTCOME o;
  if (a_.useAtaCommands != 1) {
    o = diagnostics::TimedFileTransfer(a_.ioHandle, timer, t, lines);
  } else {
    const bool write = t.direction == diagnostics::TransferDirection::Write;
    diagnostics::DMA_SETTINGS dma;
    dma.deviceHandle = a_.deviceHandle;
    dma.address = &a_.address;
    dma.is48Bit = use48Bit_;
    dma.followUp = a_.directPortFollowUp;
    dma.fua = write ? a_.fuaWrites : 0;
    dma.patternFill = write ? a_.sectorPattern : 0;
    o = diagnostics::TimedDmaTransfer(device_, dma, timer, t, lines);
  }
  failureLines_.Move(replies_, lines);
  return o;
}

diagnostics::TRANSFER_OUTCOME SeqWriteEngine::WriteCommand(const TRANSFER_KIND& kind) {
  diagnostics::TRANSFER t;
  t.direction = diagnostics::TransferDirection::Write;
  t.buffer = device_.WriteBuffer();
  t.sectorFigures = kind.sectorLengthLine;
  t.blankBeforeColons = true;
  const diagnostics::TRANSFER_OUTCOME o = TimedCommand(t, writeTimer_);
  bytesWritten_ = o.moved;
  if (!o.ok) {
    const bool ownCode = a_.useAtaCommands == 1 || o.seekFailed;
    commandCode_ = ownCode ? o.code : kResultWriteFailed;
    if (ownCode || o.threw) result_ = commandCode_;
    if (!o.errorText.IsEmpty()) writeErrorMessage_ = o.errorText;
    if (!o.seekFailed && !o.errorText.IsEmpty()) {
      // a failed or raising WriteFile: the length text the retry line and the log line show
      device_.dumpNumber1_ = currentLength_ / a_.bytesPerSector;
      device_.dumpText1_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber1_));
    }
  }
  if (kind.delayAfterWrite && a_.delayMs > 0.0) waitTimer_.WaitMs(a_.delayMs);
  if (a_.saveLog == 1) SaveLog(kind);
  return o;
}

void SeqWriteEngine::SaveLog(const TRANSFER_KIND& kind) {
  GuardPhase(replies_, PhaseName(kind, "SaveLog"), true, [this] {
    const diagnostics::DUMP_LINE d =
        diagnostics::TransferDumpLine(lbaText_, device_.WriteBuffer(), device_.WriteLength(), currentLength_,
                                      bytesWritten_, a_.bytesPerSector, stampText_);
    diagnostics::WriteDumpLine(device_, logFile_, d);
  });
}

SeqWriteEngine::Failure SeqWriteEngine::End(std::uint8_t code) {
  device_.ClearStopFlag();
  runTimer_.Stop();
  result_ = code;
  return Failure::Close;
}

std::uint8_t SeqWriteEngine::Flush() {
  if (a_.flushByAtaCommand != 1) {
    FlushFileBuffers(a_.ioHandle);
    return kResultPass;
  }
  // FLUSH CACHE without data, through the transport the drive's bus chooses; the buffered and
  // direct-port selections are not applied to it, its timeout is the layer's own. A good flush
  // leaves no line; a failed one's lines go through the run's bound on failure lines.
  ATA_ADDRESSING flush = a_.address;
  flush.bufferedIoctl = 0;
  flush.directPortRequest = 0;
  flush.timeoutSeconds = 0;
  ReplyList lines;
  const std::uint8_t code = device_.ATA(a_.deviceHandle, lines, flush, kFlushCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        a_.sectorPattern, 0, 0, 0);
  if (code != kResultPass) failureLines_.Move(replies_, lines);
  return code;
}

bool SeqWriteEngine::FlushOrEnd() {
  const std::uint8_t code = Flush();
  if (code == kResultPass) return true;
  // A failed flush is a failure of the run: continue-on-error goes on and the run ends with its
  // code (no later good flush makes it a pass); otherwise the run ends here.
  if (a_.continueOnError != 0) {
    result_ = code;
    return true;
  }
  End(code);
  return false;
}

SeqWriteEngine::Failure SeqWriteEngine::WriteFailed(const TRANSFER_KIND& kind,
                                                    const diagnostics::TRANSFER_OUTCOME& o) {
  ++writeStats_.failed;
  // The run goes on, but a run with a failed write never ends as passed.
  if (a_.continueOnError != 0) {
    result_ = commandCode_;
    return Failure::Go;
  }
  Flush();  // the failure's own code decides the run, not the flush's
  if (a_.useAtaCommands == 1) return End(commandCode_);
  // the thread's last error taken right after the failed call, before any flush or line
  if (kind.retries && diagnostics::IsTimeoutError(o.error)) return End(kResultWriteTimeout);
  if (status_.Holds()) return End(kResultWriteFailed);
  if (!kind.retries) return End(kResultWriteFailed);
  // Before a repeat the run timer keeps running and a stop request stays for the next head.
  if (!ladder_.MayRepeat(a_.senseKeyRetry == 1, a_.deviceHandle, a_.address, replies_))
    return End(kResultWriteFailed);
  return Rewrite();
}

SeqWriteEngine::Failure SeqWriteEngine::Rewrite() {
  replies_.push_back({diagnostics::RetryLadder::RetryLine(lbaText_, currentLength_ / a_.bytesPerSector), clWhite});
  if (!device_.ResizeSlot(currentLength_, 0)) {
    result_ = kResultAllocateWriteBuffer;
    return Failure::Return;
  }
  if (a_.writeOnly != 1 && !device_.ResizeBuffersKeep(currentLength_, 0)) {
    result_ = kResultAllocateReadBuffer;
    return Failure::Return;
  }
  return Failure::Retry;
}

SeqWriteEngine::Flow SeqWriteEngine::ReadBack(const TRANSFER_KIND& kind) {
  diagnostics::TRANSFER t;
  t.direction = diagnostics::TransferDirection::Read;
  t.buffer = device_.ReadBuffer();
  t.callErrorSeparator = kind.readErrorSep;
  const diagnostics::TRANSFER_OUTCOME o = TimedCommand(t, readTimer_);
  if (!kind.delayAfterWrite && a_.delayMs > 0.0) waitTimer_.WaitMs(a_.delayMs);
  ++readStats_.commands;
  if (!o.ok) {
    ++readStats_.failed;
    const bool ownCode = a_.useAtaCommands == 1 || o.seekFailed;
    commandCode_ = ownCode ? o.code : kResultReadFailed;
    if (ownCode || o.threw) result_ = commandCode_;
    if (!o.errorText.IsEmpty()) readErrorMessage_ = o.errorText;
    if (a_.continueOnError != 0) {
      result_ = commandCode_;
      return Flow::Next;
    }
    Flush();
    End(a_.useAtaCommands == 1 ? commandCode_ : kResultReadFailed);
    return Flow::Close;
  }
  readStats_.AddTime(o.seconds, currentLength_);
  if (std::memcmp(device_.ReadBuffer(), device_.WriteBuffer(), currentLength_) == 0) {
    readStats_.bytes += currentLength_;
    return Flow::Next;
  }
  ++compareErrors_;
  ReplyList lines;
  device_.SaveBuf(a_.dumpLock, lines, 0, AnsiString(), 0, currentLength_, false, true, device_.DumpBaseName(),
                  device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  device_.SaveBuf(a_.dumpLock, lines, 1, AnsiString(), 0, currentLength_, false, true, device_.DumpBaseName(),
                  device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  failureLines_.Move(replies_, lines);
  if (a_.continueOnError != 0) {
    readStats_.bytes += currentLength_;
    result_ = kResultDataCompareError;
    return Flow::Next;
  }
  Flush();
  End(kResultDataCompareError);
  return Flow::Close;
}
