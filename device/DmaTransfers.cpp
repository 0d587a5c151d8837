// READ DMA / WRITE DMA (EXT) transfers of a byte range of the drive through the caller-buffer
// forms of the ATA and "CMD_IDE " transports, cut into chunks that one command carries.
#include <cstring>

#include "device/DiskDevice.h"

namespace {

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kChunk48 = 33554432;  // 65536 sectors: a count register of 0 (48-bit)
constexpr std::uint32_t kChunk28 = 131072;    // 256 sectors: a count register of 0 (28-bit)
constexpr std::uint64_t kLastLba28 = 0x0FFFFFFF;
constexpr std::uint64_t kLastLba48 = 0xFFFFFFFFFFFF;
constexpr std::int32_t kDefaultTimeoutSeconds = 60;


constexpr std::uint8_t kReadDmaExt = 0x25;
constexpr std::uint8_t kReadDma = 0xC8;
constexpr std::uint8_t kWriteDmaExt = 0x35;
constexpr std::uint8_t kWriteDmaFuaExt = 0x3D;
constexpr std::uint8_t kWriteDma = 0xCA;
constexpr std::uint8_t kDeviceLba = 0x40;

// The direct-port transport: a non-data command to the legacy IDE ports, which this system does
// not drive. It sends nothing and answers 0.
std::uint8_t DirectPortFollowUp(std::uint32_t legacyPortBase2, std::uint32_t legacyPortBase,
                                std::uint8_t legacyPortFlag) {
  (void)legacyPortBase2;
  (void)legacyPortBase;
  (void)legacyPortFlag;
  return kResultFail;
}

// Everything a transfer hands to each chunk.
struct DMA_TRANSFER {
  HANDLE handle;
  ReplyList& replies;
  std::uint8_t* previousOut;
  std::uint8_t* currentOut;
  std::uint32_t legacyPortBase2, legacyPortBase;
  std::uint8_t legacyPortFlag;
  std::uint8_t* buffer;
  std::int64_t byteOffset;
  std::uint32_t length;
  bool buffered;
  std::uint8_t is48Bit;
  std::int32_t timeoutSeconds;
  bool followUp;
  bool read;
  std::uint8_t fua;
  bool isScsi;
  const SCSI_ADDRESS* scsiAddress;
  std::int32_t patternFill;
};

// The chunk's place in the caller's buffer; a missing buffer stays missing (the transport refuses it).
std::uint8_t* Within(std::uint8_t* buffer, std::uint64_t offset) { return buffer ? buffer + offset : nullptr; }

// Whole sectors, a first LBA of 0 or more and a last LBA the command's address can carry.
std::uint8_t CheckRange(const DMA_TRANSFER& t) {
  // Alignment is tested before the sign, so an offset of 1000 fails here (1000 % 512 = 488) as a
  // syntax error. An offset of -512 passes this test and is refused on the next line as an LBA
  // error.
  if (t.byteOffset % kSectorBytes != 0 || t.length % kSectorBytes != 0) return kResultSyntaxError;
  if (t.byteOffset < 0) return kResultLbaError;
  // The range covers sectors byteOffset/512 through this value. For example, an offset of 1024
  // with a length of 2048 gives 3072 / 512 - 1 = 5, so sectors 2 to 5 are covered. A length of 0
  // would make this first - 1, so Transfer handles that case before calling.
  const std::uint64_t lastLba = (static_cast<std::uint64_t>(t.byteOffset) + t.length) / kSectorBytes - 1;
  if (lastLba > (t.is48Bit == 1 ? kLastLba48 : kLastLba28)) return kResultLbaError;
  return kResultPass;
}

std::uint8_t Transfer(DiskDevice& device, const DMA_TRANSFER& t) {
  // This check runs before CheckRange, whose last-LBA arithmetic would wrap past zero at offset 0
  // and refuse an empty request.
  if (t.length == 0) return kResultPass;  // nothing to move
  if (const std::uint8_t refused = CheckRange(t); refused != kResultPass) return refused;

  // For example, a 28-bit transfer of 307200 bytes gives full = 2 chunks of 131072 bytes and rest
  // = 45056 bytes, which is 88 sectors.
  const std::uint32_t chunk = t.is48Bit == 1 ? kChunk48 : kChunk28;
  const std::uint32_t full = t.length / chunk;
  const std::uint32_t rest = t.length % chunk;
  const std::int32_t direction = t.read ? kDataIn : kDataOut;
  // Only writes carry the caller's fill pattern; reads always pass 0.
  const std::int32_t pattern = t.read ? 0 : t.patternFill;
  // These pointers are taken once. BuildDmaTaskFile rewrites the same arrays in place before each
  // send, so every send sees the task file for its own chunk.
  const std::uint8_t* previous = device.TransportArea().prevInRegs;
  const std::uint8_t* current = device.TransportArea().inRegs;

  auto send = [&](std::uint8_t* data, std::uint32_t bytes) {
    if (t.isScsi)
      return device.ScsiMiniport(t.handle, t.replies, t.previousOut, t.currentOut, data, previous, current,
                                 direction, bytes, 0, t.is48Bit, t.timeoutSeconds, t.scsiAddress, 0, 0, nullptr,
                                 pattern);
    if (t.buffered)
      return device.AtaPassThrough(t.handle, t.replies, t.previousOut, t.currentOut, data, previous, current,
                                   direction, bytes, 0, t.is48Bit, t.timeoutSeconds, pattern);
    return device.AtaPassThroughDirect(t.handle, t.replies, t.previousOut, t.currentOut, data, previous, current,
                                       direction, bytes, 0, t.is48Bit, t.timeoutSeconds, pattern);
  };
  // The follow-up runs after each successful chunk. Its result replaces the chunk's result, so a
  // non-pass answer stops the transfer.
  const bool followUp = t.followUp && !t.isScsi;  // the follow-up belongs to the two ATA paths
  auto followUpResult = [&] { return DirectPortFollowUp(t.legacyPortBase2, t.legacyPortBase, t.legacyPortFlag); };

  std::uint8_t result = kResultPass;
  for (std::uint32_t i = 0; i < full; ++i) {
    const std::uint64_t at = std::uint64_t{i} * chunk;
    // A sector count of 0 makes a full chunk, as the chunk constants note. CheckRange has already
    // confirmed that this chunk's LBA fits the address width.
    device.BuildDmaTaskFile(0, t.is48Bit, t.byteOffset + static_cast<std::int64_t>(at), t.read ? 1 : 0, t.fua);
    result = send(Within(t.buffer, at), chunk);
    // Chunks already sent stay transferred; the first failing chunk's code is returned as it is.
    if (result != kResultPass) return result;
    if (followUp) {
      result = followUpResult();
      if (result != kResultPass) return result;
    }
  }
  // When the length is an exact multiple of the chunk size, the last full chunk's result (or its
  // follow-up's result) is the final result.
  if (rest == 0) return result;
  const std::uint64_t at = std::uint64_t{full} * chunk;
  // rest is smaller than one chunk, so the count is at most 255 sectors (28-bit) or 65535 sectors
  // (48-bit) and fits the count registers.
  device.BuildDmaTaskFile(static_cast<std::uint16_t>(rest / kSectorBytes), t.is48Bit,
                          t.byteOffset + static_cast<std::int64_t>(at), t.read ? 1 : 0, t.fua);
  result = send(Within(t.buffer, at), rest);
  // With the follow-up on, the value returned for the final chunk is the follow-up's result.
  return followUp ? followUpResult() : result;
}

}  // namespace

