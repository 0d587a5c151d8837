// The SCSI pass-through transports with ATA PASS-THROUGH CDBs against a scripted disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "tests/support/ScriptedDisk.h"

using namespace testing_support;

namespace {

// All-zero register image, used as the previous registers of 28-bit commands.
constexpr std::uint8_t kZero[8] = {};
// Eight register bytes in ATA task-file order (features, count, LBA low, mid and high, device,
// command), with index 7 unused by the CDBs checked below.
constexpr std::uint8_t kSmartRead[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};
// 512 bytes of 0x11 as the scripted read data, so a copy into the read buffer is easy to
// recognise.
const std::vector<std::uint8_t> kGood = Filled(512, 0x11);
// Fixed-format sense: MEDIUM ERROR, unrecovered read error.
const std::vector<std::uint8_t> kMediumError = {0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0,
                                                0,    0, 0x11, 0x04, 0, 0, 0, 0};

// Views a recorded IOCTL's input bytes as the request structure the transport sent; the record
// must hold at least sizeof(T) bytes.
template <class T>
const T& RequestAs(const IOCTL_RECORD& record) {
  return *reinterpret_cast<const T*>(record.in.data());
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

enum class Form { Buffered, Direct };

// Sends one argument list through either transport, with the same fixed 0 after the length for
// both. The defaults the matrices rely on are sense length 32, a 3-second time-out and pattern 0;
// the 3-second time-out is why a 3.5-second answer counts as late.
std::uint8_t Send(Form form, DiskDevice& d, HANDLE h, ReplyList& r, std::uint8_t* p, std::uint8_t* c,
                  const std::uint8_t* prev, const std::uint8_t* cur, std::int32_t direction,
                  std::uint32_t length, std::int32_t is48Bit, std::uint8_t protocol,
                  std::uint8_t senseLength = 32, std::int32_t timeout = 3, std::int32_t pattern = 0) {
  return form == Form::Buffered
             ? d.ScsiPassThrough(h, r, p, c, prev, cur, direction, length, 0, is48Bit, timeout,
                                 pattern, protocol, senseLength)
             : d.ScsiPassThroughDirect(h, r, p, c, prev, cur, direction, length, 0, is48Bit,
                                       timeout, pattern, protocol, senseLength);
}

// groups is compared with ReplyGroups of the replies: the kinds of lines expected, in order.
struct MatrixCase {
  const char* name;
  IOCTL_ANSWER answer;
  std::uint8_t result;
  std::vector<std::string> groups;
  std::int32_t statusColour;  // colour of the status and sense lines
};

// Each case gets a fresh scripted disk whose first answer is the case's own. It sends a 512-byte
// data-in command with protocol 4, then checks the result code, the line groups, the out registers
// and the line colours.
void RunMatrix(Form form, const std::vector<MatrixCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(form == Form::Buffered ? "buffered: " : "direct: ") + c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().script.push_back(c.answer);
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    // Both outs are filled with 0xEE so the checks below show the call wrote them.
    std::memset(prev, 0xEE, 8);
    std::memset(cur, 0xEE, 8);
    EXPECT_EQ(Send(form, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4), c.result);
    EXPECT_EQ(ReplyGroups(replies), c.groups);
    // the SCSI path returns no registers: the outs get the images that were sent
    EXPECT_EQ(Bytes(cur, 8), Bytes(kSmartRead, 8));
    EXPECT_EQ(Bytes(prev, 8), Bytes(kZero, 8));
    bool afterRegisters = false;
    // "Error Code : <" lines must be red wherever they fall. The "SCSI Status : " line and every
    // line after it take the case's status colour, and all other lines are white.
    for (const auto& r : replies) {
      const std::string& t = r.text.str();
      if (t.rfind("Error Code : <", 0) == 0) {
        EXPECT_EQ(r.colour, clRed);
      } else if (t.rfind("SCSI Status : ", 0) == 0 || afterRegisters) {
        afterRegisters = true;
        EXPECT_EQ(r.colour, c.statusColour) << t;
      } else {
        EXPECT_EQ(r.colour, clWhite) << t;
      }
    }
  }
}

}  // namespace

