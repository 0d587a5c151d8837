// Vendor-unique protocol 2: the parameter block by WRITE BUFFER in the drive's vendor mode, the
// answer by READ BUFFER, first its header (sector count), then sector by sector.
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr std::int32_t kWriteBuffer = 0xE8;
constexpr std::int32_t kReadBuffer = 0xE4;
constexpr std::int32_t kHeaderFeatures = 0x80;
constexpr std::uint32_t kBlockBytes = 512;
// The WRITE BUFFER of the parameter block is tried up to this many times before giving up.
constexpr int kWriteAttempts = 3;
// The wait before each sector read of the answer.
constexpr double kChunkPauseMs = 10.0;

// Access codes of the drive's vendor mode: the LBA low, mid and high registers of both commands,
// and the marker in bytes 28-31 of the parameter block.
constexpr std::int32_t kSignature[3] = {0x5A, 0x56, 0x32};
// Written at bytes 28 to 31, past the 14 head bytes, so it never overlaps them.
constexpr std::uint8_t kMarker[4] = {0x56, 0x55, 0x4D, 0x44};
constexpr std::size_t kMarkerOffset = 28;

ATA_ADDRESSING Unbuffered(const ATA_ADDRESSING& address) {
  ATA_ADDRESSING a = address;
  a.bufferedIoctl = 0;
  return a;
}

}  // namespace

std::uint8_t DiskDevice::VuProtocol2Steps(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                          const std::uint8_t (&head)[14], std::int32_t direction,
                                          std::uint32_t length, const char* label) {
  // `label` names the overload ("HANDLE" or "AnsiString") in every failure line.
  const AnsiString prefix = AnsiString("DiskDevice-VU(") + label + "): ";
  const std::uint8_t built = BuildParameterBlock(head, length);
  if (built != kResultPass) return built;
  // Must follow BuildParameterBlock, which zeroes the block after its head.
  std::memcpy(writeBuffer_ + kMarkerOffset, kMarker, sizeof kMarker);
  const ATA_ADDRESSING a = Unbuffered(address);

  std::uint8_t result = kResultFail;
  // The loop ends at the first pass; a failing attempt may leave ATA's reply lines behind.
  for (int attempt = 0; attempt < kWriteAttempts && result != kResultPass; ++attempt)
    result = ATA(handle, replies, a, kWriteBuffer, 0, 0, kSignature[0], kSignature[1], kSignature[2], 0, 0,
                 static_cast<std::int32_t>(kBlockBytes), 0, 0, 0, 0, 0, 0, 0);
  // As in protocol 1, the saved write-buffer bytes are put back before the result is checked.
  RestoreWriteBuffer(length);
  if (result != kResultPass) {
    replies.push_back({prefix + "VU(0xe8,0x0) Command Fail ! (Retry 3 times)", clRed});
    return result;
  }
  // Only an incoming direction reads an answer; any other direction ends with a pass after the
  // block is written.
  if (direction != 1) return kResultPass;

  // READ BUFFER with features 0x80 and the signature in the LBA registers reads the 512-byte
  // answer header.
  result = ATA(handle, replies, a, kReadBuffer, kHeaderFeatures, 0, kSignature[0], kSignature[1], kSignature[2], 0,
               static_cast<std::int32_t>(kBlockBytes), 0, 0, 0, 0, 0, 0, 0, 0);
  if (result != kResultPass) {
    replies.push_back({prefix + "VU(0xe4,0x80) Command Fail !", clRed});
    return result;
  }
  replies.clear();
  if (!readBuffer_ || readLength_ < 4) return kResultAllocateReadBuffer;
  // The first four header bytes are a little-endian sector count: 02 00 00 00 is 2, which matches
  // a length of 1024.
  const std::uint32_t n = std::uint32_t{readBuffer_[0]} | std::uint32_t{readBuffer_[1]} << 8 |
                          std::uint32_t{readBuffer_[2]} << 16 | std::uint32_t{readBuffer_[3]} << 24;
  if (n != length / kBlockBytes) {
    replies.push_back({prefix + "VU(0xe4,0x80) Command Data Length Not Match Spec. !", clRed});
    return kResultFail;
  }

  const std::uint32_t total = n * kBlockBytes;  // not beyond `length`
  // Called before readBuffer2_ collects the sectors; each READ BUFFER below still lands in
  // readBuffer_.
  if (!ResizeBuffersKeep(total, 1)) return kResultAllocateReadBuffer;
  HiTimer pause;
  for (std::uint32_t j = 0; j < n; ++j) {
    pause.WaitMs(kChunkPauseMs);
    // Sector index j takes the place of the first signature byte. Bits 0-7 go in the count, bits
    // 8-15 in LBA low and bits 16-23 in the features, e.g. j = 0x0102 gives count 0x02, LBA low
    // 0x01, features 0. LBA mid and high keep the signature.
    result = ATA(handle, replies, a, kReadBuffer, static_cast<std::int32_t>((j >> 16) & 0xFF),
                 static_cast<std::int32_t>(j & 0xFF), static_cast<std::int32_t>((j >> 8) & 0xFF), kSignature[1],
                 kSignature[2], 0, static_cast<std::int32_t>(kBlockBytes), 0, 0, 0, 0, 0, 0, 0, 0);
    if (result != kResultPass) {
      replies.push_back({prefix + "VU(0xe4,Offset) Command Fail (Index = " + IntToStr(static_cast<int>(j)) + ") !",
                         clRed});
      // On failure the j sectors collected so far are copied back to the start of readBuffer_ as a
      // partial answer.
      if (j) std::memcpy(readBuffer_, readBuffer2_, static_cast<std::size_t>(j) * kBlockBytes);
      return result;
    }
    replies.clear();
    // Sector j goes to offset j * 512 of readBuffer2_.
    std::memcpy(readBuffer2_ + static_cast<std::size_t>(j) * kBlockBytes, readBuffer_, kBlockBytes);
  }
  if (!ResizeBuffersKeep(total, 0)) return kResultAllocateReadBuffer;
  // With n = 0 nothing is copied and the read passes with an empty answer.
  if (total) std::memcpy(readBuffer_, readBuffer2_, total);
  return kResultPass;
}

std::uint8_t DiskDevice::VuProtocol2(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                     std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                                     std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                                     std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                                     std::uint32_t length) {
  const std::uint8_t head[14] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13};
  try {
    // The label puts "HANDLE" in this path's failure lines; the path form below passes
    // "AnsiString".
    return VuProtocol2Steps(handle, replies, address, head, direction, length, "HANDLE");
  } catch (...) {
    AppendException(replies, "DiskDevice-VU(HANDLE)", false);
    return kResultException;
  }
}

std::uint8_t DiskDevice::VuProtocol2(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                     std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                                     std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                                     std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                                     std::uint32_t length) {
  const std::uint8_t head[14] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13};
  return VuOnPath(path, replies, [&](HANDLE handle) {
    return VuProtocol2Steps(handle, replies, address, head, direction, length, "AnsiString");
  });
}
