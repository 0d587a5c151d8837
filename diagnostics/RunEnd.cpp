/*
 * Implements the shared end-of-run steps: guarded phases, limit checks, the status-pair rescue
 * rule, totals and the bounded failure lines. StatusPair reads its code and count through
 * pointers, under the optional lock, on each call, so it sees the record's current values.
 */
#include "diagnostics/RunEnd.h"

#include "device/Guard.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {
constexpr std::uint64_t kMB = 1048576;
constexpr std::int32_t kStatusAlways = 22;
constexpr std::int32_t kStatusCounted = 11;
}  // namespace

bool RunPhase(ReplyList& replies, const AnsiString& prefix, bool otherExceptionLine,
              const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const Exception&) {
    AppendExceptionLines(replies, prefix, true);
  } catch (...) {
    if (otherExceptionLine) AppendExceptionLines(replies, prefix, true);
  }
  return false;
}

bool MegabyteLimitReached(std::uint32_t limitMb, std::uint64_t bytes) {
  // Integer division drops the partial MB: with limit 100, 104857599 bytes give 99 and are not yet
  // at the limit, while 104857600 give 100 and reach it.
  return limitMb != 0 && bytes != 0 && limitMb <= bytes / kMB;
}

std::uint8_t CheckLimits(const RUN_LIMITS& limits, const CommandStats& stats) {
  struct Check {
    std::uint32_t limit;
    bool upper;
    double value;
    std::uint8_t result;
  };
  const Check checks[] = {
      {limits.rateUpperKBps, true, stats.rateKbps, 50},
      {limits.rateLowerKBps, false, stats.rateKbps, 49},
      {limits.accessUpperMs, true, stats.maxTime * 1000.0, 52},
      {limits.accessLowerMs, false, stats.minTime * 1000.0, 51},
  };
  // Checks run in table order and the first broken one wins: a rate of 900 KB/s with upper 0 and
  // lower 1000 skips the upper check and returns 49.
  for (const auto& c : checks) {
    if (c.limit == 0) continue;
    if (c.upper ? c.value > c.limit : c.value < c.limit) return c.result;
  }
  return kResultPass;
}

template <class Work>
void StatusPair::Locked(Work&& work) const {
  if (lock_) EnterCriticalSection(lock_);
  // Exceptions from the work are swallowed so the lock is always left again.
  try {
    work();
  } catch (...) {
  }
  if (lock_) LeaveCriticalSection(lock_);
}

bool StatusPair::Holds() const {
  if (!on_) return false;
  bool holds = false;
  Locked([&] {
    // A missing pointer reads as 0, which never holds.
    const std::int32_t code = code_ ? *code_ : 0;
    const std::int32_t count = count_ ? *count_ : 0;
    holds = code == kStatusAlways || (code == kStatusCounted && count > 0);
  });
  return holds;
}

std::uint8_t StatusPair::Rescue(std::uint8_t result) const {
  if (result == kResultPass || result == kResultUserCancel || result == kResultException) return result;
  return Holds() ? kResultPass : result;
}

void StatusPair::MoveSideLines(ReplyList& replies, ReplyList* side) const {
  if (!on_) return;
  Locked([&] {
    const std::int32_t code = code_ ? *code_ : 0;
    const std::int32_t count = count_ ? *count_ : 0;
    // The holds test is repeated under the same lock as the reset, so test and reset see one
    // state.
    if (!(code == kStatusAlways || (code == kStatusCounted && count > 0))) return;
    if (code == kStatusCounted && count_) *count_ = 0;
    if (!side) return;
    for (const auto& line : *side) replies.push_back(line);
    side->clear();
  });
}

void WriteTotals(TEST_TOTALS& totals, const CommandStats& stats, double commandSeconds, bool accumulate) {
  totals.rateKbps = stats.rateKbps;
  if (!accumulate) return;
  totals.seconds += commandSeconds;
  totals.failedCommands += stats.failed;
  totals.bytes += stats.bytes;
}

void FailureLines::Add(ReplyList& replies, const MESSAGE_REPLY& line) {
  // added_ is never reset, so the bound covers the object's whole life: with bound 100, 150
  // failures give 100 lines and leftOut_ 50.
  if (added_ < bound_) {
    replies.push_back(line);
    ++added_;
  } else {
    ++leftOut_;
  }
}

void FailureLines::Move(ReplyList& replies, ReplyList& lines) {
  for (const auto& line : lines) Add(replies, line);
  lines.clear();
}

void FailureLines::Close(ReplyList& replies) {
  if (leftOut_ == 0) return;
  replies.push_back({FormatText("%I64u more failure lines of this run left out", static_cast<unsigned long long>(leftOut_)),
                     clRed});
  // Reset so a later Close adds a line only for lines left out since.
  leftOut_ = 0;
}

}  // namespace diagnostics
