// One command of the random write test after its draw: the time stamp, the history entry and the
// sector stamps; the write (WRITE DMA or seek + WriteFile) with its delay and log line; the flush;
// the read-back and the byte compare; and the handling of a failed write, read or compare (the
// run ends, or continue-on-error counts it, or a failed write is repeated after the retry ladder).
#include <cstring>

#include "device/Guard.h"
#include "diagnostics/RandomWriteEngine.h"
#include "diagnostics/RunTexts.h"
#include "diagnostics/SectorStamp.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::uint8_t kFlushCache = 0xE7;

}  // namespace

RandomWriteEngine::Flow RandomWriteEngine::Command() {
  if (const Flow flow = Draw(); flow != Flow::Next) return flow;
  // The drawn position is reported on the GUI thread, where a stop may come in: it writes nothing.
  if (StopRequested()) return Flow::Close;
  Stamp();
  return Write();
}

void RandomWriteEngine::Stamp() {
  stampText_ = diagnostics::StampTimeText();
  const std::uint32_t length = device_.WriteLength();
  diagnostics::RunPhase(replies_, "DiskDevice-RandWrite(LogHist)", true, [&] {
    if (a_.recordHistory == 1 && a_.randomWriteHistory)
      a_.randomWriteHistory->push_back(ACCESS_STEP{transferOffset_, length, stampText_});
  });
  if (a_.writeLbaTag != 1 && a_.checksum != 1) return;
  diagnostics::SECTOR_STAMP stamp;
  stamp.lbaTag = a_.writeLbaTag == 1;
  stamp.tag = a_.writeTag == 1;
  stamp.tagValue = static_cast<std::uint32_t>(a_.tagValue);
  stamp.timeStamp = a_.writeTimeStamp == 1;
  stamp.checksum = a_.checksum == 1;
  const char* phase = stamp.lbaTag ? "DiskDevice-RandomWrite(LogLba)" : "DiskDevice-RandomWrite(ChkSum)";
  if (!diagnostics::RunPhase(replies_, phase, true, [&] {
        diagnostics::StampSectors(device_, device_.WriteBuffer(), length, transferOffset_, a_.bytesPerSector,
                                  stampText_, stamp);
      }))
    result_ = kResultException;
}

diagnostics::TRANSFER_OUTCOME RandomWriteEngine::Transfer(diagnostics::TransferDirection direction) {
  const bool write = direction == diagnostics::TransferDirection::Write;
  diagnostics::TRANSFER t;
  t.direction = direction;
  t.buffer = write ? device_.WriteBuffer() : device_.ReadBuffer();
  t.offset = transferOffset_;
  t.length = write ? device_.WriteLength() : device_.ReadLength();
  t.lba = lba_;
  t.sectorFigures = true;
  diagnostics::DMA_SETTINGS dma;
  dma.deviceHandle = a_.deviceHandle;
  dma.address = &a_.address;
  dma.is48Bit = use48Bit_ ? 1 : 0;
  dma.followUp = a_.directPortFollowUp;
  if (write) {
    dma.fua = a_.forceUnitAccess;
    dma.patternFill = a_.randomPattern;
  }
  ReplyList lines;
  const diagnostics::TRANSFER_OUTCOME o = diagnostics::TimedTransfer(
      device_, a_.useAtaCommands == 1, a_.fileHandle, dma, write ? writeTimer_ : readTimer_, t, lines);
  failureLines_.Move(replies_, lines);
  return o;
}

RandomWriteEngine::Flow RandomWriteEngine::Write() {
  const diagnostics::TRANSFER_OUTCOME o = Transfer(diagnostics::TransferDirection::Write);
  bytesWritten_ = o.moved;
  writeError_ = o.error;
  if (!o.ok) {
    if (!o.errorText.IsEmpty()) writeErrorText_ = o.errorText;
    if (a_.useAtaCommands == 1 || o.seekFailed) result_ = o.code;
  }
  if (a_.delayMs > 0.0) waitTimer_.WaitMs(a_.delayMs);
  if (a_.saveLog == 1) SaveLogStep();
  ++writeStats_.commands;
  if (!o.ok) return FailedWrite();
  const std::uint32_t length = device_.WriteLength();
  writeStats_.AddTime(o.seconds, length);
  if (a_.writeOnly == 1 && a_.flushEachWrite == 1 && !Flush(false)) return Flow::Close;
  writeStats_.bytes += length;
  if (a_.writeOnly == 1) return Flow::Next;
  return ReadBack();
}

void RandomWriteEngine::SaveLogStep() {
  diagnostics::RunPhase(replies_, "DiskDevice-RandomWrite(SaveLog)", true, [this] {
    const diagnostics::DUMP_LINE d =
        diagnostics::TransferDumpLine(lbaText_, device_.WriteBuffer(), device_.WriteLength(), device_.WriteLength(),
                                      bytesWritten_, a_.bytesPerSector, stampText_);
    diagnostics::WriteDumpLine(device_, logFile_, d);
  });
}

