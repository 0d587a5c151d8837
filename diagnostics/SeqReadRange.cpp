// Range mode of DiskDevice::SeqRead: the range set-up, the loop nest of amount rounds, passes and
// time rounds, and the transfers of a round: full-size transfers from the range's first sector
// on, then one shorter transfer for the bytes left over.
#include <utility>

#include "diagnostics/RunTexts.h"
#include "diagnostics/SeqReadEngine.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"

SeqReadEngine::Flow SeqReadEngine::RangeMode() {
  // Parameters no range can follow, and ones no command could ever end.
  if (a_.bytesPerSector < diagnostics::kSmallestSector) return RefuseParameters("sector size below 512 bytes");
  if (a_.targetBytes < a_.bytesPerSector) return RefuseParameters("target smaller than one sector");
  if (a_.passCount < 1 && a_.amountMB != 0) return RefuseParameters("no pass to reach the amount");
  // A length beyond 32 bits is refused, never cut to its low bits.
  const std::uint64_t asked = diagnostics::AskedTransferBytes(a_.transferSectors, a_.transferKB, a_.bytesPerSector);
  if (const char* overflow = diagnostics::TransferSettingsRefusal(asked, false, false, 0))
    return RefuseParameters(overflow);
  const auto length = static_cast<std::uint32_t>(asked);

  // The target is the size the drive (or the file) reports: it is never enlarged.
  is48Bit_ = diagnostics::Uses48Bit(a_.targetBytes) ? 1 : 0;
  if (a_.address.timeoutSeconds == 0) a_.address.timeoutSeconds = 60;
  startDate_ = diagnostics::LocalDateText();
  if (!device_.ResizeBuffers(length)) {
    result_ = kResultAllocateReadBuffer;
    return Flow::Return;
  }
  fullLength_ = length;
  SetTransferLength(length);

  // The range as every engine reads the settings (the write tests' order: the ends swapped first),
  // so that a read with a write's settings covers what the write wrote.
  if (!diagnostics::SetUpSequentialRange(static_cast<std::uint64_t>(a_.startLba),
                                         static_cast<std::uint64_t>(a_.endLba), a_.targetBytes, a_.bytesPerSector,
                                         fullLength_, range_)) {
    result_ = kResultLbaError;
    return Flow::Return;
  }
  if (a_.amountMB != 0) amountBytes_ = std::uint64_t{a_.amountMB} * diagnostics::kMB;
  return RangeLoops();
}

SeqReadEngine::Flow SeqReadEngine::RangeLoops() {
  do {
    for (std::int32_t pass = 1; pass <= a_.passCount; ++pass) {
      if (StopRequested()) return Flow::Close;
      device_.ReportLoop(pass, IntToStr(pass));
      if (a_.timeLimitSec != 0) {
        elapsedSec_ = 0.0;
        runTimer_.Restart(true);
      }
      do {
        if (const Flow flow = RangeRound(); flow != Flow::Next) return flow;
      } while (a_.timeLimitSec != 0 && a_.timeLimitSec > elapsedSec_);
    }
  } while (a_.amountMB != 0 && movedBytes_ < amountBytes_);
  return Flow::Finish;
}

SeqReadEngine::Flow SeqReadEngine::RangeRound() {
  if (range_.fullTransfers > 0 && transferLength_ != fullLength_) {
    // back from the remainder: the capacity holds the full length already
    if (!device_.ResizeBuffers(fullLength_)) {
      result_ = kResultAllocateReadBuffer;
      return Flow::Return;
    }
    SetTransferLength(fullLength_);
  }
  for (std::uint64_t i = 0; i < range_.fullTransfers; ++i) {
    if (StopRequested()) return Flow::Close;
    const Flow flow = RangeTransfer(range_.baseOffset + i * fullLength_, false, i);
    if (flow == Flow::EndRound) break;
    if (flow != Flow::Next) return flow;
  }
  if (range_.remainderBytes == 0) return Flow::Next;
  if (!device_.ResizeBuffers(range_.remainderBytes)) {
    result_ = kResultAllocateReadBuffer;
    return Flow::Return;
  }
  SetTransferLength(range_.remainderBytes);
  const Flow flow =
      RangeTransfer(range_.baseOffset + range_.fullTransfers * fullLength_, true, range_.fullTransfers + 1);
  // The time limit running out in the remainder ends all loops.
  return flow == Flow::EndRound ? Flow::Finish : flow;
}

SeqReadEngine::Flow SeqReadEngine::RangeTransfer(std::uint64_t offset, bool remainder, std::uint64_t index) {
  lba_ = offset / a_.bytesPerSector;
  lbaText_ = diagnostics::LbaText(lba_);
  device_.ReportLba(lba_, lbaText_);

  const bool read = ReadBlock(offset, false);
  Count(read);
  if (!read) {
    if (a_.continueOnError == 0) {
      device_.ClearStopFlag();
      runTimer_.Stop();
      if (a_.useAtaDma != 1) result_ = kResultReadFailed;  // a DMA read keeps its own code
      return Flow::Close;
    }
    result_ = readCode_;  // going on never turns the failure into a pass
  } else if (const Flow flow = CheckSectors(false, !remainder); flow != Flow::Next) {
    return flow;
  }
  movedBytes_ += transferLength_;
  if (Progress(static_cast<double>(index), static_cast<double>(range_.transferCount))) return Flow::EndRound;
  // The read limit counts after full-size transfers only.
  if (!remainder && a_.readLimitMB != 0 && ReadLimitReached()) return Flow::Finish;
  if (a_.amountMB != 0 && movedBytes_ >= amountBytes_) return Flow::Finish;
  return Flow::Next;
}