TEST(ScsiTransports, AtaPassThroughCdbs) {
  const std::uint8_t identifyA0[8] = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
  const std::uint8_t identify0[8] = {0, 0, 0, 0, 0, 0x00, 0xEC, 0};
  // Traced into the 16-byte CDB below: the count pair, previous 0x01 and current 0x00, is 0x0100 =
  // 256 sectors = 131072 / 512. The LBA bytes go out as previous/current pairs: 0x34/0x9A,
  // 0x12/0x78 and 0x00/0x56.
  const std::uint8_t readExtCur[8] = {0, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0};
  const std::uint8_t readExtPrev[8] = {0, 0x01, 0x34, 0x12, 0x00, 0, 0, 0};
  const std::uint8_t flush[8] = {0, 0, 0, 0, 0, 0, 0xE7, 0};
  const std::uint8_t writeDma[8] = {0, 1, 0x10, 0, 0, 0x40, 0xCA, 0};
  // In the expected CDBs the second byte is the protocol shifted left once, plus 1 for 48-bit: 4
  // gives 0x08 or 0x09, 6 gives 0x0C or 0x0D, 3 gives 0x06. The third byte is 0x0E for data in,
  // 0x06 for data out and 0x00 for no data. A zero count is replaced by length / 512, so 512 gives
  // 1 and 1024 gives 2.
  struct Case {
    const char* name;
    const std::uint8_t* prev;
    const std::uint8_t* cur;
    std::int32_t direction;
    std::uint32_t length;
    std::int32_t is48Bit;
    std::uint8_t protocol;
    std::vector<std::uint8_t> cdb;
    UCHAR dataIn;
  } cases[] = {
      // the count field asks for the one block IDENTIFY moves, though its count register is 0
      {"IDENTIFY, device 0xA0", kZero, identifyA0, kDataIn, 512, 0, 4,
       {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN},
      {"IDENTIFY, device 0", kZero, identify0, kDataIn, 512, 0, 4,
       {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0x00, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN},
      {"a 48-bit data command of two blocks with count 0", kZero, identify0, kDataIn, 1024, 1, 4,
       {0x85, 0x09, 0x0E, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0x00, 0xEC, 0}, SCSI_IOCTL_DATA_IN},
      {"READ DMA EXT, 256 sectors", readExtPrev, readExtCur, kDataIn, 131072, 1, 6,
       {0x85, 0x0D, 0x0E, 0, 0, 0x01, 0, 0x34, 0x9A, 0x12, 0x78, 0, 0x56, 0x40, 0x25, 0},
       SCSI_IOCTL_DATA_IN},
      {"FLUSH CACHE", kZero, flush, kNoData, 0, 0, 3,
       {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0xE7, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
      {"WRITE DMA, one sector", kZero, writeDma, kDataOut, 512, 0, 6,
       {0xA1, 0x0C, 0x06, 0, 1, 0x10, 0, 0, 0x40, 0xCA, 0, 0}, SCSI_IOCTL_DATA_OUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    // The fallback answer holds length bytes of 1, so every case has data to deliver whatever its
    // length.
    f.disk().fallback.data = Filled(c.length, 1);
    Send(Form::Direct, d, f.handle, replies, prev, cur, c.prev, c.cur, c.direction, c.length,
         c.is48Bit, c.protocol);
    const auto& direct = RequestAs<SCSI_PASS_THROUGH_DIRECT>(f.disk().last());
    // The CDB length tells the 12-byte form (0xA1) from the 16-byte one (0x85). The Cdb array is
    // 16 bytes, so the expected CDB is padded with zeros to show that the unused tail is clear.
    EXPECT_EQ(direct.CdbLength, c.cdb.size());
    std::vector<std::uint8_t> padded = c.cdb;
    padded.resize(16, 0);
    EXPECT_EQ(Bytes(direct.Cdb, 16), padded);
    EXPECT_EQ(direct.DataIn, c.dataIn);
    EXPECT_EQ(direct.DataTransferLength, c.length);
    // The 131072-byte read is over the buffered form's limit, so only the direct form is checked
    // for it.
    if (c.length > kScsiBufferedDataBytes) continue;
    Send(Form::Buffered, d, f.handle, replies, prev, cur, c.prev, c.cur, c.direction, c.length,
         c.is48Bit, c.protocol);
    const auto& buffered = RequestAs<SCSI_PASS_THROUGH>(f.disk().last());
    EXPECT_EQ(buffered.CdbLength, c.cdb.size());
    EXPECT_EQ(Bytes(buffered.Cdb, 16), padded);
    EXPECT_EQ(buffered.DataIn, c.dataIn);
    EXPECT_EQ(buffered.DataTransferLength, c.length);
  }
}

TEST(ScsiTransports, BufferedBlockLayout) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  f.disk().fallback.data = kGood;
  // The time-out of 60 shows the value goes into TimeOutValue unchanged. The sense length of 32
  // shows the request still declares the full 64-byte sense area.
  EXPECT_EQ(Send(Form::Buffered, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4, 32, 60), 1);
  const auto& record = f.disk().last();
  EXPECT_EQ(record.code, IOCTL_SCSI_PASS_THROUGH);
  EXPECT_EQ(record.inSize, sizeof(SCSI_PASS_THROUGH_WITH_BUFFERS));
  EXPECT_EQ(record.outSize, sizeof(SCSI_PASS_THROUGH_WITH_BUFFERS));
  const auto& spt = RequestAs<SCSI_PASS_THROUGH>(record);
  EXPECT_EQ(spt.Length, sizeof(SCSI_PASS_THROUGH));
  EXPECT_EQ(spt.SenseInfoLength, 64);
  EXPECT_EQ(spt.SenseInfoOffset, offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf));
  EXPECT_EQ(spt.DataBufferOffset, offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf));
  EXPECT_EQ(spt.TimeOutValue, 60u);
  // A zero sum shows that the path, target and LUN fields are all zero.
  EXPECT_EQ(spt.PathId + spt.TargetId + spt.Lun, 0);
  // the data area went out with the marker; the data came back to the read buffer
  const std::size_t data = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
  EXPECT_EQ(std::vector<std::uint8_t>(record.in.begin() + data, record.in.begin() + data + 512), MarkerBlock(512));
  EXPECT_EQ(Bytes(d.ReadBuffer(), 512), kGood);
}

TEST(ScsiTransports, BufferedCarriesAtMost16K) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  const std::uint8_t write[8] = {0, 0, 0, 0, 0, 0, 0xCA, 0};
  // 16385 bytes is one over the limit: the call returns 162 with one red line and sends nothing to
  // the disk.
  EXPECT_EQ(Send(Form::Buffered, d, f.handle, replies, prev, cur, kZero, write, kDataOut, 16385, 0, 6), 162);
  EXPECT_TRUE(f.disk().requests.empty());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "Data length bigger than 16K");
  EXPECT_EQ(replies[0].colour, clRed);
  replies.clear();
  // Exactly 16384 bytes pass, here with sense length 32, time-out 60 and pattern 1; the sent data
  // area then matches the write buffer byte for byte.
  EXPECT_EQ(Send(Form::Buffered, d, f.handle, replies, prev, cur, kZero, write, kDataOut, 16384, 0, 6, 32, 60, 1), 1);
  const auto& record = f.disk().last();
  const std::size_t data = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
  EXPECT_EQ(std::memcmp(record.in.data() + data, d.WriteBuffer(), 16384), 0);
}

