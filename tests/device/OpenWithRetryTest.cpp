/*
 * Tests CommandRunner's two open-with-retry calls against a TempMachine, whose JSON description
 * injects open faults or sets a volume's size and free space, with a virtual clock taking the
 * place of real waits. OpenDeviceWithRetry is checked for its result code, its log lines and their
 * colours, the time it waits and the handle it leaves. Stop requests reach it in three ways:
 * raised before the call, raised from inside a wait by a clock subclass, or held across calls.
 * OpenTestFileWithRetry is checked for creating, reopening and sizing a file on a volume, and for
 * refusing sizes the free space cannot hold. Each TempMachine lives only for its test or loop
 * pass, so no fault carries over to the next.
 */
#include <gtest/gtest.h>

#include <thread>

#include "device/CommandRunner.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {
// With times 0 no fault entry is written, so the disk opens at the first attempt. Any other value
// adds an open fault with error 32 for that many attempts; the expected failure line carries that
// error's text.
json DiskThatFailsToOpen(int times) {
  json j = {{"disks", {{{"number", 1}, {"transport", "ata"}}}}};
  if (times != 0) j["disks"][0]["faults"]["open"] = {{"error", 32}, {"times", times}};
  return j;
}

// Reduces the replies to their texts, so a whole log compares as one vector and a mismatch prints
// every line.
std::vector<std::string> Texts(const ReplyList& r) {
  std::vector<std::string> t;
  for (const auto& l : r) t.push_back(l.text.str());
  return t;
}
}  // namespace

TEST(OpenDeviceWithRetry, AttemptsLinesAndWaits) {
  const std::string path = "\\\\.\\PhysicalDrive1";
  const std::string fail =
      "RandomWrite - CreateFile Error Code : Error Code : <32> -- The process cannot access the file because it "
      "is being used by another process.";
  struct Case {
    int failures;  // -1: never opens
    std::uint8_t result;
    double seconds;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 1, 0.0, {}},
      {3, 1, 9.0,
       {"Device Path : " + path, fail, "Starting Retry ...", "Retry [1] .. ", fail, "Retry [2] .. ", fail,
        "Retry [3] .. ", "Total CreateFile Retry Count : 3"}},
      {-1, 10, 9.0,
       {"Device Path : " + path, fail, "Starting Retry ...", "Retry [1] .. ", fail, "Retry [2] .. ", fail,
        "Retry [3] .. ", fail, "Total CreateFile Retry Count : 3"}},
  };
  // Traced: with 3 failures, the first attempt and retries 1 and 2 fail and retry 3 opens, after
  // three waits totalling 9 virtual seconds, 3 each. With -1, retry 3 fails too and the call
  // returns 10 after the same 9 seconds, with one more failure line before the count.
  for (const auto& c : cases) {
    testing_support::TempMachine m(DiskThatFailsToOpen(c.failures));
    // All waits run on this virtual clock, so the seconds it reports can be compared with the
    // expected time to within 0.01.
    win32::ScopedVirtualClock virt;
    const double start = virt.clock.Seconds();
    DiskDevice d;
    ReplyList replies;
    HANDLE h = nullptr;
    EXPECT_EQ(CommandRunner::OpenDeviceWithRetry(d, replies, h, path.c_str(), 3, "RandomWrite"), c.result);
    EXPECT_EQ(Texts(replies), c.lines) << c.failures;
    // failures red, the retry steps yellow, the closing count yellow when the drive opened at last
    for (const auto& line : replies) {
      const std::string t = line.text.str();
      // rfind(text, 0) == 0 is a prefix test. The device path line and every failure line fall
      // through to red, and so does the closing count when the drive never opened.
      const bool yellow = t == "Starting Retry ..." || t.rfind("Retry [", 0) == 0 ||
                          (t.rfind("Total CreateFile", 0) == 0 && c.result == 1);
      EXPECT_EQ(line.colour, yellow ? clYellow : clRed) << t;
    }
    EXPECT_NEAR(virt.clock.Seconds() - start, c.seconds, 0.01);
    // A valid handle is expected exactly when the result is 1, and it is closed here before this
    // pass's machine goes out of scope.
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.result == 1);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

