// The IOCTL_SCSI_MINIPORT transports ("CMD_IDE " and "LSILOGIC") against a scripted disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/vcl/StrToNumber.h"
#include "tests/support/ScriptedDisk.h"

using namespace testing_support;

namespace {

// All-zero previous image, passed wherever a 28-bit command has no high-order bytes.
constexpr std::uint8_t kZero[8] = {};
constexpr std::uint8_t kIdentify[8] = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
// SMART READ DATA: features 0xD0, CL and CH 0x4F and 0xC2, command 0xB0.
constexpr std::uint8_t kSmartRead[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};
constexpr std::uint8_t kFlush[8] = {0, 0, 0, 0, 0, 0, 0xE7, 0};
constexpr std::uint8_t kReadDmaExtCur[8] = {0, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0};
// Previous image of the 48-bit READ DMA EXT: features 15-8 = 0x02, count 15-8 = 0x01, then LBA
// bits 24-47 in bytes 2 to 4.
constexpr std::uint8_t kReadDmaExtPrev[8] = {0x02, 0x01, 0x34, 0x12, 0x00, 0, 0, 0};
// The fields in order are length, port 1, path 2, target 3 and lun 4; the requests below copy
// these numbers.
const SCSI_ADDRESS kAddress = {sizeof(SCSI_ADDRESS), 1, 2, 3, 4};
const std::vector<std::uint8_t> kGood = Filled(512, 0x11);

// Reads the start of the recorded input buffer as a request struct; the record must hold at least
// sizeof(T) bytes.
template <class T>
const T& RequestAs(const IOCTL_RECORD& record) {
  return *reinterpret_cast<const T*>(record.in.data());
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

// Passes kAddress and zero or null for the remaining arguments, so each test supplies only the
// images, direction, length, 48-bit flag and timeout. p and c receive the returned images.
std::uint8_t CmdIde(DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c,
                    const std::uint8_t* prev, const std::uint8_t* cur, std::int32_t direction,
                    std::uint32_t length, std::int32_t is48Bit, std::int32_t timeout = 60) {
  return d.ScsiMiniport(h, r, p, c, prev, cur, direction, length, 0, is48Bit, timeout, &kAddress, 0,
                        0, nullptr, 0);
}

// The previous image is always kZero on this path. The sense length defaults to 32 unless a test
// asks for more.
std::uint8_t Lsi(DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c,
                 const std::uint8_t* cur, std::int32_t direction, std::uint32_t length,
                 std::uint8_t protocol, std::int32_t timeout = 60, std::uint8_t senseLength = 32) {
  return d.LsiLogicPassThrough(h, r, p, c, kZero, cur, direction, length, 0, 0, timeout, 0, protocol,
                               senseLength, &kAddress);
}

// One scripted answer per case, with the expected result code and the expected sequence of reply
// groups.
struct MatrixCase {
  const char* name;
  IOCTL_ANSWER answer;
  std::uint8_t result;
  std::vector<std::string> groups;
};

}  // namespace

// The 584 input bytes are the 28-byte SRB_IO_CONTROL, 44 bytes of record and registers, and the
// 512-byte data area. Length 556 is 584 - 28, and the control code 0x0004202C is stored
// little-endian.
TEST(CmdIdeTransport, IdentifyRequestBytes) {
  ScriptedDiskFixture f;
  DiskDevice d;
  f.disk().fallback.data = kGood;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(CmdIde(d, f.handle, replies, prev, cur, kZero, kIdentify, kDataIn, 512, 0), 1);
  const auto& record = f.disk().last();
  EXPECT_EQ(record.code, IOCTL_SCSI_MINIPORT);
  ASSERT_EQ(record.inSize, 584u);
  EXPECT_EQ(record.outSize, 584u);
  const std::vector<std::uint8_t> header = {
      28, 0, 0, 0, 'C', 'M', 'D', '_', 'I', 'D', 'E', ' ',  // HeaderLength, Signature
      60, 0, 0, 0, 0x2C, 0x20, 0x04, 0, 0, 0, 0, 0,          // Timeout, ControlCode, ReturnCode
      0x2C, 0x02, 0, 0,                                      // Length 556
      44, 0, 2, 0, 2, 3, 4, 0,                               // record length, flags, path/target/lun
      0x00, 0x02, 0, 0, 44, 0, 0, 0,                         // data length, data offset
      0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0,              // register block
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};       // extra block
  EXPECT_EQ(std::vector<std::uint8_t>(record.in.begin(), record.in.begin() + 72), header);
  // The data area goes out holding MarkerBlock's pattern, and the answer's data is then read back
  // through ReadBuffer.
  EXPECT_EQ(std::vector<std::uint8_t>(record.in.begin() + 72, record.in.end()), MarkerBlock(512));
  EXPECT_EQ(Bytes(d.ReadBuffer(), 512), kGood);

  // A returned count of 583, one byte short of the 584 sent, is enough to give result 100.
  f.disk().script.push_back(With([](auto& a) { a.data = kGood; a.returned = 583; }));
  EXPECT_EQ(CmdIde(d, f.handle, replies, prev, cur, kZero, kIdentify, kDataIn, 512, 0), 100);
}

// In 48-bit mode, request bytes 7 to 11 come from the previous image: 0x34, 0x12 and 0x00 are the
// LBA high bytes, then 0x02 and 0x01 are the high features and count. On return, only bytes 0-6 of
// cur and bytes 0-4 of prev are written, so the 0xEE fill shows what is left untouched.
TEST(CmdIdeTransport, FortyEightBitRegistersAndTheirReturn) {
  ScriptedDiskFixture f;
  DiskDevice d;
  f.disk().fallback.data = Filled(4096, 3);
  f.disk().fallback.current = Image{0x00, 0x08, 0x9A, 0x78, 0x56, 0x40, 0x50, 0};
  f.disk().fallback.previous = Image{0x00, 0x00, 0x34, 0x12, 0x00, 0, 0, 0};
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  std::memset(prev, 0xEE, 8);
  std::memset(cur, 0xEE, 8);
  EXPECT_EQ(CmdIde(d, f.handle, replies, prev, cur, kReadDmaExtPrev, kReadDmaExtCur, kDataIn, 4096, 1), 1);
  const auto& request = RequestAs<CMD_IDE_REQUEST>(f.disk().last());
  EXPECT_EQ(request.flags, 6);
  // bytes 7-11: LBA 31-24, 39-32, 47-40, features 15-8, count 15-8
  EXPECT_EQ(Bytes(request.registers, 12),
            (std::vector<std::uint8_t>{0, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0x34, 0x12, 0x00, 0x02, 0x01}));
  EXPECT_EQ(Bytes(cur, 8), (std::vector<std::uint8_t>{0x00, 0x08, 0x9A, 0x78, 0x56, 0x40, 0x50, 0xEE}));
  EXPECT_EQ(Bytes(prev, 8), (std::vector<std::uint8_t>{0x00, 0x00, 0x34, 0x12, 0x00, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ReplyGroups(replies), (std::vector<std::string>{"send", "return"}));
  // Index 5 is the return group's Current line: three send lines (heading, Previous, Current),
  // then the return heading and its Previous line.
  EXPECT_EQ(replies[5].text, "    Current : STS=0x50, ERR=0x00, SC=0x08, SN=0x9a, CL=0x78, CH=0x56, DEV=0x40");
}

// 98 means the call failed or threw, 102 means it finished past the 60-second limit, and 99 means
// the returned status 0x51 has its error bit set. 100 means the data is missing or the count is
// short. Only lines starting "Error Code" are red.
TEST(CmdIdeTransport, Matrix) {
  const std::vector<MatrixCase> cases = {
      {"success", With([](auto& a) { a.data = kGood; }), 1, {"send", "return"}},
      {"call fails", With([](auto& a) { a.error = 1117; }), 98, {"send", "return", "error"}},
      {"exception inside the call", With([](auto& a) { a.raise = [] { throw 1; }; }), 98,
       {"send", "return", "error"}},
      {"late completion", With([](auto& a) { a.data = kGood; a.seconds = 75.5; }), 102,
       {"send", "return", "timeout"}},
      {"ERR set", With([](auto& a) { a.data = kGood; a.status = 0x51; a.errorRegister = 4; }), 99,
       {"send", "return"}},
      {"data missing", IOCTL_ANSWER{}, 100, {"send", "return"}},
      {"short count", With([](auto& a) { a.data = kGood; a.returned = 72; }), 100, {"send", "return"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(c.answer);
    ReplyList replies;
    std::uint8_t prev[8] = {}, cur[8] = {};
    EXPECT_EQ(CmdIde(d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0), c.result);
    EXPECT_EQ(ReplyGroups(replies), c.groups);
    for (const auto& r : replies)
      EXPECT_EQ(r.colour, r.text.str().rfind("Error Code", 0) == 0 ? clRed : clWhite) << r.text;
  }
}

TEST(CmdIdeTransport, TimeoutLinesGiveTheLimitAndTheMeasuredTime) {
  const struct {
    double seconds;
    const char* time;
    char separator = '.';  // the user's decimal separator
  } cases[] = {{75.5, "75.50"},       {123.456, "123.50"},     {60.004, "60.00"},  {61.25, "61.25"},
               {69.996, "70.00"},     {99.996, "100.00"},      {61.25, "61,25", ','},
               {12345.6, "1.235E4"}};
  for (const auto& c : cases) {
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = c.separator;
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(With([&](auto& a) { a.data = kGood; a.seconds = c.seconds; }));
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    EXPECT_EQ(CmdIde(d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 60), 102);
    // FormatSettings is restored before the asserts below, because a failing ASSERT leaves the
    // loop and would otherwise leave ',' for later tests.
    FormatSettings = saved;
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[2].text, "Timeout Spec. : 60 Sec.");
    EXPECT_EQ(replies[3].text, std::string("DeviceIoControl Command Time : ") + c.time + " Sec.");
  }
}

// With no data, the request is exactly sizeof(CMD_IDE_REQUEST). The five extra bytes are copied as
// given, and the sixth stays zero.
TEST(CmdIdeTransport, ExtraBlockAndNoDataFlags) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  const std::uint8_t extra[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(d.ScsiMiniport(f.handle, replies, prev, cur, kZero, kFlush, kNoData, 0, 0, 0, 60, &kAddress,
                           1, 5, extra, 0), 1);
  const auto& request = RequestAs<CMD_IDE_REQUEST>(f.disk().last());
  EXPECT_EQ(f.disk().last().inSize, sizeof(CMD_IDE_REQUEST));
  EXPECT_EQ(request.flags, 8);
  EXPECT_EQ(request.extraLength, 5);
  EXPECT_EQ(Bytes(request.extra, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0}));
}

// A null caller buffer returns 105 before any request is sent or any line is logged.
TEST(CmdIdeTransport, CallerBufferForm) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(d.ScsiMiniport(f.handle, replies, prev, cur, nullptr, kZero, kSmartRead, kDataIn, 512, 0, 0,
                           60, &kAddress, 0, 0, nullptr, 0), 105);
  EXPECT_TRUE(f.disk().requests.empty());
  EXPECT_TRUE(replies.empty());
  std::vector<std::uint8_t> buffer(512, 0);
  f.disk().fallback.data = kGood;
  EXPECT_EQ(d.ScsiMiniport(f.handle, replies, prev, cur, buffer.data(), kZero, kSmartRead, kDataIn, 512, 0,
                           0, 60, &kAddress, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(buffer, kGood);
  // outgoing data is taken from the caller's buffer
  const std::uint8_t write[8] = {0, 1, 0, 0, 0, 0x40, 0xCA, 0};
  std::vector<std::uint8_t> out(512, 0x77);
  EXPECT_EQ(d.ScsiMiniport(f.handle, replies, prev, cur, out.data(), kZero, write, kDataOut, 512, 0, 0,
                           60, &kAddress, 0, 0, nullptr, 0), 1);
  // Flags 1 marks data-out, and the bytes after the 72-byte prefix equal the caller's 0x77 buffer.
  EXPECT_EQ(RequestAs<CMD_IDE_REQUEST>(f.disk().last()).flags, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(f.disk().last().in.begin() + 72, f.disk().last().in.end()), out);
}

// Null image outputs still yield result 1 and the full send and return log.
TEST(CmdIdeTransport, MissingImageOutsAreNoFault) {
  ScriptedDiskFixture f;
  DiskDevice d;
  f.disk().fallback.data = kGood;
  ReplyList replies;
  EXPECT_EQ(CmdIde(d, f.handle, replies, nullptr, nullptr, kZero, kSmartRead, kDataIn, 512, 0), 1);
  EXPECT_EQ(ReplyGroups(replies), (std::vector<std::string>{"send", "return"}));
}

// Block bytes 0-6 go to cur unchanged. Bytes 10 and 11 go to prev[0] and prev[1], the high
// features and count. Bytes 7 to 9 go to prev[2..4], the LBA high bytes. This is the inverse of
// the request layout above.
TEST(CopyMiniportTaskFileOut, MapsTheRegisterBlockToTwoImages) {
  DiskDevice d;
  const std::uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::uint8_t prev[8], cur[8];
  std::memset(prev, 0xEE, 8);
  std::memset(cur, 0xEE, 8);
  d.CopyMiniportTaskFileOut(prev, cur, block);
  EXPECT_EQ(Bytes(cur, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 0xEE}));
  EXPECT_EQ(Bytes(prev, 8), (std::vector<std::uint8_t>{11, 12, 8, 9, 10, 0xEE, 0xEE, 0xEE}));
}

// The 70000 timeout is kept whole in the SRB header, but the request's own 16-bit field holds
// 70000 & 0xFFFF = 4464. The CDB is ATA PASS-THROUGH(12), 0xA1, with protocol 3 shifted left by
// one into byte 1 (0x06) and the command 0xE7 in byte 9.
TEST(LsiLogicTransport, NonDataRequestBytes) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(Lsi(d, f.handle, replies, prev, cur, kFlush, kNoData, 0, 3, 70000), 1);
  const auto& record = f.disk().last();
  EXPECT_EQ(record.code, IOCTL_SCSI_MINIPORT);
  ASSERT_EQ(record.inSize, sizeof(LSILOGIC_REQUEST));
  const auto& r = RequestAs<LSILOGIC_REQUEST>(record);
  EXPECT_EQ(r.srb.HeaderLength, 28u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.srb.Signature), 8), "LSILOGIC");
  EXPECT_EQ(r.srb.Timeout, 70000u);
  EXPECT_EQ(r.srb.ControlCode, 0u);
  EXPECT_EQ(r.srb.Length, sizeof(LSILOGIC_REQUEST) - sizeof(SRB_IO_CONTROL));
  EXPECT_EQ(r.function, 4);
  EXPECT_EQ(r.length, 32);
  EXPECT_EQ(r.portNumber, 1);
  EXPECT_EQ(r.lun, 4);
  EXPECT_EQ(r.cdbLength, 12);
  EXPECT_EQ(r.direction, 0);
  EXPECT_EQ(r.timeout, 70000 & 0xFFFF);
  EXPECT_EQ(r.dataLength, 0u);
  // The sense pointer must address the sense field inside the buffer handed to the driver, not
  // inside a local copy.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.senseAddress),
            record.inAddress + offsetof(LSILOGIC_REQUEST, sense));
  EXPECT_EQ(Bytes(r.cdb, 16),
            (std::vector<std::uint8_t>{0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xE7, 0, 0, 0, 0, 0, 0}));
}

