// The three register transports against a scripted disk: IOCTL_IDE_PASS_THROUGH,
// IOCTL_ATA_PASS_THROUGH and IOCTL_ATA_PASS_THROUGH_DIRECT.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/Allocator.h"
#include "device/DiskDevice.h"
#include "tests/support/ScriptedDisk.h"

using namespace testing_support;

namespace {

// SMART READ DATA: features 0xD0, LBA mid/high 0x4F/0xC2, command 0xB0.
constexpr std::uint8_t kSmartRead[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};
// IDENTIFY DEVICE: only the device byte 0xA0 and the command byte 0xEC are set, in the same
// register order as kSmartRead.
constexpr std::uint8_t kIdentify[8] = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
// FLUSH CACHE (0xE7), a command with no data phase, so its tests pass a length of 0.
constexpr std::uint8_t kFlush[8] = {0, 0, 0, 0, 0, 0xA0, 0xE7, 0};
// READ DMA EXT of 256 sectors at LBA 0x00123456789A.
constexpr std::uint8_t kReadDmaExtCur[8] = {0, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0};
// Previous image for the 48-bit read: sector count high byte 0x01 over the current 0x00 gives
// 0x0100 = 256 sectors (131072 bytes), and LBA bytes 0x34, 0x12, 0x00 sit above 0x9A, 0x78, 0x56,
// making 0x00123456789A.
constexpr std::uint8_t kReadDmaExtPrev[8] = {0, 0x01, 0x34, 0x12, 0x00, 0, 0, 0};
// Previous image for 28-bit commands, which use only the current image.
constexpr std::uint8_t kZero[8] = {};

// An IDENTIFY block with the signature byte and a checksum byte that makes the sum `sum`.
std::vector<std::uint8_t> IdentifyBlock(std::uint8_t sum) {
  // Every byte except the last two is 0x20; byte 510 is the signature the transport looks for, and
  // byte 511 is chosen so the 8-bit sum of all 512 bytes wraps to `sum`.
  auto block = Filled(512, 0x20);
  block[510] = 0xA5;
  std::uint8_t s = 0;
  // Bytes 0..510 sum to 510 * 0x20 + 0xA5 = 16485, which is 0x65 mod 256; so IdentifyBlock(0)
  // stores 0x9B and IdentifyBlock(0x12) stores 0xAD.
  for (int i = 0; i < 511; ++i) s = static_cast<std::uint8_t>(s + block[i]);
  block[511] = static_cast<std::uint8_t>(sum - s);
  return block;
}

template <class T>
const T& RequestAs(const IOCTL_RECORD& record) {
  // Views the recorded input bytes as the request structure; the record must hold at least
  // sizeof(T) bytes.
  return *reinterpret_cast<const T*>(record.in.data());
}

using Send = std::function<std::uint8_t(DiskDevice&, HANDLE, ReplyList&, std::uint8_t* previousOut,
                                        std::uint8_t* currentOut)>;

// One scripted answer with the transport's expected result, the reply groups it logs and the
// status byte it must return.
struct MatrixCase {
  const char* name;
  IOCTL_ANSWER answer;
  std::uint8_t result;
  std::vector<std::string> groups;
  // Index 6 of the image is the command/status byte.
  int returnedStatus;  // status byte the current-image out must hold, -1: not checked
};

// Runs each case on a fresh fixture and device, so script, requests and buffers never leak from
// one case to the next.
void RunMatrix(const char* transport, const Send& send, const std::vector<MatrixCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(transport) + ": " + c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(c.answer);
    ReplyList replies;
    std::uint8_t previousOut[8], currentOut[8];
    // Both outs start as 0xEE, so a status check can tell a written byte from one the transport
    // never touched.
    std::memset(previousOut, 0xEE, 8);
    std::memset(currentOut, 0xEE, 8);
    EXPECT_EQ(send(d, f.handle, replies, previousOut, currentOut), c.result);
    EXPECT_EQ(ReplyGroups(replies), c.groups);
    // Exactly one request per case: even paths that log a second "send" group never send again.
    EXPECT_EQ(f.disk().requests.size(), 1u);
    if (c.returnedStatus >= 0) {
      EXPECT_EQ(currentOut[6], c.returnedStatus);
    }
    for (const auto& r : replies) {
      // A reply is red exactly when its text begins with "Error Code : <"; every other line must
      // be white.
      const bool red = r.text.str().rfind("Error Code : <", 0) == 0;
      EXPECT_EQ(r.colour, red ? clRed : clWhite) << r.text;
    }
  }
}

