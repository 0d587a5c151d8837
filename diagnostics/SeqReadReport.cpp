// The closing of a sequential read run: the statistics and the final result (CalData: end date,
// overall rate, power-off step, limit checks, rescue rule) and the summary block with the power-off
// lines and the rescue merge; the summary lines and the sequential-read totals are the read
// engines' shared steps.
#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"

void SeqReadEngine::CalData() {
  Phase("CalData", [this] {
    endDate_ = diagnostics::LocalDateText();
    stats_.SetRunFigures(commandTimer_.Total());
    if (result_ == kResultPass) {
      PowerOffAndLimits();
    } else {
      result_ = status_.Rescue(result_);
    }
  });
}

void SeqReadEngine::Summary() {
  Phase("Summary", [this] {
    SummaryLines(false);
    PowerOffLines();
    status_.MoveSideLines(replies_, a_.secondaryReplies);
  });
}
