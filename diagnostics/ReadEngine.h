// What the two read test engines (random read, sequential read) share: their common arguments, the
// run state, and the steps both take the same way (the stop request, the read limit, the percent
// step, one timed read and its figures, the start of a replayed entry, the test log file, and the
// statistics, summary and totals of the common end). Each engine derives from ReadEngine with its
// own argument record and keeps its own loops, its failure rules and its run order;
// READ_RULES holds the few texts and settings in which the shared steps differ between them.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "device/HiTimer.h"
#include "diagnostics/CommandStats.h"
#include "diagnostics/LaterWrites.h"
#include "diagnostics/RetryLadder.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/TestArgs.h"
#include "diagnostics/TestLogFile.h"

// The arguments both read tests take, by the names the code gives them.
struct READ_ARGS : TEST_ARGS {
  HANDLE dataHandle = nullptr;  // seek + ReadFile: the test file, or the drive itself
  std::int32_t rateUpperKBps = 0;
  std::int32_t rateLowerKBps = 0;
  std::int32_t accessTimeUpperMs = 0;
  std::int32_t accessTimeLowerMs = 0;
  std::uint8_t useAtaDma = 0;
  std::uint8_t followUpCommand = 0;
  std::uint8_t useChecksum = 0;
  std::uint8_t verifyLbaTag = 0;
  std::uint8_t addToTotals = 0;
  std::uint8_t replayHistory = 0;
  const std::vector<ACCESS_STEP>* history = nullptr;
  std::uint8_t verifyTimeStamp = 0;
  std::uint8_t rescueFlag = 0;
  double replayFactor = 0.0;
  std::uint8_t senseRetry = 0;
};

namespace diagnostics {

// The arguments the read entries share, in the order of DiskDevice::SeqRead, into `a` (the
// addressing as diagnostics::EntryAddress builds it, with the buffered pass-through flag).
void PackReadArgs(READ_ARGS& a, HANDLE dataHandle, HANDLE deviceHandle, CRITICAL_SECTION* dumpLock,
                  CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies,
                  std::uint8_t* previousRegisters, std::uint8_t* currentRegisters, std::int32_t legacyPort1,
                  std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaControl,
                  TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB,
                  std::int32_t passCount, std::uint32_t timeLimitSec, std::uint64_t targetBytes,
                  std::uint32_t bytesPerSector, std::uint32_t amountMB, std::uint32_t transferSectors,
                  std::int32_t rateUpperKBps, std::int32_t rateLowerKBps, std::uint8_t continueOnError,
                  std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs, std::uint8_t useAtaDma,
                  std::int32_t ataTimeoutSec, std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand,
                  std::uint8_t useChecksum, std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
                  std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
                  SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, const AnsiString& logPath, std::int32_t osCode,
                  std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp,
                  std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue,
                  std::uint8_t rescueFlag, std::int32_t* rescueMode, std::int32_t* rescueCount, double replayFactor,
                  std::uint32_t readLimitMB, std::uint8_t senseRetry, std::uint64_t* currentLba,
                  double* progressPercent, std::int32_t* passNumber);

}  // namespace diagnostics

// What differs between the read engines in the steps they share.
struct READ_RULES {
  const char* name;                  // "DiskDevice-RandomRead": the head of the engine's red lines
  double firstMinTime;               // where the shortest command time starts
  TEST_TOTALS RUN_TOTALS::*totals;   // the test's own totals record
  bool pausesOnDeviceTimer;          // pauses and delays on the device's timer (else the engine's own)
};
inline const READ_RULES kRandomReadRules{"DiskDevice-RandomRead", 3600.0, &RUN_TOTALS::randomReadTotals, false};
inline const READ_RULES kSeqReadRules{"DiskDevice-SeqRead", 9999.0, &RUN_TOTALS::seqReadTotals, true};

template <class Args>
class ReadEngine {
 public:
  // The whole run: the test log file, the engine's head, the "100.0" step of a finished run, the
  // buffers back at the last transfer length, then CalData, the summary and the totals; returns
  // the run's result code.
  std::uint8_t Run();

 protected:
  // Where a step sends the run next.
  enum class Flow {
    Next,      // on with the next command
    EndRound,  // the time limit (or, in the sequential replay, a passed amount) ended the round
    Finish,    // loops done or a limit reached: the "100.0" step, then the common end
    Close,     // the run ends: the common end from the buffer restore on
    Return,    // the engine returns `result_` at once
  };
  enum class Failure { Go, Retry, Close };

  ReadEngine(DiskDevice& device, const Args& args, const READ_RULES& rules);
  virtual ~ReadEngine() = default;

