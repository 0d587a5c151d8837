/*
 * Builds, once per write history, the runs of each entry's sectors that later entries wrote again.
 * It walks the history from its end while a map holds the merged byte ranges written after the
 * current entry. The runs are then sorted so that For can find an entry's runs by binary search
 * and hand back a view of pointers into runs_, valid while the object lives unchanged.
 */
#include "diagnostics/LaterWrites.h"

#include <algorithm>
#include <map>

namespace diagnostics {

LaterWrites::LaterWrites(const std::vector<ACCESS_STEP>& history, std::uint32_t bytesPerSector) {
  // Without a sector size no runs are made and no sector counts as overwritten.
  if (bytesPerSector == 0) return;
  // The bytes written by the entries after the current one, as disjoint [start, end) ranges.
  std::map<std::uint64_t, std::uint64_t> later;
  for (std::size_t i = history.size(); i-- > 0;) {
    const ACCESS_STEP& e = history[i];
    if (e.length == 0) continue;
    const std::uint64_t start = e.offset;
    // Only whole sectors are checked: offset 0 and length 1300 with 512-byte sectors give wholeEnd
    // 1024.
    const std::uint64_t wholeEnd = start + std::uint64_t{e.length / bytesPerSector} * bytesPerSector;
    auto it = later.upper_bound(start);
    if (it != later.begin() && std::prev(it)->second > start) --it;
    for (; it != later.end() && it->first < wholeEnd; ++it) {
      const std::uint64_t from = std::max(it->first, start) - start;
      const std::uint64_t to = std::min(it->second, wholeEnd) - start;
      // The start rounds down and the end up, so a partly overwritten sector counts whole: later
      // bytes [1000, 1500) of an entry at offset 0 mark sectors 1 and 2.
      runs_.push_back({i, static_cast<std::uint32_t>(from / bytesPerSector),
                       static_cast<std::uint32_t>((to + bytesPerSector - 1) / bytesPerSector)});
    }
    // This entry's bytes, its partial last sector included, join the later writes.
    std::uint64_t newStart = start;
    std::uint64_t newEnd = start + e.length;
    it = later.upper_bound(newStart);
    if (it != later.begin() && std::prev(it)->second >= newStart) --it;
    // Touching ranges merge too, keeping the map's ranges disjoint and apart.
    while (it != later.end() && it->first <= newEnd) {
      newStart = std::min(newStart, it->first);
      newEnd = std::max(newEnd, it->second);
      it = later.erase(it);
    }
    later.emplace(newStart, newEnd);
  }
  std::sort(runs_.begin(), runs_.end(), [](const OVERWRITTEN_RUN& a, const OVERWRITTEN_RUN& b) {
    return a.entry != b.entry ? a.entry < b.entry : a.first < b.first;
  });
}

LaterWrites::Entry LaterWrites::For(std::uint64_t index) const {
  Entry entry;
  const auto first = std::lower_bound(runs_.begin(), runs_.end(), index,
                                      [](const OVERWRITTEN_RUN& r, std::uint64_t i) { return r.entry < i; });
  auto end = first;
  while (end != runs_.end() && end->entry == index) ++end;
  // An entry with no runs gets first_ equal to end_, and Overwritten then answers false.
  entry.first_ = runs_.data() + (first - runs_.begin());
  entry.end_ = runs_.data() + (end - runs_.begin());
  return entry;
}

}  // namespace diagnostics
