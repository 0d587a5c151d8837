// The end of a sequential write run: the test log's opening, the "100.0" step, the common end
// (buffer restore, end date), the statistics and the final result (CalData: rates, rescue rule,
// power-off step, limit checks), the summary lines, the report (power-off lines, rescue merge) and
// the sequential-write totals (RdtData).
#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqWriteEngine.h"

bool SeqWriteEngine::OpenLog() {
  if (a_.saveLog != 1 || a_.logPath.Trim().IsEmpty()) return true;
  try {
    return logFile_.Open(a_.logPath);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-SeqWrite(SaveLog-Open)", true);
    return false;
  }
}

void SeqWriteEngine::HundredPercent() {
  device_.ReportPercent(100.0, "100.0");
  device_.ClearStopFlag();
  runTimer_.Stop();
}

bool SeqWriteEngine::CommonEnd() {
  // A run that never chose its transfer length leaves the buffers as they are.
  if (lengthChosen_ && !SetLength(currentLength_, false)) return false;
  endDate_ = diagnostics::LocalDateText();
  return true;
}

void SeqWriteEngine::CalData() {
  diagnostics::RunPhase(replies_, "DiskDevice-SeqWrite(CalData)", false, [this] {
    writeStats_.SetRunFigures(writeTimer_.Total());
    readStats_.SetRunFigures(readTimer_.Total());
    if (result_ != kResultPass) {
      result_ = status_.Rescue(result_);
      return;
    }
    if (a_.powerOff == 1) device_.PowerOff(a_.dumpLock, powerOffReplies_, a_.powerOffPort, a_.powerOffValue);
    // The limits hold the write figures only; the read-back figures are never compared with them.
    const diagnostics::RUN_LIMITS limits{static_cast<std::uint32_t>(a_.maxRateKBps),
                                         static_cast<std::uint32_t>(a_.minRateKBps),
                                         static_cast<std::uint32_t>(a_.maxAccessMs),
                                         static_cast<std::uint32_t>(a_.minAccessMs)};
    result_ = diagnostics::CheckLimits(limits, writeStats_);
  });
}

void SeqWriteEngine::Summary() {
  using diagnostics::Low32;
  using diagnostics::SummaryLine;
  constexpr int kWidth = 20;
  auto line = [this](const AnsiString& text, std::int32_t colour) { replies_.push_back({text, colour}); };
  auto count = [&](const char* label, std::uint64_t value) {
    line(SummaryLine(label, kWidth, ':', FormatText("%d", Low32(value))), clAqua);
  };
  // The texts keep the blank after the colon also when they are empty.
  auto text = [&](const char* label, const AnsiString& value, std::int32_t colour) {
    line(SummaryLine(label, kWidth, ':', "") + " " + value, colour);
  };

  count("Total Write Commands", writeStats_.commands);
  count("Total Write Failed", writeStats_.failed);
  text("Write Error Message", writeErrorMessage_, clAqua);
  line(SummaryLine("Write Failure Rate", kWidth, ':',
                   diagnostics::FailureRateText(writeStats_.failed, writeStats_.commands)),
       clAqua);
  ladder_.AppendSummaryLines(replies_, kWidth);
  diagnostics::AppendValidCommandLines(replies_, writeStats_, {kWidth, "Write"});
  diagnostics::AppendRateLines(replies_, writeStats_, {kWidth, "Write"});
  if (a_.writeOnly != 1) {
    count("Total Read Commands", readStats_.commands);
    count("Total Read Failed", readStats_.failed);
    text("Read Error Message", readErrorMessage_, clAqua);
    count("Total Compare Failed", compareErrors_);
    line(SummaryLine("Read Failure Rate", kWidth, ':',
                     diagnostics::FailureRateText(readStats_.failed, readStats_.commands)),
         clAqua);
    diagnostics::AppendValidCommandLines(replies_, readStats_, {kWidth, "Read"});
    diagnostics::AppendRateLines(replies_, readStats_, {kWidth, "Read"});
  }
  text("Start Date", startDate_, clSkyBlue);
  text("End Date", endDate_, clSkyBlue);
}

void SeqWriteEngine::Report() {
  diagnostics::RunPhase(replies_, "DiskDevice-SeqWrite(Report)", false, [this] {
    failureLines_.Close(replies_);
    Summary();
    if (a_.powerOff == 1)
      for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
    status_.MoveSideLines(replies_, a_.secondaryReplies);
  });
}

void SeqWriteEngine::RdtData() {
  diagnostics::RunPhase(replies_, "DiskDevice-SeqWrite(RdtData)", false, [this] {
    if (a_.totals) {
      diagnostics::WriteTotals(a_.totals->seqWriteTotals, writeStats_, writeTimer_.Total(), a_.accumulateTotals == 1);
      a_.totals->seqWriteTotals.readRateKbps = readStats_.rateKbps;
    }
    if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
  });
}
