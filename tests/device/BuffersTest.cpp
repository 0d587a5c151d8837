/*
 * Exercises the buffers and generator of DiskDevice: a read pair (read and second read buffer), a
 * write buffer with its save buffer and a slot table whose slot 0 mirrors the write buffer, and a
 * request buffer. An allocation hook from device/Allocator.h makes chosen sizes fail, so the tests
 * can show that a failed growth leaves a buffer null with capacity 0 and that the next resize
 * starts from scratch. The random fills draw xorshift128 outputs and write each output's low byte
 * twice, as one equal-byte word; the checksum is a wrapping sum of 16-bit little-endian words. The
 * vector-level fills are checked against the plain generator steps, byte for byte and in the end
 * state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/Allocator.h"
#include "device/DiskDevice.h"
#include "device/RandomFill.h"

namespace {
// True for n = 0.
bool AllEqual(const std::uint8_t* p, std::uint32_t n, std::uint8_t v) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

// Installs the allocation-failure predicate for one scope and clears it in the destructor, so the
// hook is gone even when an assertion ends the test early.
struct FailAllocations {
  explicit FailAllocations(std::function<bool(std::size_t)> when) {
    device::SetAllocationFailure(std::move(when));
  }
  ~FailAllocations() { device::SetAllocationFailure(nullptr); }
};
}  // namespace

TEST(Buffers, ShrinkingTheReadPairClearsOnlyTheReadBuffer) {
  DiskDevice d;
  std::memset(d.ReadBuffer(), 0xAA, 200);
  std::memset(d.SecondReadBuffer(), 0xBB, 200);
  // Shrinking changes only the length: the 262144-byte capacity stays, and just the first 100
  // bytes of the read buffer are cleared.
  ASSERT_TRUE(d.ResizeBuffers(100));
  EXPECT_EQ(d.ReadLength(), 100u);
  EXPECT_EQ(d.ReadCapacity(), 262144u);
  EXPECT_TRUE(AllEqual(d.ReadBuffer(), 100, 0));
  EXPECT_TRUE(AllEqual(d.ReadBuffer() + 100, 100, 0xAA));
  EXPECT_TRUE(AllEqual(d.SecondReadBuffer(), 200, 0xBB));
}

TEST(Buffers, GrowingTheReadPairClearsOrKeepsAsAsked) {
  DiskDevice d;
  std::memset(d.ReadBuffer(), 0xAA, 262144);
  std::memset(d.SecondReadBuffer(), 0xBB, 262144);
  // Second argument 0: growing keeps the old contents of both read buffers, and capacity and
  // length become the new size.
  ASSERT_TRUE(d.ResizeBuffersKeep(524288, 0));
  EXPECT_EQ(d.ReadCapacity(), 524288u);
  EXPECT_EQ(d.ReadLength(), 524288u);
  EXPECT_TRUE(AllEqual(d.ReadBuffer(), 262144, 0xAA));
  EXPECT_TRUE(AllEqual(d.SecondReadBuffer(), 262144, 0xBB));

  // ResizeBuffers clears both buffers over their full new size.
  ASSERT_TRUE(d.ResizeBuffers(1048576));
  EXPECT_TRUE(AllEqual(d.ReadBuffer(), 1048576, 0));
  EXPECT_TRUE(AllEqual(d.SecondReadBuffer(), 1048576, 0));

  std::memset(d.SecondReadBuffer(), 0xCC, 16);
  // Second argument 1 asks for clearing, so even a shrink to 16 clears the second read buffer's
  // first 16 bytes.
  ASSERT_TRUE(d.ResizeBuffersKeep(16, 1));
  EXPECT_TRUE(AllEqual(d.SecondReadBuffer(), 16, 0));
}

TEST(Buffers, GrowingTheWriteBufferKeepsItsDataAndRenewsTheSaveBuffer) {
  DiskDevice d;
  std::memset(d.WriteBuffer(), 0x5A, 262144);
  std::memset(d.WriteSaveBuffer(), 0x77, 262144);
  // The write buffer keeps its first 262144 bytes; the save buffer is renewed at the new capacity
  // and cleared.
  ASSERT_TRUE(d.ResizeSlotBuffers(524288));
  EXPECT_TRUE(AllEqual(d.WriteBuffer(), 262144, 0x5A));
  EXPECT_EQ(d.WriteSaveCapacity(), 524288u);
  EXPECT_TRUE(AllEqual(d.WriteSaveBuffer(), 524288, 0));
  // Slot 0 mirrors the write buffer's pointer, capacity and length.
  const BUFFER_SLOT& s0 = d.Slot(0);
  EXPECT_EQ(s0.data, d.WriteBuffer());
  EXPECT_EQ(s0.capacity, d.WriteCapacity());
  EXPECT_EQ(s0.length, d.WriteLength());

  // Shrinking sets the length in the write buffer and slot 0 alike and clears nothing.
  ASSERT_TRUE(d.ResizeSlotBuffers(10));
  EXPECT_EQ(d.WriteLength(), 10u);
  EXPECT_EQ(d.Slot(0).length, 10u);
  EXPECT_TRUE(AllEqual(d.WriteBuffer(), 262144, 0x5A));  // nothing cleared
}

TEST(Buffers, ResizeSlotTouchesOnlyItsSlot) {
  DiskDevice d;
  // Indices 5 and -1 are rejected.
  EXPECT_FALSE(d.ResizeSlot(1000, 5));
  EXPECT_FALSE(d.ResizeSlot(1000, -1));
  // A smaller size on slot 2 sets only its length, leaving its capacity and the write buffer as
  // they were.
  ASSERT_TRUE(d.ResizeSlot(1000, 2));
  EXPECT_EQ(d.Slot(2).length, 1000u);
  EXPECT_EQ(d.Slot(2).capacity, 262144u);
  EXPECT_EQ(d.WriteLength(), 262144u);
  // Growing slot 0 grows the write buffer and the save buffer to exactly the size asked.
  ASSERT_TRUE(d.ResizeSlot(300000, 0));
  EXPECT_EQ(d.WriteBuffer(), d.Slot(0).data);
  EXPECT_EQ(d.WriteCapacity(), 300000u);
  EXPECT_EQ(d.WriteSaveCapacity(), 300000u);
}

TEST(Buffers, FailedGrowthEmptiesTheBufferAndTheNextResizeStartsAgain) {
  DiskDevice d;
  {
    // Only allocations of exactly 524288 bytes fail, so each growth below fails while the later
    // 64-byte resizes succeed.
    FailAllocations fail([](std::size_t n) { return n == 524288; });
    EXPECT_FALSE(d.ResizeBuffers(524288));
    EXPECT_EQ(d.ReadBuffer(), nullptr);
    EXPECT_EQ(d.SecondReadBuffer(), nullptr);
    EXPECT_EQ(d.ReadCapacity(), 0u);
    EXPECT_FALSE(d.ResizeSlotBuffers(524288));
    EXPECT_EQ(d.WriteBuffer(), nullptr);
    EXPECT_EQ(d.Slot(0).data, nullptr);
    EXPECT_FALSE(d.ResizeAuxBuffer(524288));
    EXPECT_EQ(d.RequestBuffer(), nullptr);
    // The random fill fails on a write buffer left null.
    EXPECT_FALSE(d.FillWriteBufferRandom());
  }
  // With the hook gone, a resize rebuilds the emptied buffers from nothing.
  EXPECT_TRUE(d.ResizeBuffers(64));
  EXPECT_NE(d.ReadBuffer(), nullptr);
  EXPECT_TRUE(d.ResizeSlotBuffers(64));
  EXPECT_EQ(d.Slot(0).data, d.WriteBuffer());
}

TEST(Buffers, SaveBufferFailureTakesTheWriteBufferWithIt) {
  DiskDevice d;
  int calls = 0;
  // The predicate lets the first 600000-byte allocation through and fails the second.
  FailAllocations fail([&calls](std::size_t n) { return n == 600000 && ++calls == 2; });
  EXPECT_FALSE(d.ResizeSlotBuffers(600000));
  EXPECT_EQ(d.WriteBuffer(), nullptr);
  EXPECT_EQ(d.WriteSaveBuffer(), nullptr);
  EXPECT_EQ(d.Slot(0).data, nullptr);
  EXPECT_EQ(d.WriteSaveCapacity(), 0u);
}

TEST(Buffers, ConstructionWithEveryAllocationFailingLeavesAnEmptyDestroyableObject) {
  std::unique_ptr<DiskDevice> d;
  {
    // Every allocation fails during construction, yet the object is still built.
    FailAllocations fail([](std::size_t) { return true; });
    d = std::make_unique<DiskDevice>();
  }
  EXPECT_EQ(d->ReadBuffer(), nullptr);
  EXPECT_EQ(d->SecondReadBuffer(), nullptr);
  EXPECT_EQ(d->WriteBuffer(), nullptr);
  EXPECT_EQ(d->WriteSaveBuffer(), nullptr);
  EXPECT_EQ(d->RequestBuffer(), nullptr);
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(d->Slot(i).capacity, 0u);
  EXPECT_EQ(d->StopFlag(), 0);
  // The stop state still starts at 0 and 2 with no buffers.
  EXPECT_EQ(d->StopResult(), 2u);
  d.reset();  // frees nothing twice (the sanitizer build checks)
}

TEST(Buffers, RandomFillsWriteEqualBytePairsAndLeaveTheRest) {
  DiskDevice d;
  // old contents whose pairs differ: only a fill makes them equal
  const std::uint8_t old[7] = {0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFD, 0xEE};
  ASSERT_TRUE(d.ResizeSlotBuffers(7));
  std::memcpy(d.WriteBuffer(), old, 7);
  ASSERT_TRUE(d.FillWriteBufferRandom());
  // Length 7 gives three words; the seventh byte keeps its old value.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.WriteBuffer()[2 * i], d.WriteBuffer()[2 * i + 1]);
  EXPECT_EQ(d.WriteBuffer()[6], 0xEE);

  ASSERT_TRUE(d.ResizeSlotBuffers(1000));
  std::memset(d.WriteBuffer(), 0xEE, 1000);
  ASSERT_TRUE(d.FillWriteBufferSectorPattern());
  // With 1000 bytes, only the one whole sector is filled; the remaining 488 bytes keep 0xEE.
  EXPECT_FALSE(AllEqual(d.WriteBuffer(), 512, 0xEE));
  EXPECT_TRUE(AllEqual(d.WriteBuffer() + 512, 488, 0xEE));

  std::vector<std::uint8_t> two(1536, 0);
  for (std::size_t i = 0; i < 1024; ++i) two[i] = static_cast<std::uint8_t>(i * 7 + 1);  // unequal pairs
  // 1300 bytes holds two whole sectors: the first is random words and the second repeats it, while
  // bytes 1024 on stay zero.
  ASSERT_TRUE(d.FillRandomSector(two.data(), 1300));
  EXPECT_EQ(std::memcmp(two.data(), two.data() + 512, 512), 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(two[2 * i], two[2 * i + 1]) << i;
  EXPECT_TRUE(AllEqual(two.data() + 1024, 512, 0));
  // A null target fails.
  EXPECT_FALSE(d.FillRandomWords(nullptr, 10));
}

TEST(Buffers, GeneratorStepIsXorshift128) {
  DiskDevice d;
  // The xorshift128 state is x, y, z, w; each step gives w ^ (w >> 19) ^ t ^ (t >> 8) with t = x ^
  // (x << 11) and moves the state down one place.
  d.SetRandomState(1, 2, 3, 4);
  // t = 1 ^ (1 << 11) = 2049; w = 4 ^ 0 ^ 2049 ^ 8 = 2061
  EXPECT_EQ(d.NextRandom(), 2061u);
  // t = 2 ^ 4096 = 4098; w = 2061 ^ 0 ^ 4098 ^ 16 = 6175
  EXPECT_EQ(d.NextRandom(), 6175u);
}

TEST(Checksum, WordSumExamples) {
  std::uint8_t zeros[510] = {};
  EXPECT_EQ(DiskDevice::WordSum(zeros, 510), 0);
  const std::uint8_t a[] = {0x01, 0x02};
  // Words are little-endian: bytes 0x01, 0x02 are the word 0x0201.
  EXPECT_EQ(DiskDevice::WordSum(a, 2), 0x0201);
  const std::uint8_t b[] = {0xFF, 0xFF, 0x02, 0x00};
  // 0xFFFF + 0x0002 wraps to 0x0001.
  EXPECT_EQ(DiskDevice::WordSum(b, 4), 0x0001);
}

TEST(Checksum, WordSumOfEveryLengthAndAlignmentMatchesTheWordByWordSum) {
  // the sum is built eight or sixteen words at a time: every length of tail and every start
  std::vector<std::uint8_t> data(4200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  for (std::uint32_t start : {0u, 1u, 3u}) {
    // Every length up to 80, then steps of 97; odd lengths drop the last byte, and starts 1 and 3
    // are unaligned.
    for (std::uint32_t n = 0; n <= 4096; n += (n < 80 ? 1 : 97)) {
      std::uint16_t expected = 0;
      for (std::uint32_t w = 0; w < n / 2; ++w)
        expected = static_cast<std::uint16_t>(expected + (data[start + 2 * w] | (data[start + 2 * w + 1] << 8)));
      EXPECT_EQ(DiskDevice::WordSum(data.data() + start, n), expected) << "start " << start << " length " << n;
    }
  }
}

TEST(Checksum, StoreVerifyRoundTripAndAFlippedByteIsSeen) {
  DiskDevice d;
  std::uint8_t unit[512];
  d.FillRandomWords(unit, 512);
  // The checksum covers bytes 0..509 and is stored in the two bytes that follow.
  ASSERT_EQ(d.AppendChecksum(unit, 510), 1);
  EXPECT_EQ(d.VerifyChecksum(unit, 510), 1);
  // Flips in the data and in the two stored checksum bytes are all caught.
  for (int i : {0, 1, 255, 509, 510, 511}) {
    std::uint8_t copy[512];
    std::memcpy(copy, unit, 512);
    copy[i] ^= 0x10;
    EXPECT_EQ(d.VerifyChecksum(copy, 510), 0) << "byte " << i;
  }
}

// The fill and the sum give what the plain loops of their definition give, at every length.
TEST(Buffers, FastFillAndSumMatchThePlainLoops) {
  // Lengths around 8 and 16 words, the widths the fast loops work in, and odd lengths.
  for (std::uint32_t n : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 510u, 512u, 1001u, 65536u}) {
    SCOPED_TRACE(n);
    DiskDevice fast, plain;
    fast.SetRandomState(123456789, 362436069, 521288629, 88675123);
    plain.SetRandomState(123456789, 362436069, 521288629, 88675123);
    std::vector<std::uint8_t> got(n + 1, 0xEE), want(n + 1, 0xEE);
    fast.FillWordsFromGenerator(got.data(), n);
    for (std::uint32_t i = 0; i < n / 2; ++i) want[2 * i] = want[2 * i + 1] = static_cast<std::uint8_t>(plain.NextRandom());
    EXPECT_EQ(got, want);
    // The fill consumes exactly one generator output per word.
    EXPECT_EQ(fast.NextRandom(), plain.NextRandom());  // the generator ends in the same state

    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n / 2; ++i) sum += got[2 * i] | (got[2 * i + 1] << 8);
    EXPECT_EQ(DiskDevice::WordSum(got.data(), n), static_cast<std::uint16_t>(sum));
  }
  // lanes that wrap many times over
  std::vector<std::uint8_t> ones(70000, 0xFF);
  for (std::uint32_t n : {69998u, 69999u, 510u}) {
    // 69998 and 69999 both hold 34999 words of 0xFFFF, so the sum wraps many times over.
    const std::uint32_t sum = (n / 2) * 0xFFFFu;
    EXPECT_EQ(DiskDevice::WordSum(ones.data(), n), static_cast<std::uint16_t>(sum)) << n;
  }
}


// The fill at every vector level this processor runs gives the bytes and the end state of the
// plain steps, over lengths around the lanes' least stretch and round sizes (eight lanes: 2048
// bytes, sixteen lanes: 8192 bytes), odd lengths, and seeds with few bits set.
TEST(Buffers, RandomFillAtEveryLevelMatchesThePlainSteps) {
  // Seeds with few bits set, to check the lanes' start-up against the plain steps.
  const device::RandomState seeds[] = {
      {123456789, 362436069, 521288629, 88675123}, {0, 0, 0, 1}, {1, 0, 0, 0},
      {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE}, {0xDEADBEEF, 0x01234567, 0x89ABCDEF, 0x0BADF00D}};
  const std::uint32_t lengths[] = {0,    1,    7,    510,  2046,  2048,  2049,  2050,   2110,   4095,
                                   8190, 8192, 8193, 8194, 8256,  16382, 65536, 65598,  131073, 524288,
                                   524290 + 1000, 1048576 + 33};
  for (const device::VectorLevel level :
       {device::VectorLevel::Plain, device::VectorLevel::Avx2, device::VectorLevel::Avx512}) {
    // Levels the processor cannot run are skipped.
    if (!device::VectorLevelSupported(level)) continue;
    for (const device::RandomState& seed : seeds) {
      for (const std::uint32_t n : lengths) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " seed " << seed.x << " length "
                                        << n);
        DiskDevice plain;
        plain.SetRandomState(seed.x, seed.y, seed.z, seed.w);
        std::vector<std::uint8_t> want(n + 1, 0xEE), got(n + 1, 0xEE);
        for (std::uint32_t i = 0; i < n / 2; ++i) want[2 * i] = want[2 * i + 1] = static_cast<std::uint8_t>(plain.NextRandom());
        device::RandomState state = seed;
        // The state is passed by reference and left where the fill ends.
        device::FillRandomWordsAt(level, state, got.data(), n);
        ASSERT_EQ(got, want);
        DiskDevice after;
        after.SetRandomState(state.x, state.y, state.z, state.w);
        // Four further outputs from the returned state must match the plain generator's next four.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(after.NextRandom(), plain.NextRandom()) << "the state it ends in";
      }
    }
  }
}

// The widest level is one the processor runs, and a long fill of the object goes through it with
// the plain steps' bytes.
TEST(Buffers, WriteBufferFillOfATransferMatchesThePlainSteps) {
  // The level the object picks for itself must be one the processor runs.
  EXPECT_TRUE(device::VectorLevelSupported(device::WidestVectorLevel()));
  DiskDevice fast, plain;
  fast.SetRandomState(5, 6, 7, 8);
  plain.SetRandomState(5, 6, 7, 8);
  std::vector<std::uint8_t> got(524288), want(524288);
  // 524288 bytes is well past the size at which the widest lanes are used.
  fast.FillWordsFromGenerator(got.data(), 524288);
  for (std::uint32_t i = 0; i < 262144; ++i) want[2 * i] = want[2 * i + 1] = static_cast<std::uint8_t>(plain.NextRandom());
  EXPECT_EQ(got, want);
  EXPECT_EQ(fast.NextRandom(), plain.NextRandom());
}
