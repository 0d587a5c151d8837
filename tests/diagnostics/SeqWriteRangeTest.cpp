// The sequential write test writes exactly its range: every sector inside it is written and
// stamped, nothing outside it changes; parameters it cannot work with write nothing at all.
#include "tests/diagnostics/SeqWriteFixture.h"

namespace sw_test {
namespace {

// Fill byte for the whole drive. A sector that still consists only of this byte counts as never
// written.
constexpr std::uint8_t kUntouched = 0xEE;

// One range case: the requested ends and transfer size, the sector size of the geometry, and the
// sector span that must end up written.
struct RANGE_CASE {
  const char* name;
  std::int32_t startLba, endLba;
  // Each case sets one of the two sizes and leaves the other 0. For example, the "odd transfer"
  // cases use transferKb 0 with transferSectors 7 or 5.
  std::int32_t transferKb, transferSectors;
  std::uint32_t bytesPerSector;
  std::uint64_t firstWritten, lastWritten;  // in sectors of bytesPerSector
  friend void PrintTo(const RANGE_CASE& c, std::ostream* os) { *os << c.name; }
};

class SeqWriteRange : public ::testing::TestWithParam<RANGE_CASE> {};

// Fills the drive, runs one pass over the case's range, then checks every sector of the image, the
// history's stamps and how much the history covers.
TEST_P(SeqWriteRange, WritesTheRangeAndNothingElse) {
  const RANGE_CASE& c = GetParam();
  MACHINE_OPTIONS options;
  options.bytesPerSector = c.bytesPerSector;
  SeqWriteMachine m(options);
  m.FillDrive(kUntouched);
  m.params.startLba = c.startLba;
  m.params.endLba = c.endLba;
  m.params.transferKb = c.transferKb;
  m.params.transferSectors = c.transferSectors;
  // On failure, shows the last reply line, which holds the run's last message.
  ASSERT_EQ(m.Run(), kResultPass) << rr_test::Texts(m.reply.replies).back();

  const std::uint32_t bps = c.bytesPerSector;
  // The drive's size is fixed in bytes, so at 4096 bytes per sector the image holds kSectors / 8
  // sectors.
  const auto image = m.ReadRaw(0, kSectors * 512);
  for (std::uint64_t s = 0; s < image.size() / bps; ++s) {
    const std::uint8_t* sector = image.data() + s * bps;
    // Both ends are inclusive: LBAs 3 to 102 are 100 sectors.
    const bool inside = s >= c.firstWritten && s <= c.lastWritten;
    const bool untouched = std::all_of(sector, sector + bps, [](std::uint8_t b) { return b == kUntouched; });
    // Stops at the first sector whose state is wrong, so one fault doesn't flood the output.
    ASSERT_EQ(untouched, !inside) << c.name << ": sector " << s;
  }
  // An empty string means every whole sector of every history entry carries its LBA, the entry's
  // time stamp and a valid word sum.
  EXPECT_EQ(CheckHistory(m, m.reply.seqWriteHistory, bps), "") << c.name;
  std::uint64_t covered = 0;
  for (const auto& entry : m.reply.seqWriteHistory) covered += entry.length;
  // The summed lengths must equal the span. For example, LBAs 3 to 102 at 512 bytes give 100 * 512
  // = 51200 bytes.
  EXPECT_EQ(covered, (c.lastWritten - c.firstWritten + 1) * bps) << c.name;
  // Together with the total above, this pins the first entry to the range's first sector.
  EXPECT_EQ(m.reply.seqWriteHistory.front().offset, c.firstWritten * bps) << c.name;
}

constexpr std::uint64_t kLast512 = kSectors - 1;
// Eight 512-byte units make one 4096-byte sector, hence kSectors / 8 - 1.
constexpr std::uint64_t kLast4096 = kSectors / 8 - 1;

INSTANTIATE_TEST_SUITE_P(
    Ranges, SeqWriteRange,
    ::testing::Values(
        // the ends are ordered first: end 0 stands for the last LBA only with start 0
        RANGE_CASE{"start 10, end 0: LBAs 0 to 10", 10, 0, 1024, 0, 512, 0, 10},
        RANGE_CASE{"a negative start counts as past every LBA", -5, 100, 1024, 0, 512, 100, kLast512},
        RANGE_CASE{"ends swapped", 1000, 500, 64, 0, 512, 500, 1000},
        RANGE_CASE{"whole drive", 0, 0, 1024, 0, 512, 0, kLast512},
        RANGE_CASE{"end beyond the drive", 16000, 99999, 64, 0, 512, 16000, kLast512},
        RANGE_CASE{"odd transfer of 7 sectors", 3, 102, 0, 7, 512, 3, 102},
        RANGE_CASE{"range shorter than a transfer", 40, 44, 64, 0, 512, 40, 44},
        RANGE_CASE{"4096-byte sectors", 3, 9, 8, 0, 4096, 3, 9},
        RANGE_CASE{"4096-byte sectors, swapped, odd", 300, 17, 0, 5, 4096, 17, 300},
        RANGE_CASE{"4096-byte sectors, start 2, end 0", 2, 0, 256, 0, 4096, 0, 2},
        RANGE_CASE{"4096-byte sectors, start 0, end 0", 0, 0, 256, 0, 4096, 0, kLast4096}),
    [](const ::testing::TestParamInfo<RANGE_CASE>& info) { return std::to_string(info.index); });

// set edits the default parameters into one the run must refuse. line is the reply line the
// refusal must leave.
struct REFUSED_CASE {
  const char* name;
  void (*set)(PARAM_LIST&);
  const char* line;  // empty: no line of its own (the start past the target, 73)
  friend void PrintTo(const REFUSED_CASE& c, std::ostream* os) { *os << c.name; }
};

class SeqWriteRefused : public ::testing::TestWithParam<REFUSED_CASE> {};

// Every refusal must happen before any write: no summary line is printed and every byte keeps the
// fill value.
TEST_P(SeqWriteRefused, RefusesWithoutWriting) {
  const REFUSED_CASE& c = GetParam();
  SeqWriteMachine m;
  m.FillDrive(kUntouched);
  c.set(m.params);
  // *c.line is false only for an empty text. Such cases expect 73; all the others expect 8 with
  // their line.
  EXPECT_EQ(m.Run(), *c.line ? 8 : 73) << c.name;
  if (*c.line) {
    EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {c.line})) << c.name;
  }
  // The write block's summary belongs to a run that started writing, so it must be absent here.
  EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "Total Write Commands")) << c.name;
  const auto image = m.ReadRaw(0, kSectors * 512);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == kUntouched; })) << c.name;
}

