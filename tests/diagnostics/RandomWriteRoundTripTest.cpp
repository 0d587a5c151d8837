// The random write test end to end: a run with history, then the random read test's replay of that
// history, on the raw drive (file writes and DMA commands) and on a test file.
#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/LaterWrites.h"
#include "diagnostics/TestTarget.h"
#include "tests/diagnostics/RandomWriteFixture.h"

using namespace rw_test;

namespace {
// The fixture's seed draws transfers that do not overlap, so each keeps its own time stamp.
bool NoneOverlap(const std::vector<ACCESS_STEP>& history) {
  for (std::size_t i = 0; i < history.size(); ++i)
    for (std::size_t j = i + 1; j < history.size(); ++j)
      if (history[i].offset < history[j].offset + history[j].length &&
          history[j].offset < history[i].offset + history[i].length)
        return false;
  return true;
}
}  // namespace

TEST(RandomWriteRoundTrip, RawDriveWrittenThenReplayed) {
  for (std::uint8_t ata : {0, 1}) {
    SCOPED_TRACE(ata ? "WRITE DMA and READ DMA" : "WriteFile and ReadFile");
    RandomWriteMachine m;
    m.params.useAtaCommands = ata;
    m.params.randomData = 0;  // the fixture's seed draws the positions: transfers that do not overlap
    m.params.randomLength = 1;
    m.params.maxRandomSectors = 16;
    m.params.commandsPerPass = 10;
    ASSERT_EQ(m.Write(), 1) << ::testing::PrintToString(Texts(m.reply.replies));
    const auto& history = m.reply.randomWriteHistory;
    ASSERT_EQ(history.size(), 10u);
    ASSERT_TRUE(NoneOverlap(history));
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, {"Total Write Commands : 10", "  Total Write Failed : 0",
                                                  " Total Read Commands : 10", "Total Compare Failed : 0"}));
    std::uint64_t bytes = 0;
    for (const auto& step : m.reply.randomWriteHistory) bytes += step.length;
    EXPECT_EQ(m.reply.totals.randomWriteTotals.bytes, bytes);
    EXPECT_EQ(m.Replay(), 1) << ::testing::PrintToString(Texts(m.replayReply.replies));
    EXPECT_TRUE(HasLinesInOrder(m.replayReply.replies, {"Total Read Commands : 10", "     Checksum Error : 0",
                                                        "    Check Lba Error : 0", "   Check Time Error : 0"}));
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(RandomWriteRoundTrip, TestFileWrittenThenReplayed) {
  // The write run deletes its test file at its end; a copy taken at its "100.0" step is put back
  // for the read test, which knows it by its mark as a test file of an earlier run.
  RandomWriteMachine m;
  m.params.testFileName = "Test.tmp";
  m.params.testFileSizeKb = 2048;
  m.params.transferKb = 4;
  m.params.commandsPerPass = 10;
  m.params.randomData = 0;  // the fixture's seed draws the positions: ten transfers that do not overlap
  const auto file = m.volumeFolder() / "Test.tmp";
  std::string copy;
  m.device.SetSynchronizeHook([&](const std::function<void()>& procedure) {
    procedure();
    if (m.reply.progress == 100.0 && copy.empty()) copy = HostFile(file);
  });
  const auto before = m.VolumeFiles();
  ASSERT_EQ(m.Write(), 1) << ::testing::PrintToString(Texts(m.reply.replies));
  EXPECT_EQ(m.VolumeFiles(), before);  // the test file is gone again
  ASSERT_EQ(copy.size(), 2048u * 1024);
  ASSERT_TRUE(NoneOverlap(m.reply.randomWriteHistory));
  for (const auto& step : m.reply.randomWriteHistory) EXPECT_LE(step.offset + step.length, copy.size() - 512);
  std::ofstream(file, std::ios::binary) << copy;
  m.device.SetSynchronizeHook(nullptr);
  EXPECT_EQ(m.Replay(), 1) << ::testing::PrintToString(Texts(m.replayReply.replies));
  EXPECT_TRUE(HasLinesInOrder(m.replayReply.replies, {"Test file of an earlier run : D:\\Test.tmp",
                                                      "Total Read Commands : 10", "     Checksum Error : 0",
                                                      "    Check Lba Error : 0", "   Check Time Error : 0"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Transfers of random lengths drawn over a small range overlap. The replay checks each sector
// against the last transfer that wrote it, so a healthy drive passes (on 4096-byte sectors also
// when a later transfer ended inside an earlier one's sector); a byte flipped in data that no later
// transfer wrote over is still found.
// Whether a later transfer of the history ends inside a sector that an earlier one stamped.
static bool PartlyOverwritten(const std::vector<ACCESS_STEP>& history, std::uint32_t bps) {
  for (std::size_t j = 0; j < history.size(); ++j) {
    const std::uint64_t end = history[j].offset + history[j].length;
    if (end % bps == 0) continue;
    for (std::size_t i = 0; i < j; ++i)
      if (end > history[i].offset && end < history[i].offset + history[i].length / bps * bps) return true;
  }
  return false;
}

TEST(RandomWriteRoundTrip, OverlappingTransfersReplayed) {
  for (const std::uint32_t bps : {512u, 4096u}) {
    SCOPED_TRACE(bps);
    RandomWriteMachine m(json::object(), json::object(), true, kSectors, json::object(),
                         json{{"geometry", {{"bytesPerSector", bps}, {"sectorsPerTrack", 63}, {"tracksPerCylinder", 255}}}});
    // Without random data nothing reseeds the device's generator from the clock: the fixture's seed
    // alone draws the positions and lengths, the same in every run, and these overlap.
    m.params.randomData = 0;
    m.params.useAtaCommands = bps == 4096;  // lengths in 512-byte units: DMA commands on 4096-byte sectors
    m.params.randomLength = 1;
    m.params.maxRandomSectors = 24;
    m.params.transferKb = 4;
    m.params.startLba = 0;
    m.params.endLba = static_cast<std::int32_t>(131072 / bps - 1);
    m.params.commandsPerPass = 24;
    ASSERT_EQ(m.Write(), 1) << ::testing::PrintToString(Texts(m.reply.replies));
    const auto& history = m.reply.randomWriteHistory;
    ASSERT_FALSE(NoneOverlap(history));
    const diagnostics::LaterWrites later(history, bps);
    ASSERT_FALSE(later.Runs().empty());
    if (bps == 4096) {
      EXPECT_TRUE(PartlyOverwritten(history, bps));
    }

    // A sector of an overlapped transfer that no later one wrote over.
    std::uint64_t at = UINT64_MAX;
    for (const auto& run : later.Runs()) {
      const ACCESS_STEP& entry = history[run.entry];
      const auto sectors = later.For(run.entry);
      for (std::uint32_t s = 0; s < entry.length / bps && at == UINT64_MAX; ++s)
        if (!sectors.Overwritten(s)) at = entry.offset + std::uint64_t{s} * bps;
      if (at != UINT64_MAX) break;
    }
    ASSERT_NE(at, UINT64_MAX) << "the seed's run keeps a sector of an overlapped transfer";
    EXPECT_EQ(m.Replay(), 1) << ::testing::PrintToString(Texts(m.replayReply.replies));

    // Its flipped byte is found.
    auto sector = m.ReadRaw(at, bps);
    sector[100] ^= 0x01;
    m.WriteRaw(at, sector);
    const std::uint8_t found = m.Replay();
    EXPECT_TRUE(found == kResultChecksumError || found == kResultTimeStampError) << int{found};
    EXPECT_TRUE(HasLinesInOrder(m.replayReply.replies, {"CheckSum Compare Error - Lba = 0x*"}));
  }
}
