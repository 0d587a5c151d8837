#include "platform/win32/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace win32 {
namespace {

class HostClock : public Clock {
 public:
  LONGLONG Frequency() const override { return 1'000'000'000; }
  LONGLONG Now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Idle(double remainingSeconds) override {
    if (ServeMessageQueue()) return;
    // No queue to serve: yield the core briefly instead of spinning.
    const double slice = remainingSeconds < 0.0005 ? 0.0 : 0.0005;
    if (slice > 0) std::this_thread::sleep_for(std::chrono::duration<double>(slice));
    else std::this_thread::yield();
  }
  void Spend(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

HostClock g_hostClock;
std::atomic<Clock*> g_clock{&g_hostClock};
std::atomic_bool g_counterPresent{true};

std::mutex g_pumpMutex;
std::function<void()> g_pump;
std::thread::id g_pumpThread;

}  // namespace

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

void SetMessagePump(std::function<void()> pump) {
  std::lock_guard<std::mutex> lock(g_pumpMutex);
  g_pump = std::move(pump);
  g_pumpThread = std::this_thread::get_id();
}

bool ServeMessageQueue() {
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    if (!g_pump || g_pumpThread != std::this_thread::get_id()) return false;
    pump = g_pump;
  }
  pump();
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
