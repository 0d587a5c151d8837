// IOCTL_ATA_PASS_THROUGH, its direct form and IOCTL_IDE_PASS_THROUGH as the storage stack decodes
// them for a stub drive.
#include "tests/platform/PassThroughFixture.h"

using namespace passthrough_test;

namespace {
// Register images for a 48-bit request, current and previous, in IDEREGS order.
const Image kReadDmaExtCurrent = {0x00, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0x00};
const Image kReadDmaExtPrevious = {0x00, 0x01, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};
}  // namespace

TEST_F(PassThroughTest, AtaBufferedDataInReachesTheDriveAndComesBackInTheBlock) {
  auto& drive = Drive("ata");
  drive.dataIn = Pattern(512);
  // The stub's answer registers, which must replace what the caller sent.
  const std::uint8_t returnedRegs[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x50, 0x00};
  std::copy_n(returnedRegs, 8, drive.answer.current);
  // The previous image of 9s is not forwarded without the 48-bit flag, and the header comes back
  // with zeros there.
  auto b = AtaBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage, Image{9, 9, 9, 9, 9, 9, 9, 9});
  DWORD returned = 0;
  ASSERT_TRUE(Send("ata", b, &returned));

  ASSERT_EQ(drive.seen.size(), 1u);
  const auto& r = drive.Last();
  EXPECT_EQ(ImageOf(r.current), kIdentifyImage);
  EXPECT_EQ(ImageOf(r.previous), Image(8)) << "a 28-bit command sends no previous registers";
  EXPECT_FALSE(r.is48Bit);
  EXPECT_FALSE(r.useDma);
  EXPECT_EQ(r.direction, drive::Direction::In);
  EXPECT_EQ(r.length, 512u);

  // The count is the header plus the bytes the drive delivered, here all 512.
  EXPECT_EQ(returned, sizeof(ATA_PASS_THROUGH_EX) + 512);
  // The same block was output, so the header now holds the drive's answer.
  const auto* h = b.As<ATA_PASS_THROUGH_EX>();
  EXPECT_EQ(ImageOf(h->CurrentTaskFile), Image(returnedRegs, returnedRegs + 8));
  EXPECT_EQ(ImageOf(h->PreviousTaskFile), Image(8));
  EXPECT_EQ(h->DataTransferLength, 512u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin() + sizeof(ATA_PASS_THROUGH_EX), b.bytes.end()), drive.dataIn);
}

TEST_F(PassThroughTest, AtaBuffered48BitDmaDataOutCarriesBothImagesAndTheData) {
  auto& drive = Drive("ata");
  const std::uint8_t high[8] = {0x00, 0x00, 0x11, 0x22, 0x33, 0, 0, 0};
  // Only the answer's previous registers are set; a 48-bit request copies them back to the caller.
  std::copy_n(high, 8, drive.answer.previous);
  auto b = AtaBlock(ATA_FLAGS_DATA_OUT | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA, 1024,
                    {0x00, 0x02, 0x9A, 0x78, 0x56, 0x40, 0x35, 0x00}, kReadDmaExtPrevious);
  // The data to write follows the header inside the block.
  const auto data = Pattern(1024, 5);
  std::copy(data.begin(), data.end(), b.bytes.begin() + sizeof(ATA_PASS_THROUGH_EX));
  DWORD returned = 0;
  ASSERT_TRUE(Send("ata", b, &returned));

  const auto& seen = drive.seen.at(0);
  EXPECT_TRUE(seen.request.is48Bit);
  EXPECT_TRUE(seen.request.useDma);
  EXPECT_EQ(seen.request.direction, drive::Direction::Out);
  EXPECT_EQ(ImageOf(seen.request.previous), kReadDmaExtPrevious);
  EXPECT_EQ(seen.dataOut, data);
  // A data-out request returns only the header, though the drive took all 1024 bytes.
  EXPECT_EQ(returned, sizeof(ATA_PASS_THROUGH_EX));
  EXPECT_EQ(ImageOf(b.As<ATA_PASS_THROUGH_EX>()->PreviousTaskFile), Image(high, high + 8));
}

TEST_F(PassThroughTest, AtaBufferedShortReadShowsInTheCountAndTheLength) {
  auto& drive = Drive("ata");
  // The stub has only 256 bytes for a 512-byte request.
  drive.dataIn = Pattern(256);
  auto b = AtaBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage);
  std::fill(b.bytes.begin() + sizeof(ATA_PASS_THROUGH_EX), b.bytes.begin() + sizeof(ATA_PASS_THROUGH_EX) + 4, 0xCF);
  DWORD returned = 0;
  ASSERT_TRUE(Send("ata", b, &returned));
  // Both the count and DataTransferLength shrink to the 256 bytes actually read.
  EXPECT_EQ(returned, sizeof(ATA_PASS_THROUGH_EX) + 256);
  EXPECT_EQ(b.As<ATA_PASS_THROUGH_EX>()->DataTransferLength, 256u);
}