// A full 512-byte answer whose bytes all differ from the marker the transport places in the data
// area.
const std::vector<std::uint8_t> kGood = Filled(512, 0x11);

}  // namespace

// IDE results: 1 on success, 30 when the call fails, 31 when status has ERR (bit 0, 0x51), 32 when
// data is missing or short. An answer that sets no status comes back as 0x50; on a failed call the
// current out holds 0xB0, the command byte of the sent image.
TEST(IdeTransport, Matrix) {
  const Send send = [](DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c) {
    return d.IdePassThrough(h, r, p, c, kSmartRead, 512, 0);
  };
  // Missing data (an empty answer) and a count of the 12-byte header plus only 100 of the 512 data
  // bytes both give 32.
  RunMatrix("IDE", send,
            {
                {"success", With([](auto& a) { a.data = kGood; }), 1, {"send", "return"}, 0x50},
                {"call fails", With([](auto& a) { a.error = 1117; }), 30,
                 {"send", "return", "error"}, 0xB0},
                {"ERR set", With([](auto& a) { a.data = kGood; a.status = 0x51; }), 31,
                 {"send", "return"}, 0x51},
                {"data missing", IOCTL_ANSWER{}, 32, {"send", "return"}, 0x50},
                {"short count", With([](auto& a) { a.data = kGood; a.returned = 12 + 100; }), 32,
                 {"send", "return"}, 0x50},
            });
}

TEST(IdeTransport, RequestCarriesTheImageAndUpTo512IncomingBytes) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t out[8] = {};
  // 513 bytes is over the 512-byte limit: the call returns 29 before sending or logging anything.
  EXPECT_EQ(d.IdePassThrough(f.handle, replies, nullptr, out, kSmartRead, 513, 0), 29);
  EXPECT_TRUE(f.disk().requests.empty());
  EXPECT_TRUE(replies.empty());

  f.disk().script.push_back(With([](auto& a) { a.data = kGood; }));
  EXPECT_EQ(d.IdePassThrough(f.handle, replies, nullptr, out, kSmartRead, 512, 0), 1);
  const auto& request = f.disk().last();
  EXPECT_EQ(request.code, IOCTL_IDE_PASS_THROUGH);
  // 524 = 12-byte header (8-byte image and a 32-bit length) + 512 data bytes, the same size in
  // both directions.
  EXPECT_EQ(request.inSize, 524u);
  EXPECT_EQ(request.outSize, 524u);
  // Image bytes, then 512 as a little-endian 32-bit length (0x00, 0x02, 0, 0).
  std::vector<std::uint8_t> golden = {0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0x00, 0x02, 0, 0};
  auto marker = MarkerBlock(512);
  golden.insert(golden.end(), marker.begin(), marker.end());
  EXPECT_EQ(request.in, golden);
  // The returned sector lands in the read buffer, and the read length follows the transfer.
  EXPECT_EQ(std::memcmp(d.ReadBuffer(), kGood.data(), 512), 0);
  EXPECT_EQ(d.ReadLength(), 512u);
}

TEST(IdeTransport, NoDataCommandPassesWhateverTheReturnedCount) {
  ScriptedDiskFixture f;
  DiskDevice d;
  // A returned count of 0 would be short for a data command.
  f.disk().script.push_back(With([](auto& a) { a.returned = 0; }));
  ReplyList replies;
  std::uint8_t out[8] = {};
  EXPECT_EQ(d.IdePassThrough(f.handle, replies, nullptr, out, kFlush, 0, 0), 1);
  // With no data only the 12-byte header is sent.
  EXPECT_EQ(f.disk().last().inSize, 12u);
}

TEST(IdeTransport, AnExceptionOfTheCallReachesTheCaller) {
  ScriptedDiskFixture f;
  DiskDevice d;
  // On the IDE path the exception is not caught, unlike the ATA paths, whose matrices turn one
  // into an error result.
  f.disk().script.push_back(With([](auto& a) { a.raise = [] { throw std::runtime_error("gone"); }; }));
  ReplyList replies;
  std::uint8_t out[8] = {};
  EXPECT_THROW(d.IdePassThrough(f.handle, replies, nullptr, out, kSmartRead, 512, 0),
               std::runtime_error);
}

