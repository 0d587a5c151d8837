// IOCTL_SCSI_PASS_THROUGH and its direct form with ATA PASS-THROUGH CDBs, answered by the SAT
// bridge of a disk for a stub drive.
#include "tests/platform/PassThroughFixture.h"

using namespace passthrough_test;

namespace {
using Bytes = std::vector<std::uint8_t>;

// The sense area sits at a fixed offset that depends on the form: kSptSense in the buffered block,
// kSptdSense in the direct one. Both index into the block's own bytes.
const std::uint8_t* Sense(const Block& b) {
  return b.code == IOCTL_SCSI_PASS_THROUGH ? b.bytes.data() + kSptSense : b.bytes.data() + kSptdSense;
}
// Copies the first n sense bytes so they can be compared as a vector.
Bytes SenseBytes(const Block& b, std::size_t n) { return Bytes(Sense(b), Sense(b) + n); }

// Takes the CDB by value and returns the changed copy, so constants like kIdentifyCdb stay intact.
// at() throws on an index beyond the CDB instead of writing past it.
Bytes WithByte(Bytes cdb, std::size_t index, std::uint8_t value) {
  cdb.at(index) = value;
  return cdb;
}
}  // namespace

TEST_F(PassThroughTest, SatIdentifyReachesTheDriveAsA28BitPioDataIn) {
  // Both forms must give the same drive request. Only where the data lands and the returned count
  // differ.
  for (const DWORD code : {IOCTL_SCSI_PASS_THROUGH, IOCTL_SCSI_PASS_THROUGH_DIRECT}) {
    SCOPED_TRACE(code);
    auto& drive = Drive("sat");
    drive.dataIn = Pattern(512, 4);
    auto b = code == IOCTL_SCSI_PASS_THROUGH ? ScsiBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512)
                                             : ScsiDirectBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512);
    DWORD returned = 0;
    ASSERT_TRUE(Send("sat", b, &returned));
    const auto& r = drive.Last();
    EXPECT_EQ(ImageOf(r.current), kIdentifyImage);
    // The previous image stays all zero and is48Bit is false, because this CDB carries no
    // high-order registers.
    EXPECT_EQ(ImageOf(r.previous), Image(8));
    EXPECT_FALSE(r.is48Bit);
    EXPECT_FALSE(r.useDma);
    EXPECT_EQ(r.direction, drive::Direction::In);
    EXPECT_EQ(r.length, 512u);

    const auto* h = b.As<SCSI_PASS_THROUGH>();  // the fields up to the data pointer are shared
    EXPECT_EQ(h->ScsiStatus, 0);
    EXPECT_EQ(h->SenseInfoLength, 0) << "no sense with GOOD status";
    EXPECT_EQ(h->DataTransferLength, 512u);
    // The sense area is left untouched, all zero.
    EXPECT_EQ(SenseBytes(b, 8), Bytes(8));
    // Buffered form: the data is copied into the block after the header, and returned counts it.
    // Direct form: the data goes to the separate buffer b.data, and returned is only the header
    // size.
    if (code == IOCTL_SCSI_PASS_THROUGH) {
      EXPECT_EQ(returned, kSptData + 512);
      EXPECT_EQ(Bytes(b.bytes.begin() + kSptData, b.bytes.end()), drive.dataIn);
    } else {
      EXPECT_EQ(returned, sizeof(SCSI_PASS_THROUGH_DIRECT));
      EXPECT_EQ(b.data, drive.dataIn);
    }
  }
}