// In both arrays, index 1 holds the sector count, indices 2–4 hold the LBA bytes, index 5 the
// device byte and index 6 the command. For 48-bit commands prevInRegs takes the high-order bytes.
// For example, LBA 0x123456789A puts 0x9A, 0x78 and 0x56 in cur[2..4] and 0x34, 0x12 and 0x00 in
// prev[2..4].
void DiskDevice::BuildDmaTaskFile(std::uint16_t sectorCount, std::uint8_t is48Bit, std::int64_t byteOffset,
                                  std::uint8_t read, std::uint8_t fua) {
  std::uint8_t* cur = transport_.inRegs;
  std::uint8_t* prev = transport_.prevInRegs;
  // Both arrays are cleared, so a 28-bit command leaves prevInRegs all zero. Each array must hold
  // at least 8 bytes.
  std::memset(cur, 0, 8);
  std::memset(prev, 0, 8);
  // byteOffset has already been checked to be non-negative and sector-aligned by CheckRange, so
  // this division is exact.
  const auto lba = static_cast<std::uint64_t>(byteOffset / kSectorBytes);
  auto byte = [](std::uint64_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
  cur[1] = byte(sectorCount, 0);
  cur[2] = byte(lba, 0);
  cur[3] = byte(lba, 8);
  cur[4] = byte(lba, 16);
  if (is48Bit == 1) {
    prev[1] = byte(sectorCount, 8);
    prev[2] = byte(lba, 24);
    prev[3] = byte(lba, 32);
    prev[4] = byte(lba, 40);
    cur[5] = kDeviceLba;
    cur[6] = read == 1 ? kReadDmaExt : fua == 1 ? kWriteDmaFuaExt : kWriteDmaExt;
  } else {
    // A 28-bit address puts LBA bits 24–27 in the device byte's low nibble. For example, LBA
    // 0x0ABCDEF0 gives 0x40 | 0x0A = 0x4A.
    cur[5] = static_cast<std::uint8_t>(kDeviceLba | (byte(lba, 24) & 0x0F));
    // There is no 28-bit FUA write. WriteFileATA forces 48-bit addressing whenever FUA is on, so
    // this branch only gets fua = 0 from that caller.
    cur[6] = read == 1 ? kReadDma : kWriteDma;
  }
}

// Every flag counts as on only when it equals exactly 1; any other value means off. A timeout of 0
// or less becomes 60 seconds. Reads always go out without FUA and without a fill pattern.
std::uint8_t DiskDevice::ReadFileATA(HANDLE handle, ReplyList& replies, std::uint8_t* previousRegistersOut,
                                     std::uint8_t* registersOut, std::uint32_t legacyPortBase2,
                                     std::uint32_t legacyPortBase, std::uint8_t legacyPortFlag, std::uint8_t* buffer,
                                     std::int64_t byteOffset, std::uint32_t length, std::uint8_t buffered,
                                     std::uint8_t is48Bit, std::int32_t timeoutSeconds, std::int32_t followUp,
                                     std::int32_t isScsi, const SCSI_ADDRESS* scsiAddress) {
  const DMA_TRANSFER t{.handle = handle,
                       .replies = replies,
                       .previousOut = previousRegistersOut,
                       .currentOut = registersOut,
                       .legacyPortBase2 = legacyPortBase2,
                       .legacyPortBase = legacyPortBase,
                       .legacyPortFlag = legacyPortFlag,
                       .buffer = buffer,
                       .byteOffset = byteOffset,
                       .length = length,
                       .buffered = buffered == 1,
                       .is48Bit = static_cast<std::uint8_t>(is48Bit == 1 ? 1 : 0),
                       .timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds,
                       .followUp = followUp == 1,
                       .read = true,
                       .fua = 0,
                       .isScsi = isScsi == 1,
                       .scsiAddress = scsiAddress,
                       .patternFill = 0};
  // The destination buffer is passed through unchanged; a null buffer stays null per chunk, and
  // the transport is left to refuse it.
  return Transfer(*this, t);
}

std::uint8_t DiskDevice::WriteFileATA(HANDLE handle, ReplyList& replies, std::uint8_t* previousRegistersOut,
                                      std::uint8_t* registersOut, std::uint32_t legacyPortBase2,
                                      std::uint32_t legacyPortBase, std::uint8_t legacyPortFlag, std::uint8_t* buffer,
                                      std::int64_t byteOffset, std::uint32_t length, std::uint8_t buffered,
                                      std::uint8_t is48Bit, std::int32_t timeoutSeconds, std::int32_t followUp,
                                      std::uint8_t fua, std::int32_t isScsi, const SCSI_ADDRESS* scsiAddress,
                                      std::int32_t patternFill) {
  // FUA is on only when fua is exactly 1.
  const std::uint8_t fuaOn = fua == 1 ? 1 : 0;  // FUA has only a 48-bit form
  // With FUA on, is48Bit is set to 1 below. This changes CheckRange's LBA limit to the 48-bit one
  // and the chunk size to 65536 sectors, not only the opcode.
  const DMA_TRANSFER t{.handle = handle,
                       .replies = replies,
                       .previousOut = previousRegistersOut,
                       .currentOut = registersOut,
                       .legacyPortBase2 = legacyPortBase2,
                       .legacyPortBase = legacyPortBase,
                       .legacyPortFlag = legacyPortFlag,
                       .buffer = buffer,
                       .byteOffset = byteOffset,
                       .length = length,
                       .buffered = buffered == 1,
                       .is48Bit = static_cast<std::uint8_t>(is48Bit == 1 || fuaOn ? 1 : 0),
                       .timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds,
                       .followUp = followUp == 1,
                       .read = false,
                       .fua = fuaOn,
                       .isScsi = isScsi == 1,
                       .scsiAddress = scsiAddress,
                       .patternFill = patternFill};
  // patternFill reaches every chunk's transport call unchanged, since Transfer passes it through
  // for writes.
  return Transfer(*this, t);
}
