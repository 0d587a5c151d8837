// The random write test against the faults of a failing drive, with and without continue-on-error:
// the result, the counters and the lines that matter; and the summary of a run.
#include <gtest/gtest.h>

#include "tests/diagnostics/RandomWriteFixture.h"

using namespace rw_test;

namespace {

const json kAllSectors = {{"first", 0}, {"last", kSectors - 1}};

// Each case runs twice, with continue-on-error off and on. Each run has its own expected result
// and its own lines, which must appear in the given order.
struct FaultCase {
  const char* name;
  json driveFaults, diskFaults;
  std::function<void(RandomWriteMachine&)> edit;
  std::uint8_t result, resultGoingOn;  // without and with continue-on-error
  std::vector<std::string> lines, linesGoingOn;
};

// A failing write without continue-on-error is repeated three times, each after a 10 s delay, so 4
// failed commands end the run with 13. With continue-on-error there is no repeat: all five
// commands of the pass are issued and all of them fail.
const FaultCase kFaults[] = {
    {"a failing write: three repeats 10 s apart, then 13",
     {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}, {"write", true}}}}}, {}, [](auto&) {}, 13, 13,
     {"WriteFile Error - Lba : 0x*", "Delay 10 Sec.", "Retry Lba: 0x*", "Delay 10 Sec.", "Retry Lba: 0x*",
      "Delay 10 Sec.", "Retry Lba: 0x*", "Total Write Commands : 4", "  Total Write Failed : 4",
      "         Retry Count : 3"},
     {"Total Write Commands : 5", "  Total Write Failed : 5", "         Retry Count : 0"}},
    {"a dropped write", {{"droppedWrite", {{"times", 1}}}}, {}, [](auto&) {}, 14, 14,
     {"Total Write Commands : 1", "Total Compare Failed : 1"}, {"Total Write Commands : 5", "Total Compare Failed : 1"}},
    {"a torn write", {{"tornWrite", {{"sectors", 1}, {"times", 1}}}}, {}, [](auto&) {}, 14, 14,
     {"Total Compare Failed : 1"}, {" Total Read Commands : 5", "Total Compare Failed : 1"}},
    {"a bit flipped on read-back", {{"bitFlip", {{"times", 1}}}}, {}, [](auto&) {}, 14, 14,
     {"Total Compare Failed : 1"}, {"Total Compare Failed : 1"}},
    {"a failing FLUSH CACHE", {{"error", {{"command", "0xE7"}, {"error", 4}, {"times", 1}}}}, {},
     [](auto& m) { m.params.flushByAta = 1; }, 40, 40,
     {"Total Write Commands : 1", "  Total Write Failed : 0", "Total Compare Failed : 0"},
     {"Total Write Commands : 5"}},
    {"sense word 0: the write is repeated and passes", {{"error", {{"command", "0x35"}, {"error", 4}, {"times", 1}}}},
     {}, [](auto& m) {
       // A sense answer of 0 lets the one failed write be repeated, and the repeat passes: 6
       // commands, 1 failed, result 1. Under continue-on-error no sense request is made (the key
       // stays 0xFFFF) and the run ends with 13.
       m.params.senseRetry = 1;
       m.senseAnswers = {0};
     }, 1, 13,
     {"WriteFile Error - Lba : 0x*", "SenseKey : 0x0000", "Delay 10 Sec.", "Retry Lba: 0x*",
      "Total Write Commands : 6", "  Total Write Failed : 1", "            SenseKey : 0x0000"},
     {"  Total Write Failed : 1", "            SenseKey : 0xFFFF"}},
    {"sense word 0x2405 forbids the repeat", {{"error", {{"command", "0x35"}, {"error", 4}, {"times", 1}}}},
     {}, [](auto& m) {
       // Unlike sense word 0, the answer 0x2405 allows no repeat, so the single failure ends the
       // run with 13.
       m.params.senseRetry = 1;
       m.senseAnswers = {0x2405};
     }, 13, 13,
     {"WriteFile Error - Lba : 0x*", "SenseKey : 0x2405", "  Total Write Failed : 1", "            SenseKey : 0x2405"},
     {"  Total Write Failed : 1"}},
    {"a write that times out: 108 at once", {}, {{"write", {{"error", 121}, {"times", 1}}}}, [](auto&) {}, 108, 108,
     {"WriteFile Error - Lba : 0x*", "  Total Write Failed : 1", " Write Error Message : Error Code : <121> -- *",
      "         Retry Count : 0"},
     {"  Total Write Failed : 1"}},
    {"a slow WRITE DMA past the time-out", {{"slow", {{"command", "0xCA"}, {"seconds", 30.0}, {"times", 1}}}}, {},
     [](auto& m) {
       // The injected 30 s WRITE DMA exceeds the 10 s ATA time-out, so the ATA write path fails
       // with 43 whether or not the run goes on.
       m.params.useAtaCommands = 1;
       m.params.ataTimeoutSec = 10;
     },
     43, 43, {"WriteFileATA Error - Lba : 0x*", "  Total Write Failed : 1"}, {"  Total Write Failed : 1"}},
};

}  // namespace

