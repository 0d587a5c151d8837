// The rules every test engine keeps, shown on the random read test: a file it did not create is
// left as it is, a test file must lie on the tested disk, every failing end has its line, repeated
// failure lines are bounded, continue-on-error never ends a failing run as a pass, and the random
// positions cover the whole of a drive of more than 2^32 sectors.
#include <gtest/gtest.h>

#include <array>

#include "diagnostics/RunEnd.h"
#include "tests/diagnostics/RandomWriteFixture.h"

using namespace rw_test;

// Each case builds a fresh RandomReadMachine from its three fault or key objects, lets `prepare`
// change the parameters or the volume folder, and then runs once. The same five checks follow
// every run, so a rule broken by any one failing end shows up under that case's trace name.
TEST(TestEngineRules, FailingEndsAndFilesThatAreNotTheTests) {
  struct Case {
    const char* name;
    json driveFaults, diskFaults, volumeKeys;
    bool volumeOnDisk;
    std::uint64_t sectors;
    std::function<void(RandomReadMachine&)> prepare;
    std::uint8_t result;
    std::vector<std::string> lines;
  } cases[] = {
      {"a user's file as the test file", {}, {}, {}, true, kSectors,
       [](auto& m) {
         // A file the engine did not create is put where the test file would go. The snapshot
         // taken before the run includes it, so the check after the run proves the engine neither
         // removed nor replaced it.
         std::ofstream(m.volumeFolder() / "Test.tmp") << "the user's own data";
         m.params.testFileName = "Test.tmp";
         m.params.testFileSizeKb = 64;
       },
       8,
       {"CommandRunner-RadnomRead Test File Error : D:\\Test.tmp exists and is not a test file of this program ; "
        "it is left as it is"}},
      {"another disk's drive letter", {}, {}, {}, false, kSectors,
       [](auto& m) { m.params.testFileName = "D:\\x.tmp"; }, 8,
       {"CommandRunner-RadnomRead Test File Drive Error : D:\\x.tmp is not on the tested disk"}},
      {"a vanished drive", {{"gone", true}}, {}, {}, true, kSectors,
       [](auto& m) { m.params.testFileName = "Test.tmp"; }, 0,
       {"CommandRunner-RadnomRead Test File Error : the disk's number cannot be read (Error Code : <1167> -- *"}},
      {"a failing geometry query", {}, {{"ioctl", {{{"code", "0x70000"}, {"error", 1}}}}}, {}, true, kSectors,
       [](auto&) {}, 11, {"CommandRunner-RadnomRead Get Disk Geometry Failed : Error Code : <1> -- *"}},
      {"a drive of one sector: a geometry of no cylinder", {}, {}, {}, true, 1, [](auto&) {}, 11,
       {"CommandRunner-RadnomRead Get Disk Geometry Failed : *"}},
      {"a volume without a medium", {}, {}, {{"medium", false}}, true, kSectors,
       [](auto& m) { m.params.testFileName = "Test.tmp"; }, 10,
       {"CommandRunner-RadnomRead Test File Volume Error : D:\\ is not ready , Error Code : <21> -- *"}},
      {"every read failing", {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}}, {}, {}, true, kSectors,
       [](auto&) {}, 12, {"ReadFile Error - Lba : 0x*", "Total Read Commands : 1", "                Min = no measurement"}},
      {"every read failing under continue-on-error", {{"badRanges", {{{"first", 0}, {"last", kSectors - 1}}}}}, {},
       {}, true, kSectors,
       [](auto& m) {
         // With all 300 reads failing, the expected lines show 200 failure lines left out. This
         // case is the one that pushes the failure-line count against FailureLines::kBound. It
         // also shows that continue-on-error still ends with result 12 rather than a pass.
         m.params.continueOnError = 1;
         m.params.commandsPerPass = 300;
       },
       12,
       {"ReadFile Error - Lba : 0x*", "200 more failure lines of this run left out", "Total Read Commands : 300",
        "       Total Failed : 300", " Min. Transfer Rate : no measurement"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReadMachine m(c.driveFaults, c.diskFaults, c.volumeOnDisk, c.sectors, c.volumeKeys);
    c.prepare(m);
    // The snapshot is taken after `prepare`, so files the case itself placed count as already
    // there. Any file Run leaves behind, or removes, makes the comparison fail.
    const auto before = FilesOf(m.volumeFolder());
    EXPECT_EQ(m.Run(), c.result);
    EXPECT_TRUE(HasLinesInOrder(m.reply.replies, c.lines));
    EXPECT_EQ(FilesOf(m.volumeFolder()), before);
    // This is checked in every case, including ends that stop before any read, where the count is
    // zero.
    EXPECT_LE(CountLinesBeginning(m.reply.replies, "ReadFile Error"), diagnostics::FailureLines::kBound);
    // Every handle the engine opened must be closed again, whichever failing end it took.
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

TEST(TestEngineRules, PositionsSpreadOverAFourTerabyteDrive) {
  // 7,812,500,000 is above 2^32 (4,294,967,296). Positions drawn from only 32 bits would leave the
  // upper eighths almost empty, and that would fail the checks below.
  constexpr std::uint64_t kFourTB = 7812500000;  // sectors of 512 bytes, beyond 2^32
  RandomReadMachine m(json::object(), json::object(), true, kFourTB);
  m.params.transferKb = 4;
  m.params.commandsPerPass = 4000;
  std::vector<std::uint64_t> lbas;
  // The hook runs each synchronized procedure, then records `currentLba` only when it differs from
  // the last one recorded. Several synchronizations for one command therefore add one entry.
  m.device.SetSynchronizeHook([&](const std::function<void()>& procedure) {
    procedure();
    if (lbas.empty() || lbas.back() != m.reply.currentLba) lbas.push_back(m.reply.currentLba);
  });
  ASSERT_EQ(m.Run(), 1);
  // Of 4000 commands, at most 10 may be lost where two consecutive commands drew the same LBA.
  ASSERT_GE(lbas.size(), 3990u);
  std::array<int, 8> eighths{};
  // `lba * 8` stays below 6.25e10, well inside 64 bits, and `lba < kFourTB` keeps the index in
  // 0..7. Example: LBA 3,906,250,000 gives 31,250,000,000 / 7,812,500,000 = 4.
  for (std::uint64_t lba : lbas) ++eighths[lba * 8 / kFourTB];
  const double expected = lbas.size() / 8.0;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("eighth " + std::to_string(i));
    // With about 4000 positions, `expected` is near 500, so each eighth must hold between roughly
    // 400 and 600.
    EXPECT_GT(eighths[i], expected * 0.8);
    EXPECT_LT(eighths[i], expected * 1.2);
  }
}
