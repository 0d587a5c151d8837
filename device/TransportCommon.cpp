/*
 * Shared helpers used by every transport. Request sizes are checked for overflow against DWORD,
 * and a data-missing marker is written before an incoming transfer and tested after it. DMA
 * opcodes are looked up in a fixed list, and DeviceIoControl is wrapped with the same block as
 * input and output, either timed with the call's last error kept or untimed. The last helper
 * builds the 12- or 16-byte SCSI ATA PASS-THROUGH CDB. The functions share no state beyond the
 * file's constants and can be called in any order.
 */
#include "device/TransportCommon.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "device/ByteHelpers.h"
#include "device/HiTimer.h"
#include "device/TransportBlocks.h"
#include "platform/win32/win32.h"

namespace transport {

bool RequestSize(std::uint32_t header, std::uint32_t length, std::uint32_t& size) {
  // Written as a subtraction so the check itself cannot wrap: header 48 with length 0xFFFFFFF0
  // fails, because 0xFFFFFFF0 > 0xFFFFFFFF - 48.
  if (length > std::numeric_limits<DWORD>::max() - header) return false;
  size = header + length;
  return true;
}

namespace {
constexpr std::uint32_t kBlockBytes = 512;
constexpr std::uint8_t kMarker = 0xCF;
constexpr std::uint32_t kMarkerBytes = 4;
// Searched linearly by IsDmaCommand; the order does not matter.
constexpr std::uint8_t kDmaCommands[] = {0x06, 0x25, 0x26, 0x2A, 0x35, 0x36, 0x3A, 0x3D,
                                         0x3E, 0x60, 0x61, 0xC7, 0xC8, 0xCA, 0xCC};
}  // namespace

void SetDataMissingMarker(std::uint8_t* data, std::uint32_t length) {
  if (!data) return;
  // A transfer of 2 bytes marks only those 2; a null area is left alone.
  std::memset(data, kMarker, std::min(length, kMarkerBytes));
}

bool DataMissing(const std::uint8_t* data, std::uint32_t length) {
  if (!data || length == 0) return false;
  const std::uint32_t marked = std::min(length, kMarkerBytes);
  for (std::uint32_t i = 0; i < marked; ++i)
    if (data[i] != kMarker) return false;
  // For 512 bytes, bytes 0 to 3 must still be 0xCF and IsAnyByteSet must find nothing in the
  // remaining 508. For length 3 or less the rest is 0 bytes long.
  return IsAnyByteSet(data + marked, static_cast<std::int32_t>(length - marked)) == 0;
}

bool IsDmaCommand(std::uint8_t command) {
  return std::find(std::begin(kDmaCommands), std::end(kDmaCommands), command) !=
         std::end(kDmaCommands);
}

CALL_OUTCOME TimedCall(HANDLE handle, DWORD code, void* block, DWORD size) {
  CALL_OUTCOME outcome;
  HiTimer timer;
  // The timer starts just before the call, so `elapsed` covers only DeviceIoControl.
  timer.Restart(true);
  try {
    outcome.ok = ::DeviceIoControl(handle, code, block, size, block, size, &outcome.returned,
                                   nullptr) != FALSE;
  } catch (...) {
    // A thrown call reports ok false with returned left at 0.
    outcome.ok = false;
  }
  const DWORD error = GetLastError();  // the error line reports the call's error, not the timer's
  outcome.elapsed = timer.Elapsed();
  timer.Stop();
  // Restored last, so a caller's GetLastError sees the DeviceIoControl error even after the timer
  // calls.
  SetLastError(error);
  return outcome;
}

CALL_OUTCOME UntimedCall(HANDLE handle, DWORD code, void* block, DWORD size) {
  CALL_OUTCOME outcome;
  outcome.ok =
      ::DeviceIoControl(handle, code, block, size, block, size, &outcome.returned, nullptr) != FALSE;
  return outcome;
}

std::uint8_t BuildAtaPassThroughCdb(std::uint8_t* cdb, const std::uint8_t* previous,
                                    const std::uint8_t* current, std::int32_t direction,
                                    std::int32_t is48Bit, std::uint8_t protocol, std::uint32_t length) {
  // All 16 bytes are cleared even for a 12-byte CDB, so the unused tail is always 0.
  std::memset(cdb, 0, 16);
  // T_DIR, BYT_BLOK and T_LENGTH 2 (the length is in the sector count, in 512-byte blocks)
  const std::uint8_t transfer = direction == kDataOut ? 0x06 : direction == kDataIn ? 0x0E : 0x00;
  // A command whose count register is not a sector count (IDENTIFY, SMART READ DATA) leaves it 0,
  // which would ask the bridge for no blocks (0 is 256 or 65536 only for a transfer that long):
  // the count field then carries the blocks the command moves.
  std::uint8_t prev[8], cur[8];
  // Local copies let the count be filled in without changing the caller's images.
  std::memcpy(prev, previous, 8);
  std::memcpy(cur, current, 8);
  const std::uint32_t blocks = length / kBlockBytes;
  const std::uint32_t zeroMeans = is48Bit == 1 ? 65536 : 256;
  // IDENTIFY with 512 bytes and count 0 gets cur[1] = 1. A 28-bit transfer of 131072 bytes is 256
  // blocks, not below 256, so it keeps 0, which already means 256. A 48-bit 153600-byte transfer
  // is 300 blocks, giving cur[1] = 0x2C and prev[1] = 0x01. No-data commands and lengths under 512
  // are left alone.
  if (transfer != 0 && cur[1] == 0 && (is48Bit != 1 || prev[1] == 0) && blocks != 0 && blocks < zeroMeans) {
    cur[1] = static_cast<std::uint8_t>(blocks);
    if (is48Bit == 1) prev[1] = static_cast<std::uint8_t>(blocks >> 8);
  }
  if (is48Bit == 1) {
    // The 16-byte form sets the EXTEND bit in byte 1, then puts the previous/current pairs of
    // features, count and LBA low, mid and high in the SAT order, followed by the device and
    // command bytes.
    const std::uint8_t bytes[16] = {0x85,    static_cast<std::uint8_t>((protocol << 1) | 1),
                                    transfer, prev[0], cur[0], prev[1], cur[1], prev[2], cur[2],
                                    prev[3], cur[3], prev[4], cur[4], cur[5], cur[6], 0};
    std::memcpy(cdb, bytes, 16);
    return 16;
  }
  // The 12-byte form carries only the current image: features, count, LBA low, mid, high, device
  // and command, with bytes 10 and 11 zero.
  const std::uint8_t bytes[12] = {0xA1,   static_cast<std::uint8_t>(protocol << 1),
                                  transfer, cur[0], cur[1], cur[2], cur[3], cur[4], cur[5],
                                  cur[6], 0, 0};
  std::memcpy(cdb, bytes, 12);
  return 12;
}

}  // namespace transport
