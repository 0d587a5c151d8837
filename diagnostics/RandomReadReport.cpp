// The common end of a random read run: the "100.0" step, the statistics and the final result
// (CalData: overall rate, rescue rule, power-off step, limit checks), the summary block and the
// random-read totals (RdtData).
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"

namespace {

constexpr int kLabelWidth = 19;
const diagnostics::SUMMARY_LABELS kReadLabels{kLabelWidth, "Read"};

// A phase of the common end: an exception of the class library leaves its two red lines, any
// other exception none; either way the phase ends and the next one runs.
void Phase(ReplyList& replies, const char* name, const std::function<void()>& work) {
  diagnostics::RunPhase(replies, AnsiString("DiskDevice-RandomRead(") + name + ")", false, work);
}

}  // namespace

void RandomReadEngine::HundredPercent() {
  device_.ReportPercent(100.0, "100.0");
  device_.ClearStopFlag();
  runTimer_.Stop();
}

void RandomReadEngine::CalData() {
  Phase(replies_, "CalData", [this] {
    stats_.SetRunFigures(commandTimer_.Total());
    if (result_ == kResultPass) {
      if (a_.powerOff == 1) device_.PowerOff(a_.dumpLock, powerOffReplies_, a_.powerOffPort, a_.powerOffValue);
      const diagnostics::RUN_LIMITS limits{
          static_cast<std::uint32_t>(a_.rateUpperKBps), static_cast<std::uint32_t>(a_.rateLowerKBps),
          static_cast<std::uint32_t>(a_.accessTimeUpperMs), static_cast<std::uint32_t>(a_.accessTimeLowerMs)};
      result_ = diagnostics::CheckLimits(limits, stats_);
    }
    if (result_ != kResultPass && status_.Holds()) result_ = kResultPass;
  });
}

void RandomReadEngine::Summary() {
  using diagnostics::Low32;
  using diagnostics::SummaryLine;
  Phase(replies_, "Summary", [this] {
    auto line = [this](const char* label, const AnsiString& value) {
      replies_.push_back({SummaryLine(label, kLabelWidth, ':', value), clAqua});
    };
    line("Total Read Commands", FormatText("%d", Low32(stats_.commands)));
    line("Total Failed", FormatText("%d", Low32(stats_.failed)));
    replies_.push_back({SummaryLine("Error Message", kLabelWidth, ':', "") + " " + lastErrorText_, clAqua});
    line("Failure Rate", diagnostics::FailureRateText(stats_.failed, stats_.commands));
    line("Checksum Error", FormatText("%d", Low32(checksumErrorCount_)));
    line("Check Lba Error", FormatText("%d", Low32(lbaErrorCount_)));
    line("Check Time Error", FormatText("%d", Low32(timeStampErrorCount_)));
    ladder_.AppendSummaryLines(replies_, kLabelWidth);
    diagnostics::AppendValidCommandLines(replies_, stats_, kReadLabels);
    diagnostics::AppendRateLines(replies_, stats_, kReadLabels);
    line("ReadBuffer Size", FormatText("%d Bytes", static_cast<int>(transferLength_)));
    replies_.push_back({SummaryLine("Start Date", kLabelWidth, ':', "") + " " + startDate_, clSkyBlue});
    replies_.push_back({SummaryLine("End Date", kLabelWidth, ':', "") + " " + endDate_, clSkyBlue});
  });
}

void RandomReadEngine::PowerOffLines() {
  if (a_.powerOff != 1) return;
  for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
}

void RandomReadEngine::RdtData() {
  Phase(replies_, "RdtData", [this] {
    if (a_.totals)
      diagnostics::WriteTotals(a_.totals->randomReadTotals, stats_, commandTimer_.Total(), a_.addToTotals == 1);
    CloseLog();
  });
}
