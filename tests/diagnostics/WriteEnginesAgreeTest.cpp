// What the two write engines (random write, sequential write) have in common: the tag bytes they
// stamp, a failing FLUSH CACHE, reply lists that stay bounded over a long failing run, and a
// refused run that leaves no earlier history behind.
#include <cstdio>
#include <fstream>

#include "diagnostics/RunEnd.h"
#include "tests/diagnostics/RandomWriteFixture.h"
#include "tests/diagnostics/SeqReadFixture.h"
#include "tests/diagnostics/SeqWriteFixture.h"

namespace {

using nlohmann::json;
using rr_test::HasLinesInOrder;
using sw_test::SummaryValue;

// The sequential read test's replay of the sequential write history, every check on.
std::uint8_t ReplaySeqWrite(sw_test::SeqWriteMachine& m) {
  PARAM_LIST p = sr_test::RangeParams();
  p.replayHistory = 1;
  p.checksum = p.verifyLbaTag = p.verifyTimeStamp = 1;
  REPLY_LIST replay;
  replay.seqWriteHistory = m.reply.seqWriteHistory;
  return sr_test::RunSeqRead(m.device, m.drive, p, replay);
}

// The first whole sector of `history` whose bytes 0-11 are not its LBA (big-endian) and `tag`
// (as the four bytes given); empty when every one carries them.
template <class Machine>
std::string CheckTags(Machine& m, const std::vector<ACCESS_STEP>& history, const std::uint8_t (&tag)[4]) {
  for (const ACCESS_STEP& entry : history) {
    const auto bytes = m.ReadRaw(entry.offset, entry.length);
    for (std::uint32_t s = 0; s < entry.length / 512; ++s) {
      const std::uint8_t* sector = bytes.data() + std::size_t{s} * 512;
      const std::uint64_t lba = entry.offset / 512 + s;
      bool ok = diagnostics::LbaTagMatches(sector, lba);
      for (int i = 0; i < 4; ++i) ok = ok && sector[8 + i] == tag[i];
      if (!ok) {
        char text[80];
        std::snprintf(text, sizeof text, "LBA %llu: %02X %02X %02X %02X", static_cast<unsigned long long>(lba),
                      sector[8], sector[9], sector[10], sector[11]);
        return text;
      }
    }
  }
  return "";
}

struct TAG_CASE {
  std::int32_t value;
  std::uint8_t bytes[4];
};
const TAG_CASE kTags[] = {{258, {0x00, 0x00, 0x01, 0x02}}, {0x11223344, {0x11, 0x22, 0x33, 0x44}}};

TEST(WriteEngineStamps, TagBytesFollowTheStampLayout) {
  for (const TAG_CASE& c : kTags) {
    SCOPED_TRACE(c.value);
    {
      SCOPED_TRACE("sequential write: two full transfers and a remainder of 45 sectors");
      sw_test::SeqWriteMachine m;
      m.params.endLba = 300;
      m.params.writeTag = 1;
      m.params.tagValue = c.value;
      ASSERT_EQ(m.Run(), kResultPass);
      const auto& history = m.reply.seqWriteHistory;
      ASSERT_EQ(history.size(), 3u);
      EXPECT_EQ(history[2].length, 45u * 512);
      EXPECT_EQ(CheckTags(m, history, c.bytes), "");
      EXPECT_EQ(ReplaySeqWrite(m), kResultPass);  // the read test's checks agree with the layout
    }
    {
      SCOPED_TRACE("random write");
      rw_test::RandomWriteMachine m;
      m.params.writeTag = 1;
      m.params.tagValue = c.value;
      m.params.randomLength = 1;
      m.params.maxRandomSectors = 16;
      ASSERT_EQ(m.Write(), kResultPass);
      ASSERT_EQ(m.reply.randomWriteHistory.size(), 5u);
      EXPECT_EQ(CheckTags(m, m.reply.randomWriteHistory, c.bytes), "");
      EXPECT_EQ(m.Replay(), kResultPass);
    }
  }
}

// A failing FLUSH CACHE is a failure of the run in both engines: without continue-on-error the run
// ends with its code at once; with it the run goes on and still ends with that code, although the
// later flushes succeed.
struct FLUSH_CASE {
  const char* name;
  bool sequential;
  bool writeOnly;  // write-only without a flush per write: the only flush is the pass or cycle end
  std::uint8_t continueOnError;
  const char* writeCommands;
};

const FLUSH_CASE kFlushCases[] = {
    {"sequential write, flush before the read-back", true, false, 0, "1"},
    {"sequential write, flush before the read-back, continue-on-error", true, false, 1, "4"},
    {"sequential write, flush at the pass end", true, true, 0, "2"},
    {"sequential write, flush at the pass end, continue-on-error", true, true, 1, "4"},
    {"random write, flush before the read-back", false, false, 0, "1"},
    {"random write, flush before the read-back, continue-on-error", false, false, 1, "10"},
    {"random write, flush at the cycle end", false, true, 0, "5"},
    {"random write, flush at the cycle end, continue-on-error", false, true, 1, "10"},
};

TEST(WriteEngineFlush, AFailingFlushCacheFailsTheRunInBothEngines) {
  const json fault = {{"error", {{"command", "0xE7"}, {"error", 4}, {"times", 1}}}};
  for (const FLUSH_CASE& c : kFlushCases) {
    SCOPED_TRACE(c.name);
    std::uint8_t result = 0;
    ReplyList replies;
    if (c.sequential) {
      sw_test::MACHINE_OPTIONS options;
      options.driveFaults = fault;
      sw_test::SeqWriteMachine m(options);
      m.params.flushByAta = 1;
      m.params.passCount = 2;
      m.params.writeOnly = c.writeOnly;
      m.params.continueOnError = c.continueOnError;
      result = m.Run();
      replies = m.reply.replies;
    } else {
      rw_test::RandomWriteMachine m(fault);
      m.params.flushByAta = 1;
      m.params.passCount = 2;
      m.params.writeOnly = c.writeOnly;
      m.params.continueOnError = c.continueOnError;
      result = m.Write();
      replies = m.reply.replies;
    }
    EXPECT_EQ(result, 40);
    EXPECT_EQ(SummaryValue(replies, "Total Write Commands : "), c.writeCommands);
    EXPECT_EQ(SummaryValue(replies, "  Total Write Failed : "), "0");
  }
}

// A good FLUSH CACHE adds no line: a run that flushes by ATA command after every transfer has the
// lines of the same run flushing through the file system.
TEST(WriteEngineFlush, AGoodFlushCacheAddsNoLine) {
  std::size_t lines[2][2] = {};
  for (std::uint8_t byAta : {0, 1}) {
    sw_test::SeqWriteMachine s;
    s.params.flushByAta = byAta;
    ASSERT_EQ(s.Run(), kResultPass);
    lines[0][byAta] = s.reply.replies.size();
    rw_test::RandomWriteMachine r;
    r.params.flushByAta = byAta;
    ASSERT_EQ(r.Write(), kResultPass);
    lines[1][byAta] = r.reply.replies.size();
  }
  EXPECT_EQ(lines[0][1], lines[0][0]);
  EXPECT_EQ(lines[1][1], lines[1][0]);
}

// More than 100,000 transfers of one sector over a drive whose LBAs 1000-1999 fail every write,
// with continue-on-error and a FLUSH CACHE after every write: the failure lines stop at the shared
// bound and say how many were left out, and no good flush adds a line.
TEST(WriteEngineLongRun, ReplyListsStayBounded) {
  const json failing = {{"badRanges", json::array({{{"first", 1000}, {"last", 1999}, {"write", true}}})}};
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential ? "sequential write" : "random write");
    ReplyList replies;
    ReplyList side;
    std::string commands;
    std::string failed;
    if (sequential) {
      sw_test::MACHINE_OPTIONS options;
      options.driveFaults = failing;
      sw_test::SeqWriteMachine m(options);
      m.params.startLba = 0;
      m.params.endLba = rr_test::kSectors - 1;
      m.params.transferKb = 0;
      m.params.transferSectors = 1;
      m.params.passCount = 7;  // 7 x 16,384 transfers
      m.params.continueOnError = 1;
      m.params.flushByAta = 1;
      EXPECT_EQ(m.Run(), kResultWriteFailed);
      replies = m.reply.replies;
      side = m.reply.sideReplies;
    } else {
      rw_test::RandomWriteMachine m(failing);
      m.params.transferKb = 0;
      m.params.transferSectors = 1;
      m.params.commandsPerPass = 110000;
      m.params.recordHistory = 0;
      m.params.continueOnError = 1;
      m.params.flushByAta = 1;
      EXPECT_EQ(m.Write(), kResultWriteFailed);
      replies = m.reply.replies;
      side = m.reply.sideReplies;
    }
    commands = SummaryValue(replies, "Total Write Commands : ");
    failed = SummaryValue(replies, "  Total Write Failed : ");
    EXPECT_GE(std::stoul(commands), 100000u);
    EXPECT_GT(std::stoul(failed), 1000u);
    const std::string leftOut = " more failure lines of this run left out";
    std::size_t leftOutLines = 0;
    for (const auto& r : replies) {
      const std::string& t = r.text.str();
      leftOutLines += t.size() > leftOut.size() && t.compare(t.size() - leftOut.size(), leftOut.size(), leftOut) == 0;
    }
    EXPECT_EQ(leftOutLines, 1u);
    std::size_t red = 0;
    for (const auto& r : replies) red += r.colour == clRed;
    EXPECT_EQ(red, diagnostics::FailureLines::kBound + 1);  // the bound and the line that counts the rest
    EXPECT_LT(replies.size(), 200u);
    EXPECT_TRUE(side.empty());
    std::printf("[ lines    ] %s: %s transfers, %s failed, %zu lines in the reply list\n",
                sequential ? "sequential write" : "random write", commands.c_str(), failed.c_str(), replies.size());
  }
}

