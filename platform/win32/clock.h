// The performance counter and what a wait does between two readings.
#pragma once
#include <atomic>
#include <functional>

#include "platform/win32/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win32 {

// A source of counter ticks. The default is the host's monotonic clock in nanoseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LONGLONG Frequency() const = 0;  // 0: the machine has no performance counter
  virtual LONGLONG Now() = 0;
  // Called by a wait between two readings with the time it still has to wait; a virtual clock
  // advances itself here, the real clock sleeps briefly when no message pump serves the thread.
  virtual void Idle(double remainingSeconds) = 0;
  // Lets `seconds` pass, as a slow device does: the host clock sleeps, a virtual clock advances.
  virtual void Spend(double seconds) = 0;
  // Lets time pass until `seconds` after the counter read `start` (a device's work that began
  // then and takes that long); nothing when that moment has passed. The host clock sleeps to the
  // moment itself, so that the time the caller spent since `start` is not added; the default spends
  // what is left with Spend.
  virtual void SpendSince(LONGLONG start, double seconds);
};

// A clock that only moves when told to, or when a wait idles on it (it then jumps to the wait's
// end). Thread-safe.
class VirtualClock : public Clock {
 public:
  static constexpr LONGLONG kFrequency = 10'000'000;  // 100 ns ticks
  LONGLONG Frequency() const override { return kFrequency; }
  LONGLONG Now() override;
  void Idle(double remainingSeconds) override;
  void Spend(double seconds) override { Advance(seconds); }
  void Advance(double seconds);
  double Seconds();

 private:
  std::atomic_llong ticks_{1'000'000'000};
};

// Replaces the clock behind QueryPerformanceCounter; nullptr restores the host clock. The caller
// keeps the clock alive while it is installed.
void InstallClock(Clock* clock);
Clock& CurrentClock();

// Installs a stand-in for a machine without a performance counter (QueryPerformanceFrequency fails).
void SetPerformanceCounterPresent(bool present);

// The calling thread's message pump, installed by the windows layer on the GUI thread. A wait calls
// ServeMessageQueue between readings; on any other thread it does nothing and returns false.
// `waitForEvents`, when given, blocks the thread in its event loop until the next event arrives or
// the given seconds have passed, serving what arrives.
void SetMessagePump(std::function<void()> pump, std::function<void(double)> waitForEvents = nullptr);
// Serves the pending messages and, with `maxWaitSeconds` above 0 and a blocking pump, then waits
// in the event loop for at most that long.
bool ServeMessageQueue(double maxWaitSeconds = 0.0);

// The longest a wait sleeps or blocks between two looks at its end and its abort flag.
inline constexpr double kIdleSliceSeconds = 0.02;

// Convenience for tests: installs a virtual clock for the life of the object.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { InstallClock(&clock); }
  ~ScopedVirtualClock() { InstallClock(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock clock;
};

}  // namespace win32
