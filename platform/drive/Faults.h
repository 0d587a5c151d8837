// The faults a drive's description injects, with the counters of those that hit a limited number
// of commands.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/drive/Description.h"

namespace drive {

class Faults {
 public:
  explicit Faults(FaultDescription description) : d_(std::move(description)) {}

  // Counts one command reaching the drive; false once the drive has vanished.
  bool Answer();
  bool Present() const;

  // The faults aimed at this command (each call counts the fault that hits).
  std::optional<std::uint8_t> Error(std::uint8_t command, std::uint8_t features);
  std::optional<std::uint32_t> ShortData(std::uint8_t command, std::uint8_t features);
  double Seconds(std::uint8_t command, std::uint8_t features);

  // The first LBA in [lba, lba + sectors) inside a failing range, with that range's error byte.
  struct BadSector {
    std::uint64_t lba;
    std::uint8_t error;
  };
  std::optional<BadSector> FirstBad(std::uint64_t lba, std::uint32_t sectors, bool write) const;

  // Faults of the stored and returned data (WriteFaults.cpp), each counting the command it hits.
  // The sectors of a write of `sectors` at `lba` that are stored (all of them without a fault).
  std::uint32_t StoredSectors(std::uint64_t lba, std::uint32_t sectors);
  // Spoils the data a read of `sectors` at `lba` returns in `data` as a bit flip says.
  void SpoilRead(std::uint64_t lba, std::uint32_t sectors, std::uint8_t* data);
  // The next scripted answer of a vendor sense request, if any is left.
  std::optional<std::uint16_t> NextSenseWord();

 private:
  FaultDescription d_;
  std::size_t senseWordsUsed_ = 0;
  std::uint64_t answered_ = 0;
};

}  // namespace drive
