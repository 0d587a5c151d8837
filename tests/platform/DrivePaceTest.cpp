// The drive's time on the platform's clock: a command ends its modelled time after its start, one
// drive's commands follow one another, the machine's lock is free while a command's time passes, and
// the files on a disk's volumes take the time their bytes take its drive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {

json Timing(double megabytesPerSecond, double latencyMicroseconds) {
  return {{"megabytesPerSecond", megabytesPerSecond}, {"latencyMicroseconds", latencyMicroseconds}};
}

// Disk 0 (C:) with `timing`, disk 1 (D:) that takes no time, and E: without a disk.
json TwoDisks(const json& timing) {
  return {{"disks",
           {{{"number", 0}, {"transport", "ata"}, {"drive", {{"sectors", 8192}, {"timing", timing}}}},
            {{"number", 1}, {"transport", "ata"}, {"drive", {{"sectors", 8192}, {"timing", Timing(0, 0)}}}}}},
          {"volumes",
           {{{"root", "C:\\"}, {"disk", 0}, {"folder", "c"}},
            {{"root", "D:\\"}, {"disk", 1}, {"folder", "d"}},
            {{"root", "E:\\"}, {"folder", "e"}}}}};
}

HANDLE Open(const std::string& path, DWORD disposition = OPEN_EXISTING) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     disposition, 0, nullptr);
}