// The comma operator in the lambdas sets both fields. 8388609 sectors * 512 bytes = 4294967808
// bytes, which is 512 bytes past 4 GB.
INSTANTIATE_TEST_SUITE_P(
    Parameters, SeqWriteRefused,
    ::testing::Values(
        REFUSED_CASE{"start past the drive", [](PARAM_LIST& p) { p.startLba = kSectors, p.endLba = kSectors + 5; }, ""},
        REFUSED_CASE{"transfer of 0 bytes", [](PARAM_LIST& p) { p.transferKb = 0; },
                     "DiskDevice-SeqWrite Parameter List Error : transfer length of 0 bytes"},
        REFUSED_CASE{"negative start and a larger negative end", [](PARAM_LIST& p) { p.startLba = -5, p.endLba = -3; },
                     ""},
        REFUSED_CASE{"transfer of 4 GB + 512 bytes", [](PARAM_LIST& p) { p.transferSectors = 8388609; },
                     "DiskDevice-SeqWrite Parameter List Error : transfer length beyond 4 GB"},
        REFUSED_CASE{"amount without a pass", [](PARAM_LIST& p) { p.passCount = 0, p.amountMb = 1; },
                     "DiskDevice-SeqWrite Parameter List Error : no pass to reach the amount"},
        REFUSED_CASE{"ATA commands on a test file",
                     [](PARAM_LIST& p) { p.testFileName = "Test.tmp", p.testFileSizeKb = 1024, p.useAtaCommands = 1; },
                     "CommandRunner-SeqWrite Parameter List Error : ATA commands on the test file D:\\Test.tmp ; the file "
                     "and the drive are left as they are"},
        REFUSED_CASE{"test file on another drive",
                     [](PARAM_LIST& p) { p.testFileName = "C:\\Test.tmp", p.testFileSizeKb = 1024; },
                     "CommandRunner-SeqWrite Test File Drive Error : C:\\Test.tmp is not on the tested disk"},
        REFUSED_CASE{"test file leaving its volume",
                     [](PARAM_LIST& p) { p.testFileName = "..\\Test.tmp", p.testFileSizeKb = 1024; },
                     "CommandRunner-SeqWrite Test File Name Error : ..\\Test.tmp"}),
    [](const ::testing::TestParamInfo<REFUSED_CASE>& info) { return std::to_string(info.index); });

// A test file of zero bytes holds no sector; the engine is called with such a target directly.
TEST(SeqWriteTarget, SmallerThanOneSectorIsRefused) {
  // Calls the device's SeqWrite directly, with positional arguments, instead of going through
  // CommandRunner.
  SeqWriteMachine m;
  ReplyList replies, side;
  std::vector<ACCESS_STEP> history;
  std::uint64_t resume = 0, lba = 0;
  std::uint32_t resumeLength = 0;
  double progress = 0;
  std::int32_t pass = 0, mode = 0, count = 0;
  const std::uint8_t result = m.device.SeqWrite(
      nullptr, nullptr, "", "", nullptr, nullptr, replies, side, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
      64, 1, 0, 100, 512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 1, history, 0,
      &resume, &resumeLength, 0, nullptr, 0, "", 0, 0, 0, 0.0, 0, 0, 0, 1, 0, 0, 0, 0, &mode, &count, 0, 0, 0, 0, 0, 0,
      0, &lba, &progress, &pass);
  // The same code 8 as the parameter refusals, together with its own refusal line.
  EXPECT_EQ(result, 8);
  EXPECT_TRUE(rr_test::HasLinesInOrder(replies, {"DiskDevice-SeqWrite Parameter List Error : target smaller than one sector"}));
}

}  // namespace
}  // namespace sw_test
