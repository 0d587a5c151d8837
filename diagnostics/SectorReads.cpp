// The checks of the sectors one command of the random read test read against the stamps of the
// write tests.
#include <cstring>

#include "device/ByteHelpers.h"
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

using diagnostics::LbaLine;
using diagnostics::Part;

RandomReadEngine::Flow RandomReadEngine::CheckSectors(bool replay) {
  if (a_.useChecksum != 1 && a_.verifyLbaTag != 1) return Flow::Next;
  const std::uint32_t bps = a_.bytesPerSector;
  const bool stopOnMismatch = a_.continueOnError == 0;
  const std::uint8_t* buffer = device_.ReadBuffer();
  auto start = [this] {
    return Part([this] { return LbaLine("(Start Lba = 0x%X)", lba_); }, "(Start Lba = null)");
  };
  // Only the sectors the scan names are looked at closer; the others pass every check.
  const diagnostics::SectorScan scan(buffer, transferLength_, bps, lba_,
                                     {a_.useChecksum == 1, a_.verifyLbaTag == 1,
                                      replay && a_.verifyTimeStamp == 1 ? stampText_.c_str() : nullptr});
  for (std::uint32_t s = scan.Next(0); s < scan.sectors; s = scan.Next(s + 1)) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bps;
    const std::uint64_t sectorLba = lba_ + s;
    if (a_.useChecksum == 1 && device_.VerifyChecksum(sector, bps - 2) == kResultFail) {
      ++checksumErrorCount_;
      NoteFailure(kResultChecksumError);
      if (stopOnMismatch)
        return CheckFailed(kResultChecksumError,
                           Part([&] { return LbaLine("CheckSum Compare Error - Lba = 0x%X ", sectorLba); },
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
      NoteFailure(kResultLbaError);
      if (stopOnMismatch)
        return CheckFailed(kResultLbaError,
                           Part([&] { return LbaLine("Check Lba Error - Lba = 0x%X ", sectorLba); },
                                "Check Lba Error - Lba = null") +
                               start(),
                           replay);
    }
    // Time stamps: replay only, and only behind a matching tag unless the run goes on anyway.
    if (!replay || a_.verifyTimeStamp != 1 || !(tagMatches || !stopOnMismatch)) continue;
    if (std::strncmp(reinterpret_cast<const char*>(sector + diagnostics::kStampOffset), stampText_.c_str(), diagnostics::kStampBytes) == 0)
      continue;
    ++timeStampErrorCount_;
    NoteFailure(kResultTimeStampError);
    if (stopOnMismatch) {
      const AnsiString first =
          Part([&] { return LbaLine("Check Time Stamp Error - Lba = 0x%X", sectorLba); },
               "Check Time Stamp Error - Lba = null");
      const AnsiString written = Part([&] { return stampText_.SubString(1, diagnostics::kStampBytes); }, "null");
      const AnsiString read = Part([&] { return diagnostics::StampText(sector); }, "null");
      return CheckFailed(kResultTimeStampError,
                         first + " , Time[Write - Read] = [" + written + " - " + read + "] " + start(), replay);
    }
  }
  return Flow::Next;
}
