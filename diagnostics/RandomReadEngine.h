// The engine behind DiskDevice::RandomRead. One object is one run: the arguments of the call, the
// run state, the two passes (random positions, history replay), the test log file and the common
// end (statistics, limit checks, summary, totals). The files of this folder each hold one concern:
//   RandomRead.cpp        head of a run, random positions pass, the loop nest and progress
//   SectorReads.cpp       the timed read of one command (seek + ReadFile, or READ DMA), the timing
//                         figures and the sector checks
//   HistoryReplay.cpp     the history replay pass with its retries and sense requests
//   RandomReadReport.cpp  the common end
//   RandomReadLog.cpp     the test log file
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
#include "diagnostics/TimedTransfer.h"

// The arguments of DiskDevice::RandomRead, by their names there.
struct RANDOM_READ_ARGS {
  HANDLE dataHandle = nullptr;
  HANDLE deviceHandle = nullptr;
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
  std::uint32_t commandsPerPass = 0;
  std::uint64_t startLba = 0;
  std::uint64_t endLba = 0;
  std::uint32_t amountMB = 0;
  std::uint32_t transferSectors = 0;
  std::int32_t rateUpperKBps = 0;
  std::int32_t rateLowerKBps = 0;
  std::uint8_t continueOnError = 0;
  std::int32_t accessTimeUpperMs = 0;
  std::int32_t accessTimeLowerMs = 0;
  std::uint8_t randomLength = 0;
  std::uint8_t useAtaDma = 0;
  std::uint8_t followUpCommand = 0;
  std::uint8_t useChecksum = 0;
  std::uint32_t maxRandomSectors = 0;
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

class RandomReadEngine {
 public:
  RandomReadEngine(DiskDevice& device, const RANDOM_READ_ARGS& args);
  // The whole run; returns its result code.
  std::uint8_t Run();

 private:
  // Where a step sends the run next.
  enum class Flow {
    Next,      // on with the next command
    EndCycle,  // the time limit ended the cycle
    Finish,    // loops done or a limit reached: the "100.0" step, then the common end
    Close,     // the run ends: the common end from the buffer restore on
    Return,    // the engine returns `result_` at once
  };
  enum class Failure { Go, Retry, Close };

  // RandomRead.cpp
  Flow Head();
  Flow RefuseParameters(const char* reason);
  Flow PositionsPass();
  Flow PositionsLoops();
  Flow PositionsCommand(std::uint32_t index);
  bool StopRequested();
  void SetTransferLength(std::uint32_t length);
  // The read limit: the bytes of both read totals and of this run reach readLimitMB.
  bool ReadLimitReached() const;
  // Percent step of a command; EndCycle when the time limit ended the cycle.
  Flow Progress(double countedIndex, double count);
  Flow Limits() const;
  // Keeps the code of the run's first failure that continue-on-error let pass.
  void NoteFailure(std::uint8_t code);

  // SectorReads.cpp
  bool ReadBlock(std::uint64_t position, bool replay);
  void Tally();
  // Sector checks of a successful read; the replay also checks time stamps and dumps the buffer.
  Flow CheckSectors(bool replay);
  Flow CheckFailed(std::uint8_t code, const AnsiString& line, bool replay);

  // HistoryReplay.cpp
  Flow ReplayPass();
  Flow ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index);
  Failure ReplayFailure();

  // RandomReadLog.cpp
  bool OpenLog();
  void SaveLogStep();
  void CloseLog();

  // RandomReadReport.cpp
  void HundredPercent();
  void CalData();
  void Summary();
  void PowerOffLines();
  void RdtData();

  DiskDevice& device_;
  RANDOM_READ_ARGS a_;
  ReplyList& replies_;

  // run state
  std::uint8_t result_ = kResultPass;
  std::uint8_t failureCode_ = 0;  // first failure under continue-on-error
  diagnostics::CommandStats stats_{3600.0};
  std::uint64_t checksumErrorCount_ = 0;
  std::uint64_t lbaErrorCount_ = 0;
  std::uint64_t timeStampErrorCount_ = 0;
  std::uint64_t movedBytes_ = 0;
  std::uint64_t amountBytes_ = 0;
  std::uint64_t baseOffset_ = 0;
  std::uint64_t slotCount_ = 0;
  std::uint32_t randomModulus_ = 10241;
  std::uint32_t transferLength_ = 0;
  std::uint32_t lastTransferLength_ = 0;
  bool lastTransferSet_ = false;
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
  DWORD readError_ = 0;  // the thread's last error right after the latest failed seek or read
  AnsiString lastErrorText_;

  // the replay
  std::uint64_t replayCount_ = 0;
  AnsiString stampText_;
  HiTimer waitTimer_;
  diagnostics::RetryLadder ladder_;

  // the common end
  ReplyList powerOffReplies_;

  diagnostics::TestLogFile logFile_;
};
