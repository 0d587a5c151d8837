/*
 * Measures intervals in ticks of the performance counter and turns them into seconds with the
 * frequency read at construction; a nonzero startCount_ marks a running interval, and each Stop
 * adds that interval's ticks, less calibration_, to total_. Waits restart the timer and poll
 * Elapsed, idling the thread's clock for the rest of the time between checks, until the limit,
 * Abort or the stop flag ends them. Without a counter every reading is 0.0 and waits fall back to
 * steady_clock.
 */
#include "device/HiTimer.h"

#include <chrono>

#include "platform/win32/win32.h"

HiTimer::HiTimer() {
  LARGE_INTEGER f{};
  if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) {
    noCounter_ = 1;
    return;
  }
  frequency_ = f.QuadPart;
  Start();
  Stop();
  // An empty Start/Stop pair, measured while calibration_ was still 0, gives the overhead that
  // every later interval has subtracted; the counters are then cleared so this measuring isn't
  // counted.
  calibration_ = total_;
  startCount_ = stopCount_ = total_ = 0;
  abort_ = 0;
}

HiTimer::~HiTimer() {
  if (!noCounter_ && Running()) Stop();
}

HiTimer::HiTimer(const HiTimer& o)
    : frequency_(o.frequency_), startCount_(o.startCount_), stopCount_(o.stopCount_),
      total_(o.total_), calibration_(o.calibration_), noCounter_(o.noCounter_),
      abort_(o.abort_.load()), stopFlag_(o.stopFlag_) {}

HiTimer& HiTimer::operator=(const HiTimer& o) {
  frequency_ = o.frequency_;
  startCount_ = o.startCount_;
  stopCount_ = o.stopCount_;
  total_ = o.total_;
  calibration_ = o.calibration_;
  noCounter_ = o.noCounter_;
  abort_ = o.abort_.load();
  stopFlag_ = o.stopFlag_;
  return *this;
}

std::int64_t HiTimer::Now() const {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

void HiTimer::Start() {
  if (noCounter_) return;
  startCount_ = Now();
}

void HiTimer::Restart(bool reset) {
  if (noCounter_) return;
  if (reset) Reset();
  startCount_ = Now();
}

void HiTimer::Stop() {
  if (noCounter_ || !Running()) return;  // stopping a stopped timer changes nothing
  stopCount_ = Now();
  // For example, start 1000, stop 1500 and calibration 20 add 480 ticks to total_.
  total_ += stopCount_ - startCount_ - calibration_;
  startCount_ = 0;
}

void HiTimer::Reset() {
  if (noCounter_) return;
  if (Running()) Stop();
  total_ = 0;
}

double HiTimer::Elapsed() {
  if (noCounter_ || !Running()) return 0.0;
  stopCount_ = Now();
  return static_cast<double>(stopCount_ - startCount_ - calibration_) / frequency_;
}

double HiTimer::Total() const {
  if (noCounter_) return 0.0;
  if (!Running()) return static_cast<double>(total_) / frequency_;
  // The running part uses stopCount_ as the last Elapsed or Stop left it, because this const
  // method takes no new reading.
  return static_cast<double>(total_ + stopCount_ - startCount_ - calibration_) / frequency_;
}

void HiTimer::Wait(double seconds) { WaitUntil(seconds, 1.0); }
void HiTimer::WaitMs(double milliseconds) { WaitUntil(milliseconds, 1000.0); }

void HiTimer::WaitUntil(double limit, double scale) {
  abort_ = 0;
  if (noCounter_) {
    // Without a counter the readings are all 0.0: measure the wait on the host's clock instead.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(limit > 0 ? limit / scale : 0.0);
    while (std::chrono::steady_clock::now() < end && !abort_ && !(stopFlag_ && *stopFlag_)) {
      try {
        win32::CurrentClock().Idle(0.0005);
      } catch (...) {
      }
    }
    return;
  }
  Restart(true);
  for (;;) {
    const double elapsed = Elapsed();
    // scale turns the limit into seconds: WaitMs(200) ends once elapsed * 1000 >= 200, that is
    // after 0.2 s, and each Idle asks for the 0.2 s minus what has elapsed.
    if (elapsed * scale >= limit) break;
    if (abort_ || (stopFlag_ && *stopFlag_)) break;
    try {
      win32::CurrentClock().Idle(limit / scale - elapsed);
    } catch (...) {
      // an exception raised while serving the queue does not end the wait
    }
  }
  Stop();
}

void HiTimer::Abort() { abort_ = 1; }
