// A sequential write run as a whole: its test file, its test log, its progress and pass values,
// a stop request, and the written sectors checked against the write history.
#include <fstream>

#include "diagnostics/TestTarget.h"
#include "tests/diagnostics/SeqWriteFixture.h"

namespace sw_test {
namespace {

// A test file the run creates, or one marked as this program's, is written and removed
// afterwards; a file of someone else is refused and left as it is.
TEST(SeqWriteTestFile, OnTheDrivesVolumeAndOnlyTheProgramsOwn) {
  SeqWriteMachine m;
  m.params.testFileName = "  Test.tmp ";
  m.params.testFileSizeKb = 256;
  m.params.endLba = 0;
  ASSERT_EQ(m.Run(), kResultPass);
  // 256 KB less the marked last sector: three transfers of 64 KB and a remainder
  ASSERT_EQ(m.reply.seqWriteHistory.size(), 4u);
  EXPECT_EQ(m.reply.seqWriteHistory.back().offset, 196608u);
  EXPECT_EQ(m.reply.seqWriteHistory.back().length, 65536u - 512);
  EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "Test.tmp"));

  const std::filesystem::path other = m.volumeFolder() / "Other.tmp";
  std::ofstream(other, std::ios::binary) << std::string(131072, 'k');
  m.params.testFileName = "D:\\Other.tmp";
  m.params.testFileSizeKb = 0;  // the file's own size
  m.reply.Reset();
  EXPECT_EQ(m.Run(), 8);
  EXPECT_EQ(rr_test::HostFile(other), std::string(131072, 'k'));
  EXPECT_TRUE(m.reply.seqWriteHistory.empty());

  ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Other.tmp"));
  const std::filesystem::path view = m.volumeFolder().parent_path() / "other-view";
  std::filesystem::create_hard_link(other, view);  // its bytes stay readable after the run removes it
  m.reply.Reset();
  ASSERT_EQ(m.Run(), kResultPass);
  EXPECT_FALSE(std::filesystem::exists(other));
  ASSERT_EQ(m.reply.seqWriteHistory.size(), 2u);
  // the file holds what the history says, stamped for the file's own sector numbers
  const std::string bytes = rr_test::HostFile(view);
  EXPECT_EQ(bytes.size(), 131072u);
  std::uint64_t lba = 0;
  std::memcpy(&lba, bytes.data() + 65536 + 512, 8);
  ReverseBytes(&lba, 8);
  EXPECT_EQ(lba, 129u);
  EXPECT_EQ(bytes.substr(65536 + 512 + 12, 13), m.reply.seqWriteHistory[1].timeStamp.str());
}

// One line per write command, retries included; the last eight bytes end where the write ended.
TEST(SeqWriteLog, OneLinePerWriteCommandWithItsBytes) {
  MACHINE_OPTIONS options;
  options.volumeFaults = {{"write", {{"short", 4096}, {"times", 3}}}};  // the two marks, then the first
  SeqWriteMachine m(options);
  const std::filesystem::path file = m.volumeFolder() / "Kept.tmp";
  std::ofstream(file, std::ios::binary) << std::string(131072, 'k');
  ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Kept.tmp"));
  const std::filesystem::path view = m.volumeFolder().parent_path() / "kept-view";
  std::filesystem::create_hard_link(file, view);  // readable after the run removes the file
  m.params.testFileName = "D:\\Kept.tmp";
  m.params.endLba = 0;
  m.params.saveLog = 1;
  m.params.logFilePath = "D:\\seqwrite.log";
  ASSERT_EQ(m.Run(), kResultPass);

  const auto lines = rr_test::CrLfLines(m.volumeFolder() / "seqwrite.log");
  ASSERT_EQ(lines.size(), 3u);
  const std::string data = rr_test::HostFile(view);
  ASSERT_EQ(data.size(), 131072u);
  const std::vector<std::uint8_t> bytes(data.begin(), data.end());
  const std::string stamp = m.reply.seqWriteHistory[0].timeStamp.str();
  EXPECT_EQ(lines[0], "0 , 80 , 8 , " + rr_test::DumpBytes(bytes, 0) + " , " + rr_test::DumpBytes(bytes, 4088) +
                          " , " + stamp);
  EXPECT_EQ(lines[1], "0 , 80 , 80 , " + rr_test::DumpBytes(bytes, 0) + " , " + rr_test::DumpBytes(bytes, 65528) +
                          " , " + stamp);
  EXPECT_EQ(lines[2].substr(0, 14), "80 , 7F , 7F ,");  // the remainder before the file's marked last sector
  EXPECT_TRUE(rr_test::HasLinesInOrder(
      m.reply.replies, {"WriteFile Data Length Error - Lba : 0x0 (Len [Byte] : 0x010000 Actual : 0x001000) "
                        "(Len [Sector] : 0x000080 Actual : 0x000008)",
                        "Delay 10 Sec.", "Retry Lba: 0x0 , Len: 0x80 (Sectors)"}));
}

