// One command's read (seek and ReadFile on the data handle, or READ DMA on the drive handle),
// timed alone by the command timer, its timing and rate figures, and the checks of the sectors it
// read against the stamps of the write tests.
#include <cstring>

#include "device/ByteHelpers.h"
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::uint32_t kStampOffset = 12;
constexpr std::uint32_t kStampBytes = 13;

AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }

// The text the stamp bytes hold: at most 13 characters, up to the first zero byte.
AnsiString StampOf(const std::uint8_t* sector) {
  const char* p = reinterpret_cast<const char*>(sector + kStampOffset);
  return AnsiString(p, static_cast<int>(strnlen(p, kStampBytes)));
}

// A line half, or its fixed variant when building it raises.
template <class Build>
AnsiString Half(Build&& build, const char* fallback) {
  try {
    return build();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::uint8_t RandomReadEngine::ReadDma(std::uint64_t position) {
  const ATA_ADDRESSING& t = a_.address;
  return device_.ReadFileATA(a_.deviceHandle, replies_, t.previousRegistersOut, t.registersOut, t.legacyPortBase2,
                             t.legacyPortBase, t.legacyPortFlag, device_.ReadBuffer(),
                             static_cast<std::int64_t>(position), transferLength_,
                             static_cast<std::uint8_t>(t.bufferedIoctl), is48Bit_, t.timeoutSeconds,
                             a_.followUpCommand, t.isScsi, t.scsiAddress);
}

bool RandomReadEngine::ReadBlock(std::uint64_t position, bool replay) {
  std::uint8_t* buffer = device_.ReadBuffer();
  if (a_.useAtaDma == 1) {
    std::uint8_t code = kResultFail;
    commandTimer_.Start();
    if (replay) {
      try {
        code = ReadDma(position);
      } catch (...) {
        lastTime_ = commandTimer_.Elapsed();
        commandTimer_.Stop();
        bytesRead_ = 0;
        result_ = kResultException;  // the run must not end as passed after a read that never came
        replies_.push_back({LbaLine("ReadFileATA Exception Error - Lba : 0x%X", lba_), clRed});
        return false;
      }
    } else {
      code = ReadDma(position);
    }
    lastTime_ = commandTimer_.Elapsed();
    commandTimer_.Stop();
    // A DMA read tells no byte count: the log line shows the whole transfer, or nothing.
    bytesRead_ = code == kResultPass ? transferLength_ : 0;
    if (code == kResultPass) return true;
    result_ = code;
    replies_.push_back({LbaLine("ReadFileATA Error - Lba : 0x%X", lba_), clRed});
    return false;
  }

  auto failed = [this](const char* text) {
    readError_ = GetLastError();
    lastErrorText_ = SystemErrorLine();
    replies_.push_back({LbaLine(text, lba_) + " , " + lastErrorText_, clRed});
    return false;
  };
  commandTimer_.Start();
  bool sought = false;
  try {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    LARGE_INTEGER at{};
    sought = SetFilePointerEx(a_.dataHandle, to, &at, FILE_BEGIN) && at.QuadPart == to.QuadPart;
  } catch (...) {
    sought = false;
  }
  if (!sought) {
    lastTime_ = commandTimer_.Elapsed();
    commandTimer_.Stop();
    result_ = kResultSeekFailed;
    return failed("Seek Error - Lba : 0x%X");
  }
  DWORD count = 0;
  BOOL ok = FALSE;
  try {
    ok = ReadFile(a_.dataHandle, buffer, transferLength_, &count, nullptr);
  } catch (...) {
    lastTime_ = commandTimer_.Elapsed();
    commandTimer_.Stop();
    bytesRead_ = 0;
    return failed("ReadFile Exception Error - Lba : 0x%X");
  }
  lastTime_ = commandTimer_.Elapsed();
  commandTimer_.Stop();
  bytesRead_ = count;
  if (!ok) return failed("ReadFile Error - Lba : 0x%X");
  readError_ = GetLastError();
  if (count != transferLength_) {
    replies_.push_back({LbaLine("ReadFile Data Length Error - Lba : 0x%X", lba_) + " (Len : 0x" +
                            IntToHex(transferLength_, 6) + " Actual : 0x" + IntToHex(count, 6) + ")",
                        clRed});
    return false;
  }
  return true;
}

void RandomReadEngine::Tally() {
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

RandomReadEngine::Flow RandomReadEngine::CheckFailed(std::uint8_t code, const AnsiString& line, bool replay) {
  device_.ClearStopFlag();
  runTimer_.Stop();
  replies_.push_back({line, clRed});
  if (replay)
    device_.SaveBuf(a_.dumpLock, replies_, 0, AnsiString(), 0, transferLength_, false, true, device_.DumpBaseName(),
                    device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  result_ = code;
  return Flow::Close;
}

RandomReadEngine::Flow RandomReadEngine::CheckSectors(bool replay) {
  if (a_.useChecksum != 1 && a_.verifyLbaTag != 1) return Flow::Next;
  const std::uint32_t bps = a_.bytesPerSector;
  const bool stopOnMismatch = a_.continueOnError == 0;
  const std::uint8_t* buffer = device_.ReadBuffer();
  auto start = [this] {
    return Half([this] { return LbaLine("(Start Lba = 0x%X)", lba_); }, "(Start Lba = null)");
  };
  for (std::uint32_t s = 0; s < transferLength_ / bps; ++s) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bps;
    const std::uint64_t sectorLba = lba_ + s;
    if (a_.useChecksum == 1 && device_.VerifyChecksum(sector, bps - 2) == kResultFail) {
      ++checksumErrorCount_;
      if (stopOnMismatch)
        return CheckFailed(kResultChecksumError,
                           Half([&] { return LbaLine("CheckSum Compare Error - Lba = 0x%X ", sectorLba); },
                                "CheckSum Compare Error - Lba = null") +
                               start(),
                           replay);
    }
    if (a_.verifyLbaTag != 1) continue;
    std::uint64_t expected = sectorLba;
    ReverseBytes(&expected, 8);
    const bool tagMatches = std::memcmp(sector, &expected, 8) == 0;
    if (!tagMatches) {
      ++lbaErrorCount_;
      if (stopOnMismatch)
        return CheckFailed(kResultLbaError,
                           Half([&] { return LbaLine("Check Lba Error - Lba = 0x%X ", sectorLba); },
                                "Check Lba Error - Lba = null") +
                               start(),
                           replay);
    }
    // Time stamps: replay only, and only behind a matching tag unless the run goes on anyway.
    if (!replay || a_.verifyTimeStamp != 1 || !(tagMatches || !stopOnMismatch)) continue;
    if (std::strncmp(reinterpret_cast<const char*>(sector + kStampOffset), stampText_.c_str(), kStampBytes) == 0)
      continue;
    ++timeStampErrorCount_;
    if (stopOnMismatch) {
      const AnsiString first =
          Half([&] { return LbaLine("Check Time Stamp Error - Lba = 0x%X", sectorLba); },
               "Check Time Stamp Error - Lba = null");
      const AnsiString written = Half([&] { return stampText_.SubString(1, kStampBytes); }, "null");
      const AnsiString read = Half([&] { return StampOf(sector); }, "null");
      return CheckFailed(kResultTimeStampError,
                         first + " , Time[Write - Read] = [" + written + " - " + read + "] " + start(), replay);
    }
  }
  return Flow::Next;
}