// A clock whose waits let a stop request in from the "GUI" after the given number of waits.
class StoppingClock : public win32::VirtualClock {
 public:
  StoppingClock(DiskDevice& d, int stopDuringWait) : device_(d), stopDuringWait_(stopDuringWait) {}
  // Only Idle calls with at least 2.9 seconds remaining are counted. On the stopDuringWait_-th
  // counted call the stop is requested before the base clock idles, so the request arrives during
  // that wait.
  void Idle(double remaining) override {
    if (remaining >= 2.9 && ++waits_ == stopDuringWait_) device_.StopTest();
    VirtualClock::Idle(remaining);
  }

 private:
  DiskDevice& device_;
  int stopDuringWait_;
  int waits_ = 0;
};

// With the stop raised during the second wait, the call returns 2 and its last line is the
// untotalled "CreateFile Retry Count : 1"; the stop flag is still set afterwards.
TEST(OpenDeviceWithRetry, StopRequestEndsTheRetriesAfterTheWait) {
  testing_support::TempMachine m(DiskThatFailsToOpen(-1));
  DiskDevice d;
  StoppingClock clock(d, 2);
  win32::InstallClock(&clock);
  ReplyList replies;
  HANDLE h = nullptr;
  EXPECT_EQ(CommandRunner::OpenDeviceWithRetry(d, replies, h, "\\\\.\\PhysicalDrive1", 3, "RadnomRead"), 2);
  // Uninstalls the stack-held clock before it goes out of scope at the end of the test.
  win32::InstallClock(nullptr);
  EXPECT_EQ(replies.back().text, "CreateFile Retry Count : 1");
  EXPECT_EQ(d.StopFlag(), 1);  // left set for the engine
}

TEST(OpenDeviceWithRetry, StopAlreadyRequestedEndsAtTheFirstCheck) {
  testing_support::TempMachine m(DiskThatFailsToOpen(-1));
  win32::ScopedVirtualClock virt;
  const double start = virt.clock.Seconds();
  DiskDevice d;
  d.StopTest();
  ReplyList replies;
  HANDLE h = nullptr;
  // A stop set before the call ends it at the first check, after the failed first attempt and
  // "Starting Retry ...", with no wait and so no time passed.
  EXPECT_EQ(CommandRunner::OpenDeviceWithRetry(d, replies, h, "\\\\.\\PhysicalDrive1", 3, "X"), 2);
  EXPECT_EQ(replies.size(), 3u);  // path, failure, "Starting Retry ..." and no count line at retry 0
  EXPECT_EQ(virt.clock.Seconds(), start);  // stopped before the first wait, not after it
}

namespace {
json VolumeWithFreeSpace(std::uint64_t size, std::uint64_t free) {
  return {{"disks", {{{"number", 0}, {"transport", "ata"}}}},
          {"volumes", {{{"root", "E:\\"}, {"type", 3}, {"disk", 0}, {"size", size}, {"free", free}}}}};
}
}  // namespace

