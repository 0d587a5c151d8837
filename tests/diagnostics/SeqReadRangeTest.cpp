// The sequential read test's range mode on the small machine: the set-up of the range, the loop
// nest with its remainder transfer and limits, the verification failures and the failed reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/diagnostics/SeqReadFixture.h"

using namespace sr_test;

namespace {

const json kSlowReads = {{"slow", {{"command", "0x25"}, {"seconds", 0.01}}}};

// The LBAs of the commands a run read, from the LBA hook.
std::vector<std::uint64_t> ReadLbas(SeqReadMachine& m) {
  // The list is shared with the hook's copy, so it outlives this function while the hook stays
  // installed on the device.
  auto lbas = std::make_shared<std::vector<std::uint64_t>>();
  // Setting currentLba to all ones first means a first command at LBA 0 still counts as a change.
  m.reply.currentLba = ~std::uint64_t{0};
  // An LBA is recorded only when the wrapped procedure changed currentLba, so a synchronization
  // that does not change currentLba adds nothing to the list.
  m.device.SetSynchronizeHook([lbas, &m](const std::function<void()>& procedure) {
    const std::uint64_t before = m.reply.currentLba;
    procedure();
    if (m.reply.currentLba != before) lbas->push_back(m.reply.currentLba);
  });
  // The result is not returned here; callers read it from m.reply.result.
  m.Run();
  return *lbas;
}

struct RangeCase {
  const char* name;
  std::int32_t startLba, endLba, transferSectors;
  std::uint8_t result;
  // Each list is empty for cases whose result is not 1.
  std::vector<std::uint64_t> lbas;  // first LBA of each command, in order
};

}  // namespace

