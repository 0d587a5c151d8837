// The closing block of a sequential write run: the summary lines (write block, read block, dates)
// with their colours, the power-off lines, the rescue merge, the limits and the run totals.
#include "tests/diagnostics/SeqWriteFixture.h"

namespace sw_test {
namespace {

// Every write of 64 KB takes 10 ms and every read-back 5 ms on the virtual clock.
MACHINE_OPTIONS Timed() {
  MACHINE_OPTIONS o;
  o.driveFaults = {{"slow", json::array({{{"command", "0x35"}, {"seconds", 0.01}},
                                         {{"command", "0x25"}, {"seconds", 0.005}}})}};
  return o;
}

// The block after the entry's lines, as text and colour.
std::vector<std::pair<std::string, std::int32_t>> Block(const ReplyList& replies, const std::string& first) {
  std::vector<std::pair<std::string, std::int32_t>> block;
  bool in = false;
  for (const auto& r : replies) {
    in = in || r.text.str() == first;
    if (in) block.emplace_back(r.text.str(), r.colour);
  }
  return block;
}

TEST(SeqWriteSummary, LinesOfAFinishedRun) {
  SeqWriteMachine m(Timed());
  m.params.endLba = 511;  // 256 KB: four transfers, written in 40 ms, read back in 20 ms
  ASSERT_EQ(m.Run(), kResultPass);
  const auto block = Block(m.reply.replies, "Total Write Commands : 4");
  ASSERT_EQ(block.size(), 36u);
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"Total Write Commands : 4", clAqua},
      {"  Total Write Failed : 0", clAqua},
      {" Write Error Message : ", clAqua},
      {"  Write Failure Rate : 0.00%", clAqua},
      {"         Retry Count : 0", clAqua},
      {"      SenseKey Retry : 0", clAqua},
      {"            SenseKey : 0xFFFF", clAqua},
      {"       Valid Command :", clYellow},
      {"               Count = 4", clWhite},
      {"                 Max = 10.00 ms", clWhite},
      {"                 Min = 10.00 ms", clWhite},
      {"             Average = 10.00 ms", clWhite},
      {"    Total Write Data :                 0.25 MB", clAqua},
      {"       Transfer Rate :              6400.00 KB/s", clAqua},
      {" Max. Tx. Write Data :                 0.06 MB", clAqua},
      {"  Max. Transfer Rate :              6400.00 KB/s", clAqua},
      {" Min. Tx. Write Data :                 0.06 MB", clAqua},
      {"  Min. Transfer Rate :              6400.00 KB/s", clAqua},
      {" Total Read Commands : 4", clAqua},
      {"   Total Read Failed : 0", clAqua},
      {"  Read Error Message : ", clAqua},
      {"Total Compare Failed : 0", clAqua},
      {"   Read Failure Rate : 0.00%", clAqua},
      {"       Valid Command :", clYellow},
      {"               Count = 4", clWhite},
      {"                 Max = 5.00 ms", clWhite},
      {"                 Min = 5.00 ms", clWhite},
      {"             Average = 5.00 ms", clWhite},
      {"     Total Read Data :                 0.25 MB", clAqua},
      {"       Transfer Rate :             12800.00 KB/s", clAqua},
      {"  Max. Tx. Read Data :                 0.06 MB", clAqua},
      {"  Max. Transfer Rate :             12800.00 KB/s", clAqua},
      {"  Min. Tx. Read Data :                 0.06 MB", clAqua},
      {"  Min. Transfer Rate :             12800.00 KB/s", clAqua},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(block[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(block[34].first.substr(0, 23), "          Start Date : ");
  EXPECT_EQ(block[35].first.substr(0, 23), "            End Date : ");
  EXPECT_EQ(block[35].first.size(), 23u + 19u);  // "yyyy-mm-dd hh:nn:ss"
  EXPECT_EQ(block[34].second, clSkyBlue);
  EXPECT_EQ(block[35].second, clSkyBlue);
}

// Write-only: the write block is followed by the dates; the power-off line follows the summary of
// a passing run; the rescue merge moves the secondary lines behind it and resets a counted rescue.
TEST(SeqWriteSummary, WriteOnlyPowerOffAndRescueMerge) {
  SeqWriteMachine m;
  m.params.writeOnly = 1;
  m.params.powerOff = 1;
  m.params.powerOffPort = 0x378;
  m.params.statusOverride = 1;
  m.reply.statusCode = 11;
  m.reply.statusCount = 3;
  m.reply.sideReplies.push_back({"kept for the rescue", clRed});
  ASSERT_EQ(m.Run(), kResultPass);
  const auto texts = rr_test::Texts(m.reply.replies);
  const auto at = std::find(texts.begin(), texts.end(), "  Min. Transfer Rate : no measurement");
  ASSERT_NE(at, texts.end());
  ASSERT_EQ(texts.end() - at, 5);
  EXPECT_EQ(at[1].substr(0, 23), "          Start Date : ");
  EXPECT_EQ(at[2].substr(0, 23), "            End Date : ");
  EXPECT_EQ(at[3], "Printer Port : 0x0378");
  EXPECT_EQ(at[4], "kept for the rescue");
  EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, " Total Read Commands"));
  EXPECT_TRUE(m.reply.sideReplies.empty());
  EXPECT_EQ(m.reply.statusCount, 0);
}

// A passing run is held against the rate and access-time limits with its write figures only: the
// read-back figures, faster or slower than the limits, never decide the result.
struct LIMIT_CASE {
  const char* name;
  double readSeconds;  // a read-back of 64 KB; every write takes 10 ms (6400 KB/s)
  std::int32_t maxRate, minRate, maxAccess, minAccess;
  std::uint8_t writeOnly;
  std::uint8_t result;
  friend void PrintTo(const LIMIT_CASE& c, std::ostream* os) { *os << c.name; }
};

class SeqWriteLimits : public ::testing::TestWithParam<LIMIT_CASE> {};

TEST_P(SeqWriteLimits, SettleTheResult) {
  const LIMIT_CASE& c = GetParam();
  MACHINE_OPTIONS o;
  o.driveFaults = {{"slow", json::array({{{"command", "0x35"}, {"seconds", 0.01}},
                                         {{"command", "0x25"}, {"seconds", c.readSeconds}}})}};
  SeqWriteMachine m(o);
  m.params.maxRateKbps = c.maxRate;
  m.params.minRateKbps = c.minRate;
  m.params.maxAccessMs = c.maxAccess;
  m.params.minAccessMs = c.minAccess;
  m.params.writeOnly = c.writeOnly;
  EXPECT_EQ(m.Run(), c.result) << c.name;
  if (c.writeOnly != 1) {
    EXPECT_NEAR(m.reply.totals.seqWriteTotals.readRateKbps, 64 / c.readSeconds, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SeqWriteLimits,
    ::testing::Values(LIMIT_CASE{"rates within", 0.005, 20000, 5000, 0, 0, 0, 1},
                      LIMIT_CASE{"read-back faster than the upper rate", 0.005, 10000, 0, 0, 0, 0, 1},
                      LIMIT_CASE{"read-back slower than the lower rate", 0.02, 0, 5000, 0, 0, 0, 1},
                      LIMIT_CASE{"read-back longer than the upper access time", 0.02, 0, 0, 15, 0, 0, 1},
                      LIMIT_CASE{"read-back shorter than the lower access time", 0.005, 0, 0, 0, 6, 0, 1},
                      LIMIT_CASE{"write-only: no read-back", 0.005, 10000, 0, 0, 0, 1, 1},
                      LIMIT_CASE{"write faster than the upper rate", 0.005, 6000, 0, 0, 0, 0, 50},
                      LIMIT_CASE{"write slower than the lower rate", 0.005, 0, 7000, 0, 0, 0, 49},
                      LIMIT_CASE{"write longer than the upper access time", 0.005, 0, 0, 9, 0, 0, 52},
                      LIMIT_CASE{"write shorter than the lower access time", 0.02, 0, 0, 0, 11, 0, 51},
                      LIMIT_CASE{"rate checked before access time", 0.005, 1, 0, 1, 0, 0, 50}),
    [](const ::testing::TestParamInfo<LIMIT_CASE>& info) { return std::to_string(info.index); });

// The rates of every run replace the record's; bytes, failed writes and seconds add up only with
// the accumulation flag.
TEST(SeqWriteTotals, TwoRunsWithAndWithoutAccumulation) {
  SeqWriteMachine m(Timed());
  m.params.accumulateTotals = 1;
  ASSERT_EQ(m.Run(), kResultPass);
  ASSERT_EQ(m.Run(), kResultPass);
  const WRITE_TEST_TOTALS& t = m.reply.totals.seqWriteTotals;
  EXPECT_EQ(t.bytes, 2u * 131072);
  EXPECT_EQ(t.failedCommands, 0u);
  EXPECT_NEAR(t.seconds, 0.04, 1e-9);
  EXPECT_NEAR(t.rateKbps, 6400.0, 1e-6);
  EXPECT_NEAR(t.readRateKbps, 12800.0, 1e-6);

  m.params.accumulateTotals = 0;
  m.params.writeOnly = 1;
  ASSERT_EQ(m.Run(), kResultPass);
  EXPECT_EQ(t.bytes, 2u * 131072);
  EXPECT_NEAR(t.seconds, 0.04, 1e-9);
  EXPECT_NEAR(t.rateKbps, 6400.0, 1e-6);
  EXPECT_EQ(t.readRateKbps, 0.0);  // this run read nothing back
  EXPECT_EQ(m.reply.totals.seqReadTotals.bytes, 0u);
}

// The cumulative limits count the record's totals and this run's bytes.
TEST(SeqWriteTotals, WriteLimitReachedByTheRecordEndsBeforeTheFirstWrite) {
  SeqWriteMachine m;
  m.reply.totals.randomWriteTotals.bytes = 1048576;
  m.params.writeLimitMb = 1;
  ASSERT_EQ(m.Run(), kResultPass);
  EXPECT_TRUE(m.reply.seqWriteHistory.empty());
  EXPECT_EQ(m.reply.progress, 100.0);
  EXPECT_EQ(SummaryValue(m.reply.replies, "Total Write Commands : "), "0");

  SeqWriteMachine again;
  again.reply.totals.seqReadTotals.bytes = 1048576 - 65536;
  again.params.readLimitMb = 1;
  again.params.endLba = 4095;
  ASSERT_EQ(again.Run(), kResultPass);
  EXPECT_EQ(again.reply.seqWriteHistory.size(), 1u);  // the first read-back reached 1 MB
}

}  // namespace
}  // namespace sw_test