TEST(AtaBufferedTransport, Matrix) {
  const Send send = [](DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c) {
    // Arguments after the two images: direction, length, random-fill selector, 48-bit/DMA
    // selector, timeout in seconds (3 here) and pattern-fill selector.
    return d.AtaPassThrough(h, r, p, c, kZero, kSmartRead, kDataIn, 512, 0, 0, 3, 0);
  };
  const auto late = [](double seconds) {
    return With([seconds](auto& a) { a.data = kGood; a.seconds = seconds; });
  };
  // Buffered results: 1, 34 for a failed call or an exception, 35 for ERR, 36 for missing or short
  // data, 38 for late completion. Only success logs a single "send" group; every failure adds a
  // second one.
  RunMatrix("buffered", send,
            {
                {"success", With([](auto& a) { a.data = kGood; }), 1, {"send"}, 0x50},
                {"call fails", With([](auto& a) { a.error = 1117; }), 34,
                 {"send", "send", "return", "error"}, 0xB0},
                {"exception inside the call",
                 With([](auto& a) { a.raise = [] { throw std::runtime_error("x"); }; }), 34,
                 {"send", "send", "return", "error"}, 0xB0},
                {"late completion", late(3.5), 38, {"send", "send", "return"}, 0x50},
                {"completion exactly at the timeout", late(3.0), 1, {"send"}, 0x50},
                {"ERR set", With([](auto& a) { a.data = kGood; a.status = 0x51; a.errorRegister = 4; }),
                 35, {"send", "send", "return"}, 0x51},
                {"data missing", IOCTL_ANSWER{}, 36, {"send", "send", "return"}, 0x50},
                {"short count", With([](auto& a) { a.data = kGood; a.returned = 48; }), 36,
                 {"send", "send", "return"}, 0x50},
            });
}

TEST(AtaBufferedTransport, MarkerWithAnyOtherByteSetIsData) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  // An answer that leaves the marker in place unchanged reads as no data, giving 36.
  f.disk().script.push_back(With([](auto& a) { a.data = MarkerBlock(512); }));
  EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 0, 60, 0), 36);
  auto almost = MarkerBlock(512);
  // One changed byte is enough for the block to count as returned data and land in the read
  // buffer.
  almost[300] = 1;
  f.disk().script.push_back(With([&](auto& a) { a.data = almost; }));
  EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 0, 60, 0), 1);
  EXPECT_EQ(std::memcmp(d.ReadBuffer(), almost.data(), 512), 0);
}

TEST(AtaBufferedTransport, RequestBytes) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  f.disk().script.push_back(With([](auto& a) { a.data = kGood; }));
  d.AtaPassThrough(f.handle, replies, prev, cur, kZero, kIdentify, kDataIn, 512, 0, 0, 60, 0);
  const auto& identify = f.disk().last();
  EXPECT_EQ(identify.code, IOCTL_ATA_PASS_THROUGH);
  // On this build the header is 0x30 = 48 bytes and the data area follows it in the same request
  // buffer.
  ASSERT_EQ(identify.inSize, sizeof(ATA_PASS_THROUGH_EX) + 512);
  EXPECT_EQ(identify.outSize, identify.inSize);
  // the header of this build: Length, AtaFlags 0x0002, length 512, timeout 60, the data offset
  // (pointer-sized, after 4 filler bytes) and the two images; the data area holds the marker
  std::vector<std::uint8_t> golden = {0x30, 0, 0x02, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 60, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
  auto marker = MarkerBlock(512);
  golden.insert(golden.end(), marker.begin(), marker.end());
  // The data offset in the header (0x30) points just past the header, where the marker block
  // starts.
  EXPECT_EQ(identify.in, golden);

  // 256 sectors of 512 bytes, the size the 48-bit images ask for.
  f.disk().script.push_back(With([](auto& a) { a.data = Filled(131072, 7); }));
  EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, kReadDmaExtPrev, kReadDmaExtCur, kDataIn,
                             131072, 0, 1, 60, 0), 1);
  const auto& read = RequestAs<ATA_PASS_THROUGH_EX>(f.disk().last());
  // The 48-bit selector adds both the 48-bit bit (0x08) and the DMA bit (0x10) to data in (0x02).
  EXPECT_EQ(read.AtaFlags, 0x001A);  // data in, 48-bit, DMA
  EXPECT_EQ(read.DataTransferLength, 131072u);
  EXPECT_EQ(std::memcmp(read.PreviousTaskFile, kReadDmaExtPrev, 8), 0);
  EXPECT_EQ(std::memcmp(read.CurrentTaskFile, kReadDmaExtCur, 8), 0);

  d.AtaPassThrough(f.handle, replies, prev, cur, kZero, kFlush, kNoData, 0, 0, 0, 60, 0);
  const auto& flush = RequestAs<ATA_PASS_THROUGH_EX>(f.disk().last());
  EXPECT_EQ(flush.AtaFlags, 0);
  EXPECT_EQ(flush.DataTransferLength, 0u);
  // A no-data command sends the header alone, with flags and length both 0.
  EXPECT_EQ(f.disk().last().inSize, sizeof(ATA_PASS_THROUGH_EX));
}

