/*
 * Runs the retry ladder: MayRepeat can ask for sense data first, then calls Repeat, which counts a
 * repeat only after Pause has waited. retries_ is never reset here, so the three-repeat cap covers
 * the whole run, and the sense counters keep the latest state the summary prints.
 */
#include "diagnostics/RetryLadder.h"

#include "device/ByteHelpers.h"
#include "diagnostics/CommandStats.h"

namespace diagnostics {

bool RetryLadder::Pause(ReplyList& replies) {
  // The stop check runs both before and after the wait, so a stop that arrives during the 10
  // seconds still ends the ladder; without EndOnStop, Stopped() is always false.
  if (!Stopped()) wait_.Wait(kPauseSeconds);
  if (Stopped()) {
    stopped_ = true;
    return false;
  }
  replies.push_back({"Delay 10 Sec.", clWhite});
  return true;
}

bool RetryLadder::Repeat(ReplyList& replies) {
  if (!Pause(replies)) return false;  // a repeat the stop cancelled is not counted
  ++retries_;
  return true;
}

// The vendor read of the sense block: parameter block 0x1A, 512 bytes in, into the read buffer.
// Each request's own lines are shown once, after it.
bool RetryLadder::RequestSense(HANDLE deviceHandle, const ATA_ADDRESSING& address, ReplyList& replies) {
  senseReplies_.clear();
  const std::uint8_t code =
      device_.VU(deviceHandle, senseReplies_, address, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512);
  for (const auto& line : senseReplies_) replies.push_back(line);
  return code == kResultPass;
}

bool RetryLadder::MayRepeat(bool withSense, HANDLE deviceHandle, const ATA_ADDRESSING& address, ReplyList& replies) {
  // Cleared on every call so StoppedByRequest reflects only this call.
  stopped_ = false;
  if (withSense) {
    senseTries_ = 0;
    for (;;) {
      senseAnswered_ = RequestSense(deviceHandle, address, replies);
      if (senseAnswered_) break;
      // senseTries_ counts retries, not requests: the first request plus three retries makes four
      // requests and three pauses before giving up.
      if (senseTries_ >= kMaxRetries) return false;
      ++senseTries_;
      replies.push_back({FormatText("Request Sense Key Retry Seq. = %d", senseTries_), clWhite});
      if (!Pause(replies)) return false;
    }
    // The sense word is the 16-bit value at offset 2 of the read buffer; with no buffer it counts
    // as 0.
    senseKey_ = device_.ReadBuffer() ? LoadUInt16(device_.ReadBuffer(), 2) : 0;
    if (senseKey_ != 0) {
      replies.push_back({FormatText("SenseKey : 0x%.4X", static_cast<unsigned>(senseKey_)), clWhite});
      return false;
    }
    // Checked only after a zero sense word, so the sense request still runs once the repeats are
    // used up.
    if (retries_ >= kMaxRetries) return false;
    replies.push_back({"SenseKey : 0x0000", clWhite});
    return Repeat(replies);
  }
  if (retries_ >= kMaxRetries) return false;
  return Repeat(replies);
}

AnsiString RetryLadder::RetryLine(const AnsiString& lbaText, std::uint32_t sectors) {
  return "Retry Lba: 0x" + lbaText + " , Len: 0x" + FormatText("%X", static_cast<unsigned>(sectors)) + " (Sectors)";
}

void RetryLadder::AppendSummaryLines(ReplyList& replies, int width) const {
  replies.push_back({SummaryLine("Retry Count", width, ':', FormatText("%d", retries_)), clAqua});
  replies.push_back({SummaryLine("SenseKey Retry", width, ':', FormatText("%d", senseTries_)), clAqua});
  replies.push_back({SummaryLine("SenseKey", width, ':',
                                 senseAnswered_ ? FormatText("0x%.4X", static_cast<unsigned>(senseKey_))
                                                : AnsiString("0xFFFF")),
                     clAqua});
}

}  // namespace diagnostics
