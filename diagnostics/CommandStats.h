// Per-command statistics of one direction of a test engine (the reads of a read test, the writes
// and the read-backs of a write test): counts, valid bytes, command times and per-command rates,
// and the overall figures of the run. Also the summary lines both engines print from them.
#pragma once
#include <cstdint>

#include "device/Records.h"

namespace diagnostics {

struct CommandStats {
  // The minimum time starts at `firstMinTime` seconds (the engines differ), the minimum rate at
  // 99,999,999 KB/s; both are "unset" until a valid command lowers them.
  explicit CommandStats(double firstMinTime = 3600.0) : minTime(firstMinTime) {}

  std::uint64_t commands = 0;  // issued, failed ones included
  std::uint64_t failed = 0;
  std::uint64_t bytes = 0;     // bytes of valid commands
  double timeSum = 0.0;        // seconds of valid commands
  double maxTime = 0.0;
  double minTime;
  double maxRate = 0.0;        // KB/s of one command
  double minRate = kFirstMinRate;
  double maxRateMb = 0.0;      // MB of the command that set maxRate
  double minRateMb = 0.0;
  double rateKbps = 0.0;       // the run's rate: bytes over the direction's command time
  double totalMb = 0.0;

  static constexpr double kFirstMinRate = 99999999.0;

  std::uint64_t Valid() const { return commands - failed; }
  // The time of a valid command of `length` bytes. A command that took no measurable time has no
  // rate (it would be infinite).
  void AddTime(double seconds, std::uint32_t length);
  // The run's rate and size from `bytes` and the direction's total command time; 0 without either.
  void SetRunFigures(double commandSeconds);
  bool MinTimeSet() const { return timedCommands_ != 0; }
  bool MinRateSet() const { return minRate != kFirstMinRate; }

 private:
  std::uint64_t timedCommands_ = 0;
};

// How a summary block of one direction is labelled: every label is right-aligned to `width`
// characters, `direction` names the data ("Read" or "Write").
struct SUMMARY_LABELS {
  int width = 19;
  const char* direction = "Read";
};

// "Valid Command :" and its Count, Max, Min and Average lines. An unset minimum says that there was
// no measurement instead of showing its starting value.
void AppendValidCommandLines(ReplyList& replies, const CommandStats& stats, const SUMMARY_LABELS& labels);
// "Total <dir> Data", "Transfer Rate", "Max./Min. Tx. <dir> Data" and "Max./Min. Transfer Rate".
void AppendRateLines(ReplyList& replies, const CommandStats& stats, const SUMMARY_LABELS& labels);
// `label` right-aligned to `width`, then " : " or " = " as `separator` says, then `value`.
AnsiString SummaryLine(const char* label, int width, char separator, const AnsiString& value);
// failed / commands x 100 with two decimals and a percent sign; 0.00% without commands.
AnsiString FailureRateText(std::uint64_t failed, std::uint64_t commands);

}  // namespace diagnostics
