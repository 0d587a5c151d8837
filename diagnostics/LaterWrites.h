// The sectors of a write history that a later entry of the same history wrote again. A replay
// checks each sector against the last entry that wrote it: an entry's sectors that a later entry
// overwrote, wholly or in part (a partial sector at the end of a later transfer carries no stamp
// and breaks the earlier one's word sum), are left out of that entry's checks, so a healthy drive
// passes however the transfers overlapped, and the sectors that still hold an entry's data are
// checked against it.
#pragma once
#include <cstdint>
#include <vector>

#include "device/Records.h"

namespace diagnostics {

// Sectors [first, end) of entry `entry`, counted from the entry's first sector, that a later entry
// wrote.
struct OVERWRITTEN_RUN {
  std::uint64_t entry;
  std::uint32_t first;
  std::uint32_t end;
};

class LaterWrites {
 public:
  LaterWrites() = default;
  // Built once for the whole history, whatever part of it a replay reads.
  LaterWrites(const std::vector<ACCESS_STEP>& history, std::uint32_t bytesPerSector);

  // The overwritten sectors of one entry.
  class Entry {
   public:
    bool Overwritten(std::uint32_t sector) const {
      for (const OVERWRITTEN_RUN* r = first_; r != end_; ++r)
        if (sector >= r->first && sector < r->end) return true;
      return false;
    }

   private:
    friend class LaterWrites;
    const OVERWRITTEN_RUN* first_ = nullptr;
    const OVERWRITTEN_RUN* end_ = nullptr;
  };
  Entry For(std::uint64_t index) const;

  // The runs of overwritten sectors of the whole history (none: no entry overlaps a later one).
  const std::vector<OVERWRITTEN_RUN>& Runs() const { return runs_; }

 private:
  std::vector<OVERWRITTEN_RUN> runs_;  // by entry, then by first sector
};

}  // namespace diagnostics