TEST(AtaBufferedTransport, OutgoingDataFollowsTheSelectors) {
  // SECURITY SET PASSWORD carries one sector out
  const std::uint8_t setPassword[8] = {0, 0, 0, 0, 0, 0xA0, 0xF1, 0};
  // The two fill selectors of AtaPassThrough, tried alone, together and not at all.
  struct Case {
    const char* name;
    std::int32_t randomFill, patternFill;
  } cases[] = {{"unchanged", 0, 0}, {"random words", 1, 0}, {"one sector repeated", 0, 1},
               {"random fill wins", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    // 1024 bytes is two sectors; the pattern i * 7 + 1 gives neighbouring bytes that always
    // differ, so any fill shows.
    ASSERT_TRUE(d.ResizeSlotBuffers(1024));
    for (int i = 0; i < 1024; ++i) d.WriteBuffer()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::vector<std::uint8_t> mine(d.WriteBuffer(), d.WriteBuffer() + 1024);
    EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, kZero, setPassword, kDataOut, 1024,
                               c.randomFill, 0, 60, c.patternFill), 1);
    const auto& request = f.disk().last();
    // Data out alone sets 0x0004, with no drive-ready bit on the buffered path.
    EXPECT_EQ(RequestAs<ATA_PASS_THROUGH_EX>(request).AtaFlags, 0x0004);
    const std::vector<std::uint8_t> sent(request.in.begin() + sizeof(ATA_PASS_THROUGH_EX), request.in.end());
    ASSERT_EQ(sent.size(), 1024u);
    // Any fill is made in place, so the sent bytes and the write buffer after the call are the
    // same.
    EXPECT_EQ(std::memcmp(sent.data(), d.WriteBuffer(), 1024), 0);  // the write buffer as sent
    if (c.randomFill == 0 && c.patternFill == 0) {
      EXPECT_EQ(sent, mine);
    }
    if (c.randomFill == 1) {
      EXPECT_NE(sent, mine);
      // Equal neighbouring bytes are the mark of generator words; "random fill wins" also takes
      // this branch, so with both selectors on, the random words are what is sent.
      for (int i = 0; i < 1024; i += 2) EXPECT_EQ(sent[i], sent[i + 1]);  // generator words
    }
    if (c.randomFill == 0 && c.patternFill == 1) {
      EXPECT_NE(sent, mine);
      // The sector pattern repeats the first 512 bytes into the second sector.
      EXPECT_EQ(std::memcmp(sent.data(), sent.data() + 512, 512), 0);
    }
  }
}

TEST(AtaBufferedTransport, RequestBufferThatCannotGrowSendsNothing) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  // Every allocation over 1000000 bytes fails, so the 2000000-byte request buffer cannot grow; the
  // call returns 137 before sending or logging.
  device::SetAllocationFailure([](std::size_t n) { return n > 1000000; });
  EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 2000000, 0, 0, 60, 0), 137);
  // The hook is cleared so later tests allocate normally.
  device::SetAllocationFailure(nullptr);
  EXPECT_TRUE(f.disk().requests.empty());
  EXPECT_TRUE(replies.empty());
}

