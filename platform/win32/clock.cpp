#include "platform/win32/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/prctl.h>
#include <time.h>

namespace win32 {
namespace {

constexpr double kSpinSeconds = 0.0002;
// The timer slack of a sleep to a device's deadline: the kernel may end a sleep this much late
// (50 us by default, which a drive command of 1 ms would feel).
constexpr unsigned long kDeadlineSlackNs = 1000;

class HostClock : public Clock {
 public:
  LONGLONG Frequency() const override { return 1'000'000'000; }
  LONGLONG Now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Sleeps (or, on the GUI thread, blocks in the event loop) towards the end of the wait, in
  // slices short enough for an abort from another thread to be seen promptly. The last fraction
  // of a millisecond only yields, so that a wait does not overshoot its end by a sleep's latency.
  void Idle(double remainingSeconds) override {
    const double slice = std::min(remainingSeconds, kIdleSliceSeconds);
    if (ServeMessageQueue(slice - kSpinSeconds)) return;
    if (slice > kSpinSeconds)
      std::this_thread::sleep_for(std::chrono::duration<double>(slice - kSpinSeconds));
    else
      std::this_thread::yield();
  }
  void Spend(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  // An absolute sleep on the monotonic clock (steady_clock's), with the thread's timer slack
  // lowered for the sleep and then set back.
  void SpendSince(LONGLONG start, double seconds) override {
    const LONGLONG deadline = start + static_cast<LONGLONG>(seconds * 1e9 + 0.5);
    if (Now() >= deadline) return;
    const timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 0) ::prctl(PR_SET_TIMERSLACK, kDeadlineSlackNs, 0, 0, 0);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (slack > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
  }
};

HostClock g_hostClock;
std::atomic<Clock*> g_clock{&g_hostClock};
std::atomic_bool g_counterPresent{true};

std::mutex g_pumpMutex;
std::function<void()> g_pump;
std::function<void(double)> g_waitForEvents;
std::thread::id g_pumpThread;

}  // namespace

void Clock::SpendSince(LONGLONG start, double seconds) {
  const LONGLONG frequency = Frequency();
  const double elapsed = frequency > 0 ? static_cast<double>(Now() - start) / static_cast<double>(frequency) : 0.0;
  if (seconds - elapsed > 0) Spend(seconds - elapsed);
}

LONGLONG VirtualClock::Now() { return ticks_.load(); }

void VirtualClock::Idle(double remainingSeconds) {
  ServeMessageQueue();
  // Jump to the end of the wait; at least one tick so that a wait always makes progress.
  const double ticks = remainingSeconds * static_cast<double>(kFrequency);
  ticks_ += ticks < 1.0 ? 1 : static_cast<LONGLONG>(ticks + 0.999);
}

void VirtualClock::Advance(double seconds) {
  ticks_ += static_cast<LONGLONG>(seconds * static_cast<double>(kFrequency));
}

double VirtualClock::Seconds() { return static_cast<double>(ticks_.load()) / kFrequency; }

void InstallClock(Clock* clock) { g_clock.store(clock ? clock : &g_hostClock); }
Clock& CurrentClock() { return *g_clock.load(); }
void SetPerformanceCounterPresent(bool present) { g_counterPresent = present; }

void SetMessagePump(std::function<void()> pump, std::function<void(double)> waitForEvents) {
  std::lock_guard<std::mutex> lock(g_pumpMutex);
  g_pump = std::move(pump);
  g_waitForEvents = g_pump ? std::move(waitForEvents) : nullptr;
  g_pumpThread = std::this_thread::get_id();
}

bool ServeMessageQueue(double maxWaitSeconds) {
  std::function<void()> pump;
  std::function<void(double)> waitForEvents;
  {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    if (!g_pump || g_pumpThread != std::this_thread::get_id()) return false;
    pump = g_pump;
    waitForEvents = g_waitForEvents;
  }
  pump();
  if (waitForEvents && maxWaitSeconds > 0) waitForEvents(maxWaitSeconds);
  return true;
}

}  // namespace win32

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count || !win32::g_counterPresent) return FALSE;
  count->QuadPart = win32::CurrentClock().Now();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  if (!win32::g_counterPresent || win32::CurrentClock().Frequency() == 0) {
    frequency->QuadPart = 0;
    return FALSE;
  }
  frequency->QuadPart = win32::CurrentClock().Frequency();
  return TRUE;
}
