// IOCTL_SCSI_MINIPORT with the "CMD_IDE " and "LSILOGIC" requests, for a stub drive.
#include "tests/platform/PassThroughFixture.h"

using namespace passthrough_test;

namespace {
using Bytes = std::vector<std::uint8_t>;
// Size of the CMD_IDE record. Data follows it in the block, so a returned count of kCmdIdeData
// means nothing came back and kCmdIdeData + 512 means one 512-byte transfer.
constexpr std::size_t kCmdIdeData = sizeof(CMD_IDE_REQUEST);
// The same offset for the LSILOGIC record, used the same way for returned counts and data checks.
constexpr std::size_t kLsiData = sizeof(LSILOGIC_REQUEST);
}  // namespace

TEST_F(PassThroughTest, CmdIdeIdentifyReadsIntoTheBlockAndReturnsTheRegisters) {
  auto& drive = Drive("cmd-ide");
  drive.dataIn = Pattern(512, 2);
  // What the drive reports back. Its first seven bytes return in registers 0-6 of the request.
  // Registers 7-11 read zero because the request is not 48-bit.
  const std::uint8_t answer[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x50, 0x00};
  std::copy_n(answer, 8, drive.answer.current);
  // Flags 2 asks for data in, as the direction check below shows. Flags 1 sends data out in a
  // later test, and 3, both directions at once, is refused.
  auto b = CmdIdeBlock(2, {0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0}, 512);
  DWORD returned = 0;
  ASSERT_TRUE(Send("cmd-ide", b, &returned));
  const auto& r = drive.Last();
  EXPECT_EQ(ImageOf(r.current), kIdentifyImage);
  EXPECT_FALSE(r.is48Bit);
  EXPECT_EQ(r.direction, drive::Direction::In);
  EXPECT_EQ(r.length, 512u);
  EXPECT_EQ(returned, kCmdIdeData + 512);
  const auto* q = b.As<CMD_IDE_REQUEST>();
  EXPECT_EQ(Bytes(q->registers, q->registers + 12), (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x50, 0, 0, 0, 0, 0}));
  // srb.Length is 44 plus the data actually delivered, here 512.
  EXPECT_EQ(q->srb.Length, 44u + 512);
  // The delivered bytes sit right after the record, at offset kCmdIdeData.
  EXPECT_EQ(Bytes(b.bytes.begin() + kCmdIdeData, b.bytes.end()), drive.dataIn);
}

TEST_F(PassThroughTest, CmdIde48BitRegisterBlockMapsToThePreviousImage) {
  auto& drive = Drive("cmd-ide");
  // Previous holds the high-order bytes. After the call they return in registers 7-11 in the order
  // LBA 31-24, 39-32, 47-40, features, count, which is image indices 2, 3, 4, 0, 1, giving A1 B1
  // D1 F1 C1.
  const std::uint8_t high[8] = {0xF1, 0xC1, 0xA1, 0xB1, 0xD1, 0, 0, 0};  // features, count, LBA 31-24, 39-32, 47-40
  std::copy_n(high, 8, drive.answer.previous);
  // registers 7-11: LBA 31-24, 39-32, 47-40, features 15-8, count 15-8
  auto b = CmdIdeBlock(2 | 4, {0x00, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0x34, 0x12, 0x00, 0x00, 0x01}, 1024);
  DWORD returned = 0;
  ASSERT_TRUE(Send("cmd-ide", b, &returned));
  const auto& r = drive.Last();
  EXPECT_TRUE(r.is48Bit);
  // The current image is registers 0-6 as sent, with the eighth byte zero.
  EXPECT_EQ(ImageOf(r.current), (Image{0x00, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0x00}));
  // Registers 7-11 (34 12 00 00 01) are spread into the previous image: features from register 10,
  // count from 11, and LBA 31-24, 39-32, 47-40 from 7, 8 and 9.
  EXPECT_EQ(ImageOf(r.previous), (Image{0x00, 0x01, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}));
  const auto* q = b.As<CMD_IDE_REQUEST>();
  EXPECT_EQ(Bytes(q->registers + 7, q->registers + 12), (Bytes{0xA1, 0xB1, 0xD1, 0xF1, 0xC1}));
  EXPECT_EQ(returned, kCmdIdeData) << "the drive delivered nothing";
}

