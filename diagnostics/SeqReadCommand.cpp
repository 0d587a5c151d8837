// One command of the sequential read test: the per-command statistics and the checks of the
// sectors it read against the writers' stamps.
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

using diagnostics::LbaLine;
using diagnostics::Part;

void SeqReadEngine::Count(bool good) {
  ++stats_.commands;
  if (!good) {
    ++stats_.failed;
    return;
  }
  Tally();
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
