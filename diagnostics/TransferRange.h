// The range a random test works in and the positions it draws there: the set-up of the LBA range
// (swap, last LBA, slot count), the loop settings that could never end a run, the uniform draw of
// a slot (over the whole range also on drives of more than 2^32 sectors), and the cut that keeps a
// transfer inside the range.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"

namespace diagnostics {

// The units and bounds of a random test's transfers.
constexpr std::uint32_t kRandomLengthUnit = 512;        // a random length counts units of 512 bytes
constexpr std::uint32_t kDefaultRandomUnits = 10240;    // the largest random length when none is set
constexpr std::uint32_t kSmallestSector = 512;          // the stamps and checks need whole 512-byte sectors
constexpr std::uint64_t kMB = 1048576;

// Targets above 128,000,000,000 bytes take 48-bit commands.
inline bool Uses48Bit(std::uint64_t totalBytes) { return totalBytes > 128000000000ULL; }
// The geometry of a drive of 250,069,680 sectors of 512 bytes rounds down to 250,067,790 sectors
// (128,034,708,480 bytes): a raw target of that size is taken as the full 250,069,680 sectors, but
// never past the drive's own end, `driveBytes` (its IDENTIFY sector count x 512; 0 when unknown,
// and then the size stays). Every engine gets its raw target's size through this one rule.
inline std::uint64_t FullTargetBytes(std::uint64_t totalBytes, std::uint64_t driveBytes) {
  constexpr std::uint64_t kRounded = 128034708480ULL, kFull = 128035676160ULL;
  if (totalBytes != kRounded || driveBytes <= kRounded) return totalBytes;
  return driveBytes < kFull ? driveBytes : kFull;
}
// The largest random length in bytes: `maxUnits` units of 512 bytes, or the default's. 64 bits,
// so that a bound beyond 4 GB shows (TransferSettingsRefusal refuses it).
inline std::uint64_t LargestRandomBytes(std::uint32_t maxUnits) {
  return std::uint64_t{maxUnits != 0 ? maxUnits : kDefaultRandomUnits} * kRandomLengthUnit;
}
// The transfer length the settings ask for, in 64 bits so that an overflow shows:
// `transferSectors` sectors when it is not 0, else `transferKB` KB.
inline std::uint64_t AskedTransferBytes(std::uint32_t transferSectors, std::uint32_t transferKB,
                                        std::uint32_t bytesPerSector) {
  return transferSectors != 0 ? std::uint64_t{bytesPerSector} * transferSectors : std::uint64_t{transferKB} * 1024;
}
// Why the transfer settings are refused before anything is transferred (every engine, result 8):
// a length of 0 (unless `zeroAllowed`), a length that does not fit in 32 bits, and with random
// lengths a bound whose length does not fit in 32 bits (its draw modulus, the bound + 1, would wrap
// too). Null when they can be used.
const char* TransferSettingsRefusal(std::uint64_t askedBytes, bool zeroAllowed, bool randomLength,
                                    std::uint32_t maxRandomUnits);

// The range the LBA settings name, the same in every engine: the ends are put in order first (an
// unsigned comparison, so a negative value, sign-extended, counts as larger than any LBA), then an
// end of 0 or past `lastLba` becomes `lastLba`. Start 10 and end 0 give 0..10; start -5 and end
// 100 give 100..lastLba; 0 and 0 the whole target. False when the start lies past `lastLba`.
bool OrderedLbaRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t lastLba, std::uint64_t& first,
                     std::uint64_t& last);

// A value in [0, count), every value equally likely: one 32-bit word of the generator for counts up
// to 2^32, two words above; a word that would favour the lower values is drawn again. 0 for a
// count of 0.
std::uint64_t DrawBelow(DiskDevice& device, std::uint64_t count);

struct TRANSFER_RANGE {
  std::uint64_t startLba = 0;
  std::uint64_t endLba = 0;      // inclusive
  std::uint64_t baseOffset = 0;  // byte offset of startLba
  std::uint64_t endOffset = 0;   // byte offset just after endLba
  std::uint64_t slotCount = 0;   // start positions at which a transfer of the set-up length fits
};
enum class RangeCheck { Ok, StartBeyondTarget, TooShort };
// The range of OrderedLbaRange on the target (a start past its last LBA: StartBeyondTarget), and
// its slots: (range bytes - transfer) / bytesPerSector. A range that does not hold one transfer
// and one sector more is too short (no slot to draw from).
RangeCheck SetUpRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                      std::uint32_t bytesPerSector, std::uint32_t transferBytes, TRANSFER_RANGE& range);

// Why these loop settings would never end a run (no pass to reach the amount, no command per cycle
// to reach the time limit or the amount); null when they end.
const char* EndlessLoopReason(std::int32_t passCount, std::uint32_t commandsPerPass, std::uint32_t timeLimitSec,
                              std::uint32_t amountMb);

// The range a sequential test sweeps: full transfers from the start LBA on and what is left.
struct SEQUENTIAL_RANGE {
  std::uint64_t baseOffset = 0;      // byte offset of the start LBA
  std::uint64_t fullTransfers = 0;   // transfers of the full length in the range
  std::uint32_t remainderBytes = 0;  // what is left after them; 0 means no remainder transfer
  std::uint64_t transferCount = 0;   // the full transfers and the remainder, if any
};
// The range of OrderedLbaRange on the target, cut into full transfers and a remainder. False when
// the start lies past the last LBA. `transferBytes` and `bytesPerSector` must not be 0.
bool SetUpSequentialRange(std::uint64_t startLba, std::uint64_t endLba, std::uint64_t totalBytes,
                          std::uint32_t bytesPerSector, std::uint32_t transferBytes, SEQUENTIAL_RANGE& range);

// The length of a transfer at `offset` cut so that it ends at `end` at the latest.
std::uint32_t CutToEnd(std::uint64_t offset, std::uint32_t length, std::uint64_t end);

}  // namespace diagnostics