TEST_F(PassThroughTest, AtaInSeparateBuffersLeavesTheInputAlone) {
  auto& drive = Drive("ata");
  drive.dataIn = Pattern(512);
  auto in = AtaBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage);
  const auto sent = in.bytes;
  // The output is filled with 0xEE, so any byte the call did not write would show.
  std::vector<std::uint8_t> out(in.bytes.size(), 0xEE);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(Handle(Number("ata")), IOCTL_ATA_PASS_THROUGH, in.bytes.data(),
                              static_cast<DWORD>(in.bytes.size()), out.data(), static_cast<DWORD>(out.size()),
                              &returned, nullptr));
  EXPECT_EQ(in.bytes, sent);
  // The count covers the whole output buffer: header and 512 data bytes.
  EXPECT_EQ(returned, out.size());
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + sizeof(ATA_PASS_THROUGH_EX), out.end()), drive.dataIn);
}

TEST_F(PassThroughTest, AtaDirectMovesDataInPlaceAndReturnsTheHeader) {
  auto& drive = Drive("ata");
  drive.dataIn = Pattern(1024, 3);
  // A status byte, an error byte and a previous register the call must pass back to the caller.
  drive.answer.current[6] = 0x51;
  drive.answer.current[0] = drive::kErrorAbrt;
  drive.answer.previous[2] = 0x77;
  auto b = AtaDirectBlock(ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA,
                          1024, kReadDmaExtCurrent, kReadDmaExtPrevious);
  DWORD returned = 0;
  // The drive's ABRT is reported in the registers, yet the call itself succeeds.
  ASSERT_TRUE(Send("ata", b, &returned)) << "a drive error is not a failed request";
  const auto& r = drive.Last();
  EXPECT_EQ(ImageOf(r.current), kReadDmaExtCurrent);
  EXPECT_EQ(ImageOf(r.previous), kReadDmaExtPrevious);
  EXPECT_TRUE(r.is48Bit && r.useDma);
  // The drive gets the caller's own data buffer, not a copy.
  EXPECT_EQ(r.data, b.data.data());
  // Only the header is returned; the data went straight into the caller's buffer.
  EXPECT_EQ(returned, sizeof(ATA_PASS_THROUGH_DIRECT));
  EXPECT_EQ(b.data, drive.dataIn);
  const auto* h = b.As<ATA_PASS_THROUGH_DIRECT>();
  EXPECT_EQ(h->CurrentTaskFile[6], 0x51);
  EXPECT_EQ(h->CurrentTaskFile[0], drive::kErrorAbrt);
  EXPECT_EQ(h->PreviousTaskFile[2], 0x77);
}

TEST_F(PassThroughTest, AtaDirectNonDataCommandHasNoBuffer) {
  // No flags and no length make a non-data request.
  auto b = AtaDirectBlock(0, 0, {0, 0, 0, 0, 0, 0xA0, 0xE7, 0});
  DWORD returned = 0;
  ASSERT_TRUE(Send("ata", b, &returned));
  const auto& r = Drive("ata").Last();
  EXPECT_EQ(r.direction, drive::Direction::None);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(returned, sizeof(ATA_PASS_THROUGH_DIRECT));
}

