// Paths of the random read test that the other suites leave out: the raw drive sized from the
// 48-bit count of IDENTIFY, the 128,034,708,480-byte correction and the 48-bit command threshold,
// a short read, a time-out in the history replay (107) and a seek that fails (17).
#include <gtest/gtest.h>

#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

TEST(RandomReadPaths, TheRawDriveIsSizedFromTheCountItsAddressingUses) {
  // The 28-bit count (words 60-61) says 8192 sectors, the 48-bit one (words 100-103) all 16384.
  const json smaller28 = {{"identifyWords", {{"60", 8192}, {"61", 0}}}};
  struct Case {
    const char* name;
    bool lba48;
    std::uint8_t result;  // a range beyond LBA 8191
  } cases[] = {{"48-bit drive: the 48-bit count", true, 1}, {"28-bit drive: the 28-bit count", false, 73}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json keys = smaller28;
    keys["lba48"] = c.lba48;
    RandomReadMachine m(json::object(), json::object(), true, kSectors, json::object(), keys);
    m.params.startLba = 12000;
    m.params.endLba = 12100;
    m.params.transferKb = 16;
    EXPECT_EQ(m.Run(), c.result);
  }
}

TEST(RandomReadPaths, TheShortTargetIsCorrectedAndDrivesAbove128GBTakeThe48BitCommand) {
  constexpr std::uint64_t kShortSectors = 250067790;  // 128,034,708,480 bytes
  struct Case {
    const char* name;
    std::uint64_t sectors;
    const char* refused;  // the READ DMA form the drive refuses; the run fails only when it is used
    std::uint8_t result;
  } cases[] = {
      {"128,000,000,000 bytes: READ DMA", 250000000, "0xC8", 40},
      {"128,000,000,000 bytes: not READ DMA EXT", 250000000, "0x25", 1},
      {"one sector more: READ DMA EXT", 250000001, "0x25", 40},
      {"one sector more: not READ DMA", 250000001, "0xC8", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m({{"error", {{"command", c.refused}, {"error", 4}}}}, {{"read", {{"error", 31}}}}, true,
                        c.sectors);
    m.params.useAtaCommands = 1;
    m.params.transferKb = 16;
    m.params.startLba = 1000;
    m.params.endLba = 2000;
    EXPECT_EQ(m.Run(), c.result);
  }
  // A drive that really ends at 250,067,790 sectors (128,034,708,480 bytes) is never taken past
  // its own end: a range that starts past it is refused at once.
  RandomReadMachine m(json::object(), json::object(), true, kShortSectors);
  m.params.transferKb = 16;
  m.params.startLba = 250068000;
  m.params.endLba = 250069679;
  EXPECT_EQ(m.Run(), 73);
  EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "ReadFile Error - Lba"));
}

TEST(RandomReadPaths, FileFaultsOfTheTestFile) {
  constexpr int kCreationSeeks = 2;  // the seeks of the entry that creates and sizes the test file
  struct Case {
    const char* name;
    json volumeFaults;
    bool continueOnError;
    std::uint8_t result;
    const char* line;
  } cases[] = {
      {"a read that moves less than asked", {{"read", {{"short", 4096}, {"times", 1}}}}, false, 12,
       "ReadFile Data Length Error - Lba : 0x*"},
      // A seek failure ends a stopping run as a failed read; a run that goes on keeps its own code.
      {"a seek that fails, stopping", {{"seek", {{"error", 25}, {"times", 1}, {"after", kCreationSeeks}}}}, false, 12,
       "Seek Error - Lba : 0x*"},
      {"a seek that lands elsewhere", {{"seek", {{"shift", 4096}, {"times", 1}, {"after", kCreationSeeks}}}}, true,
       17, "Seek Error - Lba : 0x*"},
      {"a seek that fails", {{"seek", {{"error", 25}, {"times", 1}, {"after", kCreationSeeks}}}}, true, 17,
       "Seek Error - Lba : 0x*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(json::object(), json::object(), true, kSectors, c.volumeFaults);
    m.params.testFileName = "Test.tmp";
    m.params.testFileSizeKb = 2048;
    m.params.continueOnError = c.continueOnError;
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {c.line, "       Total Failed : 1"}));
    EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "Test.tmp"));
  }
}

TEST(RandomReadPaths, AReplayedReadThatTimesOutEndsWith107) {
  for (DWORD error : {121u, 1460u, 1121u, 258u}) {
    SCOPED_TRACE(error);
    RandomReadMachine m(json::object(), {{"read", {{"error", error}, {"times", 1}}}});
    m.WriteHistory({{0, 4096}, {65536, 4096}});
    m.params.replayHistory = 1;
    EXPECT_EQ(m.Run(), 107);

    EXPECT_TRUE(AnyLineBeginsWith(m.reply.replies, "ReadFile Error - Lba"));
  }
  // Any other error is a failed read once the re-reads fail too.
  RandomReadMachine m(json::object(), {{"read", {{"error", 23}}}});
  m.WriteHistory({{0, 4096}});
  m.params.replayHistory = 1;
  EXPECT_EQ(m.Run(), 12);
}
