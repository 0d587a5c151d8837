// The engine behind DiskDevice::RandomRead. One object is one run: the arguments of the call, the
// run state, the two passes (random positions, history replay), the test log file and the common
// end (statistics, limit checks, summary, totals). The files of this folder each hold one concern:
//   RandomRead.cpp        head of a run, random positions pass with its loop nest and limits
//   SectorReads.cpp       the sector checks of a read
//   HistoryReplay.cpp     the history replay pass: set-up, an entry's progress and limits, and
//                         the failure rule of a read with its retries and sense requests
//   RandomReadReport.cpp  the common end
// The steps it shares with the sequential read engine are diagnostics/ReadEngine's.
#pragma once
#include <cstdint>

#include "diagnostics/ReadEngine.h"

// The arguments of DiskDevice::RandomRead, by their names there: the read tests' common ones and
// the random test's own.
struct RANDOM_READ_ARGS : READ_ARGS {
  std::uint32_t commandsPerPass = 0;
  std::uint64_t startLba = 0;
  std::uint64_t endLba = 0;
  std::uint8_t randomLength = 0;
  std::uint32_t maxRandomSectors = 0;
};

class RandomReadEngine : public ReadEngine<RANDOM_READ_ARGS> {
 public:
  RandomReadEngine(DiskDevice& device, const RANDOM_READ_ARGS& args) : ReadEngine(device, args, kRandomReadRules) {}

 private:
  // RandomRead.cpp
  Flow Head() override;
  Flow PositionsPass();
  Flow PositionsLoops();
  Flow PositionsCommand(std::uint32_t index);
  Flow Limits() const;
  // The end date of a run that ran, and the first failure's code for a run that would pass.
  void Settle(bool ran) override;
  // Keeps the code of the run's first failure that continue-on-error let pass.
  void NoteFailure(std::uint8_t code);

  // SectorReads.cpp
  // Sector checks of a successful read; the replay also checks time stamps and dumps the buffer.
  Flow CheckSectors(bool replay);

  // HistoryReplay.cpp
  Flow ReplayPass();
  Flow ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index) override;
  Flow CheckReplayed() override;
  Failure ReplayFailure() override;

  // RandomReadReport.cpp
  void CalData() override;
  void Summary() override;

  // run state of the random test
  std::uint8_t failureCode_ = 0;  // first failure under continue-on-error
  std::uint64_t baseOffset_ = 0;
  std::uint64_t slotCount_ = 0;
  std::uint32_t randomModulus_ = 10241;
};