TEST(AtaDirectTransport, Matrix) {
  const Send send = [](DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c) {
    // The direct form takes the same arguments as the buffered one.
    return d.AtaPassThroughDirect(h, r, p, c, kZero, kSmartRead, kDataIn, 512, 0, 0, 3, 0);
  };
  // Direct results: 1, 39 for a failed call or an exception of any type (an int here), 40 for ERR,
  // 41 for missing or short data, 43 for late completion. Unlike the buffered path, success logs a
  // "return" group too.
  RunMatrix("direct", send,
            {
                {"success", With([](auto& a) { a.data = kGood; }), 1, {"send", "return"}, 0x50},
                {"call fails", With([](auto& a) { a.error = 1117; }), 39,
                 {"send", "return", "error"}, 0xB0},
                {"exception inside the call",
                 With([](auto& a) { a.raise = [] { throw 5; }; }), 39,
                 {"send", "return", "error"}, 0xB0},
                {"late completion", With([](auto& a) { a.data = kGood; a.seconds = 3.5; }), 43,
                 {"send", "return"}, 0x50},
                {"ERR set", With([](auto& a) { a.data = kGood; a.status = 0x51; }), 40,
                 {"send", "return"}, 0x51},
                {"data missing", IOCTL_ANSWER{}, 41, {"send", "return"}, 0x50},
                {"short count", With([](auto& a) { a.data = kGood; a.returned = 40; }), 41,
                 {"send", "return"}, 0x50},
            });
}

// The IDENTIFY block is summed only when byte 510 holds the signature: a signed block passes on a
// sum of 0 even with ERR set, and fails with 41 on any other sum even with good status. Without a
// signature, only the status decides.
TEST(AtaDirectTransport, IdentifyWithErrPassesOnASignedBlock) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::uint8_t status;
    std::uint8_t result;
    std::vector<std::string> groups;
    const char* checksumLine;
  };
  auto unsignedBlock = Filled(512, 0x20);
  const Case cases[] = {
      {"ERR, signature, sum 0", IdentifyBlock(0), 0x51, 1, {"send", "checksum", "return"}, "Check Sum = 00"},
      {"ERR, signature, sum 0x12", IdentifyBlock(0x12), 0x51, 41, {"send", "checksum", "return"},
       "Check Sum = 12"},
      {"good status, sum 0x12", IdentifyBlock(0x12), 0x50, 41, {"send", "checksum", "return"},
       "Check Sum = 12"},
      {"ERR, no signature", unsignedBlock, 0x51, 41, {"send", "return"}, nullptr},
      {"good status, no signature", unsignedBlock, 0x50, 1, {"send", "return"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(With([&](auto& a) { a.data = c.block; a.status = c.status; }));
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    EXPECT_EQ(d.AtaPassThroughDirect(f.handle, replies, prev, cur, kZero, kIdentify, kDataIn, 512, 0, 0, 60, 0),
              c.result);
    EXPECT_EQ(ReplyGroups(replies), c.groups);
    if (c.checksumLine) {
      // The checksum line comes right after the send group, as reply 1.
      EXPECT_EQ(replies[1].text, c.checksumLine);
    }
    // The returned status is copied to the current out in every case.
    EXPECT_EQ(cur[6], c.status);
  }
}

TEST(AtaDirectTransport, RequestBytes) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  f.disk().script.push_back(With([](auto& a) { a.data = Filled(131072, 7); }));
  EXPECT_EQ(d.AtaPassThroughDirect(f.handle, replies, prev, cur, kReadDmaExtPrev, kReadDmaExtCur,
                                   kDataIn, 131072, 0, 1, 60, 0), 1);
  const auto& record = f.disk().last();
  EXPECT_EQ(record.code, IOCTL_ATA_PASS_THROUGH_DIRECT);
  // The direct request is the structure alone; the data stays in the device's read buffer, which
  // DataBuffer points to.
  EXPECT_EQ(record.inSize, sizeof(ATA_PASS_THROUGH_DIRECT));
  EXPECT_EQ(record.outSize, sizeof(ATA_PASS_THROUGH_DIRECT));
  const auto& read = RequestAs<ATA_PASS_THROUGH_DIRECT>(record);
  EXPECT_EQ(read.Length, sizeof(ATA_PASS_THROUGH_DIRECT));
  // The direct path also sets drive ready (0x01), which the buffered path leaves clear.
  EXPECT_EQ(read.AtaFlags, 0x001B);  // drive ready, data in, 48-bit, DMA
  EXPECT_EQ(read.DataTransferLength, 131072u);
  EXPECT_EQ(read.TimeOutValue, 60u);
  EXPECT_EQ(read.DataBuffer, d.ReadBuffer());
  EXPECT_EQ(std::memcmp(read.PreviousTaskFile, kReadDmaExtPrev, 8), 0);
  EXPECT_EQ(std::memcmp(read.CurrentTaskFile, kReadDmaExtCur, 8), 0);
  // The last byte of the 131072-byte transfer reached the read buffer.
  EXPECT_EQ(d.ReadBuffer()[131071], 7);
  EXPECT_EQ(ReplyGroups(replies), (std::vector<std::string>{"send", "return"}));
  // A 48-bit command logs each group as three lines, previous and current images included.
  EXPECT_EQ(replies.size(), 6u);  // two 48-bit groups of three lines

  d.AtaPassThroughDirect(f.handle, replies, prev, cur, kZero, kFlush, kNoData, 0, 0, 0, 60, 0);
  const auto& flush = RequestAs<ATA_PASS_THROUGH_DIRECT>(f.disk().last());
  EXPECT_EQ(flush.AtaFlags, 0);
  // With no data, no buffer pointer is sent.
  EXPECT_EQ(flush.DataBuffer, nullptr);

  const std::uint8_t setPassword[8] = {0, 0, 0, 0, 0, 0xA0, 0xF1, 0};
  d.AtaPassThroughDirect(f.handle, replies, prev, cur, kZero, setPassword, kDataOut, 512, 0, 0, 60, 0);
  const auto& out = RequestAs<ATA_PASS_THROUGH_DIRECT>(f.disk().last());
  // Drive ready (0x01) and data out (0x04).
  EXPECT_EQ(out.AtaFlags, 0x0005);
  EXPECT_EQ(out.DataBuffer, d.WriteBuffer());
  // The disk receives the 512 bytes the write buffer points to.
  EXPECT_EQ(f.disk().last().dataOut.size(), 512u);
}

