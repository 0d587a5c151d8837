// The retry ladder of a failed file transfer: up to three repeats per run, each after a 10-second
// pause on the engine's wait timer, with or without asking the drive for its sense data first (the
// vendor sense request, itself tried up to four times with 10-second pauses). A sense word other
// than 0 forbids the repeat. The ladder keeps the run's counters that the summary shows.
#pragma once
#include <cstdint>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/HiTimer.h"
#include "device/Records.h"

namespace diagnostics {

class RetryLadder {
 public:
  static constexpr std::int32_t kMaxRetries = 3;
  static constexpr double kPauseSeconds = 10.0;

  // The sense word is the answer's first two bytes, little-endian.
  // A stop request ends the engine's pauses and delays on `waitTimer` at once, not after their time.
  RetryLadder(DiskDevice& device, HiTimer& waitTimer) : device_(device), wait_(waitTimer) {
    wait_.StopWith(device.StopFlagSource());
  }

  // A stop request (the device's stop flag) ends the ladder: no further pause, request or repeat.
  // For an engine that pauses on the device's own timer, which the stop request also ends.
  void EndOnStop() { endOnStop_ = true; }

  // After a failure that may be repeated: true when the transfer is to be repeated (the pause has
  // run), false when the run ends: with its failure code, or (StoppedByRequest) by the user's stop.
  // With `withSense` the sense request runs first on `deviceHandle`; its lines and the ladder's
  // white lines go to `replies`.
  bool MayRepeat(bool withSense, HANDLE deviceHandle, const ATA_ADDRESSING& address, ReplyList& replies);
  // The latest MayRepeat gave false because a stop request ended one of its pauses (EndOnStop); any
  // other false is the drive's failure (retries used up, a sense word, the sense request failing).
  bool StoppedByRequest() const { return stopped_; }

  // "Retry Count", "SenseKey Retry" and "SenseKey" (0xFFFF while no sense request answered), the
  // labels right-aligned to `width`.
  void AppendSummaryLines(ReplyList& replies, int width) const;

  // The white line before a repeat: "Retry Lba: 0x<lba> , Len: 0x<sectors> (Sectors)".
  static AnsiString RetryLine(const AnsiString& lbaText, std::uint32_t sectors);

  std::int32_t Retries() const { return retries_; }
  std::int32_t SenseTries() const { return senseTries_; }
  bool SenseAnswered() const { return senseAnswered_; }
  std::uint16_t SenseKey() const { return senseKey_; }

 private:
  // False when a stop request ended the pause (or came before it).
  bool Pause(ReplyList& replies);
  // The pause before a repeat, then the repeat counted.
  bool Repeat(ReplyList& replies);
  bool Stopped() const { return endOnStop_ && device_.StopFlag() != 0; }
  bool RequestSense(HANDLE deviceHandle, const ATA_ADDRESSING& address, ReplyList& replies);

  DiskDevice& device_;
  HiTimer& wait_;
  std::int32_t retries_ = 0;
  std::int32_t senseTries_ = 0;
  bool senseAnswered_ = false;
  bool endOnStop_ = false;
  bool stopped_ = false;
  std::uint16_t senseKey_ = 0;
  ReplyList senseReplies_;  // the latest request's own lines
};

}  // namespace diagnostics
