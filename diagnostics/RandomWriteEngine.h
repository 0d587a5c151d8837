// The engine behind DiskDevice::RandomWrite. One object is one run: the arguments of the call, the
// run state, the loop nest of amount rounds, passes, time cycles and commands, and the common end.
// Each command draws its transfer, stamps it and records it in the write history, writes it, and
// (unless the run writes only) flushes, reads it back and compares it; a failed write may be
// repeated after the drive's sense data. The files of this folder each hold one concern:
//   RandomWrite.cpp         arguments, set-up, the loop nest, the transfer draw and the progress
//   RandomWriteCommand.cpp  stamps and history, the write, the flush, read-back, compare and retry
//   RandomWriteReport.cpp   the common end (buffers, figures, limits, summary, totals)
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
#include "diagnostics/TransferRange.h"

// The arguments of DiskDevice::RandomWrite, by their names there.
struct RANDOM_WRITE_ARGS {
  HANDLE fileHandle = nullptr;
  HANDLE deviceHandle = nullptr;
  CRITICAL_SECTION* bufferLock = nullptr;
  CRITICAL_SECTION* replyLock = nullptr;
  ReplyList* replies = nullptr;
  ReplyList* sideReplies = nullptr;
  ATA_ADDRESSING address;  // transport data, bus flags, osCode, ataTimeoutSec and bufferedPassThrough
  TTextTarget* lbaView = nullptr;
  TTextTarget* percentView = nullptr;
  TTextTarget* loopView = nullptr;
  std::int32_t transferKb = 0;
  std::int32_t passCount = 0;
  std::int32_t timeLimitSec = 0;
  std::uint64_t totalBytes = 0;
  std::uint32_t bytesPerSector = 0;
  std::int32_t commandsPerPass = 0;
  std::int64_t startLba = 0;
  std::int64_t endLba = 0;
  std::uint8_t writeOnly = 0;
  std::int32_t amountMb = 0;
  std::int32_t transferSectors = 0;
  std::int32_t maxRateKbps = 0;
  std::int32_t minRateKbps = 0;
  std::uint8_t continueOnError = 0;
  std::int32_t maxAccessMs = 0;
  std::int32_t minAccessMs = 0;
  std::uint8_t randomData = 0;
  std::uint8_t writeLbaTag = 0;
  std::uint8_t randomLength = 0;
  std::uint8_t flushEachWrite = 0;
  std::uint8_t checksum = 0;
  std::uint8_t useAtaCommands = 0;
  std::uint8_t directPortFollowUp = 0;
  std::uint8_t flushByAta = 0;
  std::int32_t maxRandomSectors = 0;
  std::uint8_t forceUnitAccess = 0;
  std::uint8_t accumulateTotals = 0;
  RUN_TOTALS* totals = nullptr;
  std::uint8_t recordHistory = 0;
  std::vector<ACCESS_STEP>* randomWriteHistory = nullptr;
  std::uint8_t saveLog = 0;
  AnsiString logFilePath;
  double delayMs = 0.0;
  std::uint8_t randomPattern = 0;
  std::uint8_t writeTag = 0;
  std::int32_t tagValue = 0;
  std::uint8_t writeTimeStamp = 0;
  std::uint8_t powerOff = 0;
  std::uint16_t powerOffPort = 0;
  std::int32_t powerOffData = 0;
  std::uint8_t statusOverride = 0;
  std::int32_t* statusCode = nullptr;
  std::int32_t* statusCount = nullptr;
  std::int32_t readLimitMb = 0;
  std::int32_t writeLimitMb = 0;
  std::uint8_t senseRetry = 0;
  std::uint64_t* currentLba = nullptr;
  double* progress = nullptr;
  std::int32_t* passNumber = nullptr;
};

class RandomWriteEngine {
 public:
  RandomWriteEngine(DiskDevice& device, const RANDOM_WRITE_ARGS& args);
  // The whole run; returns its result code.
  std::uint8_t Run();

  // Miscompares whose two buffers are dumped to files in one run; later ones are only counted.
  static constexpr std::uint64_t kCompareDumps = 8;

 private:
  enum class Flow {
    Next,      // on with the next command (or the command tail)
    Passes,    // set-up done: the loop nest
    EndCycle,  // the time limit ended the cycle
    Finish,    // loops done or a limit reached: the "100.0" step, then the common end
    Close,     // the run ends: the common end
    Return,    // the engine returns `result_` at once, without the common end
  };

  // RandomWrite.cpp
  Flow SetUp();
  Flow Refuse(const char* reason);
  Flow Passes();
  Flow Draw();
  Flow CommandTail();
  bool StopRequested();
  bool Sized(std::uint32_t length, bool keep);
  void NoteFailure(std::uint8_t code);

  // RandomWriteCommand.cpp
  Flow Command();
  void Stamp();
  // The timed write of the write buffer or read of the read buffer at the current transfer.
  diagnostics::TRANSFER_OUTCOME Transfer(diagnostics::TransferDirection direction);
  Flow Write();
  void SaveLogStep();
  // One flush. On a failure path (`failurePath`) a failed flush adds its lines and leaves the code
  // to the failure; otherwise a failed FLUSH CACHE is a failure of the run: noted under
  // continue-on-error, else the run ends with its code (false).
  bool Flush(bool failurePath);
  Flow ReadBack();
  Flow Compare();
  Flow FailedRead();
  Flow FailedWrite();
  Flow EndOnFailure(std::uint8_t code, bool flush = true);

  // RandomWriteReport.cpp
  void HundredPercent();
  bool SetBuffer();
  void CalData();
  void Summary();
  void RdtData();

  DiskDevice& device_;
  RANDOM_WRITE_ARGS a_;
  ReplyList& replies_;

  // run state
  std::uint8_t result_ = kResultPass;
  std::uint8_t failureCode_ = 0;  // first failure that continue-on-error let pass
  bool use48Bit_ = false;
  std::uint32_t transferBytes_ = 0;
  bool transferSet_ = false;
  diagnostics::TRANSFER_RANGE range_;
  std::uint64_t totalBytes_ = 0;
  std::uint32_t lengthModulus_ = 10241;
  std::uint64_t amountBytes_ = 0;
  std::uint64_t movedBytes_ = 0;
  std::int32_t passIndex_ = 1;
  std::uint32_t commandIndex_ = 0;
  double elapsedSeconds_ = 0.0;
  std::uint64_t transferOffset_ = 0;
  std::uint64_t lba_ = 0;
  AnsiString lbaText_;
  std::uint32_t bytesWritten_ = 0;
  DWORD writeError_ = 0;  // the thread's last error right after the failed write
  AnsiString stampText_;
  AnsiString startDate_, endDate_;
  AnsiString writeErrorText_, readErrorText_;
  ReplyList powerOffReplies_;
  HiTimer runTimer_, writeTimer_, readTimer_, waitTimer_;
  diagnostics::CommandStats writeStats_{3600.0};
  diagnostics::CommandStats readStats_{3600.0};
  std::uint64_t compareFailures_ = 0;
  diagnostics::RetryLadder ladder_;
  diagnostics::StatusPair status_;
  diagnostics::FailureLines failureLines_;
  diagnostics::TestLogFile logFile_;
};
