// The common end of a random read run: limits, the rescue rule, the power-off step, the totals and
// the exception handlers.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/vcl/Exception.h"
#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

namespace {
// 256 KB reads of 10 ms each: 25600 KB/s, every command 10.00 ms.
const json kTenMsReads = {{"slow", {{"command", "0x25"}, {"seconds", 0.01}}}};

// With kTenMsReads each of these 256 KB commands takes 10 ms, so a pass reads 1 MB in 40 ms at
// 25600 KB/s with 10.00 ms per command; the limit cases and the totals test derive their numbers
// from this.
void QuarterMegabyteReads(RandomReadMachine& m) {
  m.params.transferKb = 256;
  m.params.commandsPerPass = 4;
}
}  // namespace

// Each limit is set once at exactly the measured value, which passes with 1, and once a step past
// it, which fails with that limit's code: maximum rate 25599 gives 50, minimum rate 25601 gives
// 49, maximum access 9 ms gives 52, minimum access 11 ms gives 51. The last case breaks both the
// maximum rate and the maximum access and expects 50, so the rate is checked before the access
// time.
TEST(RandomReadReport, LimitChecksInTheirOrder) {
  struct Case {
    std::int32_t maxRate, minRate, maxAccess, minAccess;
    std::uint8_t result;
  } cases[] = {
      {25600, 0, 0, 0, 1},  {25599, 0, 0, 0, 50}, {0, 25600, 0, 0, 1},  {0, 25601, 0, 0, 49},
      {0, 0, 10, 0, 1},     {0, 0, 9, 0, 52},     {0, 0, 0, 10, 1},     {0, 0, 0, 11, 51},
      {25599, 0, 9, 0, 50},  // both fail: the rate's result wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxRate << " " << c.minRate << " " << c.maxAccess << " " << c.minAccess);
    RandomReadMachine m(kTenMsReads);
    QuarterMegabyteReads(m);
    m.params.maxRateKbps = c.maxRate;
    m.params.minRateKbps = c.minRate;
    m.params.maxAccessMs = c.maxAccess;
    m.params.minAccessMs = c.minAccess;
    EXPECT_EQ(m.Run(), c.result);
    // Even a failing limit leaves the count at all four commands, so the limits are judged only
    // after the pass has run.
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 4"}));
  }
}

// The 1 MB preloaded into each of the sequential and random totals already reaches the 2 MB read
// limit, so the run issues no command. It still ends at 100% and prints a summary of zeros with
// "no measurement".
TEST(RandomReadReport, AReadLimitAlreadyReachedIssuesNoCommand) {
  for (std::int32_t lowerRate : {0, 500}) {
    RandomReadMachine m(kTenMsReads);
    m.reply.totals.seqReadTotals.bytes = 1048576;
    m.reply.totals.randomReadTotals.bytes = 1048576;
    m.params.readLimitMb = 2;
    m.params.minRateKbps = lowerRate;
    // With no command there is no rate, and a minimum rate of 500 then fails with 49; with no
    // minimum the empty run passes.
    EXPECT_EQ(m.Run(), lowerRate ? 49 : 1);
    EXPECT_EQ(m.reply.progress, 100.0);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies,
                                {"Total Read Commands : 0", "       Failure Rate : 0.00%", "                Min = no measurement",
                                 "            Average = 0.00 ms", "         Start Date : ", "           End Date : 20*"}));
  }
}

// Each case ends the run at its limit rather than at the pass end. An amount of 1 MB in 512 KB
// reads stops after 2 commands, and because those take only 20 ms a 1 s time limit never applies.
// A read limit of 1 MB in 256 KB reads stops after 4, counting only this run's bytes because the
// totals start at zero.
TEST(RandomReadReport, AmountAndReadLimitEndTheRunAfterTheirCommand) {
  struct Case {
    const char* name;
    std::function<void(PARAM_LIST&)> edit;
    const char* commands;
  } cases[] = {
      {"amount of 1 MB in 512 KB reads", [](PARAM_LIST& p) { p.amountMb = 1, p.transferKb = 512; }, "Total Read Commands : 2"},
      {"amount and time limit: the amount decides",
       [](PARAM_LIST& p) { p.amountMb = 1, p.transferKb = 512, p.timeLimitSec = 1; }, "Total Read Commands : 2"},
      {"read limit of 1 MB counting this run's bytes", [](PARAM_LIST& p) { p.readLimitMb = 1, p.transferKb = 256; },
       "Total Read Commands : 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(kTenMsReads);
    // 300 commands per pass is far more than any case needs, so only the amount or the read limit
    // can end these runs.
    m.params.commandsPerPass = 300;
    c.edit(m.params);
    EXPECT_EQ(m.Run(), 1);
    EXPECT_EQ(m.reply.progress, 100.0);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {c.commands}));
  }
}

