// Parameters that no run could finish with, ranges without room for a transfer, replay factors
// beyond the history and test-file names that leave their volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

namespace {
// The prefix of the single line that refuses a parameter combination.
const char kRefusal[] = "DiskDevice-RandomRead Parameter List Error : ";
}  // namespace

// Result 8 means refused; the cases after the refused ones drop the limit or the cause and run to
// 1.
TEST(RandomReadParameters, RunsThatCouldNeverEndAreRefusedAndTheirNeighboursRun) {
  struct Case {
    const char* name;
    std::function<void(RandomReadMachine&)> edit;
    std::uint8_t result;
  } cases[] = {
      {"no command per cycle, time limit", [](auto& m) { m.params.commandsPerPass = 0, m.params.timeLimitSec = 60; }, 8},
      {"no command per cycle, amount", [](auto& m) { m.params.commandsPerPass = 0, m.params.amountMb = 1; }, 8},
      {"no pass, amount", [](auto& m) { m.params.passCount = 0, m.params.amountMb = 1; }, 8},
      {"negative passes, amount", [](auto& m) { m.params.passCount = -1, m.params.amountMb = 1; }, 8},
      {"replay of empty entries, time limit",
       [](auto& m) {
         // Entries of 0 bytes: replaying them transfers nothing.
         m.reply.randomWriteHistory = {{0, 0, "0101120000000"}, {4096, 0, "0101120000000"}};
         m.params.replayHistory = 1, m.params.timeLimitSec = 10;
       },
       8},
      {"replay factor 0, time limit",
       [](auto& m) {
         m.WriteHistory({{0, 4096}});
         m.params.replayHistory = 1, m.params.replayFactor = 0.0, m.params.timeLimitSec = 10;
       },
       8},
      {"replay factor below one entry, amount",
       [](auto& m) {
         m.WriteHistory({{0, 4096}, {8192, 4096}});
         // 0.3 of two entries is 0.6, less than one entry.
         m.params.replayHistory = 1, m.params.replayFactor = 0.3, m.params.amountMb = 1;
       },
       8},
      {"replay with no pass, amount",
       [](auto& m) {
         m.WriteHistory({{0, 4096}});
         m.params.replayHistory = 1, m.params.passCount = 0, m.params.amountMb = 1;
       },
       8},
      {"transfer length 0", [](auto& m) { m.params.transferKb = 0; }, 8},
      // the same shapes without a limit to wait for end by themselves
      {"no command per cycle, no limit", [](auto& m) { m.params.commandsPerPass = 0; }, 1},
      {"no pass, time limit", [](auto& m) { m.params.passCount = 0, m.params.timeLimitSec = 60; }, 1},
      {"replay of empty entries, no limit",
       [](auto& m) {
         m.reply.randomWriteHistory = {{0, 0, "0101120000000"}};
         m.params.replayHistory = 1;
       },
       1},
      {"random lengths need no fixed length", [](auto& m) { m.params.transferKb = 0, m.params.randomLength = 1; }, 1},
  };
  // The ShortParams defaults hold in every case except where the lambda changes them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m;
    c.edit(m);
    EXPECT_EQ(m.Run(), c.result);
    // The refusal line appears exactly when the result is 8.
    EXPECT_EQ(AnyLineBeginsWith(m.reply.replies, kRefusal), c.result == 8);
    // a refused run returns before its first command and writes no summary
    EXPECT_EQ(AnyLineBeginsWith(m.reply.replies, "Total Read Commands"), c.result != 8);
  }
}

TEST(RandomReadParameters, ARangeMustHoldOneTransferAndOneSector) {
  struct Case {
    std::int32_t startLba, endLba;
    std::uint8_t result;
  } cases[] = {
      {100, 100, 8},                                   // one sector
      {100, 227, 8},                                   // exactly one 64 KB transfer
      {100, 228, 1},                                   // one transfer and one sector: one position
      {228, 100, 1},                                   // the ends swapped
      {static_cast<std::int32_t>(kSectors), static_cast<std::int32_t>(kSectors), 73},  // past the last LBA
      {static_cast<std::int32_t>(kSectors) - 1, 0, 1},  // swapped: the whole drive
      {static_cast<std::int32_t>(kSectors) - 1, static_cast<std::int32_t>(kSectors) - 1, 8},  // the last sector
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startLba << "-" << c.endLba);
    RandomReadMachine m;
    m.params.startLba = c.startLba;
    m.params.endLba = c.endLba;
    EXPECT_EQ(m.Run(), c.result);
    if (c.result == 1 && c.startLba == 100) {
      // With one position, every command starts at LBA 100.
      EXPECT_EQ(m.reply.currentLba, 100u);  // the only position there is
    }
  }
}

