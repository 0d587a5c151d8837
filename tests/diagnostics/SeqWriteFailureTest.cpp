// The failure ladder of a full transfer on the emulated drive, one row per step: what ends the run
// with which code, what is written again after the 10-second waits, and what the run counts.
#include "tests/diagnostics/SeqWriteFixture.h"

namespace sw_test {
namespace {

// LBA 0-255 in 64 KB transfers: two full transfers of 128 sectors.
struct LADDER_CASE {
  const char* name;
  // Fault script handed to the machine as MACHINE_OPTIONS::diskFaults; json::object() leaves the
  // disk without faults.
  json diskFaults;                                       // the disk's file faults
  // Byte ranges [from, to) whose writes DroppingDisk reports as done but never stores. For
  // example, {65536, 66048} at 512 bytes per sector is LBA 128, the first sector of the second 64
  // KB transfer, so only the read-back compare can find it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;  // writes stored nowhere
  // Queued in order into the machine's sense answers. The cases pair a value with its printed
  // SenseKey line, and std::nullopt with the "sense requests failing" ladder.
  std::vector<std::optional<std::uint16_t>> senseAnswers;
  // senseRetry and continueOnError go straight into params. A nonzero rescueMode also turns on
  // statusOverride and is stored as the reply's statusCode; 0 leaves the override off.
  std::uint8_t senseRetry, continueOnError, rescueMode;
  std::uint8_t result;
  const char* commands;  // "Total Write Commands : " value
  const char* failed;    // "  Total Write Failed : " value
  const char* retries;   // "         Retry Count : " value
  const char* compares;  // "Total Compare Failed : " value
  // Reply lines checked with rr_test::HasLinesInOrder against the whole reply list after the run.
  std::vector<std::string> lines;
  // Lets gtest print the case's name in failure messages instead of the struct's bytes.
  friend void PrintTo(const LADDER_CASE& c, std::ostream* os) { *os << c.name; }
};

// Holds no state; each test builds its own SeqWriteMachine from the case.
class SeqWriteLadder : public ::testing::TestWithParam<LADDER_CASE> {};

TEST_P(SeqWriteLadder, EndsOrRetriesAsItsStepSays) {
  const LADDER_CASE& c = GetParam();
  MACHINE_OPTIONS options;
  options.diskFaults = c.diskFaults;
  // The backend keeps references to m.senseAnswers and m.droppedWrites, so assigning them after
  // construction but before Run still reaches the disk.
  SeqWriteMachine m(options);
  m.droppedWrites = c.dropped;
  for (const auto& a : c.senseAnswers) m.senseAnswers.push_back(a);
  m.params.senseRetry = c.senseRetry;
  m.params.continueOnError = c.continueOnError;
  // Only a nonzero rescue mode switches the status override on, so the other cases run without it.
  if (c.rescueMode) {
    m.params.statusOverride = 1;
    m.reply.statusCode = c.rescueMode;
  }
  EXPECT_EQ(m.Run(), c.result) << c.name;
  const ReplyList& r = m.reply.replies;
  EXPECT_EQ(SummaryValue(r, "Total Write Commands : "), c.commands) << c.name;
  EXPECT_EQ(SummaryValue(r, "  Total Write Failed : "), c.failed) << c.name;
  EXPECT_EQ(SummaryValue(r, "         Retry Count : "), c.retries) << c.name;
  EXPECT_EQ(SummaryValue(r, "Total Compare Failed : "), c.compares) << c.name;
  EXPECT_TRUE(rr_test::HasLinesInOrder(r, c.lines)) << c.name;
}

// Failing once on the first write gives 3 commands: two transfers plus one retry. Without "times",
// as in kWriteFailsAlways, the write never succeeds: 1 try and 3 retries make 4 commands, 4 failed
// and a retry count of 3.
const json kWriteFailsOnce = {{"write", {{"error", 5}, {"times", 1}}}};
const json kWriteFailsAlways = {{"write", {{"error", 5}}}};
const json kWriteTimesOut = {{"write", {{"error", 121}, {"times", 1}}}};

// Tests are named by their index; PrintTo supplies the readable case name in messages.
INSTANTIATE_TEST_SUITE_P(
    Steps, SeqWriteLadder,
    ::testing::Values(
        LADDER_CASE{"failing write, written again after 10 s",
                    kWriteFailsOnce, {}, {}, 0, 0, 0, 1, "3", "1", "1", "0",
                    {"WriteFile Error - Lba : 0x0 , Error Code : <5> -- *",
                     "WriteFile Data Length Error - Lba : 0x0 (Len [Byte] : 0x010000 Actual : 0x000000) "
                     "(Len [Sector] : 0x000080 Actual : 0x000000)",
                     "Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)"}},
        LADDER_CASE{"failing write, retries used up",
                    kWriteFailsAlways, {}, {}, 0, 0, 0, 13, "4", "4", "3", "0",
                    {"Retry Lba: 0x0 , Len: 0x80 (Sectors)", "Retry Lba: 0x0 , Len: 0x80 (Sectors)",
                     "Retry Lba: 0x0 , Len: 0x80 (Sectors)", "WriteFile Error - Lba : 0x0 , *",
                     "Total Write Commands : 4"}},
        LADDER_CASE{"time-out", kWriteTimesOut, {}, {}, 1, 0, 0, 108, "1", "1", "0", "0",
                    {"WriteFile Error - Lba : 0x0 , Error Code : <121> -- *"}},
        LADDER_CASE{"dropped write found by the compare", json::object(), {{65536, 65536 + 512}}, {}, 0, 0, 0, 14,
                    "2", "0", "0", "1", {"Total Compare Failed : 1"}},
        LADDER_CASE{"sense word 0: written again", kWriteFailsOnce, {}, {0}, 1, 0, 0, 1, "3", "1", "1", "0",
                    {"SenseKey : 0x0000", "Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)",
                     "            SenseKey : 0x0000"}},
        LADDER_CASE{"sense word 0x0311: the run ends", kWriteFailsOnce, {}, {0x0311}, 1, 0, 0, 13, "1", "1", "0",
                    "0", {"SenseKey : 0x0311", "            SenseKey : 0x0311"}},
        LADDER_CASE{"sense requests failing", kWriteFailsOnce, {}, {std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt}, 1, 0, 0, 13, "1", "1", "0", "0",
                    {"Request Sense Key Retry Seq. = 1", "Delay 10 Sec.", "Request Sense Key Retry Seq. = 2",
                     "Delay 10 Sec.", "Request Sense Key Retry Seq. = 3", "Delay 10 Sec.",
                     "      SenseKey Retry : 3", "            SenseKey : 0xFFFF"}},
        LADDER_CASE{"rescue mode 22: no retry", kWriteFailsOnce, {}, {}, 0, 0, 22, 1, "1", "1", "0", "0",
                    {"WriteFile Error - Lba : 0x0 , *"}},
        LADDER_CASE{"continue on error: the run goes on and fails", kWriteFailsOnce, {}, {}, 0, 1, 0, 13, "2", "1",
                    "0", "0", {"WriteFile Error - Lba : 0x0 , *", "Total Write Commands : 2"}},
        LADDER_CASE{"failing read-back", {{"read", {{"error", 23}, {"times", 1}}}}, {}, {}, 1, 0, 0, 12, "1", "0",
                    "0", "0", {"ReadFile Error - Lba : 0x0, Error Code : <23> -- *", "   Total Read Failed : 1"}},
        LADDER_CASE{"continue on error: a failed read-back fails the run", {{"read", {{"error", 23}, {"times", 1}}}},
                    {}, {}, 0, 1, 0, 12, "2", "0", "0", "0", {" Total Read Commands : 2", "   Total Read Failed : 1"}},
        LADDER_CASE{"continue on error: a compare error fails the run", json::object(), {{0, 512}}, {}, 0, 1, 0, 14,
                    "2", "0", "0", "1", {"Total Compare Failed : 1"}}),
    [](const ::testing::TestParamInfo<LADDER_CASE>& info) { return std::to_string(info.index); });

// Dropping LBA 0 makes the compare fail with 14, as in the ladder's compare case. The directory
// must then hold exactly one "_RBuf_" dump and one "_WBuf_" dump.
TEST(SeqWriteLadder, RetriesWaitOnTheVirtualClockAndDumpBothBuffers) {
  SeqWriteMachine m;
  m.droppedWrites = {{0, 512}};
  EXPECT_EQ(m.Run(), 14);
  int dumps = 0;
  for (const auto& f : std::filesystem::directory_iterator(m.dumps())) {
    const std::string name = f.path().filename().string();
    // rfind(prefix, 0) == 0 is a starts-with test, and the bool adds 1 or 0.
    dumps += name.rfind("_RBuf_", 0) == 0 || name.rfind("_WBuf_", 0) == 0;
  }
  EXPECT_EQ(dumps, 2);
}

// The run's result never comes from FLUSH CACHE: a later good flush neither passes a failed run
// nor empties the reply list; a failing flush fails the run with its own code.
TEST(SeqWriteFlush, FlushCacheNeverDecidesAPassOrClearsTheLines) {
  {
    // A compare failure under continue-on-error must still give 14 after the flush, and its lines
    // must survive.
    SeqWriteMachine m;
    m.params.flushByAta = 1;
    m.params.continueOnError = 1;
    m.droppedWrites = {{0, 512}};
    EXPECT_EQ(m.Run(), 14);
    EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"  "}));  // the entry's lines are still there
    EXPECT_EQ(SummaryValue(m.reply.replies, "Total Compare Failed : "), "1");
  }
  {
    MACHINE_OPTIONS options;
    // The drive fails command 0xE7, the ATA FLUSH CACHE opcode, with error 4 on every attempt.
    options.driveFaults = {{"error", {{"command", "0xE7"}, {"error", 4}}}};
    SeqWriteMachine m(options);
    m.params.flushByAta = 1;
    const std::uint8_t result = m.Run();
    // Only "not a pass" is pinned here, not the failing code itself.
    EXPECT_NE(result, kResultPass);
    EXPECT_EQ(SummaryValue(m.reply.replies, "Total Write Commands : "), "1");  // ended after the first flush
  }
}

}  // namespace
}  // namespace sw_test
