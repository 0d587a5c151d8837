// One transfer of the sequential write test, full or remainder: the refill and the sector stamps
// with the history entry, the timed write (seek + WriteFile, or WRITE DMA) with its log line, the
// counting and statistics, the flush, the timed read-back and the compare, and the failure ladder
// (continue-on-error, time-out, rescue rule, sense request, up to three re-writes per run).
#include <algorithm>
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqWriteEngine.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::int32_t kMaxRetries = 3;
constexpr double kRetryPauseSeconds = 10.0;
constexpr std::int32_t kRescueAlways = 22;
constexpr std::int32_t kRescueCounted = 11;
constexpr std::uint8_t kFlushCache = 0xE7;
constexpr std::uint32_t kSenseBytes = 512;

// The error numbers of a command that timed out: ERROR_SEM_TIMEOUT, ERROR_TIMEOUT,
// ERROR_COUNTER_TIMEOUT, WAIT_TIMEOUT.
constexpr DWORD kTimeoutErrors[] = {121, 1460, 1121, 258};

bool IsTimeout(DWORD error) {
  return std::find(std::begin(kTimeoutErrors), std::end(kTimeoutErrors), error) != std::end(kTimeoutErrors);
}

AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }

// "%.2X " of each byte from `begin` up to `end`.
AnsiString ByteText(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end) {
  AnsiString text;
  for (std::uint32_t i = begin; i < end; ++i) text += FormatText("%.2X ", static_cast<unsigned>(data[i]));
  return text;
}

}  // namespace

void COMMAND_FIGURES::Add(double seconds, std::uint32_t bytes) {
  if (seconds > maxSec) maxSec = seconds;
  if (seconds < minSec) minSec = seconds;
  sumSec += seconds;
  if (seconds <= 0.0) return;
  rate = bytes / 1024.0 / seconds;
  if (rate > maxRate) {
    maxRate = rate;
    maxRateMB = bytes / 1048576.0;
  }
  if (rate < minRate) {
    minRate = rate;
    minRateMB = bytes / 1048576.0;
  }
}

const SeqWriteEngine::TRANSFER_KIND SeqWriteEngine::kFull = {"", false, true, true, true, ", "};
const SeqWriteEngine::TRANSFER_KIND SeqWriteEngine::kRemainder = {"Module-", true, false, false, false, " , "};

AnsiString SeqWriteEngine::PhaseName(const TRANSFER_KIND& kind, const char* phase) const {
  return AnsiString("DiskDevice-SeqWrite(") + kind.phasePrefix + phase + ")";
}

