// DATA SET MANAGEMENT with the TRIM bit: the host names ranges whose data it no longer needs. The
// drive checks the ranges and keeps the data (IDENTIFY word 69 does not promise what a trimmed
// sector reads back).
#include "platform/drive/Drive.h"

namespace drive {

// Features bit 0 selects TRIM; the count gives the 512-byte blocks of range entries, each entry 8
// bytes: LBA in bits 47-0, sector count in bits 63-48 (0: an unused entry). A block the host does
// not send, a request without TRIM, or a range beyond the last sector is aborted.
void Drive::DataSetManagement(Command& command) {
  if ((command.Features() & 0x01) == 0) return command.Abort();
  const std::uint32_t bytes = command.SectorCount() * kSectorSize;
  const std::uint8_t* data = command.Receive(bytes);
  if (data == nullptr) return command.Abort();
  const std::uint64_t end = Reachable(true);
  for (std::uint32_t at = 0; at + 8 <= bytes; at += 8) {
    std::uint64_t entry = 0;
    for (int k = 7; k >= 0; --k) entry = entry << 8 | data[at + static_cast<std::uint32_t>(k)];
    const std::uint64_t lba = entry & 0xFFFFFFFFFFFFull;
    const std::uint64_t count = entry >> 48;
    if (count != 0 && lba + count > end) return command.Abort();
  }
}

}  // namespace drive
