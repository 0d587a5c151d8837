// Interim bodies of the three device operations, built on the transports and the ATA command of
// the device library, until DiskDevice::Identify, DiskDevice::ReadFileATA and DiskDevice::VU take
// their place.
#include "diagnostics/DeviceCalls.h"

#include <cstring>

#include "device/Guard.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {

// 65,536 x 512 bytes, the most one 48-bit command carries here; 131,072 below is 256 x 512 for
// 28-bit commands.
constexpr std::uint32_t kChunk48 = 33554432;  // 65536 sectors
constexpr std::uint32_t kChunk28 = 131072;    // 256 sectors
constexpr std::uint8_t kReadDmaExt = 0x25;
constexpr std::uint8_t kReadDma = 0xC8;

// The READ DMA images of one chunk (sector count 0 for a full chunk).
void DmaImages(std::uint8_t* current, std::uint8_t* previous, std::uint32_t sectors, std::uint8_t is48Bit,
               std::int64_t offset) {
  std::memset(current, 0, 8);
  std::memset(previous, 0, 8);
  // The LBA always counts 512-byte units. Example: offset 1,048,576 gives LBA 2048 (0x800), so
  // current[2] is 0x00, current[3] 0x08 and current[4] 0x00.
  const std::int64_t lba = offset / 512;
  auto b = [lba](int shift) { return static_cast<std::uint8_t>(lba >> shift); };
  current[1] = static_cast<std::uint8_t>(sectors);
  current[2] = b(0);
  current[3] = b(8);
  current[4] = b(16);
  // 48-bit: the previous image carries the high byte of the count and LBA bits 24-47, and the
  // device byte holds only the LBA bit 0x40.
  if (is48Bit == 1) {
    previous[1] = static_cast<std::uint8_t>(sectors >> 8);
    previous[2] = b(24);
    previous[3] = b(32);
    previous[4] = b(40);
    current[5] = 0x40;
    current[6] = kReadDmaExt;
  } else {
    // 28-bit: LBA bits 24-27 go into the low nibble of the device byte.
    current[5] = static_cast<std::uint8_t>(0x40 | (b(24) & 0x0F));
    current[6] = kReadDma;
  }
}

}  // namespace

std::uint8_t IdentifyByPath(DiskDevice& device, const AnsiString& devicePath, ReplyList& replies,
                            const ATA_ADDRESSING& address, IDENTIFY& record) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Four attempts, with a 3-second wait after each of the first three failures; each failure adds
  // an error line.
  for (int attempt = 0; attempt < 4; ++attempt) {
    handle = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    replies.push_back({"CreateFile " + SystemErrorLine(), clRed});
    if (attempt < 3) HiTimer().Wait(3.0);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    replies.push_back({"CreateFile Retry Count : 3", clRed});
    replies.push_back({"Device Path : " + devicePath, clRed});
    return kResultOpenDeviceFailed;
  }
  // The open's error lines are dropped once the drive is open.
  replies.clear();
  std::uint8_t result = device.ATA(handle, replies, address, 0xEC, 0, 0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 0, 0, 0, 0);
  // The record is parsed only after the 0xEC command passed; the handle is closed whatever the
  // outcome.
  if (result == kResultPass) result = device.IdentifyTable(replies, record);
  CloseHandle(handle);
  return result;
}

