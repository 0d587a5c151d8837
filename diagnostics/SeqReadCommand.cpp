// One command of the sequential read test: its read (seek and ReadFile on the data handle, or
// READ DMA on the drive handle) timed alone by the command timer, the per-command statistics, the
// checks of the sectors it read against the writers' stamps, and its line in the test log file.
#include <algorithm>
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::uint32_t kStampOffset = 12;
constexpr std::uint32_t kStampBytes = 13;

AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }

AnsiString LengthPair(std::uint64_t wanted, std::uint64_t actual) {
  return " (Len : 0x" + IntToHex(static_cast<std::int64_t>(wanted), 6) + " Actual : 0x" +
         IntToHex(static_cast<std::int64_t>(actual), 6) + ")";
}

// The text the stamp bytes hold: at most 13 characters, up to the first zero byte.
AnsiString StampOf(const std::uint8_t* sector) {
  const char* p = reinterpret_cast<const char*>(sector + kStampOffset);
  return AnsiString(p, static_cast<int>(strnlen(p, kStampBytes)));
}

// A line part, or its fixed variant when building it raises.
template <class Build>
AnsiString Part(Build&& build, const char* fallback) {
  try {
    return build();
  } catch (...) {
    return fallback;
  }
}

// Eight bytes (or what lies between begin and end) as "%.2X " each.
AnsiString ByteText(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end) {
  AnsiString text;
  for (std::uint32_t i = begin; i < end; ++i) text += FormatText("%.2X ", static_cast<unsigned>(data[i]));
  return text;
}

}  // namespace

bool SeqReadEngine::ReadBlock(std::uint64_t position, bool replay) {
  bytesRead_ = 0;
  auto stopTimer = [this] {
    lastTime_ = commandTimer_.Elapsed();
    commandTimer_.Stop();
  };
  if (a_.useAtaDma == 1) {
    const ATA_ADDRESSING& t = a_.address;
    std::uint8_t code = kResultException;
    commandTimer_.Start();
    try {
      code = device_.ReadFileATA(a_.deviceHandle, replies_, t.previousRegistersOut, t.registersOut,
                                 t.legacyPortBase2, t.legacyPortBase, t.legacyPortFlag, device_.ReadBuffer(),
                                 static_cast<std::int64_t>(position), transferLength_,
                                 static_cast<std::uint8_t>(t.bufferedIoctl), is48Bit_, t.timeoutSeconds,
                                 a_.followUpCommand, t.isScsi, t.scsiAddress);
    } catch (...) {
      code = kResultException;  // a read that never came must not leave the run passing
    }
    stopTimer();
    // A DMA read tells no byte count: the log line shows the whole transfer, or nothing.
    if (code == kResultPass) {
      bytesRead_ = transferLength_;
      return true;
    }
    readCode_ = result_ = code;
    replies_.push_back({LbaLine("ReadFileATA Error - Lba : 0x%X", lba_), clRed});
    return false;
  }

  // The thread's error is taken right after the failing call, before anything else can change it.
  auto failed = [this](const AnsiString& line) {
    SetLastError(readError_);
    lastErrorText_ = SystemErrorLine();
    replies_.push_back({line + " , " + lastErrorText_, clRed});
    return false;
  };
  commandTimer_.Start();
  LARGE_INTEGER at{};
  BOOL sought = FALSE;
  try {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    sought = SetFilePointerEx(a_.dataHandle, to, &at, FILE_BEGIN);
    readError_ = GetLastError();
  } catch (...) {
    readError_ = GetLastError();
    sought = FALSE;
  }
  if (!sought || static_cast<std::uint64_t>(at.QuadPart) != position) {
    stopTimer();
    readCode_ = result_ = kResultSeekFailed;
    if (replay && sought)
      return failed(LbaLine("Seek Length Error  - Lba : 0x%X", lba_) +
                    LengthPair(position, static_cast<std::uint64_t>(at.QuadPart)));
    return failed(LbaLine("Seek Error - Lba : 0x%X", lba_));
  }
  DWORD count = 0;
  BOOL ok = FALSE;
  readCode_ = kResultReadFailed;
  try {
    ok = ReadFile(a_.dataHandle, device_.ReadBuffer(), transferLength_, &count, nullptr);
    readError_ = GetLastError();
  } catch (...) {
    readError_ = GetLastError();
    stopTimer();
    return failed(LbaLine("ReadFile Exception Error - Lba : 0x%X", lba_));
  }
  stopTimer();
  bytesRead_ = count;
  if (!ok) return failed(LbaLine("ReadFile Error - Lba : 0x%X", lba_));
  if (count != transferLength_) {
    replies_.push_back({LbaLine("ReadFile Data Length Error - Lba : 0x%X", lba_) + LengthPair(transferLength_, count),
                        clRed});
    return false;
  }
  return true;
}

void SeqReadEngine::Count(bool good) {
  ++commandCount_;
  if (!good) {
    ++failedCount_;
    return;
  }
  validBytes_ += transferLength_;
  if (lastTime_ > maxTime_) maxTime_ = lastTime_;
  if (lastTime_ < minTime_) minTime_ = lastTime_;
  sumTime_ += lastTime_;
  // A command that took no measurable time has no rate.
  if (lastTime_ <= 0.0) return;
  lastRate_ = transferLength_ / 1024.0 / lastTime_;
  if (lastRate_ > maxRate_) {
    maxRate_ = lastRate_;
    maxRateMB_ = transferLength_ / 1048576.0;
  }
  if (lastRate_ < minRate_) {
    minRate_ = lastRate_;
    minRateMB_ = transferLength_ / 1048576.0;
  }
}

