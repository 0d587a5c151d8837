// Replay mode of DiskDevice::SeqRead: the transfers of the sequential write history read back in
// their order (the loop nest and the reads of an entry are the read engines' shared steps), the
// progress and limits after each entry, and for a failed read the time-out classification, the
// rescue rule, the sense request and up to three re-reads per run after 10-second pauses.
#include <cmath>

#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TimedTransfer.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

// History size x factor, cut toward zero, and never beyond the history: a factor above 1 reads
// each entry once, a negative one or one that is not a number reads none.
std::uint64_t ReplayCount(std::size_t size, double factor) {
  const double count = std::trunc(static_cast<double>(size) * factor);
  if (!(count >= 1.0)) return 0;
  return count >= static_cast<double>(size) ? size : static_cast<std::uint64_t>(count);
}

}  // namespace

SeqReadEngine::Flow SeqReadEngine::ReplayMode() {
  const std::vector<ACCESS_STEP>* steps = ReplayStart();
  if (!steps) return Flow::Return;
  const std::vector<ACCESS_STEP>& history = *steps;
  replayCount_ = ReplayCount(history.size(), a_.replayFactor);
  is48Bit_ = diagnostics::Uses48Bit(a_.targetBytes) ? 1 : 0;
  if (a_.address.timeoutSeconds == 0) a_.address.timeoutSeconds = 60;

  if (const char* reason = ReplayRefusal(history)) return RefuseParameters(reason);

  return ReplayLoops(history);
}

SeqReadEngine::Flow SeqReadEngine::ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index) {
  if (const Flow flow = ReplayReads(entry); flow != Flow::Next) return flow;
  movedBytes_ += transferLength_;
  const bool timeUp = Progress(static_cast<double>(index), static_cast<double>(replayCount_));
  if (a_.amountMB != 0 && movedBytes_ > amountBytes_) {
    // Past the amount: the pass ends, and with a time limit as well the run ends here (the time
    // limit, never measured while an amount is set, would repeat the pass for ever).
    return a_.timeLimitSec != 0 ? Flow::Finish : Flow::EndRound;
  }
  if (timeUp) return Flow::EndRound;
  if (a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Finish;
  if (a_.amountMB != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  return Flow::Next;
}

SeqReadEngine::Flow SeqReadEngine::CheckReplayed() { return CheckSectors(true, true); }

SeqReadEngine::Failure SeqReadEngine::ReplayFailure() {
  ++stats_.failed;
  if (a_.continueOnError != 0) {
    result_ = diagnostics::IsTimeoutError(readError_) && a_.useAtaDma != 1 ? kResultReadTimeout : readCode_;
    return Failure::Go;  // going on never turns the failure into a pass
  }
  auto end = [this](std::uint8_t code) {
    device_.ClearStopFlag();
    runTimer_.Stop();
    if (code != kResultPass) result_ = code;
    return Failure::Close;
  };
  if (a_.useAtaDma == 1) return end(kResultPass);  // the DMA read's own code stays
  if (diagnostics::IsTimeoutError(readError_)) return end(kResultReadTimeout);
  if (status_.Holds()) return end(kResultReadFailed);
  if (ladder_.MayRepeat(a_.senseRetry == 1, a_.deviceHandle, a_.address, replies_)) return Failure::Retry;
  // A stop request that ended one of the ladder's pauses ends the run as the user's stop; the
  // drive's own failure (retries used up, a sense word, the sense request failing) keeps its 12,
  // also when a stop is pending.
  if (ladder_.StoppedByRequest() && StopRequested()) return Failure::Close;
  return end(kResultReadFailed);
}
