/*
 * Checks and writes the per-sector stamp layout the header declares. When reading,
 * NextSuspectSector skips ahead to the first sector that fails any enabled check, and the read
 * engines look closer only at that sector; it uses a vector word sum for sizes that are whole
 * 64-byte blocks and a loop built in several processor variants. When writing, StampSectors puts
 * the LBA, tag, time stamp and checksum into each whole sector. WriteStampedTransfer wraps it with
 * a filler pattern, a seek and one WriteFile, and fills the history entry only on success.
 */
#include "diagnostics/SectorStamp.h"

#include <algorithm>
#include <cstring>

#include "device/ByteHelpers.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {
// 12 + 13 + 1 = 26 bytes: a smaller sector cannot hold the LBA, the tag and the cleared stamp
// field, so the scan and the stamping both treat it apart.
constexpr std::uint32_t kSmallestSector = kStampOffset + kStampBytes + 1;  // up to the cleared byte 25

// True when the sector's last word is the 16-bit sum of the words before it. For sectors of whole
// 64-byte blocks the sum of all the sector's words is taken in 32 lanes that wrap at 65536 as the
// sum does (the last word then counts twice); other sizes take the word-by-word sum.
inline bool SumMatches(const std::uint8_t* sector, std::uint32_t bytesPerSector) {
  const std::uint16_t stored = static_cast<std::uint16_t>(sector[bytesPerSector - 2] | sector[bytesPerSector - 1] << 8);
  if (bytesPerSector % 64 != 0) return DiskDevice::WordSum(sector, bytesPerSector - 2) == stored;
  using Lanes32 = std::uint16_t __attribute__((vector_size(64)));
  using Lanes16 = std::uint16_t __attribute__((vector_size(32)));
  using Lanes8 = std::uint16_t __attribute__((vector_size(16)));
  Lanes32 lanes = {};
  // Lane k collects words k, k+32, k+64 and so on, each wrapping at 65536; a 512-byte sector takes
  // 8 blocks, so each lane adds 8 words.
  for (std::uint32_t b = 0; b < bytesPerSector; b += 64) {
    Lanes32 next;
    std::memcpy(&next, sector + b, 64);  // little-endian host: lane k is word 32b + k
    lanes += next;
  }
  Lanes16 half[2];
  std::memcpy(half, &lanes, sizeof lanes);
  // Folding 32 lanes to 16 and then to 8 keeps every partial sum modulo 65536, so the order of the
  // additions cannot change the total.
  half[0] += half[1];
  Lanes8 quarter[2];
  std::memcpy(quarter, &half[0], sizeof half[0]);
  quarter[0] += quarter[1];
  std::uint16_t total = 0;
  for (int k = 0; k < 8; ++k) total = static_cast<std::uint16_t>(total + quarter[0][k]);
  // The total holds the stored word once more than the sum it must equal: the words before it plus
  // stored equal 2 × stored modulo 65536 exactly when the words before sum to stored.
  return total == static_cast<std::uint16_t>(2 * stored);
}

// One loop over the sectors, built for the widest vectors the processor has.
#if defined(__x86_64__) && defined(__clang__)
#define SORVANTA_WIDE_VECTORS __attribute__((target_clones("avx512bw", "avx2", "default")))
#elif defined(__x86_64__)
#define SORVANTA_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SORVANTA_WIDE_VECTORS
#endif
// target_clones builds one copy per listed architecture and picks one at load time by the
// processor; every copy returns the same index.
SORVANTA_WIDE_VECTORS std::uint32_t ScanSectors(
    const std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t from, std::uint32_t bytesPerSector,
    std::uint64_t firstLba, bool checksum, bool lbaTag, const char* timeStamp) {
  for (std::uint32_t s = from; s < sectors; ++s) {
    const std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bytesPerSector;
    // The checks run in this order, and the first failure returns that sector's index at once.
    if (checksum && !SumMatches(sector, bytesPerSector)) return s;
    if (lbaTag && !LbaTagMatches(sector, firstLba + s)) return s;
    if (timeStamp && !StampMatches(sector, timeStamp)) return s;
  }
  return sectors;
}

}  // namespace

