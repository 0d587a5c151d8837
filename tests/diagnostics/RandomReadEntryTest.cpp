// The entry of the random read test: which target it reads, how it sizes it, what it opens, closes
// and deletes, and the READ DMA path of the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "diagnostics/TestTarget.h"
#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

namespace {
// The warning the run writes when it falls back from IDENTIFY to the geometry for the drive's
// size; TargetAndSize expects it only in the case that returns 73, and then in clYellow.
const char kNoSize[] = "Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.";
// With the default geometry (255 heads, 63 sectors) the 16384-sector drive reports one cylinder of
// 16065 sectors; IDENTIFY reports all 16384. LBAs 16200 to 16300 exist only in the latter.
constexpr std::int32_t kBeyondGeometry = 16200;
// With 16 KB (32-sector) transfers this range holds transfers only when the size comes from
// IDENTIFY. Sized by the geometry, the start already lies past the last LBA.
constexpr std::int32_t kBeyondGeometryEnd = 16300;
}  // namespace

// Each case reads the range beyond the geometry. A run sized by IDENTIFY reads its 5 commands and
// returns 1, while one left with the geometry's size returns 73 without a summary.
TEST(RandomReadEntry, TargetAndSize) {
  struct Case {
    const char* name;
    // Faults of the emulated drive; the second case makes command 0xEC fail with error 4, so no
    // IDENTIFY data is available.
    json driveFaults;
    bool volumeOnDisk;
    const char* testFileName;
    std::uint8_t result;
    // Lines expected in this order, where a trailing "*" matches by prefix; no reply line may
    // begin with any text in `absent`.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"blank name: the raw drive sized by IDENTIFY", json::object(), true, "   ", 1,
       {"Model Number      : SORVANTA SSD 8MB*", "  ", "  ", "Total Read Commands : 5"}, {kNoSize, "Create File"}},
      {"IDENTIFY refused: the geometry's smaller size", {{"error", {{"command", "0xEC"}, {"error", 4}}}}, true, "", 73,
       {kNoSize, "  ", "  "}, {"Total Read Commands"}},
      {"a name on a drive without volumes: the raw drive", json::object(), false, "Test.tmp", 1,
       {"Model Number      : *", "Total Read Commands : 5"}, {"Create File"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(c.driveFaults, json::object(), c.volumeOnDisk);
    m.params.testFileName = c.testFileName;
    m.params.startLba = kBeyondGeometry;
    m.params.endLba = kBeyondGeometryEnd;
    m.params.transferKb = 16;
    // 1 is a finished run; 73 is the start LBA lying beyond the size the run settled on.
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    for (const auto& line : c.absent) EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, line)) << line;
    // ColourOf gives -1 when no line begins with the text, so the cases that return 1 also prove
    // the warning is absent.
    EXPECT_EQ(ColourOf(m.reply.replies, kNoSize), c.result == 73 ? clYellow : -1);
    // Every handle the run opened is closed again, whatever its result.
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(RandomReadEntry, TestFilesAreCreatedOnTheFirstVolumeReadAndDeleted) {
  struct Case {
    const char* name;
    const char* testFileName;
    const char* created;
  } cases[] = {
      {"a name with blanks around it", "  Test.tmp  ", "Test.tmp"},
      {"a full path is used as it stands", "D:\\data\\t.bin", "data/t.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m;
    // The host folder must exist for D:\data\t.bin to be created inside the volume.
    std::filesystem::create_directories(m.volumeFolder() / "data");
    m.params.testFileName = c.testFileName;
    // 2048 KB is 2048 * 1024 = 2097152 bytes, the figure the "File Size" line shows.
    m.params.testFileSizeKb = 2048;
    m.params.endLba = 0;
    EXPECT_EQ(m.Run(), 1);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"File do not exist ! *", "File Size = 2097152 (Bytes)*", "  ",
                                                  "Total Read Commands : 5"}));
    EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Model Number"));  // no IDENTIFY for a file
    EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / c.created));
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(RandomReadEntry, ATestFileOfAnEarlierRunThatFailsToOpenIsStillDeleted) {
  RandomReadMachine m;
  const auto file = m.volumeFolder() / "Test.tmp";
  // A 4096-byte file left where the new run wants its test file.
  std::ofstream(file) << std::string(4096, 'x');
  // Marked as a test file so that the run reports it as one from an earlier run.
  ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Test.tmp"));
  m.params.testFileName = "Test.tmp";
  // 2^40 KB, so the free-space check fails with 133 before the file is used.
  m.params.testFileSizeKb = 1ull << 40;  // more than any volume holds
  EXPECT_EQ(m.Run(), 133);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies,
                              {"Test file of an earlier run : D:\\Test.tmp", "File exist ! ", "Disk size is not enough !"}));
  // Deleted even though the run ends in that failure.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(win32::OpenHandleCount(), 0u);
}

