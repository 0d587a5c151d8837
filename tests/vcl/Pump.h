// Serves the GUI thread's messages until a condition holds. The limit only keeps a broken test from
// hanging; no test asserts on time.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "platform/vcl/Threads.h"

inline bool PumpUntil(const std::function<bool()>& done) {
  QDeadlineTimer limit(60000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    vcl::CheckSynchronize();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
