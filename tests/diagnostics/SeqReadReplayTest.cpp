// The sequential read test's replay of the sequential write history, its failed reads (in both
// modes) with the sense-key ladder and re-reads, and the loops of the replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/diagnostics/SeqReadFixture.h"

using namespace sr_test;

namespace {

// The replay of what WriteHistory wrote, verifying checksum, LBA tag and time stamp.
void ReplayVerified(SeqReadMachine& m) {
  // Turns on history replay with all three data checks. A scenario that leaves verifyLbaTag off
  // after this call also loses the time-stamp comparison, as the "time stamps are not compared"
  // case shows.
  m.params.replayHistory = 1;
  m.params.checksum = 1;
  m.params.verifyLbaTag = 1;
  m.params.verifyTimeStamp = 1;
}

// One table-driven run: the fault settings that build the machine, a setup step run before Run(),
// and the expected exit code, report lines, forbidden line beginnings and virtual time spent.
struct Scenario {
  const char* name;
  // Two fault sets go to the SeqReadMachine constructor in this order. In the scenarios the read
  // errors sit in the second set, and the first holds the bad-range description.
  json driveFaults;
  json diskFaults;
  // Runs after the machine is built and before the clock's start is taken, so it may write
  // history, corrupt sectors and set params and reply fields.
  std::function<void(SeqReadMachine&)> prepare;
  std::uint8_t result;
  std::vector<std::string> lines;   // in this order; "...*" matches a line's beginning
  std::vector<std::string> absent;  // beginnings of lines that must not appear
  double waited;                    // seconds of virtual time the run took
};

// Makes the first read fail with error 23 and lets later reads succeed. kFailAlways has no "times"
// limit, so every read fails.
const json kFailOnce = {{"read", {{"error", 23}, {"times", 1}}}};
const json kFailAlways = {{"read", {{"error", 23}}}};
// Marks every sector from 0 through kSectors - 1 as a bad range. It is paired with kFailAlways for
// the READ DMA cases.
const json kAllBad = {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}};