SeqWriteEngine::Flow SeqWriteEngine::Transfer(const TRANSFER_KIND& kind, std::uint64_t offset) {
  Prepare(kind, offset);
  for (;;) {
    WriteCommand(kind);
    ++writeCommands_;
    if (commandOk_ != 0) break;
    switch (WriteFailed(kind)) {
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
  writeFigures_.Add(commandSec_, currentLength_);
  if (a_.writeOnly == 1) {
    if (a_.flushInWriteOnly == 1 && !FlushOrEnd()) return Flow::Close;
    writtenBytes_ += currentLength_;
    return Flow::Next;
  }
  writtenBytes_ += currentLength_;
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
  stamp.tagValue = tagBigEndian_;  // its bytes already in the order the sector holds them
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

bool SeqWriteEngine::SeekToTransfer() {
  try {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset_);
    LARGE_INTEGER at{};
    return SetFilePointerEx(a_.ioHandle, to, &at, FILE_BEGIN) && at.QuadPart == to.QuadPart;
  } catch (...) {
    return false;  // a seek that raises has failed like one that lands elsewhere
  }
}

void SeqWriteEngine::WriteCommand(const TRANSFER_KIND& kind) {
  commandOk_ = 0;
  bytesWritten_ = 0;
  commandCode_ = kResultWriteFailed;
  lastError_ = 0;
  writeTimer_.Start();
  if (a_.useAtaCommands == 1) {
    const ATA_ADDRESSING& t = a_.address;
    const std::uint8_t code = device_.WriteFileATA(
        a_.deviceHandle, replies_, t.previousRegistersOut, t.registersOut, t.legacyPortBase2, t.legacyPortBase,
        t.legacyPortFlag, device_.WriteBuffer(), static_cast<std::int64_t>(offset_), currentLength_,
        static_cast<std::uint8_t>(t.bufferedIoctl), use48Bit_, t.timeoutSeconds, a_.directPortFollowUp, a_.fuaWrites,
        t.isScsi, t.scsiAddress, a_.sectorPattern);
    if (code == kResultPass) {
      commandOk_ = 1;
      bytesWritten_ = currentLength_;  // a DMA write tells no count: the whole transfer went
    } else {
      result_ = commandCode_ = code;
      replies_.push_back({LbaLine("WriteFileATA Error - Lba : 0x%X", lba_), clRed});
    }
  } else {
    WriteFileCommand(kind);
  }
  commandSec_ = writeTimer_.Elapsed();
  writeTimer_.Stop();
  if (kind.delayAfterWrite && a_.delayMs > 0.0) waitTimer_.WaitMs(a_.delayMs);
  if (a_.saveLog == 1) SaveLog(kind);
}

void SeqWriteEngine::WriteFileCommand(const TRANSFER_KIND& kind) {
  // The system text of a failure, taken while the thread's last error is still the call's.
  auto failed = [this](const char* text) {
    writeErrorMessage_ = SystemErrorLine();
    replies_.push_back({LbaLine(text, lba_) + " , " + writeErrorMessage_, clRed});
  };
  auto lengthText = [this] {
    device_.dumpNumber1_ = currentLength_ / a_.bytesPerSector;
    device_.dumpText1_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber1_));
  };
  if (!SeekToTransfer()) {
    lastError_ = GetLastError();
    result_ = commandCode_ = kResultSeekFailed;
    failed("Seek Error - Lba : 0x%X");
    return;
  }
  try {
    DWORD count = 0;
    const BOOL ok = WriteFile(a_.ioHandle, device_.WriteBuffer(), currentLength_, &count, nullptr);
    lastError_ = ok ? 0 : GetLastError();
    commandOk_ = ok ? 1 : 0;
    bytesWritten_ = count;
    if (!ok) {
      failed("WriteFile Error - Lba : 0x%X");
      lengthText();
    }
    if (count != currentLength_) {
      commandOk_ = 0;
      AnsiString line = LbaLine("WriteFile Data Length Error - Lba : 0x%X", lba_);
      if (kind.sectorLengthLine)
        line += " (Len [Byte] : 0x" + IntToHex(currentLength_, 6) + " Actual : 0x" + IntToHex(count, 6) + ")" +
                " (Len [Sector] : 0x" + IntToHex(currentLength_ / 512, 6) + " Actual : 0x" +
                IntToHex(count / 512, 6) + ")";
      else
        line += " (Len : 0x" + IntToHex(currentLength_, 6) + " Actual : 0x" + IntToHex(count, 6) + ")";
      replies_.push_back({line, clRed});
    }
  } catch (...) {
    lastError_ = GetLastError();
    commandOk_ = 0;
    bytesWritten_ = 0;
    result_ = commandCode_ = kResultWriteFailed;
    failed("WriteFile Exception Error - Lba : 0x%X");
    lengthText();
  }
}

