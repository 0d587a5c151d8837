// The buffer set, the random generator and the sector checksum of DiskDevice.
#include <bit>
#include <cstring>

#include "device/Allocator.h"
#include "device/DiskDevice.h"
#include "device/RandomFill.h"
#include "platform/vcl/SysUtils.h"

namespace {
// Manages DiskDevice's buffers: two read buffers that grow together, a write buffer mirrored in
// the current slot with a save buffer at least as large, per-slot buffers, and the request buffer
// used by the transports. Each buffer keeps a capacity and a length. Shrinking only updates the
// length, while growing reallocates, and any failure leaves a cleared buffer with zero sizes. A
// four-word xorshift generator, reseeded before each fill, supplies random data. A 16-bit sum of
// little-endian words supplies the sector checksum.
std::uint8_t* Allocate(std::uint32_t n) { return static_cast<std::uint8_t*>(device::TryAllocate(n)); }
}  // namespace

std::uint8_t* DiskDevice::GrowKeep(std::uint8_t* old, std::uint32_t keep, std::uint32_t n) {
  std::uint8_t* block = Allocate(n);
  // Copies min(keep, n) bytes. The old block is released even when allocation fails, so a null
  // result means the old contents are gone too.
  if (block && old) std::memcpy(block, old, keep < n ? keep : n);
  device::Release(old);
  return block;
}

bool DiskDevice::ResizeBuffers(std::uint32_t n) {
  // Within capacity, only the first n bytes of readBuffer_ are zeroed, and readBuffer2_ keeps its
  // contents.
  if (n <= readCapacity_) {
    readLength_ = n;
    if (readBuffer_) std::memset(readBuffer_, 0, n);
    return true;
  }
  // Growing discards both buffers' contents, and the two buffers end up either both allocated at n
  // or both null.
  device::Release(readBuffer_);
  device::Release(readBuffer2_);
  readBuffer_ = readBuffer2_ = nullptr;
  readBuffer_ = Allocate(n);
  if (!readBuffer_) {
    readCapacity_ = readLength_ = 0;
    return false;
  }
  readLength_ = readCapacity_ = n;
  std::memset(readBuffer_, 0, n);
  readBuffer2_ = Allocate(n);
  if (!readBuffer2_) {
    readCapacity_ = readLength_ = 0;
    device::Release(readBuffer_);
    readBuffer_ = nullptr;
    return false;
  }
  std::memset(readBuffer2_, 0, n);
  return true;
}

bool DiskDevice::ResizeBuffersKeep(std::uint32_t n, std::uint8_t clear) {
  if (n <= readCapacity_) {
    readLength_ = n;
    if (clear == 1) {
      if (readBuffer_) std::memset(readBuffer_, 0, n);
      if (readBuffer2_) std::memset(readBuffer2_, 0, n);
    }
    return true;
  }
  // Growing with clear set goes through ResizeBuffers. Otherwise the old capacity's bytes are
  // carried into each new block.
  if (clear == 1) return ResizeBuffers(n);
  const std::uint32_t keep = readCapacity_;
  readBuffer_ = GrowKeep(readBuffer_, keep, n);
  readBuffer2_ = GrowKeep(readBuffer2_, keep, n);
  if (!readBuffer_ || !readBuffer2_) {
    device::Release(readBuffer_);
    device::Release(readBuffer2_);
    readBuffer_ = readBuffer2_ = nullptr;
    readCapacity_ = readLength_ = 0;
    return false;
  }
  readLength_ = readCapacity_ = n;
  return true;
}