TEST(RandomWriteFaults, InjectedFaultsToResultsCountersAndLines) {
  for (const auto& c : kFaults) {
    for (std::uint8_t goOn : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (goOn ? " (continue-on-error)" : ""));
      RandomWriteMachine m(c.driveFaults, c.diskFaults);
      c.edit(m);
      m.params.continueOnError = goOn;
      EXPECT_EQ(m.Write(), goOn ? c.resultGoingOn : c.result);
      EXPECT_TRUE(HasLinesInOrder(m.reply.replies, goOn ? c.linesGoingOn : c.lines));
      // After any of these faults the lines from the start of the run are still there, and every
      // handle the run opened has been closed.
      EXPECT_TRUE(AnyLineBeginsWith(m.reply.replies, "Model Number"));  // no flush empties the lines
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

// Every write is dropped, so all 20 compares fail, yet the dumped files add up to only 2 × 8 ×
// 4096 bytes.
TEST(RandomWriteFaults, MiscompareDumpsAreBoundedPerRun) {
  RandomWriteMachine m(json{{"droppedWrite", json::object()}});
  m.params.continueOnError = 1;
  m.params.transferKb = 4;
  m.params.commandsPerPass = 20;
  EXPECT_EQ(m.Write(), 14);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Compare Failed : 20"}));
  std::uintmax_t dumped = 0;
  for (const auto& e : std::filesystem::directory_iterator(m.dumps())) dumped += e.file_size();
  EXPECT_EQ(dumped, 2 * 8u * 4096);
}

// Tags, time stamps and checksums are turned off, so only the random payload can differ between
// the two transfers.
TEST(RandomWriteFaults, EveryTransferCarriesNewRandomData) {
  RandomWriteMachine m;
  m.params.writeLbaTag = m.params.writeTimeStamp = m.params.checksum = 0;
  m.params.transferKb = 4;
  m.params.commandsPerPass = 2;
  m.params.startLba = 0;
  // LBA 0-63 is 64 sectors, room for eight 4 KB slots. When both transfers land on the same slot
  // there is nothing to compare and the check is skipped.
  m.params.endLba = 63;  // eight slots: both transfers land, maybe on the same place
  ASSERT_EQ(m.Write(), 1);
  ASSERT_EQ(m.reply.randomWriteHistory.size(), 2u);
  // The second transfer's data as the drive holds it differs from what the first one wrote.
  const auto& first = m.reply.randomWriteHistory[0];
  const auto& second = m.reply.randomWriteHistory[1];
  if (first.offset != second.offset) {
    EXPECT_NE(m.ReadRaw(first.offset, 4096), m.ReadRaw(second.offset, 4096));
  }
}

// Two injected failures of 0x35 among 300 commands give 2 / 300 = 0.67%, leaving 298 commands with
// a valid time.
TEST(RandomWriteReport, SummaryOfAWriteOnlyRunAndFailureRates) {
  RandomWriteMachine m(json{{"error", {{"command", "0x35"}, {"error", 4}, {"times", 2}}}});
  m.params.writeOnly = 1;
  m.params.continueOnError = 1;
  m.params.commandsPerPass = 300;
  m.params.transferKb = 4;
  EXPECT_EQ(m.Write(), 13);
  EXPECT_TRUE(HasLinesInOrder(
      m.reply.replies,
      {"Total Write Commands : 300", "  Total Write Failed : 2", " Write Error Message : Error Code : <1117> -- *",
       "  Write Failure Rate : 0.67%", "         Retry Count : 0", "      SenseKey Retry : 0",
       "            SenseKey : 0xFFFF", "       Valid Command :", "               Count = 298",
       // commands that took no time on the virtual clock have no rate
       "  Max. Transfer Rate :                 0.00 KB/s", "  Min. Transfer Rate : no measurement",
       "          Start Date : 20*", "            End Date : 20*"}));
  // A write-only run prints no read lines and leaves the read rate in the totals at 0.
  EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, " Total Read Commands"));
  EXPECT_EQ(m.reply.totals.randomWriteTotals.readRateKbps, 0.0);
  EXPECT_EQ(m.reply.totals.randomWriteTotals.failedCommands, 2u);
}
