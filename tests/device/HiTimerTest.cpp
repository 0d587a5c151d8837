#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/HiTimer.h"
#include "platform/win32/win32.h"

class HiTimerVirtual : public ::testing::Test {
 protected:
  win32::ScopedVirtualClock virt;
};

TEST_F(HiTimerVirtual, NewTimerReadsZero) {
  HiTimer t;
  EXPECT_EQ(t.Elapsed(), 0.0);
  EXPECT_EQ(t.Total(), 0.0);
}

TEST_F(HiTimerVirtual, IntervalsAddUpAndResetClears) {
  HiTimer t;
  t.Start();
  virt.clock.Advance(1.5);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 1.5);
  virt.clock.Advance(0.5);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 2.0);  // grows, keeps running
  EXPECT_TRUE(t.Running());
  t.Stop();
  EXPECT_EQ(t.Elapsed(), 0.0);
  t.Start();
  virt.clock.Advance(3.0);
  t.Stop();
  EXPECT_DOUBLE_EQ(t.Total(), 5.0);
  t.Restart(false);
  virt.clock.Advance(1.0);
  t.Elapsed();
  EXPECT_DOUBLE_EQ(t.Total(), 6.0);  // running: uses the last reading
  t.Reset();
  EXPECT_EQ(t.Total(), 0.0);
  EXPECT_FALSE(t.Running());
}

TEST_F(HiTimerVirtual, WaitsCostNoRealTime) {
  HiTimer t;
  const auto before = virt.clock.Seconds();
  t.Wait(10.0);
  EXPECT_NEAR(t.Total(), 10.0, 1e-6);
  EXPECT_NEAR(virt.clock.Seconds() - before, 10.0, 1e-6);
  t.WaitMs(200.0);
  EXPECT_NEAR(t.Total(), 0.2, 1e-6);
  t.Wait(0.0);
  EXPECT_EQ(t.Total(), 0.0);
}

TEST_F(HiTimerVirtual, AbortBeforeWaitHasNoEffect) {
  HiTimer t;
  t.Abort();
  t.Wait(3.0);
  EXPECT_NEAR(t.Total(), 3.0, 1e-6);
}

TEST(HiTimer, AbortFromAnotherThreadEndsARunningWait) {
  HiTimer t;
  std::thread stopper([&t] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Abort();
  });
  t.Wait(30.0);
  stopper.join();
  EXPECT_LT(t.Total(), 29.0);  // ended by the abort, not by its time
  EXPECT_GT(t.Total(), 0.0);
}

TEST(HiTimer, WaitServesTheQueueOfTheThreadThatOwnsIt) {
  int served = 0;
  win32::SetMessagePump([&served] { ++served; });
  HiTimer t;
  t.WaitMs(5.0);
  win32::SetMessagePump(nullptr);
  EXPECT_GT(served, 0);
}

// A thread whose pump can block (the GUI thread) waits in its event loop in slices, never past the
// wait's end, instead of polling the queue.
TEST(HiTimer, WaitBlocksInTheEventLoopInSlices) {
  int served = 0, blocked = 0;
  double longest = 0.0, total = 0.0;
  win32::SetMessagePump([&served] { ++served; },
                        [&](double seconds) {
                          ++blocked;
                          longest = std::max(longest, seconds);
                          total += seconds;
                          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                        });
  HiTimer t;
  t.WaitMs(100.0);
  win32::SetMessagePump(nullptr);
  EXPECT_GE(t.Total(), 0.1);
  EXPECT_GT(blocked, 0);
  EXPECT_LE(longest, win32::kIdleSliceSeconds);
  EXPECT_LE(total, 0.1);  // never blocked past the wait's end
  EXPECT_GT(served, 0);
}

TEST(HiTimer, WithoutACounterReadingsAreZeroAndWaitsStillEnd) {
  win32::SetPerformanceCounterPresent(false);
  HiTimer t;
  t.Start();
  EXPECT_EQ(t.Elapsed(), 0.0);
  t.WaitMs(5.0);
  EXPECT_EQ(t.Total(), 0.0);
  win32::SetPerformanceCounterPresent(true);
}

// A clock that moves 10 ms per idle turn and raises a stop flag at a chosen time.
class SteppingClock : public win32::VirtualClock {
 public:
  std::atomic<std::uint8_t> flag{0};
  double raiseAt = 0.0;
  void Idle(double) override {
    Advance(0.01);
    if (Seconds() - start >= raiseAt) flag = 1;
  }
  double start = Seconds();
};

TEST(HiTimer, AWaitWatchingAStopFlagEndsWhenItIsRaised) {
  SteppingClock clock;
  win32::InstallClock(&clock);
  clock.raiseAt = 1.0;
  HiTimer t;
  t.StopWith(&clock.flag);
  t.Wait(10.0);
  EXPECT_LT(t.Total(), 1.05) << "ended by the stop, not after its 10 seconds";
  t.Reset();
  t.Wait(10.0);  // raised already: the next wait does not wait at all
  EXPECT_LT(t.Total(), 0.02);
  HiTimer unwatched;
  unwatched.Wait(2.0);
  EXPECT_NEAR(unwatched.Total(), 2.0, 0.02);
  win32::InstallClock(nullptr);
}