TEST(AtaDirectTransport, ReadBufferThatCannotGrowCopiesBackClearedImages) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  std::memset(prev, 0xEE, 8);
  std::memset(cur, 0xEE, 8);
  device::SetAllocationFailure([](std::size_t n) { return n > 1000000; });
  // The read buffer cannot grow to 2000000 bytes: the call returns 15 without sending.
  EXPECT_EQ(d.AtaPassThroughDirect(f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 2000000, 0, 0, 60, 0), 15);
  device::SetAllocationFailure(nullptr);
  EXPECT_TRUE(f.disk().requests.empty());
  // The outs come back holding the zero images instead of the 0xEE they started with.
  EXPECT_EQ(std::memcmp(prev, kZero, 8), 0);
  EXPECT_EQ(std::memcmp(cur, kZero, 8), 0);
}

// The forms that take a caller's buffer (the pointer after the current out) return 105 for a null
// buffer, before logging or sending.
TEST(CallerBufferForms, NoBufferSendsNothing) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(d.AtaPassThrough(f.handle, replies, prev, cur, nullptr, kZero, kSmartRead, kDataIn, 512, 0, 0, 60, 0), 105);
  EXPECT_EQ(d.AtaPassThroughDirect(f.handle, replies, prev, cur, nullptr, kZero, kSmartRead, kDataIn, 512, 0, 0, 60, 0), 105);
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(f.disk().requests.empty());
}

