// Steps of a test engine's run and common end that every engine shares: the exception guard of a
// phase, the cumulative megabyte limits, the rate and access-time limits, the status pair (the
// rescue rule) with its side lines, the totals, and the bound on repeated failure lines.
#pragma once
#include <cstdint>
#include <functional>

#include "device/Records.h"
#include "diagnostics/CommandStats.h"
#include "platform/win32/sync.h"

namespace diagnostics {

// Runs one phase. A class-library exception appends prefix + " VCL Exception Error : ..." and
// prefix + " Exception Error : ..."; any other exception the second line alone, or (with
// `otherExceptionLine` false) nothing. False when the phase threw.
bool RunPhase(ReplyList& replies, const AnsiString& prefix, bool otherExceptionLine, const std::function<void()>& work);

// A cumulative limit in MB: reached when it is set, the bytes are not 0 and the limit is not above
// the bytes in whole MB.
bool MegabyteLimitReached(std::uint32_t limitMb, std::uint64_t bytes);

// The four limits of a run, taken as unsigned; 0 switches one off.
struct RUN_LIMITS {
  std::uint32_t rateUpperKBps = 0;
  std::uint32_t rateLowerKBps = 0;
  std::uint32_t accessUpperMs = 0;
  std::uint32_t accessLowerMs = 0;
};
// The code of the first limit the figures break (50 rate above, 49 rate below, 52 longest command
// above, 51 shortest command below), or 1.
std::uint8_t CheckLimits(const RUN_LIMITS& limits, const CommandStats& stats);

// The status pair of the result record, read under its lock: it holds when the code is 22, or the
// code is 11 and the count is above 0. Off (never holds, never touched) unless `on`.
class StatusPair {
 public:
  StatusPair(bool on, CRITICAL_SECTION* lock, std::int32_t* code, std::int32_t* count)
      : on_(on), lock_(lock), code_(code), count_(count) {}
  bool Holds() const;
  // The run's result after the rescue rule: a failed run passes when the pair holds; a pass stays
  // a pass, and neither a user's stop (2) nor an exception (119) is a drive failure: both are
  // never turned into a pass.
  std::uint8_t Rescue(std::uint8_t result) const;
  // The end of a run: when the pair holds, a count of the code 11 goes to 0 and the side lines move
  // to the end of `replies`.
  void MoveSideLines(ReplyList& replies, ReplyList* side) const;

 private:
  template <class Work>
  void Locked(Work&& work) const;
  bool on_;
  CRITICAL_SECTION* lock_;
  std::int32_t* code_;
  std::int32_t* count_;
};

// The run's rate into its totals record (always), and with `accumulate` its seconds, failed
// commands and valid bytes added.
void WriteTotals(TEST_TOTALS& totals, const CommandStats& stats, double commandSeconds, bool accumulate);

// The red lines of failures that repeat: the first `bound` of a run are appended, the rest are
// counted; Close appends one line saying how many were left out. A failing drive under
// continue-on-error thus adds a bounded number of lines, however long the run.
class FailureLines {
 public:
  static constexpr std::size_t kBound = 100;
  explicit FailureLines(std::size_t bound = kBound) : bound_(bound) {}
  void Add(ReplyList& replies, const MESSAGE_REPLY& line);
  // Moves every line of `lines` through Add and empties it.
  void Move(ReplyList& replies, ReplyList& lines);
  void Close(ReplyList& replies);
  std::uint64_t LeftOut() const { return leftOut_; }

 private:
  std::size_t bound_;
  std::size_t added_ = 0;
  std::uint64_t leftOut_ = 0;
};

}  // namespace diagnostics
