// The engine behind DiskDevice::SeqWrite. One object is one run: the arguments of the call, the
// run state, the loop nest of amount rounds, passes, sweeps and transfers, and the closing block.
// A full transfer and the remainder transfer of a sweep go through the same steps; TRANSFER_KIND
// holds what differs between them. The files of this folder each hold one concern:
//   SeqWrite.cpp          head of a run, set-up, the loop nest, progress and limits
//   SeqWriteTransfer.cpp  one transfer: preparation and stamps, write, log line, counting, flush,
//                         read-back, compare and the failure ladder with its retries
//   SeqWriteReport.cpp    the common end, statistics, summary lines, report and run totals
//   SeqWriteEntry.cpp     CommandRunner::SeqWrite, the entry that resolves and opens the target
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/HiTimer.h"
#include "device/Records.h"
#include "diagnostics/CommandStats.h"
#include "diagnostics/RetryLadder.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/TestArgs.h"
#include "diagnostics/TestLogFile.h"
#include "diagnostics/TimedTransfer.h"
#include "diagnostics/TransferRange.h"

// The arguments of DiskDevice::SeqWrite, by their names there: every test's common ones and the
// sequential write's own. A flag is on only when it is 1, except continueOnError (on when not 0).
struct SEQ_WRITE_ARGS : TEST_ARGS {
  HANDLE ioHandle = nullptr;  // the data goes through it: the test file, or the drive
  std::int64_t startLba = 0;
  std::int64_t endLba = 0;
  std::uint8_t writeOnly = 0;
  std::int32_t maxRateKBps = 0;
  std::int32_t minRateKBps = 0;
  std::int32_t maxAccessMs = 0;
  std::int32_t minAccessMs = 0;
  std::uint8_t randomData = 0;
  std::uint8_t lbaStamp = 0;
  std::uint8_t flushInWriteOnly = 0;
  std::uint8_t checksumStamp = 0;
  std::uint8_t useAtaCommands = 0;
  std::uint8_t directPortFollowUp = 0;
  std::uint8_t flushByAtaCommand = 0;
  std::uint8_t fuaWrites = 0;
  std::uint8_t accumulateTotals = 0;
  std::uint8_t recordHistory = 0;
  std::vector<ACCESS_STEP>* history = nullptr;
  std::uint64_t* resumeOffset = nullptr;
  std::uint32_t* resumeLength = nullptr;
  std::uint8_t sectorPattern = 0;
  std::uint8_t tagStamp = 0;
  std::int32_t tagValue = 0;
  std::uint8_t timeStamp = 0;
  std::uint8_t rescue = 0;
  std::uint32_t writeLimitMB = 0;
  std::uint8_t senseKeyRetry = 0;
};

class SeqWriteEngine {
 public:
  SeqWriteEngine(DiskDevice& device, const SEQ_WRITE_ARGS& args);
  // The whole run; returns its result code.
  std::uint8_t Run();

 private:
  // Where a step sends the run next.
  enum class Flow {
    Next,        // on with the next step
    EndSweep,    // the time limit ended the sweep of full transfers
    AmountTest,  // the time limit ran out after a remainder: past the pass end to the amount test
    Finish,      // loops done or a limit reached: the "100.0" step, then the common end
    Close,       // the run ends: the common end with `result_`
    Return,      // the engine returns `result_` at once, without the closing block
  };
  // What differs between a full transfer and the remainder of a sweep.
  struct TRANSFER_KIND {
    const char* phasePrefix;   // "" or "Module-" before the phase names of the exception lines
    bool sectorGuards;         // the stamps guarded sector by sector (else one guard for all)
    bool delayAfterWrite;      // the delay follows the write (else it follows the read-back)
    bool retries;              // a failed write is classified, rescued or written again
    bool sectorLengthLine;     // the write length line also counts 512-byte units
    const char* readErrorSep;  // between "ReadFile Error - Lba : 0x%X" and the system text
  };
  static const TRANSFER_KIND kFull;
  static const TRANSFER_KIND kRemainder;
  enum class Failure { Go, Retry, Close, Return };

