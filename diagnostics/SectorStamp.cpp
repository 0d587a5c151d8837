#include "diagnostics/SectorStamp.h"

#include <algorithm>
#include <cstring>

#include "device/ByteHelpers.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {
constexpr std::uint32_t kSmallestSector = kStampOffset + kStampBytes + 1;  // up to the cleared byte 25
}  // namespace

AnsiString StampText(const std::uint8_t* sector) {
  const char* p = reinterpret_cast<const char*>(sector + kStampOffset);
  return AnsiString(p, static_cast<int>(strnlen(p, kStampBytes)));
}

bool StampSectors(DiskDevice& device, std::uint8_t* buffer, std::uint32_t length, std::uint64_t offset,
                  std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp) {
  if (buffer == nullptr || bytesPerSector < kSmallestSector) return false;
  const std::uint64_t firstLba = offset / bytesPerSector;
  for (std::uint32_t s = 0; s < length / bytesPerSector; ++s) {
    std::uint8_t* sector = buffer + static_cast<std::size_t>(s) * bytesPerSector;
    if (stamp.lbaTag) {
      std::uint64_t lba = firstLba + s;
      std::memcpy(sector, &lba, 8);
      ReverseBytes(sector, 8);  // big-endian
      if (stamp.tag)
        for (int i = 0; i < 4; ++i) sector[8 + i] = static_cast<std::uint8_t>(stamp.tagValue >> (24 - 8 * i));
      if (stamp.timeStamp) {
        std::memset(sector + kStampOffset, 0, kStampBytes + 1);
        const std::size_t n = std::min<std::size_t>(timeStamp.Length(), kStampBytes);
        std::memcpy(sector + kStampOffset, timeStamp.c_str(), n);
      }
    }
    if (stamp.checksum && device.AppendChecksum(sector, bytesPerSector - 2) != kResultPass) return false;
  }
  return true;
}

bool WriteStampedTransfer(DiskDevice& device, HANDLE handle, std::uint64_t offset, std::uint32_t length,
                          std::uint32_t bytesPerSector, const AnsiString& timeStamp, const SECTOR_STAMP& stamp,
                          ACCESS_STEP& entry) {
  if (!device.ResizeSlotBuffers(length)) return false;
  std::uint8_t* data = device.WriteBuffer();
  for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 0x5A);
  if (!StampSectors(device, data, length, offset, bytesPerSector, timeStamp, stamp)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(handle, to, &at, FILE_BEGIN) || at.QuadPart != to.QuadPart) return false;
  DWORD written = 0;
  if (!WriteFile(handle, data, length, &written, nullptr) || written != length) return false;
  entry = ACCESS_STEP{offset, length, timeStamp};
  return true;
}

}  // namespace diagnostics