TEST(RandomReadEntry, OpenFailures) {
  struct Case {
    const char* name;
    json diskFaults;
    const char* testFileName;
    double stopAtWait;
    std::uint8_t result;
  } cases[] = {
      {"the drive never opens", {{"open", {{"error", 32}}}}, "", 0.0, 10},
      {"the drive never opens to find its volumes", {{"open", {{"error", 32}}}}, "Test.tmp", 0.0, 0},
      {"a stop request while the drive is being opened", {{"open", {{"error", 32}}}}, "", 2.9, 2},
      {"no geometry", {{"ioctl", {{{"code", "0x70000"}, {"error", 1}}}}}, "", 0.0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(json::object(), c.diskFaults);
    m.params.testFileName = c.testFileName;
    m.clock.stopAtWait = c.stopAtWait;
    EXPECT_EQ(m.Run(), c.result);
    // No open failure gets as far as a summary.
    EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Total Read Commands"));
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(RandomReadEntry, ReadDmaPath) {
  struct Case {
    const char* name;
    json driveFaults;
    std::function<void(RandomReadMachine&)> edit;
    std::uint8_t result;
    std::vector<std::string> lines;
  } cases[] = {
      // ReadFile on the drive fails every time: only READ DMA gets the data
      {"random positions", json::object(), [](auto&) {}, 1, {"Total Read Commands : 5", "       Total Failed : 0"}},
      {"a failing READ DMA ends the run with its own code", {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}},
       [](auto&) {}, 40, {"ReadFileATA Error - Lba : 0x*", "Total Read Commands : 1", "       Total Failed : 1"}},
      {"and keeps it under continue-on-error", {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}},
       [](auto& m) { m.params.continueOnError = 1; }, 40, {"Total Read Commands : 5", "       Total Failed : 5"}},
      {"history replay with stamps", json::object(),
       [](auto& m) {
         // A 64 KB entry at LBA 0 and a 4 KB entry at 3 MiB (LBA 0x1800), both stamped; replaying
         // them gives two commands with no checksum, LBA tag or time stamp error.
         m.WriteHistory({{0, 65536}, {3 * 1048576, 4096}});
         m.params.replayHistory = 1;
         m.params.checksum = m.params.verifyLbaTag = m.params.verifyTimeStamp = 1;
       },
       1, {"Total Read Commands : 2", "     Checksum Error : 0", "    Check Lba Error : 0", "   Check Time Error : 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk's read fault makes every ReadFile on the drive fail with error 31.
    RandomReadMachine m(c.driveFaults, {{"read", {{"error", 31}}}});
    m.params.useAtaCommands = 1;
    c.edit(m);
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    // No ReadFile Error line shows up, so the data came only from READ DMA.
    EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "ReadFile Error"));
  }
}

TEST(RandomReadEntry, RandomLengthsStayWithinTheirBoundAndTheTarget) {
  struct Case {
    const char* name;
    std::int32_t startLba;
    std::uint32_t most;  // largest transfer a command may have
  } cases[] = {
      {"up to 8 sectors", 0, 4096},
      {"cut at the end of the drive", static_cast<std::int32_t>(kSectors) - 2, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m;
    m.params.randomLength = 1;
    // With 512-byte sectors a command reads at most 8 * 512 = 4096 bytes.
    m.params.maxRandomSectors = 8;
    m.params.transferKb = 0;
    m.params.transferSectors = 1;
    m.params.startLba = c.startLba;
    // In the second case only LBAs kSectors-2 and kSectors-1 remain, so no length can exceed 2
    // sectors (1024 bytes).
    m.params.endLba = c.startLba == 0 ? 0 : static_cast<std::int32_t>(kSectors) - 1;
    m.params.commandsPerPass = 50;
    ASSERT_EQ(m.Run(), 1);
    const std::uint64_t bytes = m.reply.totals.randomReadTotals.bytes;
    // Every command reads at least one sector.
    EXPECT_GE(bytes, 50u * 512);
    EXPECT_LE(bytes, 50u * c.most);
    // Lengths are whole sectors.
    EXPECT_EQ(bytes % 512, 0u);
    EXPECT_LT(bytes, 50u * c.most);  // not every command got the largest length
  }
}
