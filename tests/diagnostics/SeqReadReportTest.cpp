// The sequential read test's entry, test log file and closing: the summary block, the totals, the
// limit checks and the runs that end before the first command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/diagnostics/SeqReadFixture.h"

using namespace sr_test;

namespace {

// Makes each READ (0x25) take 10 ms. With the 32 KB commands of the default run this gives 3200
// KB/s and 10 ms access times.
const json kSlowReads = {{"slow", {{"command", "0x25"}, {"seconds", 0.01}}}};

// A "%20.2f" figure.
std::string Wide(const std::string& figure) { return std::string(20 - figure.size(), ' ') + figure; }

// The summary block: the last 23 lines from "Total Read Commands" on.
std::vector<MESSAGE_REPLY> SummaryBlock(const ReplyList& replies) {
  // Returns the first "Total Read Commands : " line and up to 22 after it. If no line matches it
  // returns empty, and near the end of the list it returns fewer than 23.
  for (std::size_t i = 0; i < replies.size(); ++i)
    if (replies[i].text.str().rfind("Total Read Commands : ", 0) == 0)
      return std::vector<MESSAGE_REPLY>(replies.begin() + i, replies.begin() + std::min(replies.size(), i + 23));
  return {};
}

}  // namespace

TEST(SeqReadReport, TheSummaryBlockOfAFinishedRunLineByLine) {
  SeqReadMachine m(kSlowReads);
  m.params.passCount = 2;
  // Seeded totals: bytes 1000, failures 2, seconds 1.5, rate 7.0. Two passes of four commands each
  // give the 8 commands below.
  m.reply.totals.seqReadTotals = {1000, 2, 1.5, 7.0};
  ASSERT_EQ(m.Run(), 1);
  const auto block = SummaryBlock(m.reply.replies);
  ASSERT_EQ(block.size(), 23u);
  const std::pair<std::string, std::int32_t> expected[] = {
      {"Total Read Commands : 8", clAqua},
      {"       Total Failed : 0", clAqua},
      {"      Error Message : ", clAqua},
      {"       Failure Rate : 0.00%", clAqua},
      {"     Checksum Error : 0", clAqua},
      {"    Check Lba Error : 0", clAqua},
      {"   Check Time Error : 0", clAqua},
      {"        Retry Count : 0", clAqua},
      {"     SenseKey Retry : 0", clAqua},
      {"           SenseKey : 0xFFFF", clAqua},
      {"      Valid Command :", clYellow},
      {"              Count = 8", clWhite},
      {"                Max = 10.00 ms", clWhite},
      {"                Min = 10.00 ms", clWhite},
      {"            Average = 10.00 ms", clWhite},
      {"    Total Read Data : " + Wide("0.25") + " MB", clAqua},
      {"      Transfer Rate : " + Wide("3200.00") + " KB/s", clAqua},
      {" Max. Tx. Read Data : " + Wide("0.03") + " MB", clAqua},
      {" Max. Transfer Rate : " + Wide("3200.00") + " KB/s", clAqua},
      {" Min. Tx. Read Data : " + Wide("0.03") + " MB", clAqua},
      {" Min. Transfer Rate : " + Wide("3200.00") + " KB/s", clAqua},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(block[i].text.str(), expected[i].first) << "line " << i + 1;
    EXPECT_EQ(block[i].colour, expected[i].second) << "line " << i + 1;
  }
  // The start date keeps the fixed "yyyy-mm-dd hh:nn:ss" width and a year starting with 20.
  EXPECT_EQ(block[21].text.str().size(), std::string("         Start Date : yyyy-mm-dd hh:nn:ss").size());
  EXPECT_EQ(block[21].text.str().rfind("         Start Date : 20", 0), 0u);
  EXPECT_EQ(block[22].text.str().rfind("           End Date : 20", 0), 0u);
  EXPECT_EQ(block[21].colour, clSkyBlue);
  EXPECT_EQ(block[22].colour, clSkyBlue);
  EXPECT_EQ(m.reply.replies.back().text.str(), block[22].text.str());  // nothing after the block

  // the totals: the rate replaced, the rest added
  const TEST_TOTALS& t = m.reply.totals.seqReadTotals;
  // 8 × 32768 = 262144 bytes (0.25 MB) are added to 1000. 8 × 0.01 s is added to 1.5 s. The rate
  // 7.0 is replaced by 32 KB / 0.01 s = 3200.
  EXPECT_EQ(t.bytes, 1000u + 8 * 32768);
  EXPECT_EQ(t.failedCommands, 2u);
  EXPECT_NEAR(t.seconds, 1.5 + 0.08, 1e-9);
  EXPECT_DOUBLE_EQ(t.rateKbps, 3200.0);
  EXPECT_EQ(m.reply.totals.randomReadTotals.bytes, 0u);
}

TEST(SeqReadReport, ARunWithoutCommands) {
  SeqReadMachine m;
  m.params.passCount = 0;
  m.params.accumulateTotals = 0;
  m.reply.totals.seqReadTotals = {1000, 2, 1.5, 7.0};
  // With no pass, nothing is read: the minimum time and rate print "no measurement", and with
  // accumulateTotals off the seeded bytes stay.
  ASSERT_EQ(m.Run(), 1);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies,
                              {"Total Read Commands : 0", "       Failure Rate : 0.00%", "              Count = 0",
                               "                Max = 0.00 ms", "                Min = no measurement",
                               "            Average = 0.00 ms", " Min. Transfer Rate : no measurement"}));
  const TEST_TOTALS& t = m.reply.totals.seqReadTotals;
  EXPECT_EQ(t.bytes, 1000u);  // not accumulated
  EXPECT_EQ(t.rateKbps, 0.0);
}