// With a caller's buffer, data moves through that buffer; a success logs nothing, and only a
// failure logs its three groups.
TEST(CallerBufferForms, DataMovesThroughTheCallersBufferAndOnlyFailuresAreLogged) {
  struct Case {
    const char* name;
    bool direct;
  } cases[] = {{"buffered", false}, {"direct", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    std::vector<std::uint8_t> buffer(4096, 0);
    // A 4096-byte, eight-sector 48-bit read through either transport.
    auto send = [&] {
      return c.direct ? d.AtaPassThroughDirect(f.handle, replies, prev, cur, buffer.data(), kReadDmaExtPrev,
                                               kReadDmaExtCur, kDataIn, 4096, 0, 1, 60, 0)
                      : d.AtaPassThrough(f.handle, replies, prev, cur, buffer.data(), kReadDmaExtPrev,
                                         kReadDmaExtCur, kDataIn, 4096, 0, 1, 60, 0);
    };
    f.disk().script.push_back(With([](auto& a) { a.data = Filled(4096, 0x5A); }));
    EXPECT_EQ(send(), 1);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(buffer, Filled(4096, 0x5A));

    f.disk().script.push_back(With([](auto& a) { a.error = 1117; }));
    EXPECT_EQ(send(), c.direct ? 39 : 34);
    EXPECT_EQ(ReplyGroups(replies), (std::vector<std::string>{"send", "return", "error"}));
    // The third line of the send group shows the current image in register order, with lower-case
    // hex.
    EXPECT_EQ(replies[2].text, "    Current : CMD=0x25,  FR=0x00, SC=0x00, SN=0x9a, CL=0x78, CH=0x56, DEV=0x40");
    if (c.direct) {
      // The direct path also keeps the sent images in its transport area.
      EXPECT_EQ(std::memcmp(d.TransportArea().sentRegs, kReadDmaExtCur, 8), 0);
      EXPECT_EQ(std::memcmp(d.TransportArea().sentPrevRegs, kReadDmaExtPrev, 8), 0);
    }
  }
}

TEST(CallerBufferForms, OutgoingPatternOverwritesTheCallersBuffer) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  std::vector<std::uint8_t> buffer(2048);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i);
  // WRITE DMA EXT (0x35) of 4 sectors, matching the 2048 bytes sent.
  const std::uint8_t writeDmaExt[8] = {0, 4, 0, 0, 0, 0x40, 0x35, 0};
  // The last argument, 1, selects the sector pattern, which rewrites the caller's buffer before it
  // is sent.
  EXPECT_EQ(d.AtaPassThroughDirect(f.handle, replies, prev, cur, buffer.data(), kZero, writeDmaExt,
                                   kDataOut, 2048, 0, 1, 60, 1), 1);
  const auto& record = f.disk().last();
  // What the disk received equals the caller's buffer after the rewrite.
  EXPECT_EQ(record.dataOut, buffer);
  // Sectors 1 to 3 each repeat sector 0.
  for (int s = 1; s < 4; ++s) EXPECT_EQ(std::memcmp(buffer.data(), buffer.data() + 512 * s, 512), 0);
  // Drive ready, data out, 48-bit and DMA: 0x01 | 0x04 | 0x08 | 0x10.
  EXPECT_EQ(RequestAs<ATA_PASS_THROUGH_DIRECT>(record).AtaFlags, 0x001D);
}

TEST(IdentifyChecksum, SumsTheBlockAndLogsIt) {
  DiskDevice d;
  ReplyList replies;
  const auto block = IdentifyBlock(0x3C);
  // Returns the 8-bit wrapping sum of the block and logs it as two upper-case hex digits.
  EXPECT_EQ(d.IdentifyChecksum(replies, block.data(), 512), 0x3C);
  EXPECT_EQ(d.IdentifyChecksum(replies, block.data(), 4096), 0x3C);  // never past 512 bytes
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].text, "Check Sum = 3C");
  EXPECT_EQ(replies[0].colour, clWhite);
  // a shorter block is summed over what there is
  std::vector<std::uint8_t> shortBlock = {1, 2, 3};
  // 1 + 2 + 3 = 6: a length under 512 sums just those bytes.
  EXPECT_EQ(d.IdentifyChecksum(replies, shortBlock.data(), 3), 6);
}

TEST(CopyTaskFileOut, CopiesOnlyWhereBothSidesArePresent) {
  DiskDevice d;
  const std::uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  std::uint8_t p[8] = {}, c[8] = {};
  // A null current source leaves the current out as it was, while the previous pair is still
  // copied.
  d.CopyTaskFileOut(p, c, a, nullptr);
  EXPECT_EQ(std::memcmp(p, a, 8), 0);
  EXPECT_EQ(std::memcmp(c, kZero, 8), 0);
  // A null previous out skips that pair and still copies the current one.
  d.CopyTaskFileOut(nullptr, c, a, b);
  EXPECT_EQ(std::memcmp(c, b, 8), 0);
}
