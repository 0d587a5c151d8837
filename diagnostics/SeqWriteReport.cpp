// The end of a sequential write run: the test log's opening, the "100.0" step, the common end
// (buffer restore, end date), the statistics and the final result (CalData: rates, rescue rule,
// power-off step, limit checks), the summary lines, the report (power-off lines, rescue merge) and
// the sequential-write totals (RdtData).
#include <functional>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqWriteEngine.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::int32_t kRescueCounted = 11;
constexpr std::int32_t kRescueAlways = 22;

// A closing phase: an exception of the class library leaves its two red lines, any other
// exception none; either way the phase ends and the next one runs.
void Phase(ReplyList& replies, const char* name, const std::function<void()>& work) {
  try {
    work();
  } catch (const Exception&) {
    AppendExceptionLines(replies, AnsiString("DiskDevice-SeqWrite(") + name + ")", true);
  } catch (...) {
  }
}

// A count as the summary shows it: all of its digits.
AnsiString Count(std::uint64_t value) { return AnsiString(value); }

}  // namespace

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

bool SeqWriteEngine::LimitHit(std::uint8_t& code) const {
  // Each limit looks at the write figures and, when the run read back, at the read-back figures.
  const bool reads = a_.writeOnly != 1;
  struct CHECK {
    std::uint32_t limit;
    bool upper;
    double write, read;
    std::uint8_t code;
  };
  const CHECK checks[] = {
      {static_cast<std::uint32_t>(a_.maxRateKBps), true, writeRate_, readRate_, 50},
      {static_cast<std::uint32_t>(a_.minRateKBps), false, writeRate_, readRate_, 49},
      {static_cast<std::uint32_t>(a_.maxAccessMs), true, writeFigures_.maxSec * 1000.0, readFigures_.maxSec * 1000.0,
       52},
      {static_cast<std::uint32_t>(a_.minAccessMs), false, writeFigures_.minSec * 1000.0,
       readFigures_.minSec * 1000.0, 51},
  };
  for (const CHECK& c : checks) {
    if (c.limit == 0) continue;
    const double limit = c.limit;
    auto beyond = [&](double value) { return c.upper ? limit < value : limit > value; };
    if (beyond(c.write) || (reads && beyond(c.read))) {
      code = c.code;
      return true;
    }
  }
  return false;
}

void SeqWriteEngine::CalData() {
  Phase(replies_, "CalData", [this] {
    const double writeSeconds = writeTimer_.Total();
    if (writtenBytes_ != 0 && writeSeconds != 0.0) {
      writeRate_ = writtenBytes_ / 1024.0 / writeSeconds;
      writeMB_ = writtenBytes_ / 1048576.0;
    }
    const double readSeconds = readTimer_.Total();
    if (readBackBytes_ != 0 && readSeconds != 0.0) {
      readRate_ = readBackBytes_ / 1024.0 / readSeconds;
      readMB_ = readBackBytes_ / 1048576.0;
    }
    if (result_ != kResultPass) {
      // The rescue rule passes a failed run; a user's stop is no failure and stays a stop.
      if (a_.rescue == 1 && result_ != kResultUserCancel && RescueHolds()) result_ = kResultPass;
      return;
    }
    if (a_.powerOff == 1) device_.PowerOff(a_.dumpLock, powerOffReplies_, a_.powerOffPort, a_.powerOffValue);
    std::uint8_t code = kResultPass;
    if (LimitHit(code)) result_ = code;
  });
}