bool DiskDevice::ResizeSlotBuffers(std::uint32_t n) {
  // The current slot must describe writeBuffer_, so it is rewritten at the end from the write
  // fields.
  BUFFER_SLOT& slot = slots_[currentSlot_];
  if (n <= writeCapacity_) {
    writeLength_ = n;
    slot.length = n;
  } else {
    writeBuffer_ = GrowKeep(writeBuffer_, writeCapacity_, n);
    if (!writeBuffer_) {
      slot = BUFFER_SLOT{};
      writeCapacity_ = writeLength_ = 0;
      return false;
    }
    writeLength_ = writeCapacity_ = n;
  }
  // The save buffer only grows. A failure here also drops writeBuffer_, so the write side never
  // stays larger than its save buffer.
  if (writeSaveCapacity_ < n) {
    device::Release(writeSaveBuffer_);
    writeSaveBuffer_ = Allocate(n);
    if (!writeSaveBuffer_) {
      device::Release(writeBuffer_);
      writeBuffer_ = nullptr;
      writeCapacity_ = writeLength_ = 0;
      slot = BUFFER_SLOT{};
      writeSaveCapacity_ = writeSaveLength_ = 0;
      return false;
    }
    writeSaveCapacity_ = writeSaveLength_ = n;
    std::memset(writeSaveBuffer_, 0, n);
  }
  slot = BUFFER_SLOT{writeBuffer_, writeCapacity_, writeLength_};
  return true;
}

bool DiskDevice::ResizeSlot(std::uint32_t n, std::int32_t index) {
  if (index < 0 || index >= kSlotCount) return false;
  BUFFER_SLOT& slot = slots_[index];
  const bool current = index == currentSlot_;
  // A non-current slot changes only itself. The current slot also updates writeBuffer_,
  // writeLength_ and, when growing, the save buffer.
  if (n <= slot.capacity) {
    slot.length = n;
    if (current) writeLength_ = n;
    return true;
  }
  slot.data = GrowKeep(slot.data, slot.capacity, n);
  if (!slot.data) {
    slot = BUFFER_SLOT{};
    if (current) {
      writeBuffer_ = nullptr;
      writeCapacity_ = writeLength_ = 0;
    }
    return false;
  }
  slot.capacity = slot.length = n;
  if (!current) return true;
  writeBuffer_ = slot.data;
  writeCapacity_ = writeLength_ = n;
  if (writeSaveCapacity_ < writeCapacity_) {
    device::Release(writeSaveBuffer_);
    writeSaveBuffer_ = Allocate(writeCapacity_);
    if (!writeSaveBuffer_) {
      device::Release(slot.data);
      slot = BUFFER_SLOT{};
      writeBuffer_ = nullptr;
      writeCapacity_ = writeLength_ = 0;
      writeSaveCapacity_ = writeSaveLength_ = 0;
      return false;
    }
    writeSaveCapacity_ = writeSaveLength_ = writeCapacity_;
    std::memset(writeSaveBuffer_, 0, writeCapacity_);
  }
  return true;
}

bool DiskDevice::ResizeAuxBuffer(std::uint32_t n) {
  if (n <= requestCapacity_) {
    requestLength_ = n;
    // Every call zeroes the first n bytes, so the transports can rely on header fields they do not
    // set being zero.
    if (requestBuffer_) std::memset(requestBuffer_, 0, n);
    return true;
  }
  device::Release(requestBuffer_);
  requestBuffer_ = Allocate(n);
  if (!requestBuffer_) {
    requestCapacity_ = requestLength_ = 0;
    return false;
  }
  requestLength_ = requestCapacity_ = n;
  std::memset(requestBuffer_, 0, n);
  return true;
}

std::uint32_t DiskDevice::NextRandom() {
  // Xorshift128 step: the four words form a queue, and the new last word mixes the oldest with the
  // newest.
  const std::uint32_t t = rx_ ^ (rx_ << 11);
  rx_ = ry_;
  ry_ = rz_;
  rz_ = rw_;
  rw_ = rw_ ^ (rw_ >> 19) ^ t ^ (t >> 8);
  return rw_;
}

void DiskDevice::Reseed() {
  for (std::uint32_t* word : {&rx_, &ry_, &rz_, &rw_}) {
    // Randomize is called before drawing each word, and each word is drawn from 0 to 0x7FFFFFFF.
    Randomize();
    *word = static_cast<std::uint32_t>(RandomRange(0, 0x7FFFFFFF));
  }
}

static_assert(std::endian::native == std::endian::little, "the fills and sums store and load little-endian words");