// A virtual clock whose Spend holds the spending thread until released.
class HoldingClock : public win32::VirtualClock {
 public:
  void Spend(double seconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    holding_ = false;
    VirtualClock::Spend(seconds);
  }
  bool WaitUntilHolding(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace

TEST(DrivePace, ACommandStartsWhenItComesOrWhenTheDrivesWorkBeforeItIsDone) {
  win32::VirtualClock clock, another;
  machine::DrivePace pace;
  const LONGLONG t0 = clock.Now();
  const LONGLONG ms = win32::VirtualClock::kFrequency / 1000;
  EXPECT_EQ(pace.Begin(clock, t0, 0.001), t0);               // an idle drive starts at once
  EXPECT_EQ(pace.Begin(clock, t0 + ms / 2, 0.002), t0 + ms);  // a busy one when its work is done
  EXPECT_EQ(pace.Begin(clock, t0 + 2 * ms, 0.001), t0 + 3 * ms);
  EXPECT_EQ(pace.Begin(clock, t0 + 10 * ms, 0.001), t0 + 10 * ms);  // idle again
  // Another clock counts afresh: the busy time of the first one is no time of its own.
  another.Advance(-50.0);
  EXPECT_EQ(pace.Begin(another, another.Now(), 0.001), another.Now());
}

// A wait that wakes late lends its lateness to the drive's next work, which counts as come that
// much earlier, but never before the drive is free; work that took longer than its time lends none.
TEST(DrivePace, TheLatenessOfAWaitIsNotTheDrivesTime) {
  const LONGLONG ms = win32::VirtualClock::kFrequency / 1000;
  struct Case {
    const char* what;
    double oversleep;     // seconds the wait of the first work ends late
    double workTakes;     // seconds the first work itself took before its wait
    double gap;           // seconds between the wait's end and the next work's coming
    LONGLONG nextStart;   // ticks after the first work's start
  } cases[] = {
      {"a wait on time", 0.0, 0.0, 0.0005, 2 * ms + ms / 2},
      {"a late wait: the next work counts from the deadline", 0.0003, 0.0, 0.0005, 2 * ms + ms / 2},
      {"a long oversleep: still counted from the deadline", 0.003, 0.0, 0.0005, 2 * ms + ms / 2},
      {"work longer than its time lends nothing", 0.0, 0.003, 0.0005, 3 * ms + ms / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // a virtual clock whose waits end `oversleep` late
    class LateClock : public win32::VirtualClock {
     public:
      double oversleep = 0;
      void Spend(double seconds) override { VirtualClock::Spend(seconds + oversleep); }
    } clock;
    clock.oversleep = c.oversleep;
    machine::DrivePace pace;
    const LONGLONG t0 = clock.Now();
    const LONGLONG start = pace.Begin(clock, t0, 0.002);
    clock.Advance(c.workTakes);
    pace.WaitFor(clock, start, 0.002);
    clock.Advance(c.gap);
    EXPECT_EQ(pace.Begin(clock, clock.Now(), 0.001) - t0, c.nextStart);
  }
}

TEST(DrivePace, TheDefaultWaitSpendsWhatIsLeftOfTheTimeSinceTheStart) {
  struct Case {
    double elapsed;  // time that passed since the start
    double seconds;  // the work's time
    double spent;    // what the wait adds
  } cases[] = {{0.0, 0.004, 0.004}, {0.001, 0.004, 0.003}, {0.004, 0.004, 0.0}, {0.01, 0.004, 0.0}, {-0.002, 0.004, 0.006}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed << " " << c.seconds);
    win32::VirtualClock clock;
    const LONGLONG start = clock.Now();
    clock.Advance(c.elapsed);
    const double before = clock.Seconds();
    clock.SpendSince(start, c.seconds);
    EXPECT_NEAR(clock.Seconds() - before, c.spent, 1e-6);
  }
}

// A command's time passes after the machine released its lock: while a read of disk 0 waits out its
// time, another thread opens and reads disk 1 (both take the machine's lock).
TEST(DrivePace, TheMachineAnswersOtherCallsWhileACommandsTimePasses) {
  testing_support::TempMachine m(TwoDisks(Timing(550, 50)));
  HoldingClock clock;
  // On every way out of the test, also when an assertion ends it early: the read held in its time
  // is let go (so that the reads' threads end before their futures go), then the real clock is
  // back. The guards end in the reverse order of their making.
  struct Installed {
    explicit Installed(win32::Clock* c) { win32::InstallClock(c); }
    ~Installed() { win32::InstallClock(nullptr); }
  } installed(&clock);
  std::future<bool> slow, other;
  struct Released {
    HoldingClock& clock;
    ~Released() { clock.Release(); }
  } released{clock};
  slow = std::async(std::launch::async, [] {
    HANDLE h = Open("\\\\.\\PhysicalDrive0");
    std::vector<std::uint8_t> buffer(4096);
    DWORD read = 0;
    const BOOL ok = ReadFile(h, buffer.data(), 4096, &read, nullptr);
    CloseHandle(h);
    return ok && read == 4096;
  });
  ASSERT_TRUE(clock.WaitUntilHolding(std::chrono::seconds(30)));
  other = std::async(std::launch::async, [] {
    HANDLE h = Open("\\\\.\\PhysicalDrive1");
    std::vector<std::uint8_t> buffer(4096);
    DWORD read = 0;
    const BOOL ok = ReadFile(h, buffer.data(), 4096, &read, nullptr);
    CloseHandle(h);
    return ok && read == 4096;
  });
  const bool answered = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  clock.Release();
  EXPECT_TRUE(answered) << "the machine's lock was held while the first read's time passed";
  EXPECT_TRUE(other.get());
  EXPECT_TRUE(slow.get());
}

// Reads and writes of files take the time of the disk behind their volume: its latency and the
// bytes at its rate; a disk without time and a volume without a disk take none.
TEST(DrivePace, FilesOnAVolumeTakeTheTimeOfItsDisk) {
  struct Case {
    const char* what;
    json timing;  // disk 0's
    const char* path;
    double seconds;  // for one transfer of kBytes
  };
  constexpr double kBytes = 1 << 20;
  const Case cases[] = {
      {"the demo SSD's pace on C:", Timing(550, 50), "C:\\t.bin", 50e-6 + kBytes / 550e6},
      {"a slower disk", Timing(100, 200), "C:\\t.bin", 200e-6 + kBytes / 100e6},
      {"a rate of 0: the latency only", Timing(0, 80), "C:\\t.bin", 80e-6},
      {"a disk that takes no time", Timing(550, 50), "D:\\t.bin", 0.0},
      {"a volume without a disk", Timing(550, 50), "E:\\t.bin", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempMachine m(TwoDisks(c.timing));
    win32::ScopedVirtualClock clock;
    HANDLE h = Open(c.path, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(kBytes), 0x5A);
    DWORD moved = 0;
    double before = clock.clock.Seconds();
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(kBytes), &moved, nullptr));
    EXPECT_NEAR(clock.clock.Seconds() - before, c.seconds, 1e-6) << "write";
    LARGE_INTEGER to{}, at{};
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    before = clock.clock.Seconds();
    ASSERT_TRUE(ReadFile(h, data.data(), static_cast<DWORD>(kBytes), &moved, nullptr));
    EXPECT_EQ(moved, static_cast<DWORD>(kBytes));
    EXPECT_NEAR(clock.clock.Seconds() - before, c.seconds, 1e-6) << "read";
    // a read at the end of the file moves nothing and takes no time
    before = clock.clock.Seconds();
    ASSERT_TRUE(ReadFile(h, data.data(), 512, &moved, nullptr));
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(clock.clock.Seconds(), before);
    CloseHandle(h);
  }
}