const Scenario kScenarios[] = {
    // --- the replay and its checks ---
    {"clean replay", json::object(), json::object(),
     [](SeqReadMachine& m) {
       // Three entries of 128, 8 and 1 sectors at LBAs 0, 0x800 and 0x8. Every read takes no
       // virtual time, so the average and max rates print as 0.00 and the min rate has no
       // measurement.
       m.WriteHistory({{0, 65536}, {1048576, 4096}, {4096, 512}});
       ReplayVerified(m);
     },
     1,
     {"Total Read Commands : 3", "       Total Failed : 0", "     Checksum Error : 0", "    Check Lba Error : 0",
      "   Check Time Error : 0",
      // reads that took no time have no rate
      "      Transfer Rate :                 0.00 KB/s", " Max. Transfer Rate :                 0.00 KB/s",
      " Min. Transfer Rate : no measurement"},
     {"ReadFile", "Check Lba", "Check Time", "CheckSum"},
     0.0},
    {"word sum", json::object(), json::object(),
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       // Byte offset 3 * 512 is sector 3. Flipping one byte there breaks only that sector's sum,
       // so the error names Lba 0x3 inside the entry that starts at 0x0.
       auto sector = m.ReadRaw(3 * 512, 512);
       sector[100] ^= 0xFF;
       m.WriteRaw(3 * 512, sector);
       ReplayVerified(m);
     },
     67, {"CheckSum Compare Error - Lba = 0x3 (Start Lba = 0x0)", "     Checksum Error : 1", "    Check Lba Error : 0"},
     {}, 0.0},
    {"LBA tag", json::object(), json::object(),
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       // Copies the data written for LBA 0 to byte 8192, which is LBA 16 (0x10), and points the
       // history entry at it. The sums still match, but the embedded LBA tag says 0.
       m.WriteRaw(8192, m.ReadRaw(0, 4096));
       m.reply.seqWriteHistory[0].offset = 8192;
       ReplayVerified(m);
     },
     73, {"Check Lba Error - Lba = 0x10 (Start Lba = 0x10)", "    Check Lba Error : 1", "   Check Time Error : 0"}, {},
     0.0},
    {"time stamp", json::object(), json::object(),
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       // The history's stamp no longer matches the one written with the data. The message shows
       // both stamps, history first, and the run ends with 121.
       m.reply.seqWriteHistory[0].timeStamp = "0101120000001";
       ReplayVerified(m);
     },
     121,
     {"Check Time Stamp Error - Lba = 0x0 , Time[Write - Read] = [0101120000001 - 0101120000000] (Start Lba = 0x0)",
      "   Check Time Error : 1"},
     {}, 0.0},
    {"time stamps are not compared without the LBA tag check", json::object(), json::object(),
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       m.reply.seqWriteHistory[0].timeStamp = "0101120000001";
       ReplayVerified(m);
       m.params.verifyLbaTag = 0;
     },
     1, {"   Check Time Error : 0"}, {}, 0.0},
    {"checks counted under continue-on-error end with the last one's code", json::object(), json::object(),
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}, {8192, 4096}});
       m.reply.seqWriteHistory[1].timeStamp = "0101120000001";
       // Sector 1 of the first entry gets a bad sum and every sector of the second entry a stale
       // stamp: 4096 / 512 = 8 time errors. Continue-on-error counts them without detail lines and
       // returns the last failure's code.
       auto sector = m.ReadRaw(512, 512);
       sector[100] ^= 0xFF;
       m.WriteRaw(512, sector);
       ReplayVerified(m);
       m.params.continueOnError = 1;
     },
     121, {"Total Read Commands : 2", "     Checksum Error : 1", "   Check Time Error : 8"},
     {"CheckSum Compare Error", "Check Time Stamp Error"}, 0.0},

    // --- failed reads: range mode ---
    {"range: a failed read ends the run", json::object(), kFailOnce, [](SeqReadMachine&) {}, 12,
     {"ReadFile Error - Lba : 0x0 , Error Code : <23> -- Data error (cyclic redundancy check).",
      "Total Read Commands : 1", "       Total Failed : 1",
      "      Error Message : Error Code : <23> -- Data error (cyclic redundancy check)."},
     {"Delay 10 Sec."}, 0.0},
    {"range: a time-out is a failed read", json::object(), {{"read", {{"error", 1460}, {"times", 1}}}},
     [](SeqReadMachine&) {}, 12, {"ReadFile Error - Lba : 0x0 , Error Code : <1460> -- *"}, {}, 0.0},
    {"range: continue-on-error reads on and ends with 12", json::object(), kFailOnce,
     [](SeqReadMachine& m) { m.params.continueOnError = 1; }, 12,
     {"ReadFile Error - Lba : 0x0 , *", "Total Read Commands : 4", "       Total Failed : 1",
      "       Failure Rate : 25.00%"},
     {}, 0.0},
    {"range: the rescue rule passes the failed run", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       // With the override on and a status code of 22, the failed run exits 1. The side reply is
       // appended after the End Date line.
       m.params.statusOverride = 1;
       m.reply.statusCode = 22;
       m.reply.sideReplies.push_back({"side line", clYellow});
     },
     1, {"ReadFile Error - Lba : 0x0 , *", "           End Date : *", "side line"}, {}, 0.0},
    {"range: a failing READ DMA keeps its own code", kAllBad, kFailAlways,
     [](SeqReadMachine& m) { m.params.useAtaCommands = 1; }, 40,
     {"ReadFileATA Error - Lba : 0x0", "Total Read Commands : 1", "       Total Failed : 1"}, {"ReadFile Error"}, 0.0},

    // --- failed reads: replay ---
    {"replay: a time-out ends the run with 107", json::object(), {{"read", {{"error", 1460}, {"times", 1}}}},
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       ReplayVerified(m);
       // Even with the sense retry on, a time-out (error 1460) in replay gives 107 and neither
       // waits nor re-reads.
       m.params.senseRetry = 1;
     },
     107, {"ReadFile Error - Lba : 0x0 , Error Code : <1460> -- *", "Total Read Commands : 1"},
     {"Delay 10 Sec.", "Retry Lba"}, 0.0},
    {"replay: a failing READ DMA ends at once", kAllBad, kFailAlways,
     [](SeqReadMachine& m) {
       // kAllBad with useAtaCommands ends a replay with 40 at once. Neither a sense key nor a
       // delay is shown.
       m.WriteHistory({{0, 4096}});
       ReplayVerified(m);
       m.params.useAtaCommands = 1;
       m.params.senseRetry = 1;
     },
     40, {"ReadFileATA Error - Lba : 0x0", "Total Read Commands : 1"}, {"Delay 10 Sec.", "SenseKey : 0x"}, 0.0},
    {"replay: continue-on-error", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}, {8192, 4096}});
       ReplayVerified(m);
       m.params.continueOnError = 1;
     },
     12, {"ReadFile Error - Lba : 0x0 , *", "Total Read Commands : 2", "       Total Failed : 1"},
     {"Delay 10 Sec.", "Retry Lba"}, 0.0},
    {"replay: the rescue rule ends the run", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       ReplayVerified(m);
       m.params.statusOverride = 1;
       // With statusCode 11 and statusCount 2, the override turns the replay's failure into 1
       // without a re-read.
       m.reply.statusCode = 11;
       m.reply.statusCount = 2;
     },
     1, {"ReadFile Error - Lba : 0x0 , *", "Total Read Commands : 1"}, {"Delay 10 Sec."}, 0.0},
    {"replay: sense word 0 re-reads the entry", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 65536}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
       // Each queued value answers one sense request. A word of 0x0000 re-reads the 128-sector
       // entry (Len 0x80) after a 10 s wait, so two commands run and 10 s pass.
       m.senseAnswers = {0x0000};
     },
     1,
     {"ReadFile Error - Lba : 0x0 , *", "SenseKey : 0x0000", "Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)",
      "Total Read Commands : 2", "       Total Failed : 1", "        Retry Count : 1", "     SenseKey Retry : 0",
      "           SenseKey : 0x0000"},
     {}, 10.0},
    {"replay: a non-zero sense word ends the run", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 65536}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
       // 0x0B05 is not zero, so the run stops with 12 without waiting or re-reading, and the
       // summary keeps that word.
       m.senseAnswers = {0x0B05};
     },
     12, {"SenseKey : 0x0B05", "        Retry Count : 0", "           SenseKey : 0x0B05"},
     {"Delay 10 Sec.", "Retry Lba"}, 0.0},
    {"replay: a sense request that fails four times", json::object(), kFailOnce,
     [](SeqReadMachine& m) {
       // With no queued answer every sense request fails. Three repeats each wait 10 s (30 s in
       // all), the summary shows SenseKey 0xFFFF, and the result is 12.
       m.WriteHistory({{0, 65536}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
     },
     12,
     {"Request Sense Key Retry Seq. = 1", "Delay 10 Sec.", "Request Sense Key Retry Seq. = 2", "Delay 10 Sec.",
      "Request Sense Key Retry Seq. = 3", "Delay 10 Sec.", "Total Read Commands : 1", "        Retry Count : 0",
      "     SenseKey Retry : 3", "           SenseKey : 0xFFFF"},
     {"Retry Lba", "SenseKey : 0x"}, 30.0},
    {"replay: three re-reads in the whole run, then 12", json::object(), kFailAlways,
     [](SeqReadMachine& m) {
       // The entry at byte 4096 is LBA 0x8. Every read fails, so three re-reads with 10 s waits
       // each give four commands, four failures and 30 s before 12.
       m.WriteHistory({{4096, 65536}});
       ReplayVerified(m);
     },
     12,
     {"ReadFile Error - Lba : 0x8 , *", "Delay 10 Sec.", "Retry Lba: 0x8 , Len: 0x80 (Sectors)", "ReadFile Error *",
      "Delay 10 Sec.", "Retry Lba: 0x8 *", "ReadFile Error *", "Delay 10 Sec.", "Retry Lba: 0x8 *", "ReadFile Error *",
      "Total Read Commands : 4", "       Total Failed : 4", "        Retry Count : 3"},
     {}, 30.0},
    {"replay: the sense ladder shares the three re-reads", json::object(), kFailAlways,
     [](SeqReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
       // Four zero sense words are queued. The re-read budget of three still applies, so the
       // fourth failure ends with 12 even though a zero word is available.
       m.senseAnswers = {0, 0, 0, 0};
     },
     12, {"Total Read Commands : 4", "        Retry Count : 3", "           SenseKey : 0x0000"}, {}, 30.0},
};

}  // namespace