  // The engine's own steps of Run.
  // The run after the log file opened: the engine's set-up, loops and where they end.
  virtual Flow Head() = 0;
  // Statistics and the final result; skipped after an exception or without the log file.
  virtual void CalData() = 0;
  // The summary block and what follows it before the totals.
  virtual void Summary() = 0;
  // After the run's body (`ran`: it got as far as the buffer restore), before CalData.
  virtual void Settle(bool ran) { (void)ran; }
  // One replayed entry: its reads (ReplayReads), then the engine's progress and limit rules.
  virtual Flow ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index) = 0;
  // The sector checks of a good replayed read.
  virtual Flow CheckReplayed() = 0;
  // A failed replayed read: go on, read the entry again, or close the run.
  virtual Failure ReplayFailure() = 0;

  // The parameter list error line of `reason`; result 8 and Flow::Return.
  Flow RefuseParameters(const char* reason);
  // A pending stop request: cleared, the run timer stopped and its code the result.
  bool StopRequested();
  void SetTransferLength(std::uint32_t length);
  // The read limit: the bytes of both read totals and of this run reach readLimitMB.
  bool ReadLimitReached() const;
  // The percent of a command: by the amount, else by the time limit (refreshing elapsedSec_),
  // else by the command's index among `count`. True when the time limit has run out.
  bool Progress(double index, double count);
  void HundredPercent();
  // The re-read pause and the delay after a command: on the device's own timer (skipped under a
  // pending stop request) or on the engine's wait timer, which a stop request ends at once. True
  // when a stop request is pending afterwards.
  bool Wait(double milliseconds);

  // Reads the current transfer at `position`; false when the read failed (its lines added, a DMA
  // read's or a failed seek's own code the run's result, readCode_ the code the failure stands for).
  bool ReadBlock(std::uint64_t position, bool replay);
  // The bytes, time and rate of a good read.
  void Tally();
  // A failed sector check that ends the run: its red line, with `dump` the read buffer dumped.
  Flow CheckFailed(std::uint8_t code, const AnsiString& line, bool dump);
  // The red lines of the sector checks for the sector at `sectorLba` (and its bytes `sector`),
  // each ending with the command's start LBA.
  AnsiString ChecksumErrorLine(std::uint64_t sectorLba) const;
  AnsiString LbaErrorLine(std::uint64_t sectorLba) const;
  AnsiString TimeStampErrorLine(const std::uint8_t* sector, std::uint64_t sectorLba) const;

  // The replay's start: its history (null, with result 53, when there is none), the start date,
  // the amount, and which sectors of each entry a later entry overwrote.
  const std::vector<ACCESS_STEP>* ReplayStart();
  // Why the replay's settings are refused (null when they are not): a round of the first
  // replayCount_ entries with none of any length never reaches a time limit or an amount, no pass
  // never reaches an amount, and the checks need whole 512-byte sectors.
  const char* ReplayRefusal(const std::vector<ACCESS_STEP>& history) const;
  // A replayed entry's buffers, stamp and LBA; false (result 15) when no buffer can be had.
  bool StartEntry(const ACCESS_STEP& entry);
  // The replayed entry's sector `sector` holds a later entry's data: its checks leave it out.
  bool OverwrittenLater(std::uint32_t sector) const { return replayedEntry_.Overwritten(sector); }
  // The replay's loop nest: amount rounds, passes and time rounds of the first replayCount_
  // entries (from the first again when the count passes the history's end), empty entries
  // skipped, each one through ReplayCommand; a stop request closes the run.
  Flow ReplayLoops(const std::vector<ACCESS_STEP>& history);
  // The reads of one replayed entry: each read with its delay, log line and count, a good one
  // checked, a failed one through the engine's failure rule, which may read the entry again after
  // a "Retry Lba" line. Flow::Next when the entry is done.
  Flow ReplayReads(const ACCESS_STEP& entry);

  bool OpenLog();
  // The dump line of the current command into the test log file.
  void SaveLogStep();
  void CloseLog();

  // A phase of the common end: an exception of the class library leaves its two red lines, any
  // other exception none; either way the phase ends and the next one runs.
  void Phase(const char* name, const std::function<void()>& work);
  // A passing run: the power-off step, then the result of the limit checks.
  void PowerOffAndLimits();
  // The summary block from "Total Read Commands" to "End Date", with `bufferSize` the read
  // buffer's size before the dates.
  void SummaryLines(bool bufferSize);
  void PowerOffLines();
  // The test's totals and the log file's close.
  void RdtData();

  DiskDevice& device_;
  const READ_RULES& rules_;
  Args a_;
  ReplyList& replies_;

  // run state
  std::uint8_t result_ = kResultPass;
  diagnostics::CommandStats stats_;
  std::uint64_t checksumErrorCount_ = 0;
  std::uint64_t lbaErrorCount_ = 0;
  std::uint64_t timeStampErrorCount_ = 0;
  std::uint64_t movedBytes_ = 0;
  std::uint64_t amountBytes_ = 0;
  std::uint32_t transferLength_ = 0;  // the current command's length, also the buffers' length
  bool transferSet_ = false;          // a length was set: the common end restores it
  std::uint8_t is48Bit_ = 0;
  double lastTime_ = 0.0;
  double elapsedSec_ = 0.0;
  HiTimer runTimer_;
  HiTimer commandTimer_;
  AnsiString startDate_;
  AnsiString endDate_;
  diagnostics::FailureLines failureLines_;
  diagnostics::StatusPair status_;

  // the current command
  std::uint64_t lba_ = 0;
  AnsiString lbaText_;
  std::uint32_t bytesRead_ = 0;
  std::uint8_t readCode_ = 0;  // the result code a failed read stands for
  DWORD readError_ = 0;        // the thread's last error right after the latest failed seek or read
  AnsiString lastErrorText_;

  // the replay
  std::uint64_t replayCount_ = 0;
  diagnostics::LaterWrites laterWrites_;
  diagnostics::LaterWrites::Entry replayedEntry_;
  AnsiString stampText_;
  HiTimer waitTimer_;  // the pauses, unless they run on the device's timer
  diagnostics::RetryLadder ladder_;

  // the common end
  ReplyList powerOffReplies_;

  diagnostics::TestLogFile logFile_;
};