SeqReadEngine::Flow SeqReadEngine::CheckFailed(std::uint8_t code, const AnsiString& line, bool dump) {
  device_.ClearStopFlag();
  runTimer_.Stop();
  replies_.push_back({line, clRed});
  if (dump)
    device_.SaveBuf(a_.dumpLock, replies_, 0, AnsiString(), 0, transferLength_, false, true, device_.DumpBaseName(),
                    device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  result_ = code;
  return Flow::Close;
}

SeqReadEngine::Flow SeqReadEngine::CheckSectors(bool replay, bool dump) {
  if (a_.useChecksum != 1 && a_.verifyLbaTag != 1) return Flow::Next;
  const std::uint32_t bps = a_.bytesPerSector;
  const bool stopOnMismatch = a_.continueOnError == 0;
  const std::uint8_t* buffer = device_.ReadBuffer();
  auto start = [this] { return Part([this] { return LbaLine("(Start Lba = 0x%X)", lba_); }, "(Start Lba = null)"); };
  // Going on after a mismatch counts it and keeps its code as the run's result.
  auto mismatch = [&](std::uint64_t& counter, std::uint8_t code) {
    ++counter;
    if (!stopOnMismatch) result_ = code;
    return stopOnMismatch;
  };
  for (std::uint32_t s = 0; s < transferLength_ / bps; ++s) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bps;
    const std::uint64_t sectorLba = lba_ + s;
    if (a_.useChecksum == 1 && device_.VerifyChecksum(sector, bps - 2) == kResultFail &&
        mismatch(checksumErrorCount_, kResultChecksumError))
      return CheckFailed(kResultChecksumError,
                         Part([&] { return LbaLine("CheckSum Compare Error - Lba = 0x%X ", sectorLba); },
                              "CheckSum Compare Error - Lba = null") +
                             start(),
                         dump);
    if (a_.verifyLbaTag != 1) continue;
    std::uint64_t tag = 0;  // bytes 0-7, most significant byte first
    for (int b = 0; b < 8; ++b) tag = tag << 8 | sector[b];
    if (tag != sectorLba && mismatch(lbaErrorCount_, kResultLbaError))
      return CheckFailed(kResultLbaError,
                         Part([&] { return LbaLine("Check Lba Error - Lba = 0x%X ", sectorLba); },
                              "Check Lba Error - Lba = null") +
                             start(),
                         dump);
    // Time stamps: replay only, within the LBA tag check.
    if (!replay || a_.verifyTimeStamp != 1) continue;
    if (std::strncmp(reinterpret_cast<const char*>(sector + kStampOffset), stampText_.c_str(), kStampBytes) == 0)
      continue;
    if (!mismatch(timeStampErrorCount_, kResultTimeStampError)) continue;
    const AnsiString first = Part([&] { return LbaLine("Check Time Stamp Error - Lba = 0x%X", sectorLba); },
                                  "Check Time Stamp Error - Lba = null");
    const AnsiString written = Part([&] { return stampText_.SubString(1, kStampBytes); }, "null");
    const AnsiString read = Part([&] { return StampOf(sector); }, "null");
    return CheckFailed(kResultTimeStampError,
                       first + " , Time[Write - Read] = [" + written + " - " + read + "] " + start(), dump);
  }
  return Flow::Next;
}

bool SeqReadEngine::OpenLog() {
  if (a_.saveLog != 1 || a_.logPath.Trim().IsEmpty()) return true;
  try {
    return logFile_.Open(a_.logPath);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqRead(SaveLog-Open)", true);
    return false;
  }
}

void SeqReadEngine::SaveLogStep() {
  try {
    const std::uint32_t bps = a_.bytesPerSector;
    device_.dumpNumber1_ = transferLength_ / bps;
    device_.dumpText1_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber1_));
    device_.dumpNumber2_ = bytesRead_ != 0 ? bytesRead_ / bps : 0;
    device_.dumpText2_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber2_));
    // Both byte fields stay inside this command's bytes: the last eight end at the count read (or
    // the command's length), and a transfer shorter than eight bytes shows what it has.
    const std::uint8_t* data = device_.ReadBuffer();
    const std::uint32_t available = data ? std::min(device_.ReadLength(), transferLength_) : 0;
    const std::uint32_t end = std::min(bytesRead_ != 0 ? bytesRead_ : transferLength_, available);
    device_.dumpText3_ = ByteText(data, 0, std::min<std::uint32_t>(8, available));
    device_.dumpText4_ = ByteText(data, end >= 8 ? end - 8 : 0, end);
    logFile_.WriteLine(lbaText_ + " , " + device_.dumpText1_ + " , " + device_.dumpText2_ + " , " +
                       device_.dumpText3_ + " , " + device_.dumpText4_ + " , " + stampText_);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqRead(SaveLog)", true);
  }
}

void SeqReadEngine::CloseLog() {
  if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
}
