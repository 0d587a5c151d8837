#include "platform/vcl/Threads.h"

#include <deque>
#include <pthread.h>
#include <string>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vcl {
namespace {

// One procedure waiting for the GUI thread.
struct SyncRequest {
  const std::function<void()>* procedure;
  std::exception_ptr error;
  bool done = false;
};

// The queue of synchronised procedures, and the one condition that every waiter sleeps on: a worker
// for its request to be done, the GUI thread in WaitFor for a request or a finished thread.
std::mutex g_mutex;
std::condition_variable g_changed;
std::deque<SyncRequest*> g_queue;

bool HaveApplication() { return QCoreApplication::instance() != nullptr; }

}  // namespace

void NameCurrentThread(const char* name) {
  if (!name) return;
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& procedure) {
  if (IsGuiThread()) {
    procedure();
    return;
  }
  SyncRequest request{&procedure, nullptr, false};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(&request);
  }
  g_changed.notify_all();
  if (HaveApplication())
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(g_mutex);
  g_changed.wait(lock, [&] { return request.done; });
  if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize() {
  if (!HaveApplication() || !IsGuiThread()) return false;
  bool ran = false;
  for (;;) {
    SyncRequest* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_queue.empty()) break;
      request = g_queue.front();
      g_queue.pop_front();
    }
    std::exception_ptr error;
    try {
      (*request->procedure)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      request->error = error;
      request->done = true;
    }
    g_changed.notify_all();
    ran = true;
  }
  return ran;
}

namespace {

// Wakes the GUI thread's WaitFor when a thread finishes.
void NotifyFinished() {
  { std::lock_guard<std::mutex> lock(g_mutex); }
  g_changed.notify_all();
}

// GUI thread: sleeps until `done` holds, running synchronised procedures as they come.
void WaitServingSynchronize(const std::function<bool()>& done) {
  for (;;) {
    CheckSynchronize();
    std::unique_lock<std::mutex> lock(g_mutex);
    if (done()) return;
    g_changed.wait(lock, [&] { return done() || !g_queue.empty(); });
    if (done() && g_queue.empty()) return;
  }
}

}  // namespace
}  // namespace vcl

TThread::~TThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // free-on-terminate: the thread deletes its own object
    return;
  }
  if (!finished_) {
    Terminate();
    WaitFor();
  }
  thread_.join();
}

void TThread::Resume() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  std::lock_guard<std::mutex> lock(launch_);
  thread_ = std::thread([this] { ThreadProc(); });
}

int TThread::WaitFor() {
  if (!started_) return ReturnValue;
  if (vcl::IsGuiThread() && QCoreApplication::instance()) {
    vcl::WaitServingSynchronize([this] { return finished_.load(); });
  } else {
    std::unique_lock<std::mutex> lock(vcl::g_mutex);
    vcl::g_changed.wait(lock, [this] { return finished_.load(); });
  }
  return ReturnValue;
}

void TThread::ThreadProc() {
  { std::lock_guard<std::mutex> lock(launch_); }  // thread_ is assigned
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
      // An exception of the termination handler ends with the handler.
    }
  }
  const bool freeSelf = FreeOnTerminate;
  finished_ = true;
  vcl::NotifyFinished();
  if (freeSelf) delete this;
}
