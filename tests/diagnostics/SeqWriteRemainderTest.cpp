// The remainder transfer of each sweep goes through the same steps as a full transfer: written,
// read back, compared and recorded, so that the sequential read test's replay of the history
// passes; a failed remainder write ends the run with its code.
#include "tests/diagnostics/SeqReadFixture.h"
#include "tests/diagnostics/SeqWriteFixture.h"

namespace sw_test {
namespace {

// The sequential read test replays the sequential write history, checking sums, LBAs and stamps.
std::uint8_t Replay(SeqWriteMachine& m) {
  PARAM_LIST p = sr_test::RangeParams();
  p.replayHistory = 1;
  p.checksum = 1;
  p.verifyLbaTag = 1;
  p.verifyTimeStamp = 1;
  REPLY_LIST replay;
  replay.seqWriteHistory = m.reply.seqWriteHistory;
  return sr_test::RunSeqRead(m.device, m.drive, p, replay);
}

struct REMAINDER_CASE {
  const char* name;
  std::int32_t endLba;
  std::int32_t transferSectors;
  std::size_t entries;             // history entries of one pass
  std::uint32_t remainderLength;   // the last entry's length
  friend void PrintTo(const REMAINDER_CASE& c, std::ostream* os) { *os << c.name; }
};

class SeqWriteRemainder : public ::testing::TestWithParam<REMAINDER_CASE> {};

TEST_P(SeqWriteRemainder, WrittenReadBackAndReplayed) {
  const REMAINDER_CASE& c = GetParam();
  SeqWriteMachine m;
  m.params.endLba = c.endLba;
  m.params.transferKb = 0;
  m.params.transferSectors = c.transferSectors;
  m.params.passCount = 2;
  ASSERT_EQ(m.Run(), kResultPass) << c.name;
  const auto& history = m.reply.seqWriteHistory;
  ASSERT_EQ(history.size(), 2 * c.entries) << c.name;
  EXPECT_EQ(history[c.entries - 1].length, c.remainderLength) << c.name;
  EXPECT_EQ(history[c.entries - 1].offset, std::uint64_t{512} * (c.endLba + 1) - c.remainderLength) << c.name;
  // every transfer was read back and compared: as many read-backs as writes, none failed
  EXPECT_EQ(SummaryValue(m.reply.replies, " Total Read Commands : "), std::to_string(2 * c.entries)) << c.name;
  EXPECT_EQ(SummaryValue(m.reply.replies, "Total Compare Failed : "), "0") << c.name;
  // the second pass wrote over the first: the replay of both checks each sector against the
  // second, and so does the replay of the second pass alone
  EXPECT_EQ(Replay(m), kResultPass) << c.name;
  m.reply.seqWriteHistory.erase(m.reply.seqWriteHistory.begin(), m.reply.seqWriteHistory.begin() + c.entries);
  EXPECT_EQ(Replay(m), kResultPass) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Remainders, SeqWriteRemainder,
    ::testing::Values(REMAINDER_CASE{"one sector left", 96, 32, 4, 512},
                      REMAINDER_CASE{"a transfer less one sector left", 126, 32, 4, 31 * 512},
                      REMAINDER_CASE{"nothing left", 127, 32, 4, 32 * 512},
                      REMAINDER_CASE{"range shorter than a transfer", 9, 32, 1, 10 * 512}),
    [](const ::testing::TestParamInfo<REMAINDER_CASE>& info) { return std::to_string(info.index); });

// A failed remainder write is never written again; without continue-on-error it ends the run.
TEST(SeqWriteRemainder, AFailedRemainderWriteEndsTheRun) {
  MACHINE_OPTIONS options;
  options.driveFaults = {{"badRanges", json::array({{{"first", 96}, {"last", 96}, {"write", true}}})}};
  SeqWriteMachine m(options);
  m.params.endLba = 96;
  m.params.transferKb = 16;
  m.params.senseRetry = 1;
  EXPECT_EQ(m.Run(), kResultWriteFailed);
  EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"WriteFile Error - Lba : 0x60 , *",
                                                         "WriteFile Data Length Error - Lba : 0x60 (Len : 0x000200 "
                                                         "Actual : 0x000000)",
                                                         "Total Write Commands : 4", "  Total Write Failed : 1",
                                                         "         Retry Count : 0", "      SenseKey Retry : 0"}));
  EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "Delay 10 Sec."));
  EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "Retry Lba"));

  // with continue-on-error the sweep goes on and the run still fails
  SeqWriteMachine again(options);
  again.params = m.params;
  again.params.continueOnError = 1;
  again.params.passCount = 2;
  EXPECT_EQ(again.Run(), kResultWriteFailed);
  EXPECT_EQ(SummaryValue(again.reply.replies, "  Total Write Failed : "), "2");
  EXPECT_EQ(again.reply.progress, 100.0);
}

}  // namespace
}  // namespace sw_test