// Each case spoils one field of an otherwise well-formed 512-byte data-in block. ExpectRefused
// then checks the call fails, returns nothing, leaves the block alone and never reaches the drive.
TEST_F(PassThroughTest, MalformedAtaRequestsFailWithoutReachingTheDrive) {
  struct Case {
    const char* what;
    bool direct;
    void (*spoil)(Block&);
  };
  const Case cases[] = {
      {"Length of a 32-bit header", false, [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->Length = 40; }},
      {"Length of a 32-bit header", true, [](Block& b) { b.As<ATA_PASS_THROUGH_DIRECT>()->Length = 40; }},
      {"both directions", false,
       [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->AtaFlags = ATA_FLAGS_DATA_IN | ATA_FLAGS_DATA_OUT; }},
      {"both directions", true,
       [](Block& b) { b.As<ATA_PASS_THROUGH_DIRECT>()->AtaFlags = ATA_FLAGS_DATA_IN | ATA_FLAGS_DATA_OUT; }},
      {"a length without a direction", false, [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->AtaFlags = 0; }},
      {"transfer length beyond the buffer", false,
       [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->DataTransferLength = 513; }},
      {"data offset inside the header", false,
       [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->DataBufferOffset = 8; }},
      {"data offset beyond the buffer", false,
       [](Block& b) { b.As<ATA_PASS_THROUGH_EX>()->DataBufferOffset = 0xFFFFFFFFFFFFFF00ull; }},
      {"block shorter than the header", false, [](Block& b) { b.bytes.resize(sizeof(ATA_PASS_THROUGH_EX) - 1); }},
      {"block shorter than the header", true, [](Block& b) { b.bytes.resize(sizeof(ATA_PASS_THROUGH_DIRECT) - 8); }},
      {"no data buffer", true, [](Block& b) { b.As<ATA_PASS_THROUGH_DIRECT>()->DataBuffer = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.direct ? " (direct)" : " (buffered)"));
    // Every case starts from the same valid request, so the one spoiled field is the only cause of
    // failure.
    auto b = c.direct ? AtaDirectBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage)
                      : AtaBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage);
    c.spoil(b);
    // Moved, since ExpectRefused takes the block by value; a move keeps a direct header's
    // DataBuffer pointing at the live buffer.
    ExpectRefused("ata", std::move(b), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(PassThroughTest, AtaDataOutLongerThanTheInputFails) {
  auto b = AtaBlock(ATA_FLAGS_DATA_OUT, 512, {0, 1, 0, 0, 0, 0x40, 0x30, 0});
  // The output size covers header and data, but the input size given below does not.
  const DWORD returnedSize = static_cast<DWORD>(b.bytes.size());
  DWORD returned = 0;
  // Input holds only the header: the data to write is not there.
  EXPECT_FALSE(DeviceIoControl(Handle(Number("ata")), IOCTL_ATA_PASS_THROUGH, b.bytes.data(),
                               sizeof(ATA_PASS_THROUGH_EX), b.bytes.data(), returnedSize, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The drive must not see the command.
  EXPECT_TRUE(Drive("ata").seen.empty());
}

TEST_F(PassThroughTest, IdePassThroughReadsIntoTheBlockAndReplacesTheImage) {
  // Both transports accept IDE pass-through.
  for (const std::string transport : {"ide", "ata"}) {
    SCOPED_TRACE(transport);
    auto& drive = Drive(transport);
    drive.dataIn = Pattern(512, 9);
    drive.answer.current[1] = 0x42;
    auto b = IdeBlock(kIdentifyImage, 512);
    DWORD returned = 0;
    ASSERT_TRUE(Send(transport, b, &returned));
    const auto& r = drive.Last();
    EXPECT_EQ(ImageOf(r.current), kIdentifyImage);
    EXPECT_FALSE(r.is48Bit);
    EXPECT_EQ(r.direction, drive::Direction::In);
    EXPECT_EQ(r.length, 512u);
    EXPECT_EQ(returned, sizeof(IDE_PASS_THROUGH_HEADER) + 512);
    // The first eight bytes of the block are overwritten with the drive's answer registers.
    EXPECT_EQ(ImageOf(b.bytes.data()), ImageOf(drive.answer.current));
    // The data follows the 12-byte header.
    EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin() + 12, b.bytes.end()), drive.dataIn);
  }
}

TEST_F(PassThroughTest, IdePassThroughWithoutLengthIsANonDataCommand) {
  // A data-out command goes through this request without its data.
  auto b = IdeBlock({0, 0, 0, 0, 0, 0xA0, 0xF1, 0}, 0);
  DWORD returned = 0;
  ASSERT_TRUE(Send("ide", b, &returned));
  EXPECT_EQ(Drive("ide").Last().direction, drive::Direction::None);
  // Only the header comes back.
  EXPECT_EQ(returned, sizeof(IDE_PASS_THROUGH_HEADER));
}

TEST_F(PassThroughTest, MalformedIdeRequestsFail) {
  // A 513-byte length is refused even though the block holds it.
  ExpectRefused("ide", IdeBlock(kIdentifyImage, 513), ERROR_INVALID_PARAMETER);
  auto b = IdeBlock(kIdentifyImage, 512);
  // Both transports refuse a size larger than the block holds.
  b.As<IDE_PASS_THROUGH_HEADER>()->DataBufferSize = 1024;  // more than the block holds
  ExpectRefused("ide", b, ERROR_INVALID_PARAMETER);
  ExpectRefused("ata", b, ERROR_INVALID_PARAMETER);
  // Eight bytes are too few to hold the header.
  b.bytes.resize(8);
  ExpectRefused("ide", b, ERROR_INVALID_PARAMETER);
}
