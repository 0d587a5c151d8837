// The test log file of the random read test and the texts of its lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

namespace {

// Log paths are given as Windows paths on D:\, so the file appears in the volume folder.
void LogTo(RandomReadMachine& m, const char* path) {
  m.params.saveLog = 1;
  m.params.logFilePath = path;
}

// Splits a log line at each " , ". The text after the last separator is the final field, and a
// line without one is a single field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t end = line.find(" , ", at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return fields;
    at = end + 3;
  }
}

}  // namespace

TEST(RandomReadLog, OneLinePerReplayedCommandWithItsSectorsBytesAndStamp) {
  RandomReadMachine m;
  // 0x80000 bytes at LBA 0x2B00 are 0x400 sectors; the second entry is 8 sectors at LBA 0.
  m.WriteHistory({{0x2B00 * 512, 0x80000}, {0, 4096}});
  m.params.replayHistory = 1;
  LogTo(m, "D:\\rr.log");
  ASSERT_EQ(m.Run(), 1);
  const auto data = m.ReadRaw(0x2B00 * 512, 0x80000);
  const auto lines = CrLfLines(m.volumeFolder() / "rr.log");
  ASSERT_EQ(lines.size(), 2u);
  // The fields are the LBA, sectors requested and sectors read (all hex), then the first and last
  // 8 bytes read, then the stamp.
  EXPECT_EQ(lines[0], "2B00 , 400 , 400 , " + DumpBytes(data, 0) + " , " + DumpBytes(data, 0x80000 - 8) +
                          " , 0101120000000");
  EXPECT_EQ(Fields(lines[1])[0], "0");
  EXPECT_EQ(Fields(lines[1])[1], "8");
  EXPECT_EQ(Fields(lines[1])[5], "0101120000000");
}

TEST(RandomReadLog, ShortAndFailedReadsShowOnlyBytesOfTheirTransfer) {
  struct Case {
    const char* name;
    json driveFaults;
    std::uint32_t length;
    std::string requested, read;
    // shortData lets READ DMA EXT (0x25) return 512 bytes: 1 of 8 sectors, whose last 8 bytes
    // start at 0x1F8.
    std::size_t tailFrom, tailCount;  // in the bytes written; count 0: zeros of the cleared buffer
    std::uint8_t result;              // continue-on-error never makes a failed read a pass
  } cases[] = {
      {"0x200 of 0x1000 bytes", {{"shortData", {{"command", "0x25"}, {"bytes", 512}}}}, 0x1000, "8", "1", 0x1F8, 8, 12},
      {"failed read", {{"badRanges", {{{"first", 0}, {"last", 7}}}}}, 0x1000, "8", "0", 0, 0, 12},
      {"a transfer of four bytes", json::object(), 4, "0", "0", 0, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(c.driveFaults);
    m.WriteHistory({{0, 4096}});
    // Shrinks or keeps the stored length after the write, so the replay requests c.length bytes.
    m.reply.randomWriteHistory[0].length = c.length;
    m.params.replayHistory = 1;
    m.params.continueOnError = 1;
    LogTo(m, "D:\\rr.log");
    ASSERT_EQ(m.Run(), c.result);
    const auto lines = CrLfLines(m.volumeFolder() / "rr.log");
    ASSERT_EQ(lines.size(), 1u);
    const auto f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], c.requested);
    EXPECT_EQ(f[2], c.read);
    const std::size_t shown = std::min<std::size_t>(8, c.length);
    const std::vector<std::uint8_t> zeros(8, 0);
    EXPECT_EQ(f[4], c.tailCount ? DumpBytes(m.ReadRaw(0, 4096), c.tailFrom) : DumpBytes(zeros, 0, shown));
  }
}

TEST(RandomReadLog, FileLife) {
  {
    SCOPED_TRACE("a path of blanks: no file, no error");
    RandomReadMachine m;
    LogTo(m, "   ");
    // A blank log path is ignored and the run passes.
    EXPECT_EQ(m.Run(), 1);
  }
  {
    SCOPED_TRACE("an existing log and a run without replay: emptied");
    RandomReadMachine m;
    // Ten lines of an older log.
    std::ofstream(m.volumeFolder() / "old.log") << "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n";
    LogTo(m, "D:\\old.log");
    EXPECT_EQ(m.Run(), 1);
    EXPECT_TRUE(std::filesystem::exists(m.volumeFolder() / "old.log"));
    // Still present but truncated to 0 bytes.
    EXPECT_EQ(std::filesystem::file_size(m.volumeFolder() / "old.log"), 0u);
  }
  {
    SCOPED_TRACE("a folder that does not exist: 89 and the summary of nothing");
    RandomReadMachine m;
    LogTo(m, "D:\\missing\\rr.log");
    m.params.accumulateTotals = 1;
    // 89 comes before any command, yet the totals summary is written with zero commands and empty
    // dates.
    EXPECT_EQ(m.Run(), 89);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Read Commands : 0", "                Min = no measurement",
                                                  "         Start Date : ", "           End Date : "}));
    EXPECT_EQ(m.reply.progress, 0.0);  // no "100.0" step
    EXPECT_EQ(m.reply.totals.randomReadTotals.bytes, 0u);
  }
}

TEST(RandomReadTexts, LbasBeyond32BitsPrintTheirLowBitsAndAPercentSignEndsTheFailureRate) {
  // An entry at LBA 0x100000008, past the end of the drive: its read fails.
  RandomReadMachine m;
  // 0x100000008 does not fit 32 bits and lies past the end of the 16384-sector drive.
  m.reply.randomWriteHistory = {{0x100000008ull * 512, 512, "0101120000000"}};
  m.params.replayHistory = 1;
  m.params.continueOnError = 1;
  ASSERT_EQ(m.Run(), 12);
  // The error line shows only the low 32 bits (0x8); code 27 is ERROR_SECTOR_NOT_FOUND. One failed
  // command of one gives 100.00%.
  EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"ReadFile Error - Lba : 0x8 , Error Code : <27> -- *",
                                                "       Failure Rate : 100.00%"}));
  // The reply keeps the full 64-bit LBA.
  EXPECT_EQ(m.reply.currentLba, 0x100000008ull);
}