TEST_F(PassThroughTest, Sat16ByteCdbCarriesThe48BitRegisters) {
  auto& drive = Drive("sat");
  // 131072 bytes is 256 blocks of 512. The CDB carries that count as 0x0100 across the two images:
  // previous count 01, current count 00.
  drive.dataIn = Pattern(131072);
  auto b = ScsiDirectBlock(kReadDmaExtCdb, SCSI_IOCTL_DATA_IN, 131072);
  DWORD returned = 0;
  ASSERT_TRUE(Send("sat", b, &returned));
  const auto& r = drive.Last();
  EXPECT_EQ(ImageOf(r.current), (Image{0x00, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0x00}));
  EXPECT_EQ(ImageOf(r.previous), (Image{0x00, 0x01, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(r.is48Bit);
  // The DMA protocol of the 16-byte CDB reaches the drive as useDma.
  EXPECT_TRUE(r.useDma);
  EXPECT_EQ(r.length, 131072u);
  EXPECT_EQ(b.As<SCSI_PASS_THROUGH_DIRECT>()->ScsiStatus, 0);
  EXPECT_EQ(b.data, drive.dataIn);
}

TEST_F(PassThroughTest, SatNonDataCommandMovesNothing) {
  // A non-data command goes with DATA_UNSPECIFIED and no length. The malformed cases below refuse
  // a length combined with DATA_UNSPECIFIED.
  auto b = ScsiBlock(kFlushCdb, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
  DWORD returned = 0;
  ASSERT_TRUE(Send("sat", b, &returned));
  const auto& r = Drive("sat").Last();
  EXPECT_EQ(r.current[6], 0xE7);
  EXPECT_EQ(r.direction, drive::Direction::None);
  // Nothing moved, so only the header comes back.
  EXPECT_EQ(returned, sizeof(SCSI_PASS_THROUGH));
  EXPECT_EQ(b.As<SCSI_PASS_THROUGH>()->ScsiStatus, 0);
}

TEST_F(PassThroughTest, SatDataOutGoesToTheDrive) {
  // Bytes 3-9 of this 12-byte CDB become image bytes 0-6 in order, as the check below shows. Byte
  // 1 holds the protocol shifted left by one.
  const Bytes cdb = {0xA1, 0x0A, 0x06, 0xD6, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0};  // PIO out, 1 block
  auto b = ScsiBlock(cdb, SCSI_IOCTL_DATA_OUT, 512);
  const auto data = Pattern(512, 8);
  // The payload is placed after the header before sending.
  std::copy(data.begin(), data.end(), b.bytes.begin() + kSptData);
  DWORD returned = 0;
  ASSERT_TRUE(Send("sat", b, &returned));
  const auto& seen = Drive("sat").seen.at(0);
  EXPECT_EQ(seen.request.direction, drive::Direction::Out);
  EXPECT_EQ(ImageOf(seen.request.current), (Image{0xD6, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0x00}));
  EXPECT_EQ(seen.dataOut, data);
  // For data out, returned is only the header; the payload is not counted back.
  EXPECT_EQ(returned, sizeof(SCSI_PASS_THROUGH));
}

TEST_F(PassThroughTest, SatCheckConditionCarriesTheAtaStatusReturnDescriptor) {
  // header holds the first four sense bytes, and extend is the EXTEND bit expected in the
  // descriptor.
  struct Case {
    const char* what;
    Bytes cdb;
    std::uint8_t error, status;
    Bytes header;  // response code, key, ASC, ASCQ
    std::uint8_t extend;
  };
  // Byte 2 value 0x2E sets CK_COND (bit 5), which asks for sense even on success: key 01
  // (RECOVERED ERROR) with ASC/ASCQ 00/1D. ABRT gives key 0B and UNC key 03, and ABRT keeps key 0B
  // even with CK_COND set.
  const Case cases[] = {
      {"CK_COND on success", WithByte(kIdentifyCdb, 2, 0x2E), 0x00, 0x50, {0x72, 0x01, 0x00, 0x1D}, 0},
      {"ABRT", kIdentifyCdb, drive::kErrorAbrt, 0x51, {0x72, 0x0B, 0x00, 0x00}, 0},
      {"UNC, 48-bit", kReadDmaExtCdb, drive::kErrorUnc, 0x51, {0x72, 0x03, 0x11, 0x04}, 1},
      {"ABRT with CK_COND", WithByte(kIdentifyCdb, 2, 0x2E), drive::kErrorAbrt, 0x51, {0x72, 0x0B, 0x00, 0x00}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& drive = Drive("sat");
    // Distinct values in every register of both images show which image each descriptor byte came
    // from.
    const std::uint8_t current[8] = {c.error, 0x21, 0x31, 0x41, 0x51, 0x40, c.status, 0};
    const std::uint8_t previous[8] = {0, 0x22, 0x32, 0x42, 0x52, 0, 0, 0};
    std::copy_n(current, 8, drive.answer.current);
    std::copy_n(previous, 8, drive.answer.previous);
    // The 48-bit case asks for the 131072 bytes kReadDmaExtCdb is sent with elsewhere, and the
    // other cases ask for 512.
    const std::uint32_t length = c.extend ? 131072 : 512;
    auto b = ScsiBlock(c.cdb, SCSI_IOCTL_DATA_IN, length);
    DWORD returned = 0;
    ASSERT_TRUE(Send("sat", b, &returned));
    const auto* h = b.As<SCSI_PASS_THROUGH>();
    EXPECT_EQ(h->ScsiStatus, 2);
    // 22 bytes is the 8-byte descriptor-format header plus one descriptor of 2 + 0x0C = 14 bytes,
    // which is also why byte 7 is 14.
    EXPECT_EQ(h->SenseInfoLength, 22);
    EXPECT_EQ(SenseBytes(b, 4), c.header);
    EXPECT_EQ(Sense(b)[7], 14) << "additional length: one descriptor";
    // The descriptor layout is: code 09, length 0C, EXTEND, error, then count and LBA low, mid,
    // high as high-low pairs, then device and status. With EXTEND set, the high bytes come from
    // the previous image (22 before 21); without it they are zero.
    const Bytes expected =
        c.extend ? Bytes{0x09, 0x0C, 0x01, c.error, 0x22, 0x21, 0x32, 0x31, 0x42, 0x41, 0x52, 0x51, 0x40, c.status}
                 : Bytes{0x09, 0x0C, 0x00, c.error, 0x00, 0x21, 0x00, 0x31, 0x00, 0x41, 0x00, 0x51, 0x40, c.status};
    EXPECT_EQ(Bytes(Sense(b) + 8, Sense(b) + 22), expected);
    EXPECT_EQ(returned, kSptSense + 22) << "nothing delivered: the block up to the sense bytes";
  }
}

TEST_F(PassThroughTest, SatSenseIsCutToTheSenseArea) {
  // The drive's status is set to 0x51, the failing status the other cases use, so the bridge has
  // sense to return.
  Drive("sat").answer.current[6] = 0x51;
  auto b = ScsiDirectBlock(kFlushCdb, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
  // The caller leaves room for only 8 sense bytes. That is enough for the header but not for the
  // 14-byte descriptor.
  b.As<SCSI_PASS_THROUGH_DIRECT>()->SenseInfoLength = 8;
  DWORD returned = 0;
  ASSERT_TRUE(Send("sat", b, &returned));
  // SenseInfoLength reports the 8 bytes written, not the 22 the full sense would need.
  EXPECT_EQ(b.As<SCSI_PASS_THROUGH_DIRECT>()->SenseInfoLength, 8);
  EXPECT_EQ(Sense(b)[8], 0) << "the descriptor did not fit";
  EXPECT_EQ(returned, kSptdSense + 8) << "the block up to the end of the sense bytes";
}

TEST_F(PassThroughTest, StrictBridgeMovesWhatTheCdbSaysAndLenientWhatTheRequestSays) {
  struct Case {
    const char* what;
    Bytes cdb;
    std::uint32_t lenient, strict;  // bytes the drive is asked for; kRefused: CHECK CONDITION
  };
  // A length no transfer can reach marks a refused case.
  constexpr std::uint32_t kRefused = 0xFFFFFFFF;
  // The lenient bridge moves the request's 512 bytes in every case here, while the strict one
  // follows the CDB. T_LENGTH 2 takes the count byte in 512-byte blocks (0, 1 or 2). Byte 2 = 0x09
  // switches to a byte count held in FEATURES (200). T_LENGTH 0 means no data. Two blocks exceed
  // the 512-byte buffer.
  const Case cases[] = {
      {"count 0 in blocks", kIdentifyCdb, 512, 0},
      {"count 1 in blocks", WithByte(kIdentifyCdb, 4, 1), 512, 512},
      {"count 2: more than the buffer", WithByte(kIdentifyCdb, 4, 2), 512, kRefused},
      {"200 bytes in FEATURES", WithByte(WithByte(kIdentifyCdb, 2, 0x09), 3, 200), 512, 200},
      {"T_LENGTH 0", WithByte(kIdentifyCdb, 2, 0x0C), 512, 0},
  };
  for (const auto& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (strict ? " (strict)" : " (lenient)"));
      // kStrictSat is a separate disk with a strict bridge; the lenient bridge is the sat disk.
      const int disk = strict ? kStrictSat : Number("sat");
      auto& drive = Drive(disk);
      // The same drive serves every case, so its record of seen requests is cleared each time.
      drive.seen.clear();
      drive.dataIn = Pattern(512);
      auto b = ScsiBlock(c.cdb, SCSI_IOCTL_DATA_IN, 512);
      DWORD returned = 0;
      ASSERT_TRUE(Send(disk, b, &returned));
      const std::uint32_t want = strict ? c.strict : c.lenient;
      const auto* h = b.As<SCSI_PASS_THROUGH>();
      if (want == kRefused) {
        EXPECT_TRUE(drive.seen.empty());
        EXPECT_EQ(h->ScsiStatus, 2);
        // Refusal is CHECK CONDITION with ILLEGAL REQUEST and ASC/ASCQ 24/00, and the request
        // never reaches the drive.
        EXPECT_EQ(SenseBytes(b, 4), (Bytes{0x72, 0x05, 0x24, 0x00}));
        continue;
      }
      ASSERT_EQ(drive.seen.size(), 1u);
      EXPECT_EQ(drive.Last().length, want);
      EXPECT_EQ(h->ScsiStatus, 0);
      EXPECT_EQ(h->DataTransferLength, want);
      // A zero-length transfer returns only the header. Otherwise the data after kSptData is
      // counted too.
      EXPECT_EQ(returned, want ? kSptData + want : sizeof(SCSI_PASS_THROUGH));
    }
  }
}

TEST_F(PassThroughTest, SatRefusesCdbsItCannotTranslate) {
  struct Case {
    const char* what;
    Bytes cdb;
    UCHAR dataIn;
    Bytes sense;  // response code, key, ASC, ASCQ
  };
  // Both are ILLEGAL REQUEST, with ASC 20 for an unknown opcode or 24 for a bad field in the CDB.
  const Bytes kInvalidOpcode = {0x72, 0x05, 0x20, 0x00};
  const Bytes kInvalidField = {0x72, 0x05, 0x24, 0x00};
  // Only INQUIRY is an unknown opcode. The rest are ATA PASS-THROUGH CDBs with one bad field: a
  // 16-byte opcode cut to 12 bytes, protocol 15 or 0 in byte 1, T_LENGTH 3, T_DIR out for PIO
  // data-in, or a request direction opposite to the CDB's.
  const Case cases[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 36, 0}, SCSI_IOCTL_DATA_IN, kInvalidOpcode},
      {"16-byte opcode in 12 bytes", Bytes(kReadDmaExtCdb.begin(), kReadDmaExtCdb.begin() + 12), SCSI_IOCTL_DATA_IN,
       kInvalidField},
      {"protocol 15", WithByte(kIdentifyCdb, 1, 0x1E), SCSI_IOCTL_DATA_IN, kInvalidField},
      {"hard reset", WithByte(kIdentifyCdb, 1, 0x00), SCSI_IOCTL_DATA_IN, kInvalidField},
      {"length in the TPSIU", WithByte(kIdentifyCdb, 2, 0x0F), SCSI_IOCTL_DATA_IN, kInvalidField},
      {"PIO data-in with T_DIR out", WithByte(kIdentifyCdb, 2, 0x06), SCSI_IOCTL_DATA_IN, kInvalidField},
      {"data-in CDB, data-out request", kIdentifyCdb, SCSI_IOCTL_DATA_OUT, kInvalidField},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = ScsiBlock(c.cdb, c.dataIn, 512);
    DWORD returned = 0;
    ASSERT_TRUE(Send("sat", b, &returned));
    EXPECT_EQ(b.As<SCSI_PASS_THROUGH>()->ScsiStatus, 2);
    EXPECT_EQ(SenseBytes(b, 4), c.sense);
    // A refused CDB moves nothing, so DataTransferLength is set to 0.
    EXPECT_EQ(b.As<SCSI_PASS_THROUGH>()->DataTransferLength, 0u);
  }
  // Checked once after the loop: no case reached the drive.
  EXPECT_TRUE(Drive("sat").seen.empty());
}

TEST_F(PassThroughTest, MalformedScsiRequestsFailWithoutReachingTheDrive) {
  struct Case {
    const char* what;
    bool direct;
    void (*spoil)(Block&);
  };
  // Every case expects ERROR_INVALID_PARAMETER: a header Length of 44, CdbLength 0 or 17, DataIn
  // 3, or data, sense and buffer ranges that overlap the header or run past the block.
  const Case cases[] = {
      {"Length of a 32-bit header", false, [](Block& b) { b.As<SCSI_PASS_THROUGH>()->Length = 44; }},
      {"Length of a 32-bit header", true, [](Block& b) { b.As<SCSI_PASS_THROUGH_DIRECT>()->Length = 44; }},
      {"CdbLength 0", false, [](Block& b) { b.As<SCSI_PASS_THROUGH>()->CdbLength = 0; }},
      {"CdbLength 17", true, [](Block& b) { b.As<SCSI_PASS_THROUGH_DIRECT>()->CdbLength = 17; }},
      {"DataIn 3", false, [](Block& b) { b.As<SCSI_PASS_THROUGH>()->DataIn = 3; }},
      {"a length with DataIn unspecified", true,
       [](Block& b) { b.As<SCSI_PASS_THROUGH_DIRECT>()->DataIn = SCSI_IOCTL_DATA_UNSPECIFIED; }},
      {"transfer length beyond the buffer", false,
       [](Block& b) { b.As<SCSI_PASS_THROUGH>()->DataTransferLength = 513; }},
      {"data offset inside the header", false, [](Block& b) { b.As<SCSI_PASS_THROUGH>()->DataBufferOffset = 16; }},
      {"sense area beyond the buffer", false, [](Block& b) { b.As<SCSI_PASS_THROUGH>()->SenseInfoOffset = 600; }},
      {"sense area inside the header", true, [](Block& b) { b.As<SCSI_PASS_THROUGH_DIRECT>()->SenseInfoOffset = 4; }},
      {"no data buffer", true, [](Block& b) { b.As<SCSI_PASS_THROUGH_DIRECT>()->DataBuffer = nullptr; }},
      {"block shorter than the header", false, [](Block& b) { b.bytes.resize(sizeof(SCSI_PASS_THROUGH) - 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.direct ? " (direct)" : " (buffered)"));
    auto b = c.direct ? ScsiDirectBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512)
                      : ScsiBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512);
    c.spoil(b);
    ExpectRefused("sat", std::move(b), ERROR_INVALID_PARAMETER);
  }
}