// Data-in sets direction 0x10 and appends a marker-filled data area after the struct; data-out
// sets 0x08.
TEST(LsiLogicTransport, DataDirections) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  f.disk().fallback.data = kGood;
  EXPECT_EQ(Lsi(d, f.handle, replies, prev, cur, kSmartRead, kDataIn, 512, 4), 1);
  EXPECT_EQ(f.disk().last().inSize, sizeof(LSILOGIC_REQUEST) + 512);
  EXPECT_EQ(RequestAs<LSILOGIC_REQUEST>(f.disk().last()).direction, 0x10);
  EXPECT_EQ(std::vector<std::uint8_t>(f.disk().last().in.begin() + sizeof(LSILOGIC_REQUEST),
                                      f.disk().last().in.end()),
            MarkerBlock(512));
  EXPECT_EQ(Bytes(d.ReadBuffer(), 512), kGood);
  const std::uint8_t write[8] = {0, 1, 0, 0, 0, 0x40, 0xCA, 0};
  EXPECT_EQ(Lsi(d, f.handle, replies, prev, cur, write, kDataOut, 512, 6), 1);
  EXPECT_EQ(RequestAs<LSILOGIC_REQUEST>(f.disk().last()).direction, 0x08);
}

// Status 2 (with sense) and status 8 both give 170, and only status 2 adds a sense group. A
// completion past 60 seconds gives 102 here without a separate timeout group.
TEST(LsiLogicTransport, Matrix) {
  const std::vector<std::uint8_t> sense = {0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0};
  const std::vector<MatrixCase> cases = {
      {"success", With([](auto& a) { a.data = kGood; }), 1, {"send", "return"}},
      {"call fails", With([](auto& a) { a.error = 1117; }), 98, {"send", "return", "error"}},
      {"check condition", With([&](auto& a) { a.scsiStatus = 2; a.sense = sense; }), 170,
       {"send", "return", "status", "sense"}},
      {"busy", With([](auto& a) { a.scsiStatus = 8; }), 170, {"send", "return", "status"}},
      {"late completion", With([](auto& a) { a.data = kGood; a.seconds = 61; }), 102, {"send", "return"}},
      {"data missing", IOCTL_ANSWER{}, 100, {"send", "return"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(c.answer);
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    EXPECT_EQ(Lsi(d, f.handle, replies, prev, cur, kSmartRead, kDataIn, 512, 4), c.result);
    EXPECT_EQ(ReplyGroups(replies), c.groups);
    EXPECT_EQ(Bytes(cur, 8), Bytes(kSmartRead, 8));  // no registers come back on this path
  }
}

// Although 64 sense bytes are asked for and returned, the dump covers only 32, so exactly two hex
// lines start with "    01 01". The SCSI Status line is logged in red.
TEST(LsiLogicTransport, SenseLinesCoverAtMostTheThirtyTwoByteArea) {
  ScriptedDiskFixture f;
  DiskDevice d;
  f.disk().fallback.scsiStatus = 2;
  f.disk().fallback.sense = Filled(64, 0x01);
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(Lsi(d, f.handle, replies, prev, cur, kIdentify, kDataIn, 512, 4, 60, 64), 170);
  std::size_t hex = 0;
  for (const auto& r : replies) {
    hex += r.text.str().rfind("    01 01", 0) == 0;
    if (r.text.str().rfind("SCSI Status", 0) == 0) {
      EXPECT_EQ(r.colour, clRed);
    }
  }
  EXPECT_EQ(hex, 2u);
}