TEST(RandomReadParameters, AReplayFactorAboveOneStartsAgainAtTheFirstEntry) {
  RandomReadMachine m;
  m.WriteHistory({{0, 4096}, {1048576, 4096}});
  m.params.replayHistory = 1;
  // 2.5 * 2 entries = 5 commands, so the entries repeat from the first.
  m.params.replayFactor = 2.5;  // five commands out of two entries
  m.params.checksum = m.params.verifyLbaTag = m.params.verifyTimeStamp = 1;
  m.params.saveLog = 1;
  m.params.logFilePath = "D:\\replay.log";
  ASSERT_EQ(m.Run(), 1);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 5", "       Total Failed : 0"}));
  std::vector<std::string> lbas;
  // The first field is the LBA in hex; 1048576 / 512 = 2048 = 0x800.
  for (const auto& line : CrLfLines(m.volumeFolder() / "replay.log")) lbas.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(lbas, (std::vector<std::string>{"0", "800", "0", "800", "0"}));
}

TEST(RandomReadParameters, ATestFileNameCannotLeaveItsVolume) {
  for (const char* name : {"..\\outside.tmp", "sub\\..\\..\\outside.tmp", "\\\\server\\share\\outside.tmp",
                           "D:\\..\\outside.tmp", "Test.tmp:stream", "  ../outside.tmp "}) {
    SCOPED_TRACE(name);
    RandomReadMachine m;
    // The file beside the volume folder is where the escaping names would lead.
    const auto outside = m.volumeFolder().parent_path() / "outside.tmp";
    std::ofstream(outside) << "keep";
    m.params.testFileName = name;
    m.params.testFileSizeKb = 1024;
    EXPECT_EQ(m.Run(), 8);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"CommandRunner-RadnomRead Test File Name Error : *"}));
    // The name error is the only reply, and nothing is opened or read.
    EXPECT_EQ(m.reply.replies.size(), 1u);  // nothing opened, nothing read
    EXPECT_EQ(HostFile(outside), "keep");
  }
}

TEST(RandomReadParameters, ATestFileInAFolderOfTheVolumeIsRead) {
  RandomReadMachine m;
  std::filesystem::create_directories(m.volumeFolder() / "tests");
  m.params.testFileName = "tests\\Test.tmp";
  m.params.testFileSizeKb = 1024;
  EXPECT_EQ(m.Run(), 1);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Create File : D:\\tests\\Test.tmp", "Total Read Commands : 5"}));
  EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "tests" / "Test.tmp"));
}

TEST(RandomReadParameters, ADriveOfMoreThan2To32PositionsKeepsThemAll) {
  // 2^32 + 128 sectors and 64 KB (128-sector) transfers: the positions' count does not fit 32 bits
  RandomReadMachine m(json::object(), json::object(), true, 0x100000080ull);
  EXPECT_EQ(m.Run(), 1);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 5", "       Total Failed : 0"}));
}

TEST(RandomReadParameters, AReReadKeepsThePassTimerOfATimeLimitedReplayRunning) {
  // Each READ DMA EXT takes one virtual second; the disk's read fault hits only the first read, so
  // the retry succeeds.
  RandomReadMachine m(json{{"slow", {{"command", "0x25"}, {"seconds", 1.0}}}},
                      json{{"read", {{"error", 23}, {"times", 1}}}});
  m.WriteHistory({{0, 4096}});
  m.params.replayHistory = 1;
  m.params.timeLimitSec = 30;
  // the failed read, 10 s of pause, then one second per read until 30 s have passed: 20 of them
  EXPECT_EQ(m.Run(), 1);
  // The retry is 8 sectors (4096 bytes) at LBA 0.
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies,
                              {"Retry Lba: 0x0 , Len: 0x8 (Sectors)", "Total Read Commands : 21", "       Total Failed : 1"}));
  // Progress reaches 100 only because the pass timer kept running through the retry.
  EXPECT_EQ(m.reply.progress, 100.0);
}