std::uint8_t ReadDma(DiskDevice& device, HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                     std::uint8_t* buffer, std::int64_t offset, std::uint32_t length, std::uint8_t is48Bit,
                     std::uint8_t followUp) {
  const std::uint32_t chunk = is48Bit == 1 ? kChunk48 : kChunk28;
  // Example, 28-bit: 327,680 bytes make two full 131,072-byte chunks and a 65,536-byte rest sent
  // as 128 sectors; each chunk's offset and buffer address advance by the chunk size.
  const std::uint32_t full = length / chunk;
  const std::uint32_t rest = length % chunk;
  std::uint8_t current[8], previous[8];
  // The transport is chosen by the address: the SCSI miniport first, then the buffered ATA
  // pass-through, else the direct variant.
  auto send = [&](std::uint8_t* data, std::uint32_t bytes) -> std::uint8_t {
    if (address.isScsi == 1)
      return device.ScsiMiniport(handle, replies, address.previousRegistersOut, address.registersOut, data,
                                 previous, current, kDataIn, bytes, 0, is48Bit, address.timeoutSeconds,
                                 address.scsiAddress, 0, 0, nullptr, 0);
    if (address.bufferedIoctl == 1)
      return device.AtaPassThrough(handle, replies, address.previousRegistersOut, address.registersOut, data,
                                   previous, current, kDataIn, bytes, 0, is48Bit, address.timeoutSeconds, 0);
    return device.AtaPassThroughDirect(handle, replies, address.previousRegistersOut, address.registersOut, data,
                                       previous, current, kDataIn, bytes, 0, is48Bit, address.timeoutSeconds, 0);
  };
  // The direct-port follow-up sends nothing and answers 0.
  const bool withFollowUp = followUp == 1 && address.isScsi != 1;
  std::uint8_t result = kResultFail;
  // A zero length sends nothing and returns kResultFail; a failing full chunk ends the read at
  // once with its code.
  for (std::uint32_t i = 0; i < full; ++i) {
    DmaImages(current, previous, 0, is48Bit, offset + static_cast<std::int64_t>(i) * chunk);
    result = send(buffer + static_cast<std::size_t>(i) * chunk, chunk);
    if (result != kResultPass) return result;
    // With the follow-up on a non-SCSI address, the call returns kResultFail after the first full
    // chunk that passed, or after the rest chunk.
    if (withFollowUp) return kResultFail;
  }
  if (rest > 0) {
    DmaImages(current, previous, rest / 512, is48Bit, offset + static_cast<std::int64_t>(full) * chunk);
    result = send(buffer + static_cast<std::size_t>(full) * chunk, rest);
    if (withFollowUp) return kResultFail;
  }
  // Otherwise the code is that of the last chunk sent.
  return result;
}

std::uint8_t RequestSense(DiskDevice& device, HANDLE handle, ReplyList& senseReplies,
                          const ATA_ADDRESSING& address) {
  constexpr std::uint32_t kLength = 512;
  // A copy with buffered ioctl off, so the caller's address stays unchanged.
  ATA_ADDRESSING vendor = address;
  vendor.bufferedIoctl = 0;
  std::uint8_t* write = device.WriteBuffer();
  std::uint8_t* save = device.WriteSaveBuffer();
  // Both device buffers must exist and hold 512 bytes, or kResultException comes back with nothing
  // sent.
  if (!write || !save || device.WriteCapacity() < kLength || device.WriteSaveCapacity() < kLength)
    return kResultException;
  // The first 512 bytes of the write buffer are saved and restored right after the 0xFC call,
  // whatever its result, so the caller's write data survive.
  std::memcpy(save, write, kLength);
  std::memset(write, 0, kLength);
  write[0] = 0x1A;
  std::uint8_t result = device.ATA(handle, senseReplies, vendor, 0xFF, 0xFC, 1, 0, 0, 0, 0, 0, kLength, 0, 0, 0,
                                   0, 0, 0, 0);
  std::memcpy(write, save, kLength);
  if (result != kResultPass) return result;
  // The 0xFD call passes the length in the same argument slot as the 512-byte IDENTIFY read in
  // IdentifyByPath; the 0xFC call above uses the next slot.
  result = device.ATA(handle, senseReplies, vendor, 0xFF, 0xFD, 1, 0, 0, 0, 0, kLength, 0, 0, 0, 0, 0, 0, 0, 0);
  if (result == kResultPass) senseReplies.clear();
  return result;
}

}  // namespace diagnostics
