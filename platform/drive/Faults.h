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

 private:
  FaultDescription d_;
  std::uint64_t answered_ = 0;
};

}  // namespace drive