TEST(ScsiTransports, BufferedMatrix) {
  // Buffered codes are 153 when the call fails, 158 on a SCSI status error, 157 when a good answer
  // takes 3.5 s against a 3-second time-out, and 155 when no data comes back. A status error
  // decides over lateness, a short returned count still passes, and status and sense lines appear
  // only on a status error.
  RunMatrix(Form::Buffered,
            {
                {"success", With([](auto& a) { a.data = kGood; }), 1, {"send", "return"}, clWhite},
                {"call fails", With([](auto& a) { a.error = 1117; }), 153,
                 {"send", "return", "error"}, clWhite},
                {"check condition", With([](auto& a) { a.scsiStatus = 2; a.sense = kMediumError; }),
                 158, {"send", "return", "status", "sense"}, clRed},
                {"command terminated",
                 With([](auto& a) { a.scsiStatus = 0x22; a.sense = kMediumError; }), 158,
                 {"send", "return", "status", "sense"}, clRed},
                {"busy: no sense lines", With([](auto& a) { a.scsiStatus = 8; }), 158,
                 {"send", "return", "status"}, clRed},
                {"late and a status error: the status decides",
                 With([](auto& a) { a.scsiStatus = 8; a.seconds = 9; }), 158,
                 {"send", "return", "status"}, clRed},
                {"late completion", With([](auto& a) { a.data = kGood; a.seconds = 3.5; }), 157,
                 {"send", "return"}, clWhite},
                {"data missing", IOCTL_ANSWER{}, 155, {"send", "return"}, clWhite},
                {"returned count is not checked",
                 With([](auto& a) { a.data = kGood; a.returned = 10; }), 1, {"send", "return"}, clWhite},
            });
}

TEST(ScsiTransports, DirectMatrix) {
  // The direct transport has its own codes: 165, 170, 169 and 167. It logs status and sense lines
  // even on success, late completion and missing data; only a failed call, or a status without
  // sense, stops before the sense group.
  RunMatrix(Form::Direct,
            {
                {"success", With([](auto& a) { a.data = kGood; }), 1,
                 {"send", "return", "status", "sense"}, clWhite},
                {"call fails", With([](auto& a) { a.error = 1117; }), 165,
                 {"send", "return", "error"}, clWhite},
                {"check condition", With([](auto& a) { a.scsiStatus = 2; a.sense = kMediumError; }),
                 170, {"send", "return", "status", "sense"}, clRed},
                {"busy: no sense lines", With([](auto& a) { a.scsiStatus = 8; }), 170,
                 {"send", "return", "status"}, clRed},
                {"late completion", With([](auto& a) { a.data = kGood; a.seconds = 3.5; }), 169,
                 {"send", "return", "status", "sense"}, clWhite},
                {"data missing", IOCTL_ANSWER{}, 167, {"send", "return", "status", "sense"}, clWhite},
            });
}

