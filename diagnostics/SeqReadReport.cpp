// The closing of a sequential read run: the statistics and the final result (CalData: end date,
// average rate, power-off step, limit checks, rescue rule), the summary block with the power-off
// lines and the rescue merge, and the sequential-read totals (RdtData).
#include <functional>

#include "device/Guard.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::int32_t kRescueAlways = 22;
constexpr std::int32_t kRescueCounted = 11;

// A phase of the closing: an exception of the class library leaves its two red lines, any other
// exception none; either way the phase ends and the next one runs.
void Phase(ReplyList& replies, const char* name, const std::function<void()>& work) {
  try {
    work();
  } catch (const Exception&) {
    AppendExceptionLines(replies, AnsiString("DiskDevice-SeqRead(") + name + ")", true);
  } catch (...) {
  }
}

struct LIMIT_CHECK {
  std::int32_t SEQ_READ_ARGS::*limit;
  bool upper;  // fails above the limit (else below it)
  bool rate;   // against the average rate (else the command times in ms)
  std::uint8_t result;
};
constexpr LIMIT_CHECK kLimitChecks[] = {
    {&SEQ_READ_ARGS::rateUpperKBps, true, true, kResultTransferRateHigh},
    {&SEQ_READ_ARGS::rateLowerKBps, false, true, kResultTransferRateLow},
    {&SEQ_READ_ARGS::accessTimeUpperMs, true, false, kResultAccessTimeHigh},
    {&SEQ_READ_ARGS::accessTimeLowerMs, false, false, kResultAccessTimeLow},
};

}  // namespace

void SeqReadEngine::CalData() {
  Phase(replies_, "CalData", [this] {
    endDate_ = diagnostics::LocalDateText();
    const double seconds = commandTimer_.Total();
    if (validBytes_ > 0 && seconds > 0) {
      averageRate_ = validBytes_ / 1024.0 / seconds;
      totalMB_ = validBytes_ / 1048576.0;
    }
    if (result_ == kResultPass) {
      if (a_.powerOff == 1) device_.PowerOff(a_.dumpLock, powerOffReplies_, a_.powerOffPort, a_.powerOffValue);
      for (const auto& check : kLimitChecks) {
        const auto limit = static_cast<std::uint32_t>(a_.*check.limit);
        if (limit == 0) continue;
        const double value = check.rate ? averageRate_ : (check.upper ? maxTime_ : minTime_) * 1000.0;
        if (check.upper ? value > limit : value < limit) {
          result_ = check.result;
          break;
        }
      }
    } else if (a_.rescueFlag == 1 && RescueHolds()) {
      result_ = kResultPass;
    }
  });
}

void SeqReadEngine::Summary() {
  using diagnostics::Low32;
  Phase(replies_, "Summary", [this] {
    auto line = [this](const AnsiString& text, std::int32_t colour) { replies_.push_back({text, colour}); };
    const std::uint64_t valid = commandCount_ - failedCount_;
    const double failureRate = commandCount_ ? static_cast<double>(failedCount_) / commandCount_ * 100.0 : 0.0;
    const double average = valid ? sumTime_ * 1000.0 / valid : 0.0;
    const double minTime = minTime_ == 9999.0 ? 0.0 : minTime_;  // no good command: 0
    line(FormatText("Total Read Commands : %d", Low32(commandCount_)), clAqua);
    line(FormatText("       Total Failed : %d", Low32(failedCount_)), clAqua);
    line("      Error Message : " + lastErrorText_, clAqua);
    line(FormatText("       Failure Rate : %3.2f%%", failureRate), clAqua);
    line(FormatText("     Checksum Error : %d", Low32(checksumErrorCount_)), clAqua);
    line(FormatText("    Check Lba Error : %d", Low32(lbaErrorCount_)), clAqua);
    line(FormatText("   Check Time Error : %d", Low32(timeStampErrorCount_)), clAqua);
    line(FormatText("        Retry Count : %d", retryCount_), clAqua);
    line(FormatText("     SenseKey Retry : %d", senseRequestRetries_), clAqua);
    line(senseResult_ == kResultPass ? FormatText("           SenseKey : 0x%.4X", static_cast<unsigned>(senseKey_))
                                     : AnsiString("           SenseKey : 0xFFFF"),
         clAqua);
    line("      Valid Command :", clYellow);
    line(FormatText("              Count = %d", Low32(valid)), clWhite);
    line(FormatText("                Max = %3.2f ms", maxTime_ * 1000.0), clWhite);
    line(FormatText("                Min = %3.2f ms", minTime * 1000.0), clWhite);
    line(FormatText("            Average = %3.2f ms", average), clWhite);
    line(FormatText("    Total Read Data : %20.2f MB", totalMB_), clAqua);
    line(FormatText("      Transfer Rate : %20.2f KB/s", averageRate_), clAqua);
    line(FormatText(" Max. Tx. Read Data : %20.2f MB", maxRateMB_), clAqua);
    line(FormatText(" Max. Transfer Rate : %20.2f KB/s", maxRate_), clAqua);
    line(FormatText(" Min. Tx. Read Data : %20.2f MB", minRateMB_), clAqua);
    line(FormatText(" Min. Transfer Rate : %20.2f KB/s", minRate_), clAqua);
    line("         Start Date : " + startDate_, clSkyBlue);
    line("           End Date : " + endDate_, clSkyBlue);
    if (a_.powerOff == 1)
      for (const auto& reply : powerOffReplies_) replies_.push_back(reply);
    RescueMerge();
  });
}

void SeqReadEngine::RescueMerge() {
  if (a_.rescueFlag != 1) return;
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
}

void SeqReadEngine::RdtData() {
  Phase(replies_, "RdtData", [this] {
    if (a_.totals) {
      TEST_TOTALS& totals = a_.totals->seqReadTotals;
      totals.rateKbps = averageRate_;
      if (a_.addToTotals == 1) {
        totals.seconds += commandTimer_.Total();
        totals.failedCommands += failedCount_;
        totals.bytes += validBytes_;
      }
    }
    CloseLog();
  });
}