TEST(OpenTestFileWithRetry, CreatesOpensAndSizesTheTestFile) {
  // A 4 GiB volume with 1 GiB free, which the first call reports as 1073741824 bytes, 1024 Mb.
  testing_support::TempMachine m(VolumeWithFreeSpace(4ull << 30, 1ull << 30));
  win32::ScopedVirtualClock virt;
  DiskDevice d;
  const char* path = "E:\\Test.tmp";

  ReplyList replies;
  HANDLE h = nullptr;
  // Passed in KB and rewritten in bytes: 524288 × 1024 = 536870912. The log also gives this as 512
  // Mb and as 1048576 sectors of 512 bytes, 0x100000 in hex.
  std::uint64_t size = 524288;  // KB
  ASSERT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, path, size, 0, 3, "RandomWrite"), 1);
  EXPECT_EQ(size, 536870912u);
  EXPECT_EQ(Texts(replies),
            (std::vector<std::string>{"Disk E:\\ free size = 1073741824 (Bytes) : 1024 (Mb)", "File do not exist ! ",
                                      "Create File : E:\\Test.tmp",
                                      "File Size = 536870912 (Bytes) : 512 (Mb) : 1048576 (Sectors) : 0x100000 "
                                      "(Sectors)"}));
  CloseHandle(h);

  // the same call again finds the file at its size and leaves it as it is
  replies.clear();
  size = 524288;
  ASSERT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, path, size, 0, 3, "RandomWrite"), 1);
  EXPECT_EQ(size, 536870912u);
  // Free space is now 536870912 because the 512 MB file from the first call counts against the
  // volume.
  EXPECT_EQ(Texts(replies), (std::vector<std::string>{"Disk E:\\ free size = 536870912 (Bytes) : 512 (Mb)",
                                                      "File exist ! ", "Open File : E:\\Test.tmp"}));
  CloseHandle(h);

  // without a requested size an existing file keeps its size and only says so
  replies.clear();
  size = 0;
  // With size 0, the value written back is the existing file's length. Only the last line is
  // checked, and Pos returns the 1-based start of the text.
  ASSERT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, path, size, 1, 3, "RandomWrite"), 1);
  EXPECT_EQ(size, 536870912u);
  EXPECT_EQ(replies.back().text.Pos("File Size = 536870912 (Bytes)"), 1);
  CloseHandle(h);
}

TEST(OpenTestFileWithRetry, RefusesWhatCannotFit) {
  testing_support::TempMachine m(VolumeWithFreeSpace(8ull << 30, 5ull << 30));
  DiskDevice d;
  ReplyList replies;
  HANDLE h = nullptr;
  // 6ull << 20 KB is 6 GiB, more than the 5 GiB free, so the call returns 133 without creating the
  // file or leaving a handle.
  std::uint64_t size = 6ull << 20;  // 6 GB in KB
  EXPECT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, "E:\\Big.tmp", size, 0, 3, "RandomWrite"), 133);
  EXPECT_EQ(replies.back().text, "Disk size is not enough !");
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FileExists("E:\\Big.tmp"));

  replies.clear();
  size = 16;
  // A path with no drive root returns 0 and writes no line.
  EXPECT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, "Test.tmp", size, 0, 3, "RandomWrite"), 0);
  EXPECT_TRUE(replies.empty());
}

// A held stop request (the window's cancel) opens nothing: not the disk, nor a test file, which is
// therefore neither created nor sized.
TEST(OpenDeviceWithRetry, AHeldStopOpensNothing) {
  testing_support::TempMachine m(VolumeWithFreeSpace(4ull << 30, 1ull << 30));
  win32::ScopedVirtualClock virt;
  DiskDevice d;
  // A held stop makes both calls return 2. After ReleaseStop the same disk opens with result 1,
  // which shows the hold and not the machine caused the refusals.
  d.HoldStop();
  ReplyList replies;
  HANDLE h = nullptr;
  EXPECT_EQ(CommandRunner::OpenDeviceWithRetry(d, replies, h, "\\\\.\\PhysicalDrive0", 3, "RandomWrite"), 2);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  std::uint64_t size = 1024;
  EXPECT_EQ(CommandRunner::OpenTestFileWithRetry(d, replies, h, "E:\\Test.tmp", size, 1, 3, "RandomWrite"), 2);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  // The test file is looked for in the volume's backing folder on the host, which shows the second
  // call never created it.
  EXPECT_FALSE(std::filesystem::exists(m.folder() / "machine" / "volume-E" / "Test.tmp"));
  d.ReleaseStop();
  EXPECT_EQ(CommandRunner::OpenDeviceWithRetry(d, replies, h, "\\\\.\\PhysicalDrive0", 3, "RandomWrite"), 1);
  CloseHandle(h);
}