TEST(ScsiTransports, DirectSuccessLogsGoodAndTheEmptySenseArea) {
  ScriptedDiskFixture f;
  DiskDevice d;
  f.disk().fallback.data = kGood;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  EXPECT_EQ(Send(Form::Direct, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4), 1);
  // The status line comes third, so send and return take one line each here. The rest describe and
  // dump the all-zero sense area.
  ASSERT_EQ(replies.size(), 10u);
  EXPECT_EQ(replies[2].text, "SCSI Status : Good");
  EXPECT_EQ(replies[3].text, "Sense Information : ");
  EXPECT_EQ(replies[4].text, "Probably uninitialized data.");
  EXPECT_EQ(replies[7].text, "Raw sense data (in hex):");
  EXPECT_EQ(Bytes(d.ReadBuffer(), 512), kGood);
}

TEST(ScsiTransports, SenseDecodingStaysInsideTheSenseArea) {
  // the sense length the command asks for, against the 64-byte sense area of the request
  const struct {
    std::uint8_t senseLength;
    std::size_t hexLines;
  } cases[] = {{32, 2}, {64, 4}, {255, 4}};
  for (const auto& c : cases) {
    ScriptedDiskFixture f;
    DiskDevice d;
    f.disk().fallback.scsiStatus = 2;
    // 64 bytes of 0x01 are not valid sense, so they are dumped as raw hex at 16 bytes per line:
    // length 32 gives 2 lines, 64 gives 4, and 255 is held to the 64-byte area, still 4.
    f.disk().fallback.sense = Filled(64, 0x01);  // not sense data: decoded raw over the length
    ReplyList replies;
    std::uint8_t prev[8], cur[8];
    EXPECT_EQ(Send(Form::Buffered, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4,
                   c.senseLength), 158);
    std::size_t hex = 0;
    for (const auto& r : replies) hex += r.text.str().rfind("    01 01", 0) == 0;
    EXPECT_EQ(hex, c.hexLines) << int(c.senseLength);
  }
}

TEST(ScsiTransports, DirectCutsOutgoingDataTo16K) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  const std::uint8_t write[8] = {0, 40, 0, 0, 0, 0x40, 0xCA, 0};
  // 40 sectors of 512 are 20480 bytes. The request carries only 16384 of them and points straight
  // at the write buffer, while the CDB count of 40 and the device's WriteLength keep the full
  // size.
  EXPECT_EQ(Send(Form::Direct, d, f.handle, replies, prev, cur, kZero, write, kDataOut, 20480, 0, 6), 1);
  const auto& record = f.disk().last();
  const auto& sptd = RequestAs<SCSI_PASS_THROUGH_DIRECT>(record);
  EXPECT_EQ(sptd.DataTransferLength, 16384u);
  EXPECT_EQ(sptd.Cdb[4], 40);  // the sector count stays the caller's
  EXPECT_EQ(sptd.DataBuffer, d.WriteBuffer());
  EXPECT_EQ(record.dataOut.size(), 16384u);
  EXPECT_EQ(d.WriteLength(), 20480u);
  EXPECT_EQ(record.inSize, sizeof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER));
  EXPECT_EQ(sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  EXPECT_EQ(sptd.SenseInfoOffset, offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf));
}

TEST(ScsiTransports, BlocksKeepTheLastCommandAndItsSense) {
  ScriptedDiskFixture f;
  DiskDevice d;
  ReplyList replies;
  std::uint8_t prev[8], cur[8];
  f.disk().script.push_back(With([](auto& a) { a.scsiStatus = 2; a.sense = kMediumError; }));
  Send(Form::Direct, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4);
  // The direct transport's block in the device's transport area keeps the last status 2 and the
  // medium-error sense after the call returns.
  const auto& block = d.TransportArea().scsiDirect;
  EXPECT_EQ(block.sptd.ScsiStatus, 2);
  EXPECT_EQ(Bytes(block.SenseBuf, kMediumError.size()), kMediumError);
  // the next command on the same transport starts from a cleared block
  Send(Form::Direct, d, f.handle, replies, prev, cur, kZero, kSmartRead, kDataIn, 512, 0, 4);
  EXPECT_EQ(RequestAs<SCSI_PASS_THROUGH_DIRECT>(f.disk().last()).ScsiStatus, 0);
  EXPECT_EQ(f.disk().last().in[offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf)], 0);
}