  // SeqWrite.cpp
  Flow Refuse(const char* reason);
  Flow CheckParameters();
  Flow SetUp();
  void VariableInitialization();
  Flow Loops();
  Flow Sweep();
  Flow Remainder();
  Flow ProgressAfterFull();
  Flow ContinueAfterRemainder();
  bool StopRequested();
  bool ReadLimitReached() const;
  bool WriteLimitReached() const;
  void Percent(double value);
  // Sets the current length of the write buffer, content kept, and unless write-only of the read
  // buffer (zeroed with clearRead); 16 or 15 in result_ and false when a buffer cannot be had.
  bool SetLength(std::uint32_t length, bool clearRead);

  // SeqWriteTransfer.cpp
  Flow Transfer(const TRANSFER_KIND& kind, std::uint64_t offset);
  void Prepare(const TRANSFER_KIND& kind, std::uint64_t offset);
  void StampBuffer(const TRANSFER_KIND& kind);
  // The current transfer at offset_ through the write or the read buffer: DMA or seek + file call.
  diagnostics::TRANSFER_OUTCOME TimedCommand(diagnostics::TRANSFER& t, HiTimer& timer);
  diagnostics::TRANSFER_OUTCOME WriteCommand(const TRANSFER_KIND& kind);
  void SaveLog(const TRANSFER_KIND& kind);
  Failure WriteFailed(const TRANSFER_KIND& kind, const diagnostics::TRANSFER_OUTCOME& o);
  Failure Rewrite();
  Flow ReadBack(const TRANSFER_KIND& kind);
  // FLUSH CACHE (ATA flush) or FlushFileBuffers; the flush's own result, 1 for FlushFileBuffers.
  std::uint8_t Flush();
  // A flush on the way on: a failing FLUSH CACHE is a failure of the run; false when it ends the
  // run with its code (without continue-on-error).
  bool FlushOrEnd();
  Failure End(std::uint8_t code);
  AnsiString PhaseName(const TRANSFER_KIND& kind, const char* phase) const;

  // SeqWriteReport.cpp
  bool OpenLog();
  void HundredPercent();
  // The common end: the buffers at the current transfer length, the end date. False: return now.
  bool CommonEnd();
  void CalData();
  void Report();
  void Summary();
  void RdtData();

  DiskDevice& device_;
  SEQ_WRITE_ARGS a_;
  ReplyList& replies_;

  // outcome
  std::uint8_t result_ = kResultPass;

  // geometry, positions and lengths
  std::uint8_t use48Bit_ = 0;
  std::uint32_t transferBytes_ = 0;   // a full transfer
  std::uint32_t currentLength_ = 0;   // the transfer in progress; what the common end restores
  bool lengthChosen_ = false;
  diagnostics::SEQUENTIAL_RANGE range_;
  std::uint64_t amountBytes_ = 0;
  std::uint64_t movedBytes_ = 0;
  std::uint64_t index_ = 0;  // the full transfer in its sweep
  double elapsedSec_ = 0.0;

  // the current transfer
  std::uint64_t offset_ = 0;
  std::uint64_t lba_ = 0;
  AnsiString lbaText_;
  AnsiString stampText_;
  std::uint32_t bytesWritten_ = 0;  // what the latest write call reported
  std::uint8_t commandCode_ = 0;    // the code a failed command ends the run with
  AnsiString writeErrorMessage_;
  AnsiString readErrorMessage_;

  // counters and figures
  diagnostics::CommandStats writeStats_;
  diagnostics::CommandStats readStats_;
  std::uint64_t compareErrors_ = 0;

  // timers, lists, texts
  HiTimer runTimer_;
  HiTimer writeTimer_;
  HiTimer readTimer_;
  HiTimer waitTimer_;
  diagnostics::RetryLadder ladder_{device_, waitTimer_};
  diagnostics::StatusPair status_;  // the rescue rule
  diagnostics::FailureLines failureLines_;
  ReplyList powerOffReplies_;
  AnsiString startDate_;
  AnsiString endDate_;
  diagnostics::TestLogFile logFile_;
};