TEST(SeqReadReplay, ChecksAndFailedReads) {
  for (const auto& s : kScenarios) {
    SCOPED_TRACE(s.name);
    // A fresh machine per scenario keeps history, faults and totals from leaking between cases.
    SeqReadMachine m(s.driveFaults, s.diskFaults);
    s.prepare(m);
    const double start = m.clock.Seconds();
    EXPECT_EQ(m.Run(), s.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, s.lines));
    // rfind(line, 0) is 0 only when the reply begins with line, so each absent prefix must begin
    // no reply at all.
    for (const auto& line : s.absent)
      for (const auto& r : m.reply.replies) EXPECT_NE(r.text.str().rfind(line, 0), 0u) << r.text;
    // Virtual time is measured from after prepare(), so only the run's 10 s waits count. The 0.05
    // tolerance absorbs small timing differences.
    EXPECT_NEAR(m.clock.Seconds() - start, s.waited, 0.05);
    // Colour rule across every scenario: error lines for reads and LBA or time checks are red, and
    // delay, retry and sense-key lines are white. Summary lines such as "   Check Time Error"
    // begin with blanks and are not caught by these prefixes.
    for (const auto& r : m.reply.replies) {
      const std::string text = r.text.str();
      if (text.rfind("ReadFile", 0) == 0 || text.rfind("Check Lba", 0) == 0 || text.rfind("Check Time", 0) == 0) {
        EXPECT_EQ(r.colour, clRed) << text;
      }
      if (text.rfind("Delay", 0) == 0 || text.rfind("Retry Lba", 0) == 0 || text.rfind("SenseKey : ", 0) == 0) {
        EXPECT_EQ(r.colour, clWhite) << text;
      }
    }
  }
}