void SeqWriteEngine::SaveLog(const TRANSFER_KIND& kind) {
  GuardPhase(replies_, PhaseName(kind, "SaveLog"), true, [this] {
    const std::uint32_t bps = a_.bytesPerSector;
    device_.dumpNumber1_ = currentLength_ / bps;
    device_.dumpText1_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber1_));
    device_.dumpNumber2_ = bytesWritten_ != 0 ? bytesWritten_ / bps : 0;
    device_.dumpText2_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber2_));
    // Both byte fields stay inside what this command wrote: the last eight bytes end at the
    // count written (or the transfer's length), and a shorter transfer shows what it has.
    const std::uint8_t* data = device_.WriteBuffer();
    const std::uint32_t available = data ? std::min(device_.WriteLength(), currentLength_) : 0;
    const std::uint32_t end = std::min(bytesWritten_ != 0 ? bytesWritten_ : currentLength_, available);
    device_.dumpText3_ = ByteText(data, 0, std::min<std::uint32_t>(8, available));
    device_.dumpText4_ = ByteText(data, end >= 8 ? end - 8 : 0, end);
    logFile_.WriteLine(lbaText_ + " , " + device_.dumpText1_ + " , " + device_.dumpText2_ + " , " +
                       device_.dumpText3_ + " , " + device_.dumpText4_ + " , " + stampText_);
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
  // direct-port selections are not applied to it, its timeout is the layer's own.
  ATA_ADDRESSING flush = a_.address;
  flush.bufferedIoctl = 0;
  flush.directPortRequest = 0;
  flush.timeoutSeconds = 0;
  return device_.ATA(a_.deviceHandle, replies_, flush, kFlushCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     a_.sectorPattern, 0, 0, 0);
}

bool SeqWriteEngine::FlushOrEnd() {
  const std::uint8_t code = Flush();
  if (code == kResultPass) return true;
  End(code);
  return false;
}

bool SeqWriteEngine::RescueHolds() {
  bool holds = false;
  if (a_.rescueLock) EnterCriticalSection(a_.rescueLock);
  try {
    const std::int32_t mode = a_.rescueMode ? *a_.rescueMode : 0;
    const std::int32_t count = a_.rescueCount ? *a_.rescueCount : 0;
    holds = mode == kRescueAlways || (mode == kRescueCounted && count > 0);
  } catch (...) {
  }
  if (a_.rescueLock) LeaveCriticalSection(a_.rescueLock);
  return holds;
}

void SeqWriteEngine::Pause10Seconds() {
  waitTimer_.Wait(kRetryPauseSeconds);
  replies_.push_back({"Delay 10 Sec.", clWhite});
}

SeqWriteEngine::Failure SeqWriteEngine::WriteFailed(const TRANSFER_KIND& kind) {
  ++failedWrites_;
  // The run goes on, but a run with a failed write never ends as passed.
  if (a_.continueOnError != 0) {
    result_ = commandCode_;
    return Failure::Go;
  }
  Flush();  // the failure's own code decides the run, not the flush's
  if (a_.useAtaCommands == 1) return End(commandCode_);
  if (kind.retries && IsTimeout(lastError_)) return End(kResultWriteTimeout);
  if (a_.rescue == 1 && RescueHolds()) return End(kResultWriteFailed);
  if (!kind.retries) {
    senseRetryCount_ = 0;
    return End(kResultWriteFailed);
  }
  if (a_.senseKeyRetry == 1) return SenseSequence();
  if (retryCount_ >= kMaxRetries) return End(kResultWriteFailed);
  ++retryCount_;
  Pause10Seconds();
  return Rewrite();
}

SeqWriteEngine::Failure SeqWriteEngine::SenseSequence() {
  senseRetryCount_ = 0;
  for (;;) {
    // the vendor read of the sense block: selector 0x1A, 512 bytes in
    senseRequestDone_ = device_.VU(a_.deviceHandle, senseReplies_, a_.address, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 1, kSenseBytes) == kResultPass;
    for (const auto& line : senseReplies_) replies_.push_back(line);
    if (senseRequestDone_) break;
    if (senseRetryCount_ >= kMaxRetries) return End(kResultWriteFailed);
    ++senseRetryCount_;
    replies_.push_back({FormatText("Request Sense Key Retry Seq. = %d", senseRetryCount_), clWhite});
    Pause10Seconds();
  }
  const std::uint8_t* answer = device_.ReadBuffer();
  senseWord_ = static_cast<std::uint16_t>(answer[0] | (answer[1] << 8));
  if (senseWord_ != 0) {
    replies_.push_back({FormatText("SenseKey : 0x%.4X", static_cast<unsigned>(senseWord_)), clWhite});
    return End(kResultWriteFailed);
  }
  if (retryCount_ >= kMaxRetries) return End(kResultWriteFailed);
  ++retryCount_;
  replies_.push_back({"SenseKey : 0x0000", clWhite});
  Pause10Seconds();
  return Rewrite();
}

