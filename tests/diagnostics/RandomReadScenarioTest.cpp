// The random read test end to end on a small machine: the entry, both passes, the retries and the
// common end against an emulated drive with injected faults, on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

namespace {

// Each 0x25 command takes 10 ms on the virtual clock, which gives the fixed access times and rates
// the scenarios expect.
const json kSlowReads = {{"slow", {{"command", "0x25"}, {"seconds", 0.01}}}};

// update merges at the top level, so a key of more replaces the same key of kSlowReads, while
// "slow" stays unless more names it too.
json SlowReadsAnd(const json& more) {
  json faults = kSlowReads;
  faults.update(more);
  return faults;
}

// A "%20.2f" figure.
std::string Wide(const std::string& figure) { return std::string(20 - figure.size(), ' ') + figure; }

// Replays what WriteHistory wrote, verifying checksum, LBA tag and time stamp.
void ReplayVerified(RandomReadMachine& m) {
  m.params.replayHistory = 1;
  m.params.checksum = 1;
  m.params.verifyLbaTag = 1;
  m.params.verifyTimeStamp = 1;
}

// One row per run. prepare runs after the machine is built and before Run. totalBytes is compared
// only when accumulateTotals is 1; otherwise the totals must stay 0.
struct Scenario {
  const char* name;
  json driveFaults;
  json diskFaults;
  std::function<void(RandomReadMachine&)> prepare;
  std::uint8_t result;
  std::vector<std::string> lines;   // in this order; "...*" matches a line's beginning
  std::vector<std::string> absent;  // beginnings of lines that must not appear
  std::uint64_t totalBytes;         // random-read totals after the run
};

// The clean run reads four 256 KB blocks at 10 ms each: 1.00 MB at 25600.00 KB/s, with 0.25 MB as
// the largest single transfer. Its "absent" entry forbids any ReadFile error line.
const Scenario kScenarios[] = {
    {"clean run",
     kSlowReads,
     json::object(),
     [](RandomReadMachine& m) {
       m.params.transferKb = 256;
       m.params.commandsPerPass = 4;
     },
     1,
     {"Total Read Commands : 4", "       Total Failed : 0", "      Error Message : ", "       Failure Rate : 0.00%",
      "     Checksum Error : 0", "    Check Lba Error : 0", "   Check Time Error : 0", "        Retry Count : 0",
      "     SenseKey Retry : 0", "           SenseKey : 0xFFFF", "      Valid Command :", "              Count = 4",
      "                Max = 10.00 ms", "                Min = 10.00 ms", "            Average = 10.00 ms",
      "    Total Read Data : " + Wide("1.00") + " MB", "      Transfer Rate : " + Wide("25600.00") + " KB/s",
      " Max. Tx. Read Data : " + Wide("0.25") + " MB", " Max. Transfer Rate : " + Wide("25600.00") + " KB/s",
      "    ReadBuffer Size : 262144 Bytes", "         Start Date : 20*", "           End Date : 20*"},
     {"ReadFile"},
     4 * 262144},
    {"failing read ends the run",
     SlowReadsAnd({{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}}),
     json::object(),
     [](RandomReadMachine&) {},
     12,
     {"ReadFile Error - Lba : 0x*", "Total Read Commands : 1", "       Total Failed : 1",
      "      Error Message : Error Code : <23> -- Data error (cyclic redundancy check).",
      "       Failure Rate : 100.00%", "              Count = 0", "                Min = no measurement",
      "            Average = 0.00 ms", " Min. Transfer Rate : no measurement"},
     {},
     0},
    {"failing reads under continue-on-error",
     SlowReadsAnd({{"error", {{"command", "0x25"}, {"error", 64}, {"times", 2}}}}),
     json::object(),
     [](RandomReadMachine& m) {
       m.params.transferKb = 256;
       m.params.commandsPerPass = 4;
       m.params.continueOnError = 1;
     },
     12,
     {"ReadFile Error - Lba : 0x*", "ReadFile Error - Lba : 0x*", "Total Read Commands : 4",
      "       Total Failed : 2", "       Failure Rate : 50.00%", "              Count = 2"},
     {},
     2 * 262144},
    {"sense word 0 brings a re-read, a non-zero word ends the run",
     json::object(),
     {{"read", {{"error", 23}, {"times", 2}}}},
     [](RandomReadMachine& m) {
       // Both history reads fail with 23. The first sense answer 0 allows a re-read after a 10 s
       // delay of 0x80 sectors (65536 / 512). That re-read fails too, and the second answer 0x0B05
       // ends the run with 12 after one retry.
       m.WriteHistory({{0, 65536}, {1048576, 65536}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
       m.senseAnswers = {0x0000, 0x0B05};
     },
     12,
     {"ReadFile Error - Lba : 0x0 , Error Code : <23> -- Data error (cyclic redundancy check).",
      "SenseKey : 0x0000", "Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)", "ReadFile Error - Lba : 0x0 , *",
      "SenseKey : 0x0B05", "Total Read Commands : 2", "       Total Failed : 2", "        Retry Count : 1",
      "     SenseKey Retry : 0", "           SenseKey : 0x0B05"},
     {"Request Sense Key Retry"},
     0},
    {"sense request that never answers",
     json::object(),
     {{"read", {{"error", 23}, {"times", 1}}}},
     [](RandomReadMachine& m) {
       // No sense answers are set, so each of the three sense requests gets no answer and is
       // followed by a 10 s delay. No re-read follows, the key stays 0xFFFF and the run ends with
       // 12.
       m.WriteHistory({{0, 65536}});
       ReplayVerified(m);
       m.params.senseRetry = 1;
     },
     12,
     {"Request Sense Key Retry Seq. = 1", "Delay 10 Sec.", "Request Sense Key Retry Seq. = 2", "Delay 10 Sec.",
      "Request Sense Key Retry Seq. = 3", "Delay 10 Sec.", "Total Read Commands : 1", "        Retry Count : 0",
      "     SenseKey Retry : 3", "           SenseKey : 0xFFFF"},
     {"Retry Lba", "SenseKey : 0x"},
     0},
    {"two failed reads re-read without a sense request",
     json::object(),
     {{"read", {{"error", 23}, {"times", 2}}}},
     [](RandomReadMachine& m) {
       // The entry at byte 4096 is LBA 0x8. The read fails twice, each time followed by a 10 s
       // delay and a re-read, and the third read succeeds: 3 commands, 2 failed, 2 retries, a
       // pass, and 65536 bytes counted.
       m.WriteHistory({{4096, 65536}});
       ReplayVerified(m);
     },
     1,
     {"ReadFile Error - Lba : 0x8 , *", "Delay 10 Sec.", "Retry Lba: 0x8 , Len: 0x80 (Sectors)",
      "ReadFile Error - Lba : 0x8 , *", "Delay 10 Sec.", "Retry Lba: 0x8 , Len: 0x80 (Sectors)",
      "Total Read Commands : 3", "       Total Failed : 2", "        Retry Count : 2", "              Count = 1"},
     {},
     65536},
    {"stop request at a command",
     kSlowReads,
     json::object(),
     [](RandomReadMachine& m) {
       // A stop request after the third of ten commands ends the run with 2, and only those three
       // commands' 3 × 262144 bytes are counted.
       m.params.transferKb = 256;
       m.params.commandsPerPass = 10;
       m.clock.stopAtCommand = 3;
     },
     2,
     {"Total Read Commands : 3", "       Total Failed : 0", "              Count = 3"},
     {},
     3 * 262144},
    {"stop request during the wait before a re-read",
     json::object(),
     {{"read", {{"error", 23}, {"times", 1}}}},
     [](RandomReadMachine& m) {
       m.WriteHistory({{0, 65536}, {1048576, 65536}});
       ReplayVerified(m);
       // 9.9 s falls inside the 10 s wait before the re-read. The re-read is still issued and its
       // bytes counted, yet the run ends with 2 and prints no verification error line.
       m.clock.stopAtWait = 9.9;
     },
     2,
     {"Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)", "Total Read Commands : 2", "       Total Failed : 1",
      "        Retry Count : 1"},
     {"Check Lba Error -", "Check Time Stamp Error", "CheckSum Compare Error"},
     65536},
    {"time limit of the read scan",
     {{"slow", {{"command", "0x25"}, {"seconds", 0.25}}}},
     json::object(),
     [](RandomReadMachine& m) { m.params = ReadScanParams(); },
     1,
     {"Total Read Commands : 241", "       Total Failed : 0", "                Max = 250.00 ms",
      "    Total Read Data : " + Wide("120.50") + " MB", "      Transfer Rate : " + Wide("2048.00") + " KB/s",
      "    ReadBuffer Size : 524288 Bytes"},
     {},
     0},
    {"checksum mismatch",
     json::object(),
     json::object(),
     [](RandomReadMachine& m) {
       // Byte offset 1536 is LBA 3. Flipping one byte there breaks only the checksum, so the run
       // ends with 67 and the line names LBA 0x3 within the transfer that starts at 0x0. Total
       // Failed stays 0 because a verification mismatch does not count as a failed command.
       m.WriteHistory({{0, 4096}});
       auto sector = m.ReadRaw(3 * 512, 512);
       sector[100] ^= 0xFF;
       m.WriteRaw(3 * 512, sector);
       ReplayVerified(m);
     },
     67,
     {"CheckSum Compare Error - Lba = 0x3 (Start Lba = 0x0)", "Total Read Commands : 1", "       Total Failed : 0",
      "     Checksum Error : 1", "    Check Lba Error : 0"},
     {},
     4096},
    {"LBA tag mismatch",
     json::object(),
     json::object(),
     [](RandomReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       // The copy at byte 8192 (LBA 0x10) matches its checksum but carries the tags of LBA 0. With
       // the history pointed there, only the LBA check fails, with 73.
       m.WriteRaw(8192, m.ReadRaw(0, 4096));  // the sectors of LBA 0-7 now also at LBA 16-23
       m.reply.randomWriteHistory[0].offset = 8192;
       ReplayVerified(m);
     },
     73,
     {"Check Lba Error - Lba = 0x10 (Start Lba = 0x10)", "     Checksum Error : 0", "    Check Lba Error : 1",
      // a read that took no time has no rate
      " Max. Transfer Rate : " + Wide("0.00") + " KB/s", " Min. Transfer Rate : no measurement"},
     {},
     4096},
    {"time stamp mismatch",
     json::object(),
     json::object(),
     [](RandomReadMachine& m) {
       m.WriteHistory({{0, 4096}});
       // The recorded stamp now differs from the one in the data, so only the time check fails,
       // with 121. The line shows the recorded stamp first and the read one second.
       m.reply.randomWriteHistory[0].timeStamp = "0101120000001";
       ReplayVerified(m);
     },
     121,
     {"Check Time Stamp Error - Lba = 0x0 , Time[Write - Read] = [0101120000001 - 0101120000000] (Start Lba = 0x0)",
      "    Check Lba Error : 0", "   Check Time Error : 1"},
     {},
     4096},
    {"LBA tags on an unstamped drive (random positions)",
     json::object(),
     json::object(),
     [](RandomReadMachine& m) { m.params.verifyLbaTag = 1; },
     73,
     {"Check Lba Error - Lba = 0x*", "Total Read Commands : 1", "    Check Lba Error : 1"},
     {},
     65536},
    {"checksum mismatches counted under continue-on-error",
     json::object(),
     json::object(),
     [](RandomReadMachine& m) {
       // Sectors 1, 4 and 6 each get one altered bit. Only the checksum is verified here and the
       // run goes on, so all three are counted and it ends with 67, yet no per-sector "CheckSum
       // Compare Error" line is printed.
       m.WriteHistory({{0, 4096}});
       for (std::uint64_t s : {1, 4, 6}) {
         auto sector = m.ReadRaw(s * 512, 512);
         sector[7] ^= 0x01;  // the LBA tag's last byte: the sum no longer matches either
         m.WriteRaw(s * 512, sector);
       }
       m.params.replayHistory = 1;
       m.params.checksum = 1;
       m.params.continueOnError = 1;
     },
     67,
     {"     Checksum Error : 3", "    Check Lba Error : 0"},
     {"CheckSum Compare Error"},
     4096},
};

}  // namespace

// Each scenario checks both the returned code and reply.result. An absent entry fails whenever any
// reply begins with it, because rfind with position 0 only tests a prefix.
TEST(RandomReadScenarios, ResultCountersAndSummary) {
  for (const auto& s : kScenarios) {
    SCOPED_TRACE(s.name);
    RandomReadMachine m(s.driveFaults, s.diskFaults);
    s.prepare(m);
    EXPECT_EQ(m.Run(), s.result);
    EXPECT_EQ(m.reply.result, s.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, s.lines));
    for (const auto& line : s.absent)
      for (const auto& r : m.reply.replies) EXPECT_NE(r.text.str().rfind(line, 0), 0u) << r.text;
    const std::uint64_t expectedBytes = m.params.accumulateTotals == 1 ? s.totalBytes : 0;
    EXPECT_EQ(m.reply.totals.randomReadTotals.bytes, expectedBytes);
  }
}

// The minute is checked after each 0.25 s read, so the 241st read still finishes and the run lasts
// 60.25 s. That is 241 × 512 KB = 120.50 MB at 512 KB / 0.25 s = 2048 KB/s.
TEST(RandomReadScenarios, TheReadScanEndsAtOneHundredPercentAfterItsMinute) {
  RandomReadMachine m(json{{"slow", {{"command", "0x25"}, {"seconds", 0.25}}}});
  m.params = ReadScanParams();
  const double start = m.clock.Seconds();
  EXPECT_EQ(m.Run(), 1);
  EXPECT_EQ(m.reply.progress, 100.0);
  EXPECT_EQ(m.reply.passNumber, 1);
  EXPECT_NEAR(m.clock.Seconds() - start, 60.25, 1e-6);
  EXPECT_EQ(m.reply.totals.randomReadTotals.rateKbps, 2048.0);  // the rate is kept without accumulating
  EXPECT_EQ(m.reply.totals.randomReadTotals.bytes, 0u);
}

// A failed time-stamp check on the replay writes exactly one dump, named with the "_RBuf_" prefix
// and as large as the 4096-byte read.
TEST(RandomReadScenarios, AVerificationFailureOfTheReplayDumpsTheReadBuffer) {
  RandomReadMachine m;
  m.WriteHistory({{0, 4096}});
  m.reply.randomWriteHistory[0].timeStamp = "0101120000001";
  ReplayVerified(m);
  ASSERT_EQ(m.Run(), 121);
  std::vector<std::filesystem::path> dumps;
  for (const auto& e : std::filesystem::directory_iterator(m.dumps())) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].filename().string().rfind("_RBuf_", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(dumps[0]), 4096u);
}

// Each summary line type carries its own colour; the per-command error line is red.
TEST(RandomReadScenarios, TheFailureLinesAreRed) {
  RandomReadMachine m(json{{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}});
  ASSERT_EQ(m.Run(), 12);
  EXPECT_EQ(ColourOf(m.reply.replies, "ReadFile Error - Lba"), clRed);
  EXPECT_EQ(ColourOf(m.reply.replies, "Total Read Commands"), clAqua);
  EXPECT_EQ(ColourOf(m.reply.replies, "      Valid Command :"), clYellow);
  EXPECT_EQ(ColourOf(m.reply.replies, "              Count ="), clWhite);
  EXPECT_EQ(ColourOf(m.reply.replies, "         Start Date"), clSkyBlue);
}
