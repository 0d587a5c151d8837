// The maker's vendor-unique commands: the entry that dispatches by the vendor protocol selector,
// protocol 1 (0xFF with features 0xFC, then 0xFD), the parameter block, and the firmware-name read.
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/win32/win32.h"

namespace {

// Protocol 1 sends the 512-byte parameter block with 0xFF / features 0xFC, then runs the answer
// step with 0xFF / features 0xFD.
constexpr std::int32_t kVendorCommand = 0xFF;
constexpr std::int32_t kSendBlock = 0xFC;
constexpr std::int32_t kReadAnswer = 0xFD;
constexpr std::uint32_t kBlockBytes = 512;

constexpr std::int32_t kDirectionOut = 0;
constexpr std::int32_t kDirectionIn = 1;

// Vendor commands always go out through the direct (not buffered) pass-through forms.
ATA_ADDRESSING Unbuffered(const ATA_ADDRESSING& address) {
  // The caller's addressing is copied, so its bufferedIoctl setting is left unchanged.
  ATA_ADDRESSING a = address;
  a.bufferedIoctl = 0;
  return a;
}

}  // namespace

// The first `length` bytes of the write buffer are saved to writeSaveBuffer_. The buffer is then
// zeroed for one block and gets the 14 head bytes at offset 0. Every pass must be followed by
// RestoreWriteBuffer with the same length.
std::uint8_t DiskDevice::BuildParameterBlock(const std::uint8_t (&head)[14], std::uint32_t length) {
  // A missing write buffer or one under a block is sent to ResizeSlotBuffers for a block; its
  // failure is reported as kResultAllocateWriteBuffer.
  if (!writeBuffer_ || writeCapacity_ < kBlockBytes) {
    if (!ResizeSlotBuffers(kBlockBytes)) return kResultAllocateWriteBuffer;
  }
  // This runs before anything is copied, so an out-of-range length leaves the write buffer
  // untouched.
  if (length > writeCapacity_ || length > writeSaveCapacity_ || !writeSaveBuffer_) return kResultValueOutOfRange;
  if (length) std::memcpy(writeSaveBuffer_, writeBuffer_, length);
  std::memset(writeBuffer_, 0, kBlockBytes);
  std::memcpy(writeBuffer_, head, sizeof head);
  return kResultPass;
}

void DiskDevice::RestoreWriteBuffer(std::uint32_t length) {
  // A length of 0 restores nothing, matching the save in BuildParameterBlock.
  if (length) std::memcpy(writeBuffer_, writeSaveBuffer_, length);
}

std::uint8_t DiskDevice::VuProtocol1Steps(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                          const std::uint8_t (&head)[14], std::int32_t direction,
                                          std::uint32_t length) {
  const std::uint8_t built = BuildParameterBlock(head, length);
  if (built != kResultPass) return built;
  const ATA_ADDRESSING a = Unbuffered(address);
  // 0xFF with features 0xFC and count 1 sends the block as 512 outgoing bytes.
  const std::uint8_t sent = ATA(handle, replies, a, kVendorCommand, kSendBlock, 1, 0, 0, 0, 0, 0,
                                static_cast<std::int32_t>(kBlockBytes), 0, 0, 0, 0, 0, 0, 0);
  // The restore runs before the result check, so the saved bytes are put back even when the send
  // failed.
  RestoreWriteBuffer(length);
  if (sent != kResultPass) return sent;

  const auto bytes = static_cast<std::int32_t>(length);
  // Length 1024 in gives count 2 and 1024 incoming bytes; 700 gives count 1, since the count is
  // truncated. Any direction other than 0 or 1 gives count 0 and no data.
  std::int32_t count = static_cast<std::int32_t>(length / kBlockBytes), in = 0, out = 0;
  if (direction == kDirectionIn) in = bytes;
  else if (direction == kDirectionOut) out = bytes;
  else count = 0;
  const std::uint8_t answered =
      ATA(handle, replies, a, kVendorCommand, kReadAnswer, count, 0, 0, 0, 0, in, out, 0, 0, 0, 0, 0, 0, 0);
  // Only a passing answer step clears the reply lines; a failure keeps ATA's lines for the caller.
  if (answered == kResultPass) replies.clear();
  return answered;
}

std::uint8_t DiskDevice::VuOnPath(const AnsiString& path, ReplyList& replies,
                                  const std::function<std::uint8_t(HANDLE)>& steps) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  try {
    // The device is opened for reading and writing, shared with other readers and writers.
    handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  } catch (...) {
    exceptionReply_ = {"DiskDevice-VU Exception Error", clRed};
    replies.push_back(exceptionReply_);
    return kResultException;
  }
  // A failed open returns without a reply line and without running the steps.
  if (handle == INVALID_HANDLE_VALUE) return kResultOpenDeviceFailed;
  std::uint8_t result;
  try {
    // The reply list is emptied only once the device is open, so each run starts with no lines.
    replies.clear();
    result = steps(handle);
  } catch (...) {
    exceptionReply_ = {"DiskDevice-VU(AnsiString) Exception Error", clRed};
    replies.push_back(exceptionReply_);
    result = kResultException;
  }
  // The handle is closed whether the steps passed, failed or threw.
  CloseHandle(handle);
  return result;
}

std::uint8_t DiskDevice::VuProtocol1(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                     std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                                     std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                                     std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                                     std::uint32_t length) {
  const std::uint8_t head[14] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13};
  try {
    return VuProtocol1Steps(handle, replies, address, head, direction, length);
  } catch (...) {
    // Exceptions in the handle form are caught here; in the path form VuOnPath catches them.
    AppendException(replies, "DiskDevice-VU(HANDLE)", false);
    return kResultException;
  }
}

std::uint8_t DiskDevice::VuProtocol1(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                     std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                                     std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                                     std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                                     std::uint32_t length) {
  const std::uint8_t head[14] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13};
  return VuOnPath(path, replies, [&](HANDLE handle) {
    return VuProtocol1Steps(handle, replies, address, head, direction, length);
  });
}

std::uint8_t DiskDevice::VU(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::uint8_t b0,
                            std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5,
                            std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9, std::uint8_t b10,
                            std::uint8_t b11, std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                            std::uint32_t length) {
  // Only vendorProtocol_ 2 selects protocol 2; any other value runs protocol 1.
  if (vendorProtocol_ == 2)
    return VuProtocol2(handle, replies, address, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13,
                       direction, length);
  return VuProtocol1(handle, replies, address, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13,
                     direction, length);
}

std::uint8_t DiskDevice::VU(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                            std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                            std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
                            std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
                            std::int32_t direction, std::uint32_t length) {
  if (vendorProtocol_ == 2)
    return VuProtocol2(path, replies, address, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13,
                       direction, length);
  return VuProtocol1(path, replies, address, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13,
                     direction, length);
}

std::uint8_t DiskDevice::ReadFirmwareName(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                          AnsiString& name) {
  // Parameter bytes 0x0A, 0x07, with a 512-byte incoming answer. The name is read only on a pass
  // with at least 8 answer bytes and is empty otherwise.
  const std::uint8_t result = VU(path, replies, address, 0x0A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 kDirectionIn, kBlockBytes);
  // GetFirmwareName zeroes the bytes from 0x80 up and cuts the name at 8 characters or its first zero
  name = result == kResultPass && readLength_ >= 8 ? GetFirmwareName() : AnsiString("");
  return result;
}
