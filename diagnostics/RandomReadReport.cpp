// The common end of a random read run: the statistics and the final result (CalData: overall rate,
// power-off step, limit checks, rescue rule) and the summary block; the "100.0" step, the summary
// lines and the random-read totals are the read engines' shared steps.
#include "diagnostics/RandomReadEngine.h"

void RandomReadEngine::CalData() {
  Phase("CalData", [this] {
    stats_.SetRunFigures(commandTimer_.Total());
    if (result_ == kResultPass) PowerOffAndLimits();
    result_ = status_.Rescue(result_);
  });
}

void RandomReadEngine::Summary() {
  Phase("Summary", [this] { SummaryLines(true); });
  PowerOffLines();
  status_.MoveSideLines(replies_, a_.secondaryReplies);
}