TEST(SeqReadReplay, AVerificationFailureDumpsTheReadBuffer) {
  SeqReadMachine m;
  m.WriteHistory({{0, 4096}});
  m.reply.seqWriteHistory[0].timeStamp = "0101120000001";
  ReplayVerified(m);
  ASSERT_EQ(m.Run(), 121);
  // The stale stamp fails the check, and the run writes exactly one dump of the 4096-byte buffer
  // it read into the machine's dump folder, with a name starting "_RBuf_".
  std::vector<std::filesystem::path> dumps;
  for (const auto& e : std::filesystem::directory_iterator(m.dumps())) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].filename().string().rfind("_RBuf_", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(dumps[0]), 4096u);
}

// A clock whose waits advance in steps of 0.25 s, handing the device a stop request when a wait
// of 10 s begins.
class SteppingClock : public win32::VirtualClock {
 public:
  DiskDevice* device = nullptr;
  // Called with the time still left in a wait. Stepping by at most 0.25 s lets a stop raised at
  // the start of a 10 s wait end it within one step. Clearing device makes the stop fire only
  // once.
  void Idle(double remaining) override {
    if (remaining >= 9.9 && device) {
      device->StopTest();
      device = nullptr;
    }
    VirtualClock::Idle(std::min(remaining, 0.25));
  }
};

TEST(SeqReadReplay, AStopRequestEndsTheWaitBeforeAReRead) {
  SeqReadMachine m(json::object(), kFailAlways);
  m.WriteHistory({{0, 4096}, {8192, 4096}});
  ReplayVerified(m);
  SteppingClock clock;
  clock.device = &m.device;
  win32::InstallClock(&clock);
  const double start = clock.Seconds();
  // Every read fails, the first re-read's 10 s wait is stopped at once, and Run returns 2 in under
  // 0.5 s of virtual time.
  EXPECT_EQ(m.Run(), 2);
  EXPECT_LT(clock.Seconds() - start, 0.5);
  // Puts the fixture's own clock back so later code does not call a clock that goes out of scope
  // at the end of this test.
  win32::InstallClock(&m.clock);
  // the re-read the stop cancelled is not counted
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 1", "        Retry Count : 0"}));
  EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Delay 10 Sec."));
  EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Retry Lba"));
}

