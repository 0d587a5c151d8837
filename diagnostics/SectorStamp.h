// The stamped-sector layout of the write tests, which the random write test stamps and the read
// tests verify, and (for tests and tools) the write of a stamped transfer with its history entry. Per sector of `bytesPerSector` bytes: bytes 0-7 the sector's LBA (transfer
// offset / bytesPerSector + the sector's index) as a big-endian 64-bit number; bytes 8-11 the
// writer's 32-bit tag (big-endian); bytes 12-25 cleared and the 13-character time stamp
// "mmddhhnnsszzz" written into bytes 12-24; the last two bytes the 16-bit sum of the little-endian
// words of all bytes before them (DiskDevice::AppendChecksum). Each part only when its option is on.
#pragma once
#include <cstdint>
#include <cstring>

#include "device/DiskDevice.h"
#include "device/Records.h"

namespace diagnostics {

// Where a sector carries its time stamp, and how long the stamp is.
constexpr std::uint32_t kStampOffset = 12;
constexpr std::uint32_t kStampBytes = 13;

// The time stamp a sector holds: at most kStampBytes characters, up to the first zero byte.
AnsiString StampText(const std::uint8_t* sector);

struct SECTOR_STAMP {
  bool lbaTag = true;
  bool tag = false;
  std::uint32_t tagValue = 0;
  bool timeStamp = true;  // written only together with lbaTag, as the writer does
  bool checksum = true;
};

// True when the sector's bytes 0-7 hold `lba`, most significant byte first.
inline bool LbaTagMatches(const std::uint8_t* sector, std::uint64_t lba) {
  std::uint64_t tag = 0;
  for (int b = 0; b < 8; ++b) tag = tag << 8 | sector[b];
  return tag == lba;
}

// True when the sector's time stamp is `stamp`, compared as strncmp compares over kStampBytes.
inline bool StampMatches(const std::uint8_t* sector, const char* stamp) {
  return std::strncmp(reinterpret_cast<const char*>(sector + kStampOffset), stamp, kStampBytes) == 0;
}

// What a read test checks in each sector it read: the word sum, the LBA tag and (replay only) the
// time stamp, compared as strncmp compares over kStampBytes characters.
struct SECTOR_CHECKS {
  bool checksum = false;
  bool lbaTag = false;
  const char* timeStamp = nullptr;  // no time stamp check when null
};

// The index of the first of the `sectors` sectors of `bytesPerSector` bytes in `buffer` (the first
// one at LBA `firstLba`), at or after `from`, that fails one of the checks; `sectors` when every
// one passes. The read tests look closer only at the sectors it names. A sector below 26 bytes
// cannot hold a stamp and counts as failing.
std::uint32_t NextSuspectSector(const std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t from,
                                std::uint32_t bytesPerSector, std::uint64_t firstLba, const SECTOR_CHECKS& checks);

// The scan over one transfer of `length` bytes read at LBA `firstLba`: its whole sectors, and the
// next suspect sector from a given one on.
struct SectorScan {
  const std::uint8_t* buffer;
  std::uint32_t sectors;
  std::uint32_t bytesPerSector;
  std::uint64_t firstLba;
  SECTOR_CHECKS checks;

  SectorScan(const std::uint8_t* data, std::uint32_t length, std::uint32_t sectorBytes, std::uint64_t lba,
             const SECTOR_CHECKS& what)
      : buffer(data), sectors(length / sectorBytes), bytesPerSector(sectorBytes), firstLba(lba), checks(what) {}
  std::uint32_t Next(std::uint32_t from) const {
    return NextSuspectSector(buffer, sectors, from, bytesPerSector, firstLba, checks);
  }
};

// Stamps every whole sector of the first `length` bytes of `buffer`, a transfer at byte `offset`.
// The bytes the stamp does not cover keep what the buffer held. A bytesPerSector below 26 cannot
// hold the stamp: nothing is written and the result is false.
bool StampSectors(DiskDevice& device, std::uint8_t* buffer, std::uint32_t length, std::uint64_t offset,
                  std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp);

// Fills the device's write buffer with `length` bytes of a sector pattern, stamps it for byte
// `offset`, writes it to `handle` (seek, then WriteFile) and describes it in `entry` (offset,
// length, time stamp). False when the buffer cannot be sized or the seek or the write fails;
// GetLastError then tells why.
bool WriteStampedTransfer(DiskDevice& device, HANDLE handle, std::uint64_t offset, std::uint32_t length,
                          std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp,
                          ACCESS_STEP& entry);

}  // namespace diagnostics
