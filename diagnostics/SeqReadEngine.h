// The engine behind DiskDevice::SeqRead. One object is one run: the arguments of the call, the
// run state, the two modes (a range read in transfers of one length and a remainder, or the replay
// of the sequential write history), the test log file and the common end (statistics, limit
// checks, summary, totals). The files of this folder each hold one concern:
//   SeqRead.cpp         head of a run, the flow into the common end, progress and limits
//   SeqReadRange.cpp    range mode: set-up, loop nest, full-size and remainder transfers
//   SeqReadReplay.cpp   replay mode: loop nest, one entry, failed reads with their re-reads
//   SeqReadCommand.cpp  the timed read of one command, its statistics, the sector checks, the
//                       test log line
//   SeqReadReport.cpp   CalData, Summary and RdtData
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
#include "diagnostics/TestLogFile.h"

// The arguments of DiskDevice::SeqRead, by the names the code gives them.
struct SEQ_READ_ARGS {
  HANDLE dataHandle = nullptr;    // seek + ReadFile: the test file, or the drive itself
  HANDLE deviceHandle = nullptr;  // the drive: READ DMA and the sense request
  CRITICAL_SECTION* dumpLock = nullptr;
  CRITICAL_SECTION* rescueLock = nullptr;
  ReplyList* replies = nullptr;
  ReplyList* secondaryReplies = nullptr;
  ATA_ADDRESSING address;  // the transport data, the bus flags, osCode and ataTimeoutSec as given
  TTextTarget* lbaControl = nullptr;
  TTextTarget* percentControl = nullptr;
  TTextTarget* loopControl = nullptr;
  std::uint32_t transferKB = 0;
  std::int32_t passCount = 0;
  std::uint32_t timeLimitSec = 0;
  std::uint64_t targetBytes = 0;
  std::uint32_t bytesPerSector = 0;
  std::int64_t startLba = 0;
  std::int64_t endLba = 0;
  std::uint32_t amountMB = 0;
  std::uint32_t transferSectors = 0;
  std::int32_t rateUpperKBps = 0;
  std::int32_t rateLowerKBps = 0;
  std::uint8_t continueOnError = 0;
  std::int32_t accessTimeUpperMs = 0;
  std::int32_t accessTimeLowerMs = 0;
  std::uint8_t useAtaDma = 0;
  std::uint8_t followUpCommand = 0;
  std::uint8_t useChecksum = 0;
  std::uint8_t verifyLbaTag = 0;
  std::uint8_t addToTotals = 0;
  RUN_TOTALS* totals = nullptr;
  std::uint8_t replayHistory = 0;
  const std::vector<ACCESS_STEP>* history = nullptr;
  std::uint8_t saveLog = 0;
  AnsiString logPath;
  double delayMs = 0.0;
  std::uint8_t verifyTimeStamp = 0;
  std::uint8_t powerOff = 0;
  std::uint16_t powerOffPort = 0;
  std::int32_t powerOffValue = 0;
  std::uint8_t rescueFlag = 0;
  std::int32_t* rescueMode = nullptr;
  std::int32_t* rescueCount = nullptr;
  double replayFactor = 0.0;
  std::uint32_t readLimitMB = 0;
  std::uint8_t senseRetry = 0;
  std::uint64_t* currentLba = nullptr;
  double* progressPercent = nullptr;
  std::int32_t* passNumber = nullptr;
};

class SeqReadEngine {
 public:
  SeqReadEngine(DiskDevice& device, const SEQ_READ_ARGS& args);
  // The whole run; returns its result code.
  std::uint8_t Run();

 private:
  // Where a step sends the run next.
  enum class Flow {
    Next,      // on with the next command
    EndRound,  // the time limit (or, in the replay, a passed amount) ended the round
    Finish,    // loops done or a limit reached: the "100.0" step, then the common end
    Close,     // the run ends: the common end from the buffer restore on
    Return,    // the engine returns `result_` at once
  };
  enum class Failure { Go, Retry, Close };

  // SeqRead.cpp
  Flow Head();
  Flow RefuseParameters(const char* reason);
  bool StopRequested();
  // The 10-second pause of a re-read and the delay after a command. They run on the device's own
  // timer, which a stop request ends at once; true when a stop request is pending afterwards.
  bool Wait(double milliseconds);
  void SetTransferLength(std::uint32_t length);
  bool ReadLimitReached() const;
  // The percent of a command: by the amount, else by the time limit (refreshing elapsedSec_),
  // else by the command's index among `count`. True when the time limit has run out.
  bool Progress(double index, double count);
  void HundredPercent();

  // SeqReadRange.cpp
  Flow RangeMode();
  Flow RangeLoops();
  Flow RangeRound();
  Flow RangeTransfer(std::uint64_t offset, bool remainder, std::uint64_t index);

  // SeqReadReplay.cpp
  Flow ReplayMode();
  Flow ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index);
  Failure ReplayFailure();

  // SeqReadCommand.cpp
  // Reads the current transfer at `position`; false when the read failed (its line written,
  // readCode_ the failure's own result code).
  bool ReadBlock(std::uint64_t position, bool replay);
  // The per-command rule: counts the command and, for a good one, its bytes, time and rate.
  void Count(bool good);
  // Sector checks of a good read; the replay also checks time stamps. `dump`: a failure dumps the
  // read buffer.
  Flow CheckSectors(bool replay, bool dump);
  Flow CheckFailed(std::uint8_t code, const AnsiString& line, bool dump);
  bool OpenLog();
  void SaveLogStep();
  void CloseLog();

  // SeqReadReport.cpp
  void CalData();
  void Summary();
  void RdtData();

  DiskDevice& device_;
  SEQ_READ_ARGS a_;
  ReplyList& replies_;

  // run state
  std::uint8_t result_ = kResultPass;
  diagnostics::CommandStats stats_{9999.0};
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

  // range mode
  std::uint64_t baseOffset_ = 0;
  std::uint32_t fullLength_ = 0;
  std::uint64_t fullTransfers_ = 0;
  std::uint32_t remainderBytes_ = 0;
  std::uint64_t transferCount_ = 0;

  // the current command
  std::uint64_t lba_ = 0;
  AnsiString lbaText_;
  std::uint32_t bytesRead_ = 0;
  std::uint8_t readCode_ = 0;  // the result code a failed read stands for
  DWORD readError_ = 0;        // the thread's last error right after the latest failed read
  AnsiString lastErrorText_;

  // the replay
  std::uint64_t replayCount_ = 0;
  AnsiString stampText_;
  // The pauses of the re-reads run on the device's own timer, which a stop request ends.
  diagnostics::RetryLadder ladder_;

  // the common end
  ReplyList powerOffReplies_;

  diagnostics::TestLogFile logFile_;
};