void SeqWriteEngine::Summary() {
  auto line = [this](const AnsiString& text, std::int32_t colour) { replies_.push_back({text, colour}); };
  auto percent = [](std::uint64_t part, std::uint64_t whole) {
    return whole ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
  };
  // The figures of one direction's valid commands, under their "Valid Command" heading; the
  // labels of the data lines name the direction and stand right-aligned in 20 characters.
  auto figures = [&](std::uint64_t valid, const COMMAND_FIGURES& f, double dataMB, double rate, const char* name) {
    line("       Valid Command :", clYellow);
    line("               Count = " + Count(valid), clWhite);
    line(FormatText("                 Max = %3.2f ms", f.maxSec * 1000.0), clWhite);
    line(FormatText("                 Min = %3.2f ms", f.minSec * 1000.0), clWhite);
    line(FormatText("             Average = %3.2f ms", valid ? f.sumSec * 1000.0 / valid : 0.0), clWhite);
    line(FormatText("%20s : %20.2f MB", ("Total " + std::string(name) + " Data").c_str(), dataMB), clAqua);
    line(FormatText("       Transfer Rate : %20.2f KB/s", rate), clAqua);
    line(FormatText("%20s : %20.2f MB", ("Max. Tx. " + std::string(name) + " Data").c_str(), f.maxRateMB), clAqua);
    line(FormatText("  Max. Transfer Rate : %20.2f KB/s", f.maxRate), clAqua);
    line(FormatText("%20s : %20.2f MB", ("Min. Tx. " + std::string(name) + " Data").c_str(), f.minRateMB), clAqua);
    line(FormatText("  Min. Transfer Rate : %20.2f KB/s", f.minRate), clAqua);
  };

  line("Total Write Commands : " + Count(writeCommands_), clAqua);
  line("  Total Write Failed : " + Count(failedWrites_), clAqua);
  line(" Write Error Message : " + writeErrorMessage_, clAqua);
  line(FormatText("  Write Failure Rate : %3.2f%%", percent(failedWrites_, writeCommands_)), clAqua);
  line(FormatText("         Retry Count : %d", retryCount_), clAqua);
  line(FormatText("      SenseKey Retry : %d", senseRetryCount_), clAqua);
  line(senseRequestDone_ ? FormatText("            SenseKey : 0x%.4X", static_cast<unsigned>(senseWord_))
                         : AnsiString("            SenseKey : 0xFFFF"),
       clAqua);
  figures(writeCommands_ - failedWrites_, writeFigures_, writeMB_, writeRate_, "Write");
  if (a_.writeOnly != 1) {
    line(" Total Read Commands : " + Count(readCommands_), clAqua);
    line("   Total Read Failed : " + Count(failedReads_), clAqua);
    line("  Read Error Message : " + readErrorMessage_, clAqua);
    line("Total Compare Failed : " + Count(compareErrors_), clAqua);
    line(FormatText("   Read Failure Rate : %3.2f%%", percent(failedReads_, readCommands_)), clAqua);
    figures(readCommands_ - failedReads_, readFigures_, readMB_, readRate_, "Read");
  }
  line("          Start Date : " + startDate_, clSkyBlue);
  line("            End Date : " + endDate_, clSkyBlue);
}

void SeqWriteEngine::Report() {
  Phase(replies_, "Report", [this] {
    Summary();
    if (a_.powerOff == 1)
      for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
    if (a_.rescue != 1) return;
    if (a_.rescueLock) EnterCriticalSection(a_.rescueLock);
    try {
      const std::int32_t mode = a_.rescueMode ? *a_.rescueMode : 0;
      const std::int32_t count = a_.rescueCount ? *a_.rescueCount : 0;
      if (mode == kRescueAlways || (mode == kRescueCounted && count > 0)) {
        if (mode == kRescueCounted && a_.rescueCount) *a_.rescueCount = 0;
        if (a_.secondaryReplies) {
          for (const auto& reply : *a_.secondaryReplies) replies_.push_back(reply);
          a_.secondaryReplies->clear();
        }
      }
    } catch (...) {
    }
    if (a_.rescueLock) LeaveCriticalSection(a_.rescueLock);
  });
}

void SeqWriteEngine::RdtData() {
  Phase(replies_, "RdtData", [this] {
    if (a_.totals) {
      WRITE_TEST_TOTALS& totals = a_.totals->seqWriteTotals;
      totals.rateKbps = writeRate_;
      totals.readRateKbps = readRate_;
      if (a_.accumulateTotals == 1) {
        totals.seconds += writeTimer_.Total();
        totals.failedCommands += failedWrites_;
        totals.bytes += writtenBytes_;
      }
    }
    if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
  });
}
