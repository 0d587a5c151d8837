// The CPU time a 10 s wait costs: a HiTimer wait on a worker thread (no message queue) and on the
// GUI thread (the windows layer's message pump installed, an idle event loop), each measured with
// the thread's own CPU clock.
//
//   bench_wait [seconds]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "device/HiTimer.h"
#include "platform/vcl/Application.h"

namespace {

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one wait of `seconds` on the calling thread, and the time it took.
void MeasureWait(const char* where, double seconds) {
  HiTimer timer;
  const double before = ThreadCpuSeconds();
  timer.Wait(seconds);
  const double cpu = ThreadCpuSeconds() - before;
  std::printf("%-12s wait %.3f s  cpu %.4f s  (%.2f%% of a core)\n", where, timer.Total(), cpu,
              100.0 * cpu / timer.Total());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::thread worker([seconds] { MeasureWait("worker", seconds); });
  worker.join();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication application;
  MeasureWait("GUI thread", seconds);
  return 0;
}
