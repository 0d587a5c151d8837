/*
 * Checks DiskDevice's progress reporting and its buffer dumps. Each Report call stores a whole
 * value through the out-pointer registered by SetProgressTargets and writes text to the registered
 * control; when a synchronise hook is set, the work runs through that hook. The BufferDump fixture
 * points the emulated current drive at a temporary folder before each test and resets it
 * afterwards, so SaveBuf's files land where Dumps can list them. SaveBuf is checked for appending,
 * folder fallback and failure codes, and PowerOff for clearing the reply list before it logs the
 * port.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "device/DiskDevice.h"
#include "platform/win32/backend.h"
#include "tests/support/TempMachine.h"

namespace fs = std::filesystem;

namespace {
class ThrowingControl : public TTextTarget {
 public:
  // Throws on every update, to show that a failing control does not stop the value reaching its
  // out-pointer.
  void SetText(const AnsiString&) override { throw std::runtime_error("control gone"); }
};
class RecordingControl : public TTextTarget {
 public:
  void SetText(const AnsiString& t) override { text = t; }
  AnsiString text;
};
}  // namespace

TEST(ProgressHooks, CopyWholeValuesAndSurviveAFailingControl) {
  DiskDevice d;
  d.ReportLba(5, "5");  // no control, no out-pointer: nothing happens
  std::uint64_t lba = 0;
  double percent = 0;
  std::int32_t pass = 0;
  ThrowingControl bad;
  RecordingControl label;
  d.SetProgressTargets(&bad, &label, nullptr, &lba, &percent, &pass);
  // The 40-bit value shows that the whole 64-bit LBA is copied, even though the control in the
  // first slot throws.
  d.ReportLba(0x1234567890ull, "1234567890");
  EXPECT_EQ(lba, 0x1234567890ull);
  d.ReportPercent(42.5, "42.50");
  EXPECT_EQ(percent, 42.5);
  EXPECT_EQ(label.text, "42.50");
  d.ReportLoop(3, "3");
  EXPECT_EQ(pass, 3);
}

TEST(ProgressHooks, RunThroughTheSynchroniseHookBeforeTheEngineGoesOn) {
  DiskDevice d;
  std::uint64_t lba = 0;
  d.SetProgressTargets(nullptr, nullptr, nullptr, &lba, nullptr, nullptr);
  std::thread::id ranOn;
  // stands in for a test thread's Synchronize: runs the procedure on another thread and waits
  d.SetSynchronizeHook([&ranOn](const std::function<void()>& procedure) {
    std::thread gui([&] {
      ranOn = std::this_thread::get_id();
      procedure();
    });
    gui.join();
  });
  d.ReportLba(77, "4D");
  EXPECT_EQ(lba, 77u);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

class BufferDump : public ::testing::Test {
 protected:
  // Points the current drive at the temporary folder; TearDown sets it back to an empty path so
  // later tests do not dump here.
  void SetUp() override { win32::SetCurrentDriveFolder(root.path().string()); }
  void TearDown() override { win32::SetCurrentDriveFolder(""); }
  std::vector<fs::path> Dumps() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root.path()))
      if (e.is_regular_file()) files.push_back(e.path());
    return files;
  }
  testing_support::TempFolder root;
  DiskDevice d;
  ReplyList replies;
  CRITICAL_SECTION lock;
};

TEST_F(BufferDump, ReadBufferGoesToTheDriveRootNamedByTheTimeAndIsCappedAtItsCapacity) {
  std::memset(d.ReadBuffer(), 0xAB, d.ReadCapacity());
  EXPECT_EQ(d.SaveBuf(&lock, replies, 0, "", 0, 1048576, false, true, "", "", "", false), 1);
  auto files = Dumps();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("_RBuf_[0-9]{14}\\.bin")));
  // 1048576 bytes were asked for, but the file holds 262144, the read buffer's capacity that was
  // filled with 0xAB above.
  EXPECT_EQ(fs::file_size(files[0]), 262144u);
  EXPECT_TRUE(replies.empty());
}

TEST_F(BufferDump, DumpsIntoOneNameAreAppended) {
  ASSERT_TRUE(d.ResizeSlotBuffers(1000));
  EXPECT_EQ(d.SaveBuf(&lock, replies, 1, "", 0, 1000, false, false, "", "", "", false), 1);
  EXPECT_EQ(d.SaveBuf(&lock, replies, 1, "", 0, 1000, false, false, "", "", "", false), 1);
  ASSERT_TRUE(fs::exists(root.path() / "_WBuf.bin"));
  // Two 1000-byte dumps under one fixed name give a 2000-byte file, so the second dump appends
  // rather than replaces.
  EXPECT_EQ(fs::file_size(root.path() / "_WBuf.bin"), 2000u);
}

TEST_F(BufferDump, MissingOrBlankPreferredFolderFallsBackToTheFolder) {
  fs::create_directory(root.path() / "dumps");
  for (const char* preferred : {"\\absent\\", "   "}) {
    // A preferred folder that does not exist and one of only spaces both end in the "\\dumps"
    // folder below the drive root.
    EXPECT_EQ(d.SaveBuf(&lock, replies, 0, "", 0, 16, true, false, "", preferred, "\\dumps", false), 1);
  }
  EXPECT_TRUE(fs::exists(root.path() / "dumps" / "_RBuf.bin"));
}

TEST_F(BufferDump, DirectoryThatCannotBeMadeGivesOpenFailedWithoutLines) {
  std::ofstream(root.path() / "plainfile") << "x";
  // "plainfile" is a regular file, so no directory can be made below it; the call returns 70
  // before writing any line.
  EXPECT_EQ(d.SaveBuf(&lock, replies, 0, "", 0, 16, false, false, "", "", "\\plainfile\\sub", false), 70);
  EXPECT_TRUE(replies.empty());
}

TEST_F(BufferDump, AWriteThatFailsIsReportedNotPassed) {
  // "\\full" under the drive folder "/dev" maps to the host's /dev/full, whose writes fail. This
  // gives 71 and two lines, the first red and naming EInOutError.
  win32::SetCurrentDriveFolder("/dev");
  EXPECT_EQ(d.SaveBuf(&lock, replies, 0, "\\full", 0, 4096, false, false, "", "", "", false), 71);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].text.Pos("DiskDevice-SaveBuf(R Buffer) VCL Exception Error : EInOutError - "), 1);
  EXPECT_EQ(replies[0].colour, clRed);
}

TEST(PowerOff, EmptiesTheListAndLogsThePort) {
  DiskDevice d;
  CRITICAL_SECTION lock;
  ReplyList replies{{"old", clWhite}};
  // 888 is 0x378, logged with four hex digits. The white "old" line is gone, so the list is
  // emptied before the port line is added.
  EXPECT_EQ(d.PowerOff(&lock, replies, 888, 5), 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "Printer Port : 0x0378");
  EXPECT_EQ(replies[0].colour, clWhite);
}
