// Vendor-unique protocol 2 against the emulated drive: WRITE BUFFER with the block, the answer's
// header and its sectors by READ BUFFER, retries and the lines of each failure.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/win32.h"
#include "tests/device/VendorFixtures.h"

using nlohmann::json;
using namespace vendor_test;

namespace {

// Calls the handle form with the two selector bytes, twelve zero bytes and the caller's direction
// and length.
std::uint8_t Protocol2(DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t b0, std::uint8_t b1, std::int32_t direction,
                       std::uint32_t length) {
  return d.VuProtocol2(h, r, Windows7(), b0, b1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, direction, length);
}

// Protocol 1 with the same block, always reading 512 bytes (direction 1); it gives the reference
// answer.
std::uint8_t Protocol1(DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t b0, std::uint8_t b1) {
  return d.VuProtocol1(h, r, Windows7(), b0, b1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512);
}

// Opens the emulated physical drive for reading and writing; each test closes the handle itself.
HANDLE Open() {
  return CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// Without "times" the fault hits every attempt, as the three-failure case shows.
json WithFault(json fault) {
  json j = SupportedDrive();
  j["faults"]["error"] = std::move(fault);
  return j;
}

}  // namespace

TEST(VendorProtocol2, ReadsTheSameAnswerAsProtocolOne) {
  VendorMachine m(SupportedDrive());
  HANDLE h = Open();
  DiskDevice d;
  ReplyList replies;
  for (auto selector : {std::pair{0x21, 0x00}, std::pair{0x0D, 0x53}, std::pair{0x0A, 0x07}}) {
    ASSERT_EQ(Protocol1(d, h, replies, selector.first, selector.second), 1);
    const std::vector<std::uint8_t> expected(d.ReadBuffer(), d.ReadBuffer() + 512);
    // Overwriting the read buffer and clearing the record make the next checks see only what
    // protocol 2 read and sent.
    std::memset(d.ReadBuffer(), 0xEE, 512);
    m.drive().seen.clear();
    // Protocol 2 must send WRITE BUFFER, the header read (E4/80) and one sector read (E4/00), and
    // leave the list empty.
    ASSERT_EQ(Protocol2(d, h, replies, selector.first, selector.second, 1, 512), 1);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(d.ReadBuffer(), d.ReadBuffer() + 512), expected);
    EXPECT_EQ(d.ReadLength(), 512u);
    EXPECT_EQ(m.drive().Trace(), "E8/00 E4/80 E4/00");
  }
  CloseHandle(h);
}

TEST(VendorProtocol2, FailuresAndTheirLines) {
  struct Case {
    const char* name;
    json drive;
    std::int32_t direction;
    std::uint32_t length;
    std::uint8_t result;
    const char* trace;
    const char* lastLine;  // nullptr: the list is empty; "": the command layer's lines stay
  };
  json otherMaker = SupportedDrive();
  otherMaker["model"] = "OTHERCO SSD 240";
  // WRITE BUFFER gets three attempts: two failures then a success still pass with an empty list,
  // while three failures give 40 and the retry line. A header counting one sector against the
  // caller's 1024 bytes gives 0 before any sector read is sent.
  const Case cases[] = {
      {"a block without an answer keeps the command's lines", SupportedDrive(), 0, 512, 1, "E8/00", ""},
      {"WRITE BUFFER fails twice, then goes", WithFault({{"command", "0xE8"}, {"times", 2}}), 1, 512, 1,
       "E8/00! E8/00! E8/00 E4/80 E4/00", nullptr},
      {"WRITE BUFFER fails three times", WithFault({{"command", "0xE8"}}), 1, 512, 40, "E8/00! E8/00! E8/00!",
       "DiskDevice-VU(HANDLE): VU(0xe8,0x0) Command Fail ! (Retry 3 times)"},
      {"another maker's drive", otherMaker, 1, 512, 40, "E8/00! E8/00! E8/00!",
       "DiskDevice-VU(HANDLE): VU(0xe8,0x0) Command Fail ! (Retry 3 times)"},
      {"the header fails", WithFault({{"command", "0xE4"}, {"features", "0x80"}}), 1, 512, 40, "E8/00 E4/80!",
       "DiskDevice-VU(HANDLE): VU(0xe4,0x80) Command Fail !"},
      {"the header counts one sector, the caller two", SupportedDrive(), 1, 1024, 0, "E8/00 E4/80",
       "DiskDevice-VU(HANDLE): VU(0xe4,0x80) Command Data Length Not Match Spec. !"},
      {"the first sector fails", WithFault({{"command", "0xE4"}, {"features", "0x00"}}), 1, 512, 40,
       "E8/00 E4/80 E4/00!", "DiskDevice-VU(HANDLE): VU(0xe4,Offset) Command Fail (Index = 0) !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive);
    HANDLE h = Open();
    DiskDevice d;
    // A known pattern (byte i is i * 7) that must survive within the first length bytes, so the
    // block is written and the caller's data restored even on failure.
    for (std::uint32_t i = 0; i < 1024; ++i) d.WriteBuffer()[i] = static_cast<std::uint8_t>(i * 7);
    ReplyList replies;
    EXPECT_EQ(Protocol2(d, h, replies, 0x21, 0x00, c.direction, c.length), c.result);
    EXPECT_EQ(m.drive().Trace(), c.trace);
    // An empty lastLine only requires some line to remain; its text is not checked.
    if (c.lastLine && !*c.lastLine) {
      EXPECT_FALSE(replies.empty());
    } else if (c.lastLine) {
      ASSERT_FALSE(replies.empty());
      EXPECT_EQ(replies.back().text, c.lastLine);
      EXPECT_EQ(replies.back().colour, clRed);
    } else {
      EXPECT_TRUE(replies.empty());
    }
    for (std::uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(d.WriteBuffer()[i], static_cast<std::uint8_t>(i * 7)) << i;
    CloseHandle(h);
  }
}

TEST(VendorProtocol2, ThePathFormNamesItselfInItsLines) {
  VendorMachine m(WithFault({{"command", "0xE4"}, {"features", "0x80"}}));
  DiskDevice d;
  ReplyList replies{{"earlier", clWhite}};
  // Counting open handles first shows the path form closes what it opened, even when the header
  // read fails.
  const size_t handles = win32::OpenHandleCount();
  EXPECT_EQ(d.VuProtocol2(kPath, replies, Windows7(), 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512), 40);
  ASSERT_FALSE(replies.empty());
  // The path form empties the list once open, so the earlier line is gone and the last line names
  // the AnsiString form.
  EXPECT_NE(replies.front().text, "earlier");
  EXPECT_EQ(replies.back().text, "DiskDevice-VU(AnsiString): VU(0xe4,0x80) Command Fail !");
  EXPECT_EQ(win32::OpenHandleCount(), handles);
}