TEST_F(PassThroughTest, CmdIdeDataOutGoesToTheDrive) {
  // Data out is flag 1. The payload is placed after the record before sending, because the block
  // is the only buffer.
  auto b = CmdIdeBlock(1, {0xC1, 0, 0, 0, 0, 0xA0, 0xF1, 0, 0, 0, 0, 0}, 512);
  const auto data = Pattern(512, 6);
  std::copy(data.begin(), data.end(), b.bytes.begin() + kCmdIdeData);
  DWORD returned = 0;
  ASSERT_TRUE(Send("cmd-ide", b, &returned));
  const auto& seen = Drive("cmd-ide").seen.at(0);
  EXPECT_EQ(seen.request.direction, drive::Direction::Out);
  EXPECT_EQ(seen.dataOut, data);
  // For data out the returned count covers the whole block, record plus payload.
  EXPECT_EQ(returned, b.bytes.size());
}

TEST_F(PassThroughTest, LsiLogicAnswersWithScsiStatusAndSenseInTheRequest) {
  // The flush request uses direction 0 and length 0 for a command with no data. Direction 0x10,
  // used below, asks for data in.
  auto& drive = Drive("lsilogic");
  // Non-data command: the request is the bare record.
  auto flush = LsiBlock(kFlushCdb, 0, 0);
  DWORD returned = 0;
  ASSERT_TRUE(Send("lsilogic", flush, &returned));
  // Byte 6 of the image, the command register, holds the command carried by kFlushCdb.
  EXPECT_EQ(drive.Last().current[6], 0xE7);
  EXPECT_EQ(drive.Last().direction, drive::Direction::None);
  // A successful command leaves scsiStatus 0 and returns only the record.
  EXPECT_EQ(flush.As<LSILOGIC_REQUEST>()->scsiStatus, 0);
  EXPECT_EQ(returned, kLsiData);

  // Data in, then a drive error.
  drive.dataIn = Pattern(512, 7);
  auto identify = LsiBlock(kIdentifyCdb, 0x10, 512);
  ASSERT_TRUE(Send("lsilogic", identify, &returned));
  EXPECT_EQ(drive.Last().length, 512u);
  EXPECT_EQ(returned, kLsiData + 512);
  EXPECT_EQ(Bytes(identify.bytes.begin() + kLsiData, identify.bytes.end()), drive.dataIn);

  // The drive now answers with ABRT in the error register and a failing status. With dataIn empty,
  // nothing is delivered.
  drive.answer.current[0] = drive::kErrorAbrt;
  drive.answer.current[6] = 0x51;
  drive.dataIn.clear();
  auto failed = LsiBlock(kIdentifyCdb, 0x10, 512);
  ASSERT_TRUE(Send("lsilogic", failed, &returned));
  const auto* q = failed.As<LSILOGIC_REQUEST>();
  // Status 2 (CHECK CONDITION) comes with descriptor-format sense 72 and sense key 0B (ABORTED
  // COMMAND), written into the request's own sense field.
  EXPECT_EQ(q->scsiStatus, 2);
  EXPECT_EQ(Bytes(q->sense, q->sense + 4), (Bytes{0x72, 0x0B, 0x00, 0x00}));
  // Sense byte 8 starts the ATA Status Return descriptor (code 09). Its error byte is therefore
  // sense[8+3] and its status byte sense[8+13].
  EXPECT_EQ(q->sense[8], 0x09);
  EXPECT_EQ(q->sense[11], drive::kErrorAbrt);
  EXPECT_EQ(q->sense[21], 0x51);
  EXPECT_EQ(returned, kLsiData);
}

