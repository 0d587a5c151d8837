/*
 * Turns the per-command times of one direction into minimum, maximum and rate statistics and
 * prints them as aligned summary lines. An engine calls AddTime for each timed command, then
 * SetRunFigures once with the direction's total command time. Last it calls
 * AppendValidCommandLines and AppendRateLines, which build every line through SummaryLine.
 */
#include "diagnostics/CommandStats.h"

#include <string>

#include "diagnostics/RunTexts.h"

namespace diagnostics {
namespace {
constexpr double kKB = 1024.0;
constexpr double kMB = 1048576.0;
const char kNoMeasurement[] = "no measurement";
}  // namespace

void CommandStats::AddTime(double seconds, std::uint32_t length) {
  // Counted before the zero-time test, so even a command with no measurable time makes the minimum
  // time count as set.
  ++timedCommands_;
  if (seconds > maxTime) maxTime = seconds;
  if (seconds < minTime) minTime = seconds;
  timeSum += seconds;
  if (seconds <= 0.0) return;
  // Example: 65,536 bytes in 0.01 s give 6400 KB/s, and 0.0625 MB is kept alongside when that rate
  // is a new extreme.
  const double rate = length / kKB / seconds;
  if (rate > maxRate) {
    maxRate = rate;
    maxRateMb = length / kMB;
  }
  if (rate < minRate) {
    minRate = rate;
    minRateMb = length / kMB;
  }
}

void CommandStats::SetRunFigures(double commandSeconds) {
  // Without bytes or time the figures keep their earlier values, 0 from construction.
  if (bytes == 0 || commandSeconds <= 0.0) return;
  rateKbps = bytes / kKB / commandSeconds;
  totalMb = bytes / kMB;
}

AnsiString SummaryLine(const char* label, int width, char separator, const AnsiString& value) {
  std::string text(label);
  // Labels are padded on the left, never cut: "Max" at width 19 gets 16 spaces; an empty value
  // ends the line at the separator.
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  text += ' ';
  text += separator;
  if (!value.IsEmpty()) text += " " + value.str();
  return AnsiString(text);
}

AnsiString FailureRateText(std::uint64_t failed, std::uint64_t commands) {
  // Example: 3 failed of 200 gives 1.50%.
  const double rate = commands ? static_cast<double>(failed) / commands * 100.0 : 0.0;
  return FormatText("%3.2f%%", rate);
}

void AppendValidCommandLines(ReplyList& replies, const CommandStats& stats, const SUMMARY_LABELS& labels) {
  const int w = labels.width;
  const std::uint64_t valid = stats.Valid();
  auto ms = [](double seconds) { return FormatText("%3.2f ms", seconds * 1000.0); };
  replies.push_back({SummaryLine("Valid Command", w, ':', ""), clYellow});
  // Count shows only the low 32 bits of the valid count.
  replies.push_back({SummaryLine("Count", w, '=', FormatText("%d", Low32(valid))), clWhite});
  replies.push_back({SummaryLine("Max", w, '=', ms(stats.maxTime)), clWhite});
  replies.push_back({SummaryLine("Min", w, '=', stats.MinTimeSet() ? ms(stats.minTime) : kNoMeasurement), clWhite});
  // The average divides the valid commands' summed time by their count, in milliseconds.
  replies.push_back(
      {SummaryLine("Average", w, '=', FormatText("%3.2f ms", valid ? stats.timeSum * 1000.0 / valid : 0.0)), clWhite});
}

void AppendRateLines(ReplyList& replies, const CommandStats& stats, const SUMMARY_LABELS& labels) {
  const int w = labels.width;
  const std::string dir = labels.direction;
  auto mb = [](double v) { return FormatText("%20.2f MB", v); };
  auto kbps = [](double v) { return FormatText("%20.2f KB/s", v); };
  replies.push_back({SummaryLine(("Total " + dir + " Data").c_str(), w, ':', mb(stats.totalMb)), clAqua});
  replies.push_back({SummaryLine("Transfer Rate", w, ':', kbps(stats.rateKbps)), clAqua});
  replies.push_back({SummaryLine(("Max. Tx. " + dir + " Data").c_str(), w, ':', mb(stats.maxRateMb)), clAqua});
  replies.push_back({SummaryLine("Max. Transfer Rate", w, ':', kbps(stats.maxRate)), clAqua});
  replies.push_back({SummaryLine(("Min. Tx. " + dir + " Data").c_str(), w, ':', mb(stats.minRateMb)), clAqua});
  replies.push_back(
      {SummaryLine("Min. Transfer Rate", w, ':', stats.MinRateSet() ? kbps(stats.minRate) : kNoMeasurement), clAqua});
}

}  // namespace diagnostics
