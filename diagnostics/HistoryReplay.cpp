// The history replay pass: the transfers of the random write history read back in their order
// (the loop nest and the reads of an entry are the read engines' shared steps), the progress and
// limits after each entry, and for a failed read the time-out classification, the rescue rule,
// the sense request and up to three re-reads per run after 10-second pauses.
#include <cstring>

#include "device/ByteHelpers.h"
#include "diagnostics/RandomReadEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/TimedTransfer.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {


// History size x factor, cut toward zero; a factor that is not a positive number replays nothing,
// and the count stays within what a 64-bit counter holds.
std::uint64_t ReplayCount(std::size_t size, double factor) {
  const double count = static_cast<double>(size) * factor;
  if (!(count >= 1.0)) return 0;
  if (count >= 1.8e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(count);
}

}  // namespace

RandomReadEngine::Flow RandomReadEngine::ReplayPass() {
  const std::vector<ACCESS_STEP>* steps = ReplayStart();
  if (!steps) return Flow::Return;
  const std::vector<ACCESS_STEP>& history = *steps;
  if (a_.rateUpperKBps != 0 || a_.rateLowerKBps != 0) commandTimer_.Reset();
  replayCount_ = ReplayCount(history.size(), a_.replayFactor);
  is48Bit_ = diagnostics::Uses48Bit(a_.targetBytes) ? 1 : 0;

  // A cycle reads the first replayCount entries, starting again at the first entry when the factor
  // asks for more than the history holds.
  if (const char* reason = ReplayRefusal(history)) return RefuseParameters(reason);

  return ReplayLoops(history);
}

RandomReadEngine::Flow RandomReadEngine::ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index) {
  if (const Flow flow = ReplayReads(entry); flow != Flow::Next) return flow;
  movedBytes_ += transferLength_;
  if (Progress(static_cast<double>(index), static_cast<double>(replayCount_))) return Flow::EndRound;
  return Limits();
}

RandomReadEngine::Flow RandomReadEngine::CheckReplayed() { return CheckSectors(true); }

RandomReadEngine::Failure RandomReadEngine::ReplayFailure() {
  ++stats_.failed;
  const bool timedOut = diagnostics::IsTimeoutError(readError_);
  if (a_.continueOnError != 0) {
    NoteFailure(result_ != kResultPass ? result_ : timedOut ? kResultReadTimeout : kResultReadFailed);
    return Failure::Go;
  }
  device_.ClearStopFlag();
  // The pass timer stops only when the failure ends the run: a re-read goes on against the time
  // limit, which a stopped timer (reading 0 s) would never reach.
  auto end = [this](std::uint8_t code) {
    if (code != kResultPass) result_ = code;
    runTimer_.Stop();
    return Failure::Close;
  };
  if (a_.useAtaDma == 1) return end(kResultPass);  // the DMA read's own code stays
  if (timedOut) return end(kResultReadTimeout);
  if (status_.Holds()) return end(kResultReadFailed);
  if (!ladder_.MayRepeat(a_.senseRetry == 1, a_.deviceHandle, a_.address, replies_)) return end(kResultReadFailed);
  return Failure::Retry;
}
