// The checks of the sectors one command of the random read test read against the stamps of the
// write tests.
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

RandomReadEngine::Flow RandomReadEngine::CheckSectors(bool replay) {
  if (a_.useChecksum != 1 && a_.verifyLbaTag != 1) return Flow::Next;
  const std::uint32_t bps = a_.bytesPerSector;
  const bool stopOnMismatch = a_.continueOnError == 0;
  const std::uint8_t* buffer = device_.ReadBuffer();
  // Only the sectors the scan names are looked at closer; the others pass every check.
  const diagnostics::SectorScan scan(buffer, transferLength_, bps, lba_,
                                     {a_.useChecksum == 1, a_.verifyLbaTag == 1,
                                      replay && a_.verifyTimeStamp == 1 ? stampText_.c_str() : nullptr});
  for (std::uint32_t s = scan.Next(0); s < scan.sectors; s = scan.Next(s + 1)) {
    if (replay && OverwrittenLater(s)) continue;  // checked against the later entry, if at all
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bps;
    const std::uint64_t sectorLba = lba_ + s;
    if (a_.useChecksum == 1 && device_.VerifyChecksum(sector, bps - 2) == kResultFail) {
      ++checksumErrorCount_;
      NoteFailure(kResultChecksumError);
      if (stopOnMismatch) return CheckFailed(kResultChecksumError, ChecksumErrorLine(sectorLba), replay);
    }
    if (a_.verifyLbaTag != 1) continue;
    const bool tagMatches = diagnostics::LbaTagMatches(sector, sectorLba);
    if (!tagMatches) {
      ++lbaErrorCount_;
      NoteFailure(kResultLbaError);
      if (stopOnMismatch) return CheckFailed(kResultLbaError, LbaErrorLine(sectorLba), replay);
    }
    // Time stamps: replay only, and only behind a matching tag unless the run goes on anyway.
    if (!replay || a_.verifyTimeStamp != 1 || !(tagMatches || !stopOnMismatch)) continue;
    if (diagnostics::StampMatches(sector, stampText_.c_str())) continue;
    ++timeStampErrorCount_;
    NoteFailure(kResultTimeStampError);
    if (stopOnMismatch) return CheckFailed(kResultTimeStampError, TimeStampErrorLine(sector, sectorLba), replay);
  }
  return Flow::Next;
}
