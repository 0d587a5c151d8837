/*
 * Answers the drive's questions about injected faults: whether it is still present, which error,
 * short transfer or delay hits a command, and the first bad sector of a span. Error, ShortData and
 * Seconds share one matcher that uses up a hit of the fault it finds; Present and FirstBad only
 * read.
 */
#include "platform/drive/Faults.h"

#include <algorithm>
#include <vector>

namespace drive {
namespace {

// The first fault of the list aimed at this command that still has commands to hit; counts it.
CommandFault* Hit(std::vector<CommandFault>& faults, std::uint8_t command, std::uint8_t features) {
  for (auto& f : faults) {
    // A fault without features matches any features value; a spent fault (times 0) is skipped.
    if (f.command != command || (f.features && *f.features != features) || f.times == 0) continue;
    if (f.times > 0) --f.times;
    return &f;
  }
  return nullptr;
}

}  // namespace

bool Faults::Present() const {
  if (d_.gone) return false;
  // With goneAfterCommands of 3, the drive stays present until Answer has counted three commands.
  return !d_.goneAfterCommands || answered_ < *d_.goneAfterCommands;
}

bool Faults::Answer() {
  if (!Present()) return false;
  ++answered_;
  return true;
}

std::optional<std::uint8_t> Faults::Error(std::uint8_t command, std::uint8_t features) {
  if (auto* f = Hit(d_.error, command, features)) return f->error;
  return std::nullopt;
}

std::optional<std::uint32_t> Faults::ShortData(std::uint8_t command, std::uint8_t features) {
  if (auto* f = Hit(d_.shortData, command, features)) return f->bytes;
  return std::nullopt;
}

double Faults::Seconds(std::uint8_t command, std::uint8_t features) {
  if (auto* f = Hit(d_.slow, command, features)) return f->seconds;
  return 0.0;
}

std::optional<Faults::BadSector> Faults::FirstBad(std::uint64_t lba, std::uint32_t sectors, bool write) const {
  if (sectors == 0) return std::nullopt;
  const std::uint64_t last = lba + sectors - 1;
  std::optional<BadSector> first;
  for (const auto& r : d_.badRanges) {
    if (write && !r.write) continue;
    if (r.last < lba || r.first > last) continue;
    // Keeps the lowest bad LBA over all overlapping ranges; a read checks every range, a write
    // only the ranges marked write.
    const std::uint64_t at = std::max(r.first, lba);
    if (!first || at < first->lba) first = BadSector{at, r.error};
  }
  return first;
}

}  // namespace drive