std::uint32_t NextSuspectSector(const std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t from,
                                std::uint32_t bytesPerSector, std::uint64_t firstLba, const SECTOR_CHECKS& checks) {
  if (from >= sectors) return sectors;
  // Returning `from` makes the caller look at every sector in turn, since each call names the next
  // one.
  if (bytesPerSector < kSmallestSector) return from;
  // With no check enabled nothing can fail, so the rest of the transfer passes.
  if (!checks.checksum && !checks.lbaTag && checks.timeStamp == nullptr) return sectors;
  return ScanSectors(buffer, sectors, from, bytesPerSector, firstLba, checks.checksum, checks.lbaTag,
                     checks.timeStamp);
}

AnsiString StampText(const std::uint8_t* sector) {
  const char* p = reinterpret_cast<const char*>(sector + kStampOffset);
  return AnsiString(p, static_cast<int>(strnlen(p, kStampBytes)));
}

bool StampSectors(DiskDevice& device, std::uint8_t* buffer, std::uint32_t length, std::uint64_t offset,
                  std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp) {
  if (buffer == nullptr || bytesPerSector < kSmallestSector) return false;
  // An offset that is not a whole number of sectors is cut down: offset 1000 with 512-byte sectors
  // stamps LBA 1 into the first sector.
  const std::uint64_t firstLba = offset / bytesPerSector;
  for (std::uint32_t s = 0; s < length / bytesPerSector; ++s) {
    std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bytesPerSector;
    if (stamp.lbaTag) {
      std::uint64_t lba = firstLba + s;
      // The copy takes the host's byte order; on a little-endian host the reversal makes it most
      // significant byte first.
      std::memcpy(sector, &lba, 8);
      ReverseBytes(sector, 8);  // big-endian
      if (stamp.tag)
        for (int i = 0; i < 4; ++i) sector[8 + i] = static_cast<std::uint8_t>(stamp.tagValue >> (24 - 8 * i));
      if (stamp.timeStamp) {
        // Bytes 12 to 25 are cleared first, so a stamp shorter than 13 characters ends in zeros
        // and byte 25 stays zero; a longer stamp is cut to 13.
        std::memset(sector + kStampOffset, 0, kStampBytes + 1);
        const std::size_t n = std::min<std::size_t>(timeStamp.Length(), kStampBytes);
        std::memcpy(sector + kStampOffset, timeStamp.c_str(), n);
      }
    }
    // A failure stops the loop, leaving the earlier sectors stamped and the later ones as they
    // were.
    if (stamp.checksum && device.AppendChecksum(sector, bytesPerSector - 2) != kResultPass) return false;
  }
  return true;
}

bool WriteStampedTransfer(DiskDevice& device, HANDLE handle, std::uint64_t offset, std::uint32_t length,
                          std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp,
                          ACCESS_STEP& entry) {
  if (!device.ResizeSlotBuffers(length)) return false;
  std::uint8_t* data = device.WriteBuffer();
  // Filler for the bytes no stamp covers, cut to one byte: byte 0 is 0x5A, byte 1 is 0x61.
  for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 0x5A);
  if (!StampSectors(device, data, length, offset, bytesPerSector, timeStamp, stamp)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER at{};
  // The seek must reach exactly the asked position, or no write is tried.
  if (!SetFilePointerEx(handle, to, &at, FILE_BEGIN) || at.QuadPart != to.QuadPart) return false;
  DWORD written = 0;
  if (!WriteFile(handle, data, length, &written, nullptr) || written != length) return false;
  // The entry is filled only after the whole length was written, so a failed call leaves it
  // unchanged.
  entry = ACCESS_STEP{offset, length, timeStamp};
  return true;
}

}  // namespace diagnostics