// With statusOverride set, the mode and count in the reply decide a rescue. Mode 11 turns a failed
// run into 1 only when the count is non-zero and then sets the count to 0 (2 becomes 0); with a
// count of 0 the 12 stands. Mode 22 gives 1 for a failed or a passed run and leaves the count at
// 5. The side lines are appended after "End Date" and emptied only where a mode took effect.
TEST(RandomReadReport, RescueRuleAndMergeOfTheSecondList) {
  const json kFailingDrive = {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}};
  struct Case {
    const char* name;
    bool failing;
    std::int32_t mode, count;
    std::uint8_t result;
    std::int32_t countAfter;
    bool merged;
  } cases[] = {
      {"failed run, mode 11 with a count", true, 11, 2, 1, 0, true},
      {"failed run, mode 11 without a count", true, 11, 0, 12, 0, false},
      {"failed run, mode 22", true, 22, 5, 1, 5, true},
      {"passed run, mode 22", false, 22, 5, 1, 5, true},
      {"passed run, no mode", false, 0, 5, 1, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(c.failing ? kFailingDrive : json::object());
    CRITICAL_SECTION bufferLock, replyLock;
    m.params.bufferLock = &bufferLock;
    m.params.replyLock = &replyLock;
    m.params.statusOverride = 1;
    m.reply.statusCode = c.mode;
    m.reply.statusCount = c.count;
    m.reply.sideReplies = {{"side line 1", clYellow}, {"side line 2", clRed}};
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_EQ(m.reply.statusCount, c.countAfter);
    EXPECT_EQ(m.reply.sideReplies.empty(), c.merged);
    if (c.merged) {
      EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"           End Date : *", "side line 1", "side line 2"}));
      EXPECT_EQ(m.reply.replies.back().colour, clRed);
    }
  }
}

// Mode 22 would rescue even a failing drive, but a stop request after two commands still ends with
// 2.
TEST(RandomReadReport, AStoppedRunIsNeverRescuedIntoAPass) {
  RandomReadMachine m(kTenMsReads);
  m.clock.stopAtCommand = 2;
  m.params.statusOverride = 1;
  m.reply.statusCode = 22;
  EXPECT_EQ(m.Run(), 2);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 2"}));
}

// The power-off line is printed only when the run passed; a drive that fails every read leaves it
// out.
TEST(RandomReadReport, PowerOffStepAfterAPassedRunOnly) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    RandomReadMachine m(failing ? json{{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}} : json::object());
    m.params.powerOff = 1;
    m.params.powerOffPort = 888;
    m.Run();
    EXPECT_EQ(AnyLineBeginsWith(m.reply.replies, "Printer Port : "), !failing);
    if (!failing) {
      // Port 888 is 0x378, printed as four hex digits and as the last reply.
      EXPECT_EQ(m.reply.replies.back().text, "Printer Port : 0x0378");
      EXPECT_EQ(m.reply.replies.back().colour, clWhite);
    }
  }
}

// Two runs of four 256 KB reads add up to 8 × 262144 bytes and 8 × 10 ms = 0.08 s. Then, with
// accumulateTotals at 0, a third run of 512 KB reads leaves the bytes as they were but still
// replaces the rate with its own 512 KB / 10 ms = 51200 KB/s.
TEST(RandomReadReport, TotalsAddUpOverRunsAndTheRateIsAlwaysTheLatest) {
  RandomReadMachine m(kTenMsReads);
  QuarterMegabyteReads(m);
  ASSERT_EQ(m.Run(), 1);
  ASSERT_EQ(m.Run(), 1);
  const TEST_TOTALS& t = m.reply.totals.randomReadTotals;
  EXPECT_EQ(t.bytes, 8u * 262144);
  EXPECT_EQ(t.failedCommands, 0u);
  EXPECT_NEAR(t.seconds, 0.08, 1e-9);
  EXPECT_NEAR(t.rateKbps, 25600.0, 1e-6);
  m.params.accumulateTotals = 0;
  m.params.transferKb = 512;  // 51200 KB/s
  ASSERT_EQ(m.Run(), 1);
  EXPECT_EQ(t.bytes, 8u * 262144);
  EXPECT_NEAR(t.rateKbps, 51200.0, 1e-6);
}

TEST(RandomReadReport, AnExceptionInThePassEndsTheRunWithItsLinesAndTheSummary) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> lines;
  } cases[] = {
      {"class library", [] { throw EOSError("window gone"); },
       {"DiskDevice-RandomRead VCL Exception Error : EOSError - window gone",
        "DiskDevice-RandomRead Exception Error : Error Code : <*", "Total Read Commands : 0",
        "           End Date : "}},
      {"other", [] { throw std::runtime_error("gone"); },
       {"DiskDevice-RandomRead Exception Error : Error Code : <*", "Total Read Commands : 0",
        "           End Date : "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m;
    // The hook ignores the function it is handed and throws, so the exception rises inside the
    // pass. Both kinds end with 119 and the summary; only the class-library kind adds its own
    // "VCL" line first.
    m.device.SetSynchronizeHook([&c](const std::function<void()>&) { c.raise(); });
    EXPECT_EQ(m.Run(), 119);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    EXPECT_EQ(AnyLineBeginsWith(m.reply.replies, "DiskDevice-RandomRead VCL"), std::string(c.name) == "class library");
    EXPECT_EQ(win32::OpenHandleCount(), 0u);  // the entry closed the drive
  }
}
