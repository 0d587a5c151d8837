// Worker threads with the class library's semantics: created suspended, started by Resume, a body
// in Execute, Synchronize that runs a procedure on the GUI thread while the worker waits, a
// termination handler run on the GUI thread after Execute, and free-on-terminate.
//
// The GUI thread is the thread of the Qt application object. Without one (library tests), a
// synchronised procedure and the termination handler run in place on the calling thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vcl {

// True on the GUI thread, and on every thread while there is no Qt application object.
bool IsGuiThread();
// Runs `procedure` on the GUI thread and returns after it has run (in place on the GUI thread or
// without an application object). An exception it throws is thrown again here.
void RunOnGuiThread(const std::function<void()>& procedure);
// GUI thread: runs every synchronised procedure waiting for it; true when one ran. The message pump
// and TThread::WaitFor call it; elsewhere it does nothing.
bool CheckSynchronize();
// Names the calling thread for a debugger (the first 15 characters show); nothing else happens.
void NameCurrentThread(const char* name);

}  // namespace vcl

class TThread {
 public:
  using TTerminateEvent = std::function<void(TThread* Sender)>;

  // Threads are always created suspended: Execute belongs to the derived class, which exists only
  // once its own constructor has finished. A derived class that starts at once calls Resume as the
  // last step of its constructor.
  TThread() = default;
  // Not free-on-terminate: a running thread is asked to terminate and waited for (serving
  // synchronised procedures meanwhile). Never started: nothing runs.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; does nothing once it runs.
  void Resume();
  void Start() { Resume(); }
  // Sets the Terminated flag; Execute decides when to look at it.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  bool Suspended() const { return !started_; }
  // Waits until Execute and the termination handler have run; returns ReturnValue. On the GUI
  // thread it serves synchronised procedures while it waits. Not for free-on-terminate threads.
  int WaitFor();

  // The thread deletes itself after the termination handler has run. Set before Resume.
  bool FreeOnTerminate = false;
  // Runs on the GUI thread after Execute has returned (the worker waits for it).
  TTerminateEvent OnTerminate;
  // The exception that left Execute, if any.
  std::exception_ptr FatalException() const { return fatal_; }

  // Runs `method` on the GUI thread and returns after it has run (see vcl::RunOnGuiThread).
  void Synchronize(const std::function<void()>& method) { vcl::RunOnGuiThread(method); }

 protected:
  virtual void Execute() = 0;
  int ReturnValue = 0;

 private:
  void ThreadProc();

  std::mutex launch_;  // held while thread_ is assigned; the new thread waits for it
  std::thread thread_;
  std::atomic_bool started_{false};
  std::atomic_bool terminated_{false};
  std::atomic_bool finished_{false};
  std::exception_ptr fatal_;
};
