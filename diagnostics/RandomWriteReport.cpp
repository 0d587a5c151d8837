// The common end of a random write run: the "100.0" step, the buffers at the last transfer's length
// (SetBuffer), the figures and the final result (CalData: end date, rates, status pair, end-of-test
// step, limit checks), the summary (write side, read-back side unless the run wrote only, the
// end-of-test lines and the side lines of the status pair) and the totals (RdtData).
#include "device/Guard.h"
#include "diagnostics/RandomWriteEngine.h"
#include "diagnostics/RunTexts.h"

namespace {

// Width of the label column of every summary line of this run; the read engines use 19.
constexpr int kLabelWidth = 20;

// Each part of the common end runs through RunPhase under the name
// "DiskDevice-RandomWrite(<part>)", which the read engines build from their own rules name with
// false in place of true.
void Phase(ReplyList& replies, const char* name, const std::function<void()>& work) {
  diagnostics::RunPhase(replies, AnsiString("DiskDevice-RandomWrite(") + name + ")", true, work);
}

}  // namespace

// Shows the run as complete, drops any stop request still pending so the common end is not cut
// short by it, and stops the run timer so the run's elapsed time ends at this step.
void RandomWriteEngine::HundredPercent() {
  device_.ReportPercent(100.0, "100.0");
  device_.ClearStopFlag();
  runTimer_.Stop();
}

bool RandomWriteEngine::SetBuffer() {
  bool sized = true;
  // A run that never set a transfer length counts as sized and its buffers stay as they are;
  // otherwise Sized resizes them to the last transfer length with keep set, and its answer becomes
  // SetBuffer's result.
  Phase(replies_, "SetBuffer", [this, &sized] { sized = !transferSet_ || Sized(transferBytes_, true); });
  return sized;
}

// The end date and the run figures of both sides are taken before the result is settled, so a
// failed run still reports them.
void RandomWriteEngine::CalData() {
  Phase(replies_, "CalData", [this] {
    endDate_ = diagnostics::LocalDateText();
    writeStats_.SetRunFigures(writeTimer_.Total());
    readStats_.SetRunFigures(readTimer_.Total());
    // A failed run skips the power-off and the limit checks; its code becomes whatever the status
    // pair's Rescue returns for it.
    if (result_ != kResultPass) {
      result_ = status_.Rescue(result_);
      return;
    }
    // Power-off runs only after a passing run, and its replies are held in powerOffReplies_ until
    // Summary copies them out.
    if (a_.powerOff == 1)
      device_.PowerOff(a_.bufferLock, powerOffReplies_, a_.powerOffPort, static_cast<std::uint32_t>(a_.powerOffData));
    const diagnostics::RUN_LIMITS limits{
        static_cast<std::uint32_t>(a_.maxRateKbps), static_cast<std::uint32_t>(a_.minRateKbps),
        static_cast<std::uint32_t>(a_.maxAccessMs), static_cast<std::uint32_t>(a_.minAccessMs)};
    // Only the write figures are checked against the rate and access limits; a passing result is
    // replaced by the code CheckLimits returns, and the read-back figures never enter this check.
    result_ = diagnostics::CheckLimits(limits, writeStats_);
  });
}

void RandomWriteEngine::Summary() {
  using diagnostics::Low32;
  using diagnostics::SummaryLine;
  Phase(replies_, "Summary", [this] {
    // line puts the value in the padded column after the colon; text leaves the column empty and
    // appends the value after a space, for free text such as error messages and dates.
    auto line = [this](const char* label, const AnsiString& value, std::int32_t colour = clAqua) {
      replies_.push_back({SummaryLine(label, kLabelWidth, ':', value), colour});
    };
    auto text = [this](const char* label, const AnsiString& value, std::int32_t colour) {
      replies_.push_back({SummaryLine(label, kLabelWidth, ':', "") + " " + value, colour});
    };
    line("Total Write Commands", FormatText("%d", Low32(writeStats_.commands)));
    line("Total Write Failed", FormatText("%d", Low32(writeStats_.failed)));
    text("Write Error Message", writeErrorText_, clAqua);
    line("Write Failure Rate", diagnostics::FailureRateText(writeStats_.failed, writeStats_.commands));
    ladder_.AppendSummaryLines(replies_, kLabelWidth);
    diagnostics::AppendValidCommandLines(replies_, writeStats_, {kLabelWidth, "Write"});
    diagnostics::AppendRateLines(replies_, writeStats_, {kLabelWidth, "Write"});
    // The read-back block is left out only when writeOnly is exactly 1; any other value prints it,
    // even with zero read commands.
    if (a_.writeOnly != 1) {
      line("Total Read Commands", FormatText("%d", Low32(readStats_.commands)));
      line("Total Read Failed", FormatText("%d", Low32(readStats_.failed)));
      text("Read Error Message", readErrorText_, clAqua);
      line("Total Compare Failed", FormatText("%d", Low32(compareFailures_)));
      line("Read Failure Rate", diagnostics::FailureRateText(readStats_.failed, readStats_.commands));
      diagnostics::AppendValidCommandLines(replies_, readStats_, {kLabelWidth, "Read"});
      diagnostics::AppendRateLines(replies_, readStats_, {kLabelWidth, "Read"});
    }
    text("Start Date", startDate_, clSkyBlue);
    text("End Date", endDate_, clSkyBlue);
    if (a_.powerOff == 1)
      for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
    // The status pair's side lines go last, split between this run's replies and the side reply
    // list.
    status_.MoveSideLines(replies_, a_.sideReplies);
  });
}

void RandomWriteEngine::RdtData() {
  Phase(replies_, "RdtData", [this] {
    if (a_.totals) {
      // The figures land in the random write record of the shared totals; the accumulate flag is
      // passed to WriteTotals as a bool, and the read rate is copied from the read-back figures
      // afterwards.
      WRITE_TEST_TOTALS& totals = a_.totals->randomWriteTotals;
      diagnostics::WriteTotals(totals, writeStats_, writeTimer_.Total(), a_.accumulateTotals == 1);
      totals.readRateKbps = readStats_.rateKbps;
    }
    // The log is closed inside the last phase, after the totals, whether or not the run logged
    // anything.
    logFile_.Close();
  });
}