TEST(SeqReadRange, TheRangeItsTransfersAndTheRemainder) {
  const std::uint64_t last = kSectors - 1;
  // With 64-sector transfers, 0 to 100 reads at 0 and then the 37-sector remainder at 64. For 100
  // and 10 the range becomes 10 to 100, read at 10 and 74. A negative start gives last − 100 to
  // last, 101 sectors, read at last − 100 and last − 36.
  const RangeCase cases[] = {
      {"whole transfers only", 0, 255, 64, 1, {0, 64, 128, 192}},
      {"a remainder after the full transfers", 0, 100, 64, 1, {0, 64}},
      {"a range shorter than one transfer", 5, 9, 64, 1, {5}},
      {"start above end: the two are exchanged", 100, 10, 64, 1, {10, 74}},
      // the ends are ordered first, as the write tests order them: end 0 is the last LBA only with
      // start 0, and a negative value counts as past every LBA
      {"start 10, end 0: LBAs 0 to 10", 10, 0, 64, 1, {0}},
      {"a negative start: from the end LBA to the last LBA", -5, static_cast<std::int32_t>(last - 100), 64, 1,
       {last - 100, last - 36}},
      {"a negative start and a larger negative end", -5, -3, 64, 73, {}},
      {"an end beyond the target stops at the last LBA", static_cast<std::int32_t>(last - 1), 1 << 30, 64, 1,
       {last - 1}},
      {"a negative end counts as beyond the target", static_cast<std::int32_t>(last - 1), -5, 64, 1, {last - 1}},
      {"a start beyond the target", static_cast<std::int32_t>(kSectors), static_cast<std::int32_t>(kSectors) + 5, 64,
       73, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case means no totals, hook or history are shared between cases.
    SeqReadMachine m;
    m.params.startLba = c.startLba;
    m.params.endLba = c.endLba;
    m.params.transferSectors = c.transferSectors;
    const auto lbas = ReadLbas(m);
    EXPECT_EQ(m.reply.result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(lbas, c.lbas);
      // A completed run always reports 100 percent progress.
      EXPECT_EQ(m.reply.progress, 100.0);
    } else {
      // Refused runs issue no command, and the later check confirms they print no summary.
      EXPECT_TRUE(lbas.empty());
      EXPECT_FALSE(AnyLineBeginsWith(m.reply.replies, "Total Read Commands"));  // no summary
    }
  }
}

TEST(SeqReadRange, ATargetOfTheShortSizeIsReadToItsOwnEnd) {
  // 250,067,790 sectors: the run keeps to the size the drive reports and never asks for more.
  SeqReadMachine m(json::object(), json::object(), true, 250067790);
  m.params.startLba = 250067788;
  m.params.endLba = -1;  // past every LBA: the last one
  // One-sector transfers make every LBA its own command, so the last LBA, 250,067,789, shows up as
  // a separate entry.
  m.params.transferSectors = 1;
  const auto lbas = ReadLbas(m);
  EXPECT_EQ(m.reply.result, 1);
  EXPECT_EQ(lbas, (std::vector<std::uint64_t>{250067788, 250067789}));
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 2", "       Total Failed : 0"}));
}

TEST(SeqReadRange, ParametersNoRunCouldEndAreRefused) {
  struct Case {
    const char* name;
    std::function<void(PARAM_LIST&)> set;
  } cases[] = {
      {"a transfer of 0 bytes", [](PARAM_LIST& p) { p.transferKb = 0; }},
      {"no pass to reach the amount", [](PARAM_LIST& p) { p.passCount = 0, p.amountMb = 1; }},
      // 4 GB + 512 bytes: refused, never cut to its low 32 bits (512 bytes)
      {"a transfer of 4 GB + 512 bytes", [](PARAM_LIST& p) { p.transferSectors = 8388609; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeqReadMachine m;
    c.set(m.params);
    // Every case must be refused with result 8 and a parameter list line before any command is
    // issued.
    EXPECT_EQ(m.Run(), 8);
    EXPECT_TRUE(AnyLineBeginsWith(m.reply.replies, "DiskDevice-SeqRead Parameter List Error : "));
  }
}

TEST(SeqReadRange, ATargetSmallerThanOneSectorIsRefused) {
  DiskDevice device;
  REPLY_LIST r;
  // DiskDevice::SeqRead is called directly with a 511-byte target on 512-byte sectors, which
  // leaves the target without one whole sector.
  const std::uint8_t result = device.SeqRead(
      nullptr, nullptr, "", "", nullptr, nullptr, r.replies, r.sideReplies, nullptr, nullptr, 0, 0, 0, nullptr,
      nullptr, nullptr, /*transferKB*/ 32, /*passCount*/ 1, 0, /*targetBytes*/ 511, /*bytesPerSector*/ 512, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 1, &r.totals, 0, 0, /*replayHistory*/ 0, r.seqWriteHistory, 0, nullptr, 0,
      AnsiString(), 11, 0, 0, 0.0, 0, 0, 0, 0, 0, nullptr, nullptr, 1.0, 0, 0, 0, 0, 0, 0, &r.currentLba, &r.progress,
      &r.passNumber);
  EXPECT_EQ(result, 8);
  EXPECT_TRUE(HasLinesInOrder(r.replies, {"DiskDevice-SeqRead Parameter List Error : target smaller than one sector"}));
}

TEST(SeqReadRange, LimitsAndProgress) {
  struct Case {
    const char* name;
    std::function<void(PARAM_LIST&)> set;
    std::uint64_t commands;
    double seconds;  // virtual time of the run
    double commandSeconds = 0.01;
  } cases[] = {
      // 128 KB per pass in 32 KB transfers of 10 ms each
      {"two passes", [](PARAM_LIST& p) { p.passCount = 2; }, 8, 0.08},
      {"no pass", [](PARAM_LIST& p) { p.passCount = 0; }, 0, 0.0},
      {"an amount of 1 MB", [](PARAM_LIST& p) { p.amountMb = 1; }, 32, 0.32},
      // the round repeats until the time has run out, then the pass ends
      {"a time limit of 1 s", [](PARAM_LIST& p) { p.timeLimitSec = 1; }, 34, 1.02, 0.03},
      // amount and time: the amount decides
      {"amount and time", [](PARAM_LIST& p) { p.amountMb = 1, p.timeLimitSec = 3600; }, 32, 0.32},
      // 1 MB already read in earlier runs, and 0.75 MB in this one
      {"the read limit", [](PARAM_LIST& p) { p.readLimitMb = 2, p.passCount = 100; }, 24, 0.24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The slow fault gives each read command commandSeconds of virtual time, so the run's duration
    // on the clock follows from its command count.
    SeqReadMachine m(json{{"slow", {{"command", "0x25"}, {"seconds", c.commandSeconds}}}});
    // Earlier runs already read 1,310,720 bytes in total. Against a 2 MB read limit, 786,432 bytes
    // remain, which is the 24 commands of 32 KB each in the read-limit case.
    m.reply.totals.randomReadTotals.bytes = 1048576;
    m.reply.totals.seqReadTotals.bytes = 262144;
    c.set(m.params);
    const double start = m.clock.Seconds();
    EXPECT_EQ(m.Run(), 1);
    EXPECT_NEAR(m.clock.Seconds() - start, c.seconds, 1e-6);
    // The sequential totals grow by 32,768 bytes per command from their starting 262,144.
    EXPECT_EQ(m.reply.totals.seqReadTotals.bytes, 262144 + c.commands * 32768);
    EXPECT_EQ(m.reply.progress, 100.0);
  }
}

TEST(SeqReadRange, ACumulativeReadLimitAlreadyReachedReadsNothingButReports) {
  SeqReadMachine m;
  m.params.readLimitMb = 1;
  m.reply.totals.randomReadTotals.bytes = 1048576;
  // The 1 MB already read by random reads reaches the 1 MB limit, so no command is issued, yet the
  // summary with its end date is still printed.
  EXPECT_EQ(m.Run(), 1);
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 0", "           End Date : 20*"}));
  m.reply = REPLY_LIST{};
  // One byte below the limit, the first 32 KB command crosses it, so only that one command is
  // issued.
  m.reply.totals.randomReadTotals.bytes = 1048575;
  EXPECT_EQ(m.Run(), 1);
  EXPECT_TRUE(AnyLineBeginsWith(m.reply.replies, "Total Read Commands : 1"));  // the first command reaches it
}

TEST(SeqReadRange, VerificationFailuresAndFailedReads) {
  struct Case {
    const char* name;
    json diskFaults;
    std::function<void(SeqReadMachine&)> prepare;
    std::uint8_t result;
    std::vector<std::string> lines;
    std::size_t dumps;  // read-buffer dump files
  } cases[] = {
      {"clean run with every check", json::object(),
       [](SeqReadMachine& m) {
         // StampRange writes stamped sectors but clears the sequential write history, so the
         // checks judge the data alone and no replay takes place.
         m.StampRange(0, 255);
         m.params.checksum = 1, m.params.verifyLbaTag = 1;
       },
       1, {"Total Read Commands : 4", "     Checksum Error : 0", "    Check Lba Error : 0"}, 0},
      {"word sum", json::object(),
       [](SeqReadMachine& m) {
         m.StampRange(0, 255);
         // LBA 70 (0x46) lies in the second transfer, which starts at 64 (0x40). The bad word sum
         // ends the run after 2 commands with result 67 and one dump.
         auto sector = m.ReadRaw(70 * 512, 512);
         sector[100] ^= 0xFF;
         m.WriteRaw(70 * 512, sector);
         m.params.checksum = 1, m.params.verifyLbaTag = 1;
       },
       67, {"CheckSum Compare Error - Lba = 0x46 (Start Lba = 0x40)", "Total Read Commands : 2",
            "     Checksum Error : 1", "    Check Lba Error : 0"}, 1},
      {"LBA tag", json::object(),
       [](SeqReadMachine& m) {
         m.StampRange(0, 255);
         // LBA 0's sector copied onto LBA 200 (0xC8) carries the wrong LBA tag, and LBA 200 lies
         // in the transfer that starts at 192 (0xC0).
         m.WriteRaw(200 * 512, m.ReadRaw(0, 512));
         m.params.checksum = 1, m.params.verifyLbaTag = 1;
       },
       73, {"Check Lba Error - Lba = 0xC8 (Start Lba = 0xC0)", "Total Read Commands : 4", "    Check Lba Error : 1"},
       1},
      {"LBA tag in the remainder: no dump", json::object(),
       [](SeqReadMachine& m) {
         // With end 100, the second command is the 37-sector remainder at 0x40, and the bad tag at
         // LBA 99 (0x63) lies in it.
         m.params.endLba = 100;
         m.params.verifyLbaTag = 1;
         m.StampRange(0, 100);
         m.WriteRaw(99 * 512, m.ReadRaw(0, 512));
       },
       73, {"Check Lba Error - Lba = 0x63 (Start Lba = 0x40)", "Total Read Commands : 2"}, 0},
      {"failures counted under continue-on-error end with their code", json::object(),
       [](SeqReadMachine& m) {
         m.StampRange(0, 255);
         m.WriteRaw(200 * 512, m.ReadRaw(0, 512));
         m.params.verifyLbaTag = 1;
         // Under continue-on-error all 4 commands run and the one tag error is counted. The run
         // still ends with code 73, and no dump is written.
         m.params.continueOnError = 1;
       },
       73, {"Total Read Commands : 4", "    Check Lba Error : 1"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeqReadMachine m(json::object(), c.diskFaults);
    c.prepare(m);
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    if (c.result != 1 && c.dumps) {
      // For failures that write a dump, the first 12 characters of the first expected line must
      // belong to a line shown in red.
      EXPECT_EQ(ColourOf(m.reply.replies, c.lines[0].substr(0, 12)), clRed);
    }
    std::size_t dumps = 0;
    // Only files in the dump folder whose names begin with "_RBuf_" are counted as read-buffer
    // dumps.
    for (const auto& e : std::filesystem::directory_iterator(m.dumps()))
      dumps += e.path().filename().string().rfind("_RBuf_", 0) == 0;
    EXPECT_EQ(dumps, c.dumps);
  }
}