void DiskDevice::FillWordsFromGenerator(std::uint8_t* buffer, std::uint32_t n) {
  // The state is handed to the vector fill and written back afterwards, so later NextRandom calls
  // continue from where the fill stopped.
  device::RandomState state{rx_, ry_, rz_, rw_};
  device::FillRandomWordsAt(device::WidestVectorLevel(), state, buffer, n);
  rx_ = state.x;
  ry_ = state.y;
  rz_ = state.z;
  rw_ = state.w;
}

bool DiskDevice::FillRandomWords(std::uint8_t* buffer, std::uint32_t n) {
  if (!buffer) return false;
  // Every fill reseeds first, so two fills never continue one stream.
  Reseed();
  FillWordsFromGenerator(buffer, n);
  return true;
}

bool DiskDevice::FillRandomSector(std::uint8_t* buffer, std::uint32_t n) {
  std::uint8_t sector[512];
  FillRandomWords(sector, sizeof sector);
  if (!buffer) return false;
  // Only whole sectors are written. For example, n = 1300 gives two copies, and the last 276 bytes
  // are left unchanged.
  for (std::uint32_t i = 0; i < n / 512; ++i) std::memcpy(buffer + 512 * i, sector, 512);
  return true;
}

bool DiskDevice::FillWriteBufferRandom() {
  if (!writeBuffer_) return false;
  return FillRandomWords(writeBuffer_, writeLength_);  // FillRandomWords re-seeds first
}

bool DiskDevice::FillWriteBufferSectorPattern() {
  // The pattern sector is generated even when writeBuffer_ is null, and it stays in patternSector_
  // after the fill.
  FillRandomWords(patternSector_, sizeof patternSector_);
  if (!writeBuffer_) return false;
  for (std::uint32_t i = 0; i < writeLength_ / 512; ++i)
    std::memcpy(writeBuffer_ + 512 * i, patternSector_, 512);
  return true;
}

std::uint16_t DiskDevice::WordSum(const std::uint8_t* buffer, std::uint32_t n) {
  // Eight 16-bit lanes that wrap at 65536 as the sum does: one vector add per 16 bytes, the lanes
  // folded at the end, the words after the last whole vector added one by one.
  using Lanes = std::uint16_t __attribute__((vector_size(16)));
  const std::uint32_t words = n / 2;
  // For example, n = 37 gives 18 words: two vectors cover words 0 to 15, words 16 and 17 are added
  // singly, and byte 36 is not summed.
  const std::uint32_t vectors = words / 8;
  Lanes lanes = {};
  for (std::uint32_t v = 0; v < vectors; ++v) {
    Lanes next;
    std::memcpy(&next, buffer + 16 * v, 16);  // little-endian host: lane k is word 8v + k
    lanes += next;
  }
  std::uint16_t sum = 0;
  for (int k = 0; k < 8; ++k) sum = static_cast<std::uint16_t>(sum + lanes[k]);
  for (std::uint32_t i = vectors * 8; i < words; ++i)
    sum = static_cast<std::uint16_t>(sum + (buffer[2 * i] | (buffer[2 * i + 1] << 8)));
  return sum;
}

std::uint8_t DiskDevice::AppendChecksum(std::uint8_t* buffer, std::uint32_t n) {
  try {
    const std::uint16_t sum = WordSum(buffer, n);
    // The sum is stored little-endian just past the n bytes, so the buffer must hold n + 2 bytes.
    buffer[n] = static_cast<std::uint8_t>(sum);
    buffer[n + 1] = static_cast<std::uint8_t>(sum >> 8);
    return kResultPass;
  } catch (...) {
    return kResultException;
  }
}

std::uint8_t DiskDevice::VerifyChecksum(const std::uint8_t* buffer, std::uint32_t n) {
  try {
    const std::uint16_t sum = WordSum(buffer, n);
    // Compares the stored little-endian sum at offsets n and n + 1 with a fresh sum of the first n
    // bytes.
    return (buffer[n] | (buffer[n + 1] << 8)) == sum ? kResultPass : kResultFail;
  } catch (...) {
    return kResultException;
  }
}