TEST_F(PassThroughTest, MalformedMiniportRequestsFailWithoutReachingTheDrive) {
  // Each case names one field to break in an otherwise valid block, and the error GetLastError
  // must then report.
  struct Case {
    const char* what;
    bool lsi;
    DWORD error;
    void (*spoil)(Block&);
  };
  // Signature and control-code mismatches give ERROR_INVALID_FUNCTION, as for a request the
  // miniport does not know. Each broken length, offset or flag here gives ERROR_INVALID_PARAMETER.
  const Case cases[] = {
      {"HeaderLength", false, ERROR_INVALID_PARAMETER,
       [](Block& b) { b.As<SRB_IO_CONTROL>()->HeaderLength = 24; }},
      {"Length beyond the buffers", true, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<SRB_IO_CONTROL>()->Length += 1; }},
      {"block shorter than the header", false, ERROR_INVALID_PARAMETER, [](Block& b) { b.bytes.resize(20); }},
      {"unknown signature", false, ERROR_INVALID_FUNCTION,
       [](Block& b) { std::memcpy(b.As<SRB_IO_CONTROL>()->Signature, "SCSIDISK", 8); }},
      {"unknown control code", false, ERROR_INVALID_FUNCTION, [](Block& b) { b.As<SRB_IO_CONTROL>()->ControlCode = 0x1B0501; }},
      {"unknown control code", true, ERROR_INVALID_FUNCTION, [](Block& b) { b.As<SRB_IO_CONTROL>()->ControlCode = 1; }},
      {"record length", false, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<CMD_IDE_REQUEST>()->recordLength = 40; }},
      {"both directions", false, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<CMD_IDE_REQUEST>()->flags = 3; }},
      {"a length without a direction", false, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<CMD_IDE_REQUEST>()->flags = 0; }},
      {"data length beyond the block", false, ERROR_INVALID_PARAMETER,
       [](Block& b) { b.As<CMD_IDE_REQUEST>()->dataLength = 513; }},
      {"data offset inside the record", false, ERROR_INVALID_PARAMETER,
       [](Block& b) { b.As<CMD_IDE_REQUEST>()->dataOffset = 12; }},
      {"extra block too long", false, ERROR_INVALID_PARAMETER, [](Block& b) {
         // The extra-block flag 8 is set together with the length, so the 17-byte extra block is
         // what gets refused.
         b.As<CMD_IDE_REQUEST>()->flags |= 8;
         b.As<CMD_IDE_REQUEST>()->extraLength = 17;
       }},
      {"Length shorter than the record", false, ERROR_INVALID_PARAMETER,
       [](Block& b) { b.As<SRB_IO_CONTROL>()->Length = 40; }},
      {"function", true, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<LSILOGIC_REQUEST>()->function = 0; }},
      {"CDB length 0", true, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<LSILOGIC_REQUEST>()->cdbLength = 0; }},
      {"both directions", true, ERROR_INVALID_PARAMETER, [](Block& b) { b.As<LSILOGIC_REQUEST>()->direction = 0x18; }},
      {"data length beyond the block", true, ERROR_INVALID_PARAMETER,
       [](Block& b) { b.As<LSILOGIC_REQUEST>()->dataLength = 600; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.lsi ? " (LSILOGIC)" : " (CMD_IDE)"));
    // Each case starts from a fresh, valid identify block, so only the spoiled field differs.
    auto b = c.lsi ? LsiBlock(kIdentifyCdb, 0x10, 512)
                   : CmdIdeBlock(2, {0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0}, 512);
    c.spoil(b);
    ExpectRefused(c.lsi ? "lsilogic" : "cmd-ide", std::move(b), c.error);
  }
}

TEST_F(PassThroughTest, EachMiniportAnswersOnlyItsOwnSignature) {
  // Each miniport refuses the other's otherwise valid block, with the same error as for an unknown
  // signature.
  ExpectRefused("cmd-ide", LsiBlock(kIdentifyCdb, 0x10, 512), ERROR_INVALID_FUNCTION);
  ExpectRefused("lsilogic", CmdIdeBlock(2, {0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0}, 512), ERROR_INVALID_FUNCTION);
}