bool RandomWriteEngine::Flush(bool failurePath) {
  if (a_.flushByAta != 1) {
    FlushFileBuffers(a_.fileHandle);
    return true;
  }
  // FLUSH CACHE: its lines stay only when it fails; a good flush leaves the run's lines and its
  // result as they are.
  ReplyList lines;
  const std::uint8_t code = device_.ATA(a_.deviceHandle, lines, a_.address, kFlushCache, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, a_.randomPattern, 0, 0, 0);
  if (code == kResultPass) return true;
  failureLines_.Move(replies_, lines);
  if (failurePath) return true;
  // A failed flush is a failure of the run, as a failed command is: continue-on-error goes on and
  // the run ends with its code; otherwise the run ends here.
  if (a_.continueOnError != 0) {
    NoteFailure(code);
    return true;
  }
  EndOnFailure(code, false);
  return false;
}

RandomWriteEngine::Flow RandomWriteEngine::ReadBack() {
  if (!Flush(false)) return Flow::Close;
  const diagnostics::TRANSFER_OUTCOME o = Transfer(diagnostics::TransferDirection::Read);
  ++readStats_.commands;
  if (!o.ok) {
    if (!o.errorText.IsEmpty()) readErrorText_ = o.errorText;
    if (a_.useAtaCommands == 1 || o.seekFailed) result_ = o.code;
    return FailedRead();
  }
  readStats_.AddTime(o.seconds, device_.ReadLength());
  return Compare();
}

RandomWriteEngine::Flow RandomWriteEngine::Compare() {
  const std::uint32_t length = device_.ReadLength();
  if (std::memcmp(device_.ReadBuffer(), device_.WriteBuffer(), length) == 0) {
    readStats_.bytes += length;
    return Flow::Next;
  }
  ++compareFailures_;
  if (compareFailures_ <= kCompareDumps) {
    device_.SaveBuf(a_.bufferLock, replies_, 0, AnsiString(), 0, length, false, true, device_.DumpBaseName(),
                    device_.DumpPreferredFolder(), device_.DumpFolder(), false);
    device_.SaveBuf(a_.bufferLock, replies_, 1, AnsiString(), 0, device_.WriteLength(), false, true,
                    device_.DumpBaseName(), device_.DumpPreferredFolder(), device_.DumpFolder(), false);
  }
  if (a_.continueOnError != 0) {
    readStats_.bytes += length;
    NoteFailure(kResultDataCompareError);
    return Flow::Next;
  }
  return EndOnFailure(kResultDataCompareError);
}

// The end of a run after a failure: flush, the stop flag cleared, the pass timer stopped, and the
// failure's code (kResultPass keeps the code already set, as a DMA command's own).
RandomWriteEngine::Flow RandomWriteEngine::EndOnFailure(std::uint8_t code, bool flush) {
  if (flush) Flush(true);
  device_.ClearStopFlag();
  runTimer_.Stop();
  if (code != kResultPass) result_ = code;
  return Flow::Close;
}

RandomWriteEngine::Flow RandomWriteEngine::FailedRead() {
  ++readStats_.failed;
  if (a_.continueOnError != 0) {
    NoteFailure(result_ != kResultPass ? result_ : kResultReadFailed);
    return Flow::Next;
  }
  return EndOnFailure(a_.useAtaCommands == 1 ? kResultPass : kResultReadFailed);
}

RandomWriteEngine::Flow RandomWriteEngine::FailedWrite() {
  ++writeStats_.failed;
  const bool timedOut = diagnostics::IsTimeoutError(writeError_);  // taken right after the failed call
  if (a_.continueOnError != 0) {
    NoteFailure(result_ != kResultPass ? result_ : timedOut ? kResultWriteTimeout : kResultWriteFailed);
    return Flow::Next;
  }
  Flush(true);
  if (a_.useAtaCommands == 1) return EndOnFailure(kResultPass, false);
  if (timedOut) return EndOnFailure(kResultWriteTimeout, false);
  if (status_.Holds()) return EndOnFailure(kResultWriteFailed, false);
  // Before a repeat the pass timer keeps running (the repeat goes on against the time limit) and a
  // stop request stays for the next command head.
  if (!ladder_.MayRepeat(a_.senseRetry == 1, a_.deviceHandle, a_.address, replies_))
    return EndOnFailure(kResultWriteFailed, false);
  replies_.push_back(
      {diagnostics::RetryLadder::RetryLine(lbaText_, device_.WriteLength() / a_.bytesPerSector), clWhite});
  if (!Sized(transferBytes_, true)) return Flow::Return;
  // The same offset, length and data again: no new draw, stamps or history entry.
  return Write();
}
