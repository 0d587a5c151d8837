// One command of the sequential read test: its read (the shared timed transfer: seek and ReadFile
// on the data handle, or READ DMA on the drive handle), the per-command statistics, the checks of
// the sectors it read against the writers' stamps, and its line in the test log file.
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }

// A line part, or its fixed variant when building it raises.
template <class Build>
AnsiString Part(Build&& build, const char* fallback) {
  try {
    return build();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

bool SeqReadEngine::ReadBlock(std::uint64_t position, bool) {
  diagnostics::TRANSFER t;
  t.direction = diagnostics::TransferDirection::Read;
  t.buffer = device_.ReadBuffer();
  t.offset = position;
  t.length = transferLength_;
  t.lba = lba_;
  ReplyList lines;
  diagnostics::TRANSFER_OUTCOME o;
  if (a_.useAtaDma == 1) {
    diagnostics::DMA_SETTINGS dma;
    dma.deviceHandle = a_.deviceHandle;
    dma.address = &a_.address;
    dma.is48Bit = is48Bit_;
    dma.followUp = a_.followUpCommand;
    o = diagnostics::TimedDmaTransfer(device_, dma, commandTimer_, t, lines);
  } else {
    o = diagnostics::TimedFileTransfer(a_.dataHandle, commandTimer_, t, lines);
  }
  failureLines_.Move(replies_, lines);
  lastTime_ = o.seconds;
  bytesRead_ = o.moved;
  readError_ = o.error;
  if (o.ok) return true;
  if (!o.errorText.IsEmpty()) lastErrorText_ = o.errorText;
  // A DMA read and a failed seek carry their own code (the run's result from now on); a failed
  // ReadFile stands for 12.
  readCode_ = a_.useAtaDma == 1 || o.seekFailed ? o.code : kResultReadFailed;
  if (a_.useAtaDma == 1 || o.seekFailed) result_ = o.code;
  return false;
}

void SeqReadEngine::Count(bool good) {
  ++stats_.commands;
  if (!good) {
    ++stats_.failed;
    return;
  }
  stats_.bytes += transferLength_;
  stats_.AddTime(lastTime_, transferLength_);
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
  // Only the sectors the scan names are looked at closer; the others pass every check.
  const diagnostics::SectorScan scan(buffer, transferLength_, bps, lba_,
                                     {a_.useChecksum == 1, a_.verifyLbaTag == 1,
                                      replay && a_.verifyTimeStamp == 1 ? stampText_.c_str() : nullptr});
  for (std::uint32_t s = scan.Next(0); s < scan.sectors; s = scan.Next(s + 1)) {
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
    if (std::strncmp(reinterpret_cast<const char*>(sector + diagnostics::kStampOffset), stampText_.c_str(), diagnostics::kStampBytes) == 0)
      continue;
    if (!mismatch(timeStampErrorCount_, kResultTimeStampError)) continue;
    const AnsiString first = Part([&] { return LbaLine("Check Time Stamp Error - Lba = 0x%X", sectorLba); },
                                  "Check Time Stamp Error - Lba = null");
    const AnsiString written = Part([&] { return stampText_.SubString(1, diagnostics::kStampBytes); }, "null");
    const AnsiString read = Part([&] { return diagnostics::StampText(sector); }, "null");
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
    const diagnostics::DUMP_LINE d = diagnostics::TransferDumpLine(
        lbaText_, device_.ReadBuffer(), device_.ReadLength(), transferLength_, bytesRead_, a_.bytesPerSector, stampText_);
    device_.dumpNumber1_ = d.sectorCount;
    device_.dumpText1_ = d.sectors;
    device_.dumpNumber2_ = d.movedCount;
    device_.dumpText2_ = d.moved;
    device_.dumpText3_ = d.head;
    device_.dumpText4_ = d.tail;
    logFile_.WriteLine(d.line);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqRead(SaveLog)", true);
  }
}

void SeqReadEngine::CloseLog() {
  if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
}
