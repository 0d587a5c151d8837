// The engine behind DiskDevice::SeqRead. One object is one run: the arguments of the call, the
// run state, the two modes (a range read in transfers of one length and a remainder, or the replay
// of the sequential write history), the test log file and the common end (statistics, limit
// checks, summary, totals). The files of this folder each hold one concern:
//   SeqRead.cpp         head of a run and the flow into the common end
//   SeqReadRange.cpp    range mode: set-up, loop nest, full-size and remainder transfers
//   SeqReadReplay.cpp   replay mode: set-up, an entry's progress and limits, failed reads
//   SeqReadCommand.cpp  the per-command statistics and the sector checks
//   SeqReadReport.cpp   CalData and Summary
// The steps it shares with the random read engine are diagnostics/ReadEngine's.
#pragma once
#include <cstdint>

#include "diagnostics/ReadEngine.h"
#include "diagnostics/TransferRange.h"

// The arguments of DiskDevice::SeqRead, by the names the code gives them: the read tests' common
// ones and the range.
struct SEQ_READ_ARGS : READ_ARGS {
  std::int64_t startLba = 0;
  std::int64_t endLba = 0;
};

class SeqReadEngine : public ReadEngine<SEQ_READ_ARGS> {
 public:
  SeqReadEngine(DiskDevice& device, const SEQ_READ_ARGS& args) : ReadEngine(device, args, kSeqReadRules) {}

 private:
  // SeqRead.cpp
  Flow Head() override;

  // SeqReadRange.cpp
  Flow RangeMode();
  Flow RangeLoops();
  Flow RangeRound();
  Flow RangeTransfer(std::uint64_t offset, bool remainder, std::uint64_t index);

  // SeqReadReplay.cpp
  Flow ReplayMode();
  Flow ReplayCommand(const ACCESS_STEP& entry, std::uint64_t index) override;
  Flow CheckReplayed() override;
  Failure ReplayFailure() override;

  // SeqReadCommand.cpp
  // The per-command rule: counts the command and, for a good one, its bytes, time and rate.
  void Count(bool good);
  // Sector checks of a good read; the replay also checks time stamps. `dump`: a failure dumps the
  // read buffer.
  Flow CheckSectors(bool replay, bool dump);

  // SeqReadReport.cpp
  void CalData() override;
  void Summary() override;

  // range mode
  std::uint32_t fullLength_ = 0;
  diagnostics::SEQUENTIAL_RANGE range_;
};