SeqWriteEngine::Failure SeqWriteEngine::Rewrite() {
  replies_.push_back({"Retry Lba: 0x" + lbaText_ + " , Len: 0x" +
                          FormatText("%X", static_cast<unsigned>(currentLength_ / a_.bytesPerSector)) + " (Sectors)",
                      clWhite});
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
  ReadCommand(kind);
  if (!kind.delayAfterWrite && a_.delayMs > 0.0) waitTimer_.WaitMs(a_.delayMs);
  ++readCommands_;
  if (commandOk_ == 0) {
    ++failedReads_;
    if (a_.continueOnError != 0) {
      result_ = commandCode_;
      return Flow::Next;
    }
    Flush();
    End(a_.useAtaCommands == 1 ? commandCode_ : kResultReadFailed);
    return Flow::Close;
  }
  readFigures_.Add(commandSec_, currentLength_);
  if (std::memcmp(device_.ReadBuffer(), device_.WriteBuffer(), currentLength_) == 0) {
    readBackBytes_ += currentLength_;
    return Flow::Next;
  }
  ++compareErrors_;
  device_.SaveBuf(a_.dumpLock, replies_, 0, AnsiString(), 0, currentLength_, false, true, device_.DumpBaseName(),
                  device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  device_.SaveBuf(a_.dumpLock, replies_, 1, AnsiString(), 0, currentLength_, false, true, device_.DumpBaseName(),
                  device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  if (a_.continueOnError != 0) {
    readBackBytes_ += currentLength_;
    result_ = kResultDataCompareError;
    return Flow::Next;
  }
  Flush();
  End(kResultDataCompareError);
  return Flow::Close;
}

void SeqWriteEngine::ReadCommand(const TRANSFER_KIND& kind) {
  commandOk_ = 0;
  bytesRead_ = 0;
  commandCode_ = kResultReadFailed;
  auto failed = [this](const char* text, const char* separator) {
    readErrorMessage_ = SystemErrorLine();
    replies_.push_back({LbaLine(text, lba_) + separator + readErrorMessage_, clRed});
  };
  readTimer_.Start();
  if (a_.useAtaCommands == 1) {
    const ATA_ADDRESSING& t = a_.address;
    const std::uint8_t code = device_.ReadFileATA(
        a_.deviceHandle, replies_, t.previousRegistersOut, t.registersOut, t.legacyPortBase2, t.legacyPortBase,
        t.legacyPortFlag, device_.ReadBuffer(), static_cast<std::int64_t>(offset_), currentLength_,
        static_cast<std::uint8_t>(t.bufferedIoctl), use48Bit_, t.timeoutSeconds, a_.directPortFollowUp, t.isScsi,
        t.scsiAddress);
    if (code == kResultPass) {
      commandOk_ = 1;
    } else {
      result_ = commandCode_ = code;
      replies_.push_back({LbaLine("ReadFileATA Error - Lba : 0x%X", lba_), clRed});
    }
  } else {
    if (!SeekToTransfer()) {
      result_ = commandCode_ = kResultSeekFailed;
      failed("Seek Error - Lba : 0x%X", " , ");
    } else {
      try {
        DWORD count = 0;
        const BOOL ok = ReadFile(a_.ioHandle, device_.ReadBuffer(), currentLength_, &count, nullptr);
        commandOk_ = ok ? 1 : 0;
        bytesRead_ = count;
        if (!ok) {
          failed("ReadFile Error - Lba : 0x%X", kind.readErrorSep);
        } else if (count != currentLength_) {
          commandOk_ = 0;
          replies_.push_back({LbaLine("ReadFile Data Length Error - Lba : 0x%X", lba_) + " (Len : 0x" +
                                  IntToHex(currentLength_, 6) + " Actual : 0x" + IntToHex(count, 6) + ")",
                              clRed});
        }
      } catch (...) {
        commandOk_ = 0;
        result_ = commandCode_ = kResultReadFailed;
        failed("ReadFile Exception Error - Lba : 0x%X", " , ");
      }
    }
  }
  commandSec_ = readTimer_.Elapsed();
  readTimer_.Stop();
}