// A sequential or random write refused before it writes leaves no history: a replay after it finds
// none instead of one this run did not write.
TEST(WriteEngineHistory, ARefusedRunLeavesNoEarlierHistory) {
  const std::vector<ACCESS_STEP> earlier = {{0, 4096, "0101120000000"}};
  {
    SCOPED_TRACE("sequential write, transfer length 0");
    sw_test::SeqWriteMachine m;
    m.reply.seqWriteHistory = earlier;
    m.params.transferKb = 0;
    m.params.transferSectors = 0;
    EXPECT_EQ(m.Run(), kResultParameterListError);
    EXPECT_TRUE(m.reply.seqWriteHistory.empty());
    EXPECT_EQ(ReplaySeqWrite(m), kResultHistoryEmpty);
  }
  {
    SCOPED_TRACE("sequential write, someone else's file as the test file");
    sw_test::SeqWriteMachine m;
    std::ofstream(m.volumeFolder() / "Other.tmp", std::ios::binary) << std::string(131072, 'k');
    m.reply.seqWriteHistory = earlier;
    m.params.testFileName = "D:\\Other.tmp";
    m.params.endLba = 0;
    EXPECT_EQ(m.Run(), kResultParameterListError);
    EXPECT_TRUE(m.reply.seqWriteHistory.empty());
  }
  {
    SCOPED_TRACE("random write, someone else's file as the test file");
    rw_test::RandomWriteMachine m;
    std::ofstream(m.volumeFolder() / "Other.tmp", std::ios::binary) << std::string(131072, 'k');
    m.reply.randomWriteHistory = earlier;
    m.params.testFileName = "D:\\Other.tmp";
    EXPECT_EQ(m.Write(), kResultParameterListError);
    EXPECT_TRUE(m.reply.randomWriteHistory.empty());
  }
}

}  // namespace
