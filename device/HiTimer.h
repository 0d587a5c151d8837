// Stopwatch over the performance counter, with waits that serve the calling thread's message queue.
#pragma once
#include <atomic>
#include <cstdint>

class HiTimer {
 public:
  HiTimer();
  ~HiTimer();
  HiTimer(const HiTimer& other);
  HiTimer& operator=(const HiTimer& other);

  void Start();
  void Restart(bool reset);
  void Stop();
  void Reset();
  double Elapsed();      // seconds of the running interval; 0.0 when not running
  double Total() const;  // seconds of all finished intervals, plus the running one
  void Wait(double seconds);
  void WaitMs(double milliseconds);
  void Abort();  // may be called from another thread; ends a running wait at its next check
  // Waits also end at their next check once *flag is not 0 (a test's stop request); nullptr: none.
  void StopWith(const std::atomic<std::uint8_t>* flag) { stopFlag_ = flag; }

  bool Running() const { return startCount_ != 0; }

 private:
  std::int64_t Now() const;
  void WaitUntil(double limit, double scale);

  std::int64_t frequency_ = 0;
  std::int64_t startCount_ = 0;
  std::int64_t stopCount_ = 0;
  std::int64_t total_ = 0;
  std::int64_t calibration_ = 0;
  std::uint8_t noCounter_ = 0;
  std::atomic<std::uint8_t> abort_{0};
  const std::atomic<std::uint8_t>* stopFlag_ = nullptr;
};