// Every command reads 32 KB in 10 ms, so each limit sits just around 3200 KB/s or 10 ms. The rate
// is checked before the access time, and a negative limit is ignored.
TEST(SeqReadReport, LimitChecksAndThePowerOffStep) {
  struct Case {
    const char* name;
    std::function<void(PARAM_LIST&)> set;
    std::uint8_t result;
  } cases[] = {
      // 32 KB in 10 ms: 3200 KB/s, every command 10 ms
      {"rate at its upper limit", [](PARAM_LIST& p) { p.maxRateKbps = 3200; }, 1},
      {"rate above the upper limit", [](PARAM_LIST& p) { p.maxRateKbps = 3199; }, 50},
      {"rate below the lower limit", [](PARAM_LIST& p) { p.minRateKbps = 3201; }, 49},
      {"access time above its limit", [](PARAM_LIST& p) { p.maxAccessMs = 9; }, 52},
      {"access time below its limit", [](PARAM_LIST& p) { p.minAccessMs = 11; }, 51},
      {"both upper limits: the rate first", [](PARAM_LIST& p) { p.maxRateKbps = 1, p.maxAccessMs = 1; }, 50},
      {"a negative upper limit never fails", [](PARAM_LIST& p) { p.maxRateKbps = -1; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeqReadMachine m(kSlowReads);
    m.params.powerOff = 1;
    m.params.powerOffPort = 0x378;
    c.set(m.params);
    EXPECT_EQ(m.Run(), c.result);
    // the power-off lines follow the summary block, also when a limit fails afterwards
    const auto block = SummaryBlock(m.reply.replies);
    ASSERT_EQ(block.size(), 23u);
    // With the power-off port set, its lines come after the 23-line summary, so the last reply is
    // not the End Date line.
    EXPECT_NE(m.reply.replies.back().text.str(), block.back().text.str());
  }
}

TEST(SeqReadReport, TheTestLogFile) {
  SeqReadMachine m;
  // Every entry carries the stamp "1231235959999". 1048576 / 512 = 0x800 with 65536 / 512 = 0x80
  // sectors, and 4096 / 512 = 0x8 with 1 sector. The length is written twice on each line.
  m.WriteHistory({{1048576, 65536}, {4096, 512}}, "1231235959999");
  m.params.replayHistory = 1;
  m.params.saveLog = 1;
  const auto log = m.volumeFolder() / "seqread.log";
  m.params.logFilePath = "D:\\seqread.log";
  ASSERT_EQ(m.Run(), 1);
  const auto first = m.ReadRaw(1048576, 65536);
  const auto second = m.ReadRaw(4096, 512);
  // Each log line has LBA, length, length, the bytes dumped at the buffer's start and at its size
  // minus 8, then the stamp, and each line ends with CR LF.
  EXPECT_EQ(CrLfLines(log),
            (std::vector<std::string>{"800 , 80 , 80 , " + DumpBytes(first, 0) + " , " + DumpBytes(first, 65528) +
                                          " , 1231235959999",
                                      "8 , 1 , 1 , " + DumpBytes(second, 0) + " , " + DumpBytes(second, 504) +
                                          " , 1231235959999"}));
}

TEST(SeqReadReport, ALogFileThatCannotBeOpenedStillClosesTheRun) {
  SeqReadMachine m;
  m.params.saveLog = 1;
  m.params.logFilePath = "D:\\no such folder\\seqread.log";
  m.reply.totals.seqReadTotals.rateKbps = 7.0;
  // An unopened log gives 89, still prints the summary with both dates, and resets the stored rate
  // from 7.0 to 0.
  EXPECT_EQ(m.Run(), 89);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 0", "         Start Date : ",
                                                "           End Date : "}));
  EXPECT_EQ(m.reply.totals.seqReadTotals.rateKbps, 0.0);
  // a path of blanks writes no log and runs
  SeqReadMachine blank;
  blank.params.saveLog = 1;
  blank.params.logFilePath = "   ";
  // A path made only of blanks writes no log and the run exits 1.
  EXPECT_EQ(blank.Run(), 1);
}

TEST(SeqReadReport, TheEntryResolvesItsTarget) {
  struct Case {
    const char* name;
    bool volumeOnDisk;
    const char* testFileName;
    std::uint8_t result;
    std::vector<std::string> lines;
  } cases[] = {
      {"the raw drive", true, "", 1, {"  ", "Total Read Commands : 4"}},
      {"a test file on the drive's volume, created and deleted", true, "seq.tmp", 1, {"Total Read Commands : 4"}},
      {"a drive without a volume is read raw", false, "seq.tmp", 1, {"Total Read Commands : 4"}},
      {"a name that leaves its volume", true, "..\\seq.tmp", 8, {"CommandRunner-SeqRead Test File Name Error : *"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument says whether the drive holds a volume. Without one, the test-file name is
    // ignored and the drive is read raw.
    SeqReadMachine m(json::object(), json::object(), c.volumeOnDisk);
    m.params.testFileName = c.testFileName;
    m.params.testFileSizeKb = 1024;
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    // After every case, including the rejected "..\\" name, no seq.tmp remains and no handle is
    // left open.
    EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "seq.tmp"));
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(SeqReadReport, AnEngineExceptionGives119AndTheSummary) {
  SeqReadMachine m;
  // a synchronise hook that throws: the LBA report of the first command raises
  m.device.SetSynchronizeHook([](const std::function<void()>&) { throw std::runtime_error("hook"); });
  EXPECT_EQ(m.Run(), 119);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"DiskDevice-SeqRead Exception Error : *", "Total Read Commands : 0",
                                                "      Transfer Rate : " + Wide("0.00") + " KB/s",
                                                "           End Date : "}));
}