// A clock that hands the device a stop request when the n-th delay of 0.5 s after a read begins:
// the stop is pending when that read's failure is decided.
class DelayStoppingClock : public win32::VirtualClock {
 public:
  DiskDevice* device = nullptr;
  int stopAtDelay = 0;
  int delays = 0;
  void Idle(double remaining) override {
    // Counts only waits of 0.45 to 0.5 s left, which are the 500 ms delays set by delayMs. On the
    // stopAtDelay-th such wait it raises the stop.
    if (remaining > 0.45 && remaining <= 0.5 && ++delays == stopAtDelay && device) device->StopTest();
    VirtualClock::Idle(remaining);
  }
};

// A replayed read that failed for the drive's own reason ends the run with 12 although a stop is
// pending; a stop that cancels a re-read's pause ends it as the user's stop.
TEST(SeqReadReplay, ADriveFailureKeepsItsCodeUnderAPendingStop) {
  struct Case {
    const char* name;
    json diskFaults;
    std::uint8_t senseRetry;
    std::deque<std::optional<std::uint16_t>> answers;
    int stopAtDelay;
    std::uint8_t result;
    std::vector<std::string> lines;
  };
  // stopAtDelay 4 with failing reads stops during the fourth read, the last re-read. Its failure
  // still ends the run with 12. With stopAtDelay 1 the stop comes before any re-read and gives 2.
  const Case cases[] = {
      {"a non-zero sense word", kFailOnce, 1, {0x0B05}, 1, 12,
       {"SenseKey : 0x0B05", "        Retry Count : 0", "           SenseKey : 0x0B05"}},
      {"retries used up", kFailAlways, 0, {}, 4, 12,
       {"Retry Lba: 0x0 *", "Retry Lba: 0x0 *", "Retry Lba: 0x0 *", "Total Read Commands : 4",
        "        Retry Count : 3"}},
      {"retries used up on the sense path", kFailAlways, 1, {0, 0, 0, 0}, 4, 12,
       {"Total Read Commands : 4", "        Retry Count : 3", "           SenseKey : 0x0000"}},
      {"a re-read the stop cancels", kFailAlways, 0, {}, 1, 2, {"Total Read Commands : 1", "        Retry Count : 0"}},
      {"a repeated sense request the stop cancels", kFailOnce, 1, {std::nullopt}, 1, 2,
       {"Request Sense Key Retry Seq. = 1", "        Retry Count : 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqReadMachine m(json::object(), c.diskFaults);
    m.WriteHistory({{0, 4096}, {8192, 4096}});
    ReplayVerified(m);
    m.params.senseRetry = c.senseRetry;
    m.params.delayMs = 500;
    m.senseAnswers = c.answers;
    DelayStoppingClock clock;
    clock.device = &m.device;
    clock.stopAtDelay = c.stopAtDelay;
    win32::InstallClock(&clock);
    const std::uint8_t result = m.Run();
    win32::InstallClock(&m.clock);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    // The run clears a stop it received, so the flag is 0 whether it ended with 12 or 2.
    EXPECT_EQ(m.device.StopFlag(), 0);
  }
}

// Each sense request's own lines are shown once, after that request: four failing requests show
// four sets, not the earlier sets again with every new one.
TEST(SeqReadReplay, EachSenseRequestsLinesOnce) {
  SeqReadMachine m(json::object(), kFailOnce);
  m.WriteHistory({{0, 65536}});
  ReplayVerified(m);
  m.params.senseRetry = 1;
  ASSERT_EQ(m.Run(), 12);
  const auto texts = Texts(m.reply.replies);
  // Index of the first text at or after from that begins with text, or texts.size() when none
  // does. The later ASSERT_LT rejects a missing summary.
  auto at = [&](const std::string& text, std::size_t from) {
    for (std::size_t i = from; i < texts.size(); ++i)
      if (texts[i].rfind(text, 0) == 0) return i;
    return texts.size();
  };
  const std::size_t failed = at("ReadFile Error - Lba : 0x0", 0);
  const std::size_t retry1 = at("Request Sense Key Retry Seq. = 1", failed);
  const std::size_t retry2 = at("Request Sense Key Retry Seq. = 2", retry1);
  const std::size_t retry3 = at("Request Sense Key Retry Seq. = 3", retry2);
  const std::size_t summary = at("Total Read Commands", retry3);
  ASSERT_LT(summary, texts.size());
  ASSERT_GT(retry1, failed + 1);  // the first request's lines
  // after each repeat: "Delay 10 Sec." and that request's lines, as many each time
  const std::size_t second = retry2 - retry1 - 2;
  EXPECT_GT(second, 0u);
  EXPECT_EQ(retry3 - retry2 - 2, second);
  EXPECT_EQ(summary - retry3 - 2, second);
}

TEST(SeqReadReplay, TheFactorNeverReadsPastTheHistory) {
  struct Case {
    double factor;
    std::uint64_t commands;
  } cases[] = {{0.25, 1}, {0.5, 2}, {1.0, 3}, {2.5, 3}, {-1.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    SeqReadMachine m;
    // The history has four entries, one of length 0. At factor 1.0 and above, the bytes are 3 ×
    // 4096 per pass, and the factor never goes past the four entries. At 0.25 and 0.5 the run
    // reads 1 and 2 entries. A negative, NaN or zero factor reads none but still finishes both
    // passes at 100%.
    m.WriteHistory({{0, 4096}, {8192, 4096}, {16384, 0}, {65536, 4096}});
    ReplayVerified(m);
    m.params.replayFactor = c.factor;
    m.params.passCount = 2;
    EXPECT_EQ(m.Run(), 1);
    EXPECT_EQ(m.reply.totals.seqReadTotals.bytes, 2 * c.commands * 4096);
    EXPECT_EQ(m.reply.passNumber, 2);
    EXPECT_EQ(m.reply.progress, 100.0);
  }
}

TEST(SeqReadReplay, LimitsEndTheLoops) {
  struct Case {
    const char* name;
    std::function<void(PARAM_LIST&)> set;
    std::uint8_t result;
    std::uint64_t bytes;
  } cases[] = {
      // entries of 768 KB: the second passes the 1 MB, the pass ends, and so does the run
      {"an amount passed", [](PARAM_LIST& p) { p.amountMb = 1; }, 1, 2 * 786432},
      {"an amount passed with a time limit as well", [](PARAM_LIST& p) { p.amountMb = 1, p.timeLimitSec = 60; }, 1,
       2 * 786432},
      {"an amount with no pass", [](PARAM_LIST& p) { p.amountMb = 1, p.passCount = 0; }, 8, 0},
      {"a time limit with no entry to read", [](PARAM_LIST& p) { p.timeLimitSec = 60, p.replayFactor = 0.2; }, 8, 0},
      {"the read limit", [](PARAM_LIST& p) { p.readLimitMb = 1, p.passCount = 5; }, 1, 2 * 786432},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each read command 0x25 takes 0.01 s, so time advances and time limits can be reached.
    SeqReadMachine m(json{{"slow", {{"command", "0x25"}, {"seconds", 0.01}}}});
    // Each entry is 786432 bytes (768 KB). After one entry 768 KB < 1 MB, and after two 1536 KB
    // passes it, so an amount or read limit of 1 MB stops after 2 × 786432 bytes even with five
    // passes.
    m.WriteHistory({{0, 786432}, {1048576, 786432}, {2097152, 786432}});
    ReplayVerified(m);
    m.params.accumulateTotals = 1;
    c.set(m.params);
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_EQ(m.reply.totals.seqReadTotals.bytes, c.bytes);
  }
}

TEST(SeqReadReplay, AnEmptyHistoryReturnsAtOnce) {
  SeqReadMachine m;
  m.params.replayHistory = 1;
  // An empty history under replay returns 97 before any command, so no summary is printed.
  EXPECT_EQ(m.Run(), 97);
  EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Total Read Commands"));
}
