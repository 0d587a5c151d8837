// READ and WRITE (DMA, SECTORS; 28- and 48-bit) over the sector image.
#include <algorithm>

#include "platform/drive/Drive.h"

namespace drive {

// A range past the reachable end fails with IDNF at the first sector that does not exist and moves
// nothing. A failing range moves the sectors before its first bad LBA, then fails with the range's
// error (UNC by default) and that LBA in the LBA registers.
void Drive::ReadSectors(Command& command) {
  const std::uint64_t lba = command.Lba();
  const std::uint32_t sectors = command.SectorCount();
  const std::uint64_t end = Reachable(command.Lba48());
  if (lba + sectors > end) return command.IdNotFound(std::max(lba, end));

  const auto bad = faults_.FirstBad(lba, sectors, false);
  const std::uint32_t good = bad ? static_cast<std::uint32_t>(bad->lba - lba) * kSectorSize : sectors * kSectorSize;
  const std::uint32_t bytes = std::min(command.Limit(sectors * kSectorSize), good);
  if (!store_.Read(lba * kSectorSize, command.InBuffer(), bytes, command.Unbuffered()))
    return command.Uncorrectable(lba);
  faults_.SpoilRead(lba, bytes / kSectorSize, command.InBuffer());
  command.Moved(bytes);
  counters_.sectorsRead += bytes / kSectorSize;
  countersChanged_ = true;
  if (bad) command.FailAt(bad->error, bad->lba);
}

// The host must offer every byte the count asks for; otherwise nothing is written (ABRT).
void Drive::WriteSectors(Command& command) {
  const std::uint64_t lba = command.Lba();
  const std::uint32_t sectors = command.SectorCount();
  const std::uint64_t end = Reachable(command.Lba48());
  if (lba + sectors > end) return command.IdNotFound(std::max(lba, end));

  const std::uint8_t* data = command.Receive(sectors * kSectorSize);
  if (data == nullptr) return command.Abort();
  const auto bad = faults_.FirstBad(lba, sectors, true);
  const std::uint32_t good = bad ? static_cast<std::uint32_t>(bad->lba - lba) * kSectorSize : sectors * kSectorSize;
  const std::uint32_t stored = faults_.StoredSectors(lba, good / kSectorSize) * kSectorSize;
  if (!store_.Write(lba * kSectorSize, data, stored, command.Unbuffered())) return command.Abort();
  counters_.sectorsWritten += good / kSectorSize;
  countersChanged_ = true;
  if (bad) command.FailAt(bad->error, bad->lba);
}

}  // namespace drive
