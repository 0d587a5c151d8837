// The set-up of the random write test: limits, the range, the transfer length, the log file and the
// test-file name, to the result codes and lines; and the audit of every sector a run writes.
#include <gtest/gtest.h>

#include "tests/diagnostics/RandomWriteFixture.h"

using namespace rw_test;

namespace {
// Every parameter refusal line starts with this prefix, and the refusal cases below append their
// reason to it.
const std::string kRefused = "DiskDevice-RandomWrite Parameter List Error : ";
}  // namespace

// Each case edits a fresh machine that starts from ShortWriteParams. The run is then checked for
// its result code, for its lines in order and for whether a summary appears. Every history entry
// is also checked for its length and for the LBAs it covers.
TEST(RandomWriteSetUp, CasesToResultsAndLines) {
  struct Case {
    const char* name;
    std::function<void(RandomWriteMachine&)> edit;
    std::uint8_t result;
    std::vector<std::string> lines;
    // Bounds in 512-byte LBAs, inclusive: an entry's first LBA must be at least `first` and its
    // last LBA at most `last`.
    std::uint64_t first = 0, last = kSectors - 1;  // where the transfers lie
    // The default 65,536 is the 64 KB transfer of ShortWriteParams; a length of 0 means the
    // history must stay empty.
    std::uint32_t length = 65536;                  // the length of every transfer (0: none issued)
    bool summary = true;
  } cases[] = {
      {"the write scan's settings", [](auto&) {}, 1, {"Total Write Commands : 5", " Total Read Commands : 5"}},
      {"write limit reached by earlier runs",
       [](auto& m) {
         // Earlier runs already wrote 2 MB against a 2 MB limit, so no write command is issued but
         // the summary is still printed.
         m.reply.totals.randomWriteTotals.bytes = 2 * 1048576;
         m.params.writeLimitMb = 2;
       },
       1, {"Total Write Commands : 0", "                 Min = no measurement"}, 0, 0, 0},
      {"read limit reached by earlier runs",
       [](auto& m) {
         // The sequential and random read totals are 1 MB each, which together equal the 2 MB read
         // limit, so no write command is issued.
         m.reply.totals.seqReadTotals.bytes = m.reply.totals.randomReadTotals.bytes = 1048576;
         m.params.readLimitMb = 2;
       },
       1, {"Total Write Commands : 0"}, 0, 0, 0},
      {"start 500, end 100: the range 100 to 500",
       [](auto& m) {
         // The reversed ends give the range 100 to 500. The 8 transfer sectors give 4,096-byte
         // transfers although transferKb stays 64, and the case expects exactly that length.
         m.params.startLba = 500;
         m.params.endLba = 100;
         m.params.transferSectors = 8;
         m.params.commandsPerPass = 40;
       },
       1, {"Total Write Commands : 40"}, 100, 500, 4096},
      {"end LBA 0 (after the swap): up to the last LBA",
       [](auto& m) {
         // An end LBA past the target is cut to the last LBA, so transfers may lie anywhere from 0
         // to kSectors − 1.
         m.params.startLba = 0;
         m.params.endLba = static_cast<std::int32_t>(kSectors) + 400;
         m.params.commandsPerPass = 40;
       },
       1, {"Total Write Commands : 40"}, 0, kSectors - 1},
      {"512 KB transfers", [](auto& m) { m.params.transferKb = 512; }, 1, {"Total Write Commands : 5"}, 0,
       kSectors - 1, 524288},
      {"a transfer length of 0", [](auto& m) { m.params.transferKb = 0; }, 8, {kRefused + "transfer length of 0 bytes"},
       0, 0, 0, false},
      {"a range of exactly one transfer", [](auto& m) { m.params.endLba = 127; }, 8,
       {kRefused + "range too small for one transfer"}, 0, 0, 0, false},
      {"a range shorter than one transfer", [](auto& m) { m.params.endLba = 10; }, 8,
       {kRefused + "range too small for one transfer"}, 0, 0, 0, false},
      {"no pass to reach the amount",
       [](auto& m) {
         // With no pass, the 1 MB amount could never be reached, so the parameters are refused
         // with result 8.
         m.params.passCount = 0;
         m.params.amountMb = 1;
       },
       8, {kRefused + "no pass to reach the amount"}, 0, 0, 0, false},
      {"no command to reach the time limit",
       [](auto& m) {
         // With no command per cycle, neither the time limit nor the amount can be reached, so the
         // run is refused.
         m.params.commandsPerPass = 0;
         m.params.timeLimitSec = 60;
       },
       8, {kRefused + "no command per cycle to reach the time limit or the amount"}, 0, 0, 0, false},
      {"a start past the target",
       [](auto& m) {
         // The start is one past the last LBA: result 73 with no summary and no history.
         m.params.startLba = static_cast<std::int32_t>(kSectors);
         m.params.endLba = static_cast<std::int32_t>(kSectors) + 10;
       },
       73, {}, 0, 0, 0, false},
      {"a log in a folder that does not exist",
       [](auto& m) {
         // A log file that cannot be created in a missing folder gives result 89 before any write.
         m.params.saveLog = 1;
         m.params.logFilePath = "D:\\missing\\w.log";
       },
       89, {}, 0, 0, 0, false},
      {"a log path of blanks",
       [](auto& m) {
         // A path of blanks does not stop the run: it still returns 1 with the usual summary.
         m.params.saveLog = 1;
         m.params.logFilePath = "   ";
       },
       1, {"Total Write Commands : 5"}},
      {"a test file on a drive letter of no volume of this disk",
       [](auto& m) { m.params.testFileName = "E:\\Test.tmp"; }, 8,
       {"CommandRunner-RandomWrite Test File Drive Error : E:\\Test.tmp is not on the tested disk"}, 0, 0, 0, false},
      {"a test-file name that leaves its volume", [](auto& m) { m.params.testFileName = "..\\Test.tmp"; }, 8,
       {"CommandRunner-RandomWrite Test File Name Error : ..\\Test.tmp"}, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomWriteMachine m;
    c.edit(m);
    EXPECT_EQ(m.Write(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    EXPECT_EQ(AnyLineBeginsWith(m.reply.replies, "Total Write Commands"), c.summary);
    if (c.length == 0) {
      EXPECT_TRUE(m.reply.randomWriteHistory.empty());
    }
    for (const auto& step : m.reply.randomWriteHistory) {
      EXPECT_EQ(step.length, c.length);
      // Worked example: offset 100 × 512 with length 4,096 gives a first LBA of 100 and a last LBA
      // of (51,200 + 4,096) / 512 − 1 = 107.
      EXPECT_GE(step.offset / 512, c.first);
      EXPECT_LE((step.offset + step.length) / 512 - 1, c.last);
    }
    // Every handle the run opened must be closed again, whether the run was refused or completed.
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(RandomWriteSetUp, NoSectorOutsideTheRangeIsEverWritten) {
  // The drive is filled with a pattern first; random positions and random lengths (up to 5 MB, far
  // more than the range) over many runs must leave every sector outside [start, end] as it was.
  constexpr std::uint64_t kStart = 3000, kEnd = 9000;
  RandomWriteMachine m;
  // Every byte of the drive is set to 0xA5, so any write outside the range changes the image.
  const std::vector<std::uint8_t> pattern(kSectors * 512, 0xA5);
  m.WriteRaw(0, pattern);
  for (std::uint8_t ata : {0, 1}) {
    // Twelve seeds in each of the two modes make 24 runs on the same machine, and their writes
    // accumulate on the drive.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (ata ? " (DMA)" : ""));
      // Each seed gives the generator a different state, and with it different positions and
      // lengths.
      m.device.SetRandomState(seed, seed * 7 + 1, seed * 13 + 2, seed * 31 + 3);
      // The reply is reset so that no history or totals carry over from the previous run.
      m.reply = REPLY_LIST{};
      m.params.useAtaCommands = ata;
      m.params.randomData = 0;
      m.params.randomLength = 1;
      m.params.maxRandomSectors = 0;
      m.params.transferKb = 4;
      m.params.startLba = kStart;
      m.params.endLba = kEnd;
      m.params.commandsPerPass = 6;
      ASSERT_EQ(m.Write(), 1);
    }
  }
  // The whole image is compared once after all the runs. Sectors kStart to kEnd, both inclusive,
  // are skipped.
  const auto image = m.ReadRaw(0, kSectors * 512);
  for (std::uint64_t s = 0; s < kSectors; ++s) {
    if (s >= kStart && s <= kEnd) continue;
    const bool same = std::equal(image.begin() + s * 512, image.begin() + (s + 1) * 512, pattern.begin());
    ASSERT_TRUE(same) << "sector " << s << " was written";
  }
}

TEST(RandomWriteSetUp, ATestFileRunChangesNothingElseOnTheVolume) {
  RandomWriteMachine m;
  // One file sits in a subfolder and one at the top, so the recursive walk of VolumeFiles covers
  // both.
  std::filesystem::create_directories(m.volumeFolder() / "docs");
  std::ofstream(m.volumeFolder() / "docs" / "keep.txt") << "the user's notes";
  std::ofstream(m.volumeFolder() / "other.bin", std::ios::binary) << std::string(8192, '\x5A');
  const auto before = m.VolumeFiles();
  // The raw image must also be identical afterwards, so test-file runs must leave the drive's
  // sectors unchanged.
  const auto drive = m.ReadRaw(0, kSectors * 512);
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    m.device.SetRandomState(seed, seed + 11, seed + 23, seed + 37);
    m.reply = REPLY_LIST{};
    m.params.testFileName = "Test.tmp";
    m.params.testFileSizeKb = 1024;
    m.params.randomLength = 1;
    m.params.maxRandomSectors = 0;
    m.params.commandsPerPass = 6;
    ASSERT_EQ(m.Write(), 1);
    // Every transfer must end at least 512 bytes before the end of the 1 MB test file.
    for (const auto& step : m.reply.randomWriteHistory) EXPECT_LE(step.offset + step.length, 1024u * 1024 - 512);
    // After each run the test file is gone and the other files keep their bytes.
    EXPECT_EQ(m.VolumeFiles(), before);
  }
  EXPECT_EQ(m.ReadRaw(0, kSectors * 512), drive);
}