// Progress after each transfer of a sweep of four full transfers and a remainder, then "100.0";
// the pass value of each pass.
TEST(SeqWriteProgress, PercentAfterEveryTransferAndPassNumbers) {
  SeqWriteMachine m;
  std::vector<double> percents;
  std::vector<std::int32_t> passes;
  m.device.SetSynchronizeHook([&](const std::function<void()>& procedure) {
    const double before = m.reply.progress;
    const std::int32_t pass = m.reply.passNumber;
    procedure();
    if (m.reply.progress != before || percents.empty()) percents.push_back(m.reply.progress);
    if (m.reply.passNumber != pass) passes.push_back(m.reply.passNumber);
  });
  m.params.transferKb = 30;  // 256 sectors: 4 transfers of 60 sectors and 16 left
  m.params.passCount = 2;
  ASSERT_EQ(m.Run(), kResultPass);
  EXPECT_EQ(percents, (std::vector<double>{0, 20, 40, 60, 100, 0, 20, 40, 60, 100}));
  EXPECT_EQ(passes, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(m.reply.seqWriteHistory.size(), 10u);
  EXPECT_EQ(m.reply.seqWriteHistory[4].offset, 4u * 30720);
  EXPECT_EQ(m.reply.seqWriteHistory[4].length, 8192u);
  EXPECT_EQ(m.reply.resumeOffset, 4u * 30720);
  EXPECT_EQ(m.reply.resumeLength, 8192u);
  // the second pass wrote over the first: its five entries describe the drive
  const std::vector<ACCESS_STEP> second(m.reply.seqWriteHistory.begin() + 5, m.reply.seqWriteHistory.end());
  EXPECT_EQ(CheckHistory(m, second, 512), "");
}

// A stop request ends the run at the next transfer head with 2; the rescue rule does not turn a
// user's stop into a pass.
TEST(SeqWriteStop, StopEndsTheRunAndStaysAStop) {
  MACHINE_OPTIONS options;
  options.driveFaults = {{"slow", {{"command", "0x35"}, {"seconds", 0.01}}}};
  SeqWriteMachine m(options);
  m.params.endLba = 4095;
  m.params.statusOverride = 1;
  m.reply.statusCode = 22;
  m.clock.stopAtCommand = 3;
  EXPECT_EQ(m.Run(), kResultUserCancel);
  EXPECT_LT(m.reply.seqWriteHistory.size(), 32u);
  EXPECT_TRUE(rr_test::AnyLineBeginsWith(m.reply.replies, "            End Date : 2"));
  EXPECT_EQ(m.device.StopFlag(), 0);
}

// WRITE DMA and READ DMA on the raw drive: the same stamps land on the same sectors; a failing
// WRITE DMA ends the run with the transport's own code and is not written again.
TEST(SeqWriteAta, DmaTransfersAndAFailingDmaWrite) {
  {
    SeqWriteMachine m;
    m.params.useAtaCommands = 1;
    m.params.flushByAta = 1;
    m.params.endLba = 300;
    ASSERT_EQ(m.Run(), kResultPass);
    EXPECT_EQ(m.reply.seqWriteHistory.size(), 3u);
    EXPECT_EQ(CheckHistory(m, m.reply.seqWriteHistory, 512), "");
    EXPECT_EQ(SummaryValue(m.reply.replies, " Total Read Commands : "), "3");
  }
  {
    MACHINE_OPTIONS options;
    options.driveFaults = {{"error", {{"command", "0xCA"}, {"error", 4}}}};  // WRITE DMA: 28-bit target
    SeqWriteMachine m(options);
    m.params.useAtaCommands = 1;
    const std::uint8_t result = m.Run();
    EXPECT_NE(result, kResultPass);
    EXPECT_NE(result, kResultWriteFailed);
    EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"WriteFileATA Error - Lba : 0x0", "Total Write Commands : 1",
                                                           "         Retry Count : 0"}));
  }
}

// With a time limit each pass repeats its sweeps until a transfer ends past the limit; with a
// remainder the run ends after the first pass's remainder.
TEST(SeqWriteTimeLimit, PassesRunOutTheirTime) {
  MACHINE_OPTIONS options;
  options.driveFaults = {{"slow", {{"command", "0x35"}, {"seconds", 0.25}}}};
  {
    SeqWriteMachine m(options);
    m.params.timeLimitSec = 1;
    m.params.passCount = 2;
    m.params.writeOnly = 1;
    ASSERT_EQ(m.Run(), kResultPass);
    // every pass: sweeps of two transfers of 0.25 s while less than 1 s has passed
    EXPECT_EQ(m.reply.seqWriteHistory.size(), 8u);
    EXPECT_EQ(m.reply.passNumber, 2);
  }
  {
    SeqWriteMachine m(options);
    m.params.timeLimitSec = 1;
    m.params.passCount = 2;
    m.params.writeOnly = 1;
    m.params.endLba = 300;  // two full transfers and a remainder
    ASSERT_EQ(m.Run(), kResultPass);
    EXPECT_EQ(m.reply.passNumber, 1);
    EXPECT_EQ(m.reply.progress, 100.0);
  }
}

}  // namespace
}  // namespace sw_test
