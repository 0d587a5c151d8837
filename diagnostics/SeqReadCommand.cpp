// One command of the sequential read test: the per-command statistics and the checks of the
// sectors it read against the writers' stamps.
#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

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
    if (replay && OverwrittenLater(s)) continue;  // checked against the later entry, if at all
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bps;
    const std::uint64_t sectorLba = lba_ + s;
    if (a_.useChecksum == 1 && device_.VerifyChecksum(sector, bps - 2) == kResultFail &&
        mismatch(checksumErrorCount_, kResultChecksumError))
      return CheckFailed(kResultChecksumError, ChecksumErrorLine(sectorLba), dump);
    if (a_.verifyLbaTag != 1) continue;
    if (!diagnostics::LbaTagMatches(sector, sectorLba) && mismatch(lbaErrorCount_, kResultLbaError))
      return CheckFailed(kResultLbaError, LbaErrorLine(sectorLba), dump);
    // Time stamps: replay only, within the LBA tag check.
    if (!replay || a_.verifyTimeStamp != 1 || diagnostics::StampMatches(sector, stampText_.c_str())) continue;
    if (mismatch(timeStampErrorCount_, kResultTimeStampError))
      return CheckFailed(kResultTimeStampError, TimeStampErrorLine(sector, sectorLba), dump);
  }
  return Flow::Next;
}
