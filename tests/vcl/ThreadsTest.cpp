/*
 * Tests TThread and the label text target used by worker threads. FunctionThread turns a lambda
 * into Execute, so each test writes the worker body inline and watches it through atomic flags
 * shared with the GUI thread. Threads start suspended and run only after Resume. Synchronize and
 * OnTerminate procedures run on the GUI thread, so the test thread waits with WaitFor or
 * PumpUntil, which serve them while it waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <QThread>

#include "Pump.h"
#include "device/DiskDevice.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Threads.h"

namespace {

bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A thread whose body is a function; it reports its own destruction.
class FunctionThread : public TThread {
 public:
  // destroyed may be null, in which case the destructor reports nothing; otherwise the flag must
  // outlive the thread object.
  FunctionThread(std::function<void(FunctionThread&)> body, std::atomic_bool* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~FunctionThread() override {
    // For a thread with FreeOnTerminate this flag is the test's only sign that the object was
    // deleted.
    if (destroyed_) *destroyed_ = true;
  }
  using TThread::ReturnValue;

 protected:
  // The body gets the thread itself, so it can call Synchronize, poll Terminated or set
  // ReturnValue.
  void Execute() override { body_(*this); }

 private:
  std::function<void(FunctionThread&)> body_;
  // Not owned; points into the test's stack frame.
  std::atomic_bool* destroyed_;
};

TEST(TThread, IsCreatedSuspendedAndRunsOnResume) {
  std::atomic_bool ran{false};
  FunctionThread thread([&](FunctionThread&) { ran = true; });
  EXPECT_TRUE(thread.Suspended());
  EXPECT_FALSE(ran);
  thread.Resume();
  // WaitFor alone is enough here because the body hands no work to the GUI thread.
  thread.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.Finished());
}

TEST(TThread, SynchronizeRunsOnTheGuiThreadAndReturnsAfterItRan) {
  std::atomic_bool procedureOnGui{false}, procedureRan{false}, ranBeforeReturn{false}, workerOffGui{false};
  FunctionThread thread([&](FunctionThread& self) {
    workerOffGui = !OnGuiThread();
    self.Synchronize([&] {
      procedureOnGui = OnGuiThread();
      procedureRan = true;
    });
    // Read after Synchronize returns, so it is true only if Synchronize blocked until the GUI
    // thread had run the procedure.
    ranBeforeReturn = procedureRan.load();
  });
  thread.Resume();
  // The GUI thread pumps instead of blocking, so vcl::CheckSynchronize inside PumpUntil can run
  // the worker's procedure. A false result means the 60-second limit ran out.
  ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
  EXPECT_TRUE(workerOffGui);
  EXPECT_TRUE(procedureOnGui);
  EXPECT_TRUE(ranBeforeReturn);
}

TEST(TThread, OnTerminateRunsOnTheGuiThreadAfterExecuteThenTheThreadFreesItself) {
  std::atomic_bool executeDone{false}, handlerOnGui{false}, executeDoneFirst{false}, handlerRan{false};
  std::atomic_bool destroyed{false};
  // Allocated on the heap because FreeOnTerminate makes the thread delete itself; after that the
  // pointer must not be used.
  auto* thread = new FunctionThread([&](FunctionThread&) { executeDone = true; }, &destroyed);
  thread->FreeOnTerminate = true;
  thread->OnTerminate = [&](TThread* sender) {
    handlerOnGui = OnGuiThread();
    // Compares sender with the pointer while the object still exists, because the handler runs
    // before the self-deletion.
    executeDoneFirst = executeDone.load() && sender == thread;
    handlerRan = true;
  };
  thread->Resume();
  // Waits on the destructor's flag, because the object deletes itself after OnTerminate.
  ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
  EXPECT_TRUE(handlerRan);
  EXPECT_TRUE(handlerOnGui);
  EXPECT_TRUE(executeDoneFirst);
}

TEST(TThread, OnTerminateRunsAfterAnExceptionLeftExecute) {
  std::atomic_bool handlerRan{false};
  FunctionThread thread([](FunctionThread&) { throw std::runtime_error("engine failed"); });
  thread.OnTerminate = [&](TThread*) { handlerRan = true; };
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(handlerRan);
  // FatalException holds the exception that left Execute, and rethrowing it yields the original
  // runtime_error type.
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(TThread, AnExceptionOfASynchronisedProcedureReachesTheWorker) {
  std::atomic_bool caught{false};
  FunctionThread thread([&](FunctionThread& self) {
    try {
      // The logic_error thrown on the GUI thread is carried back and rethrown from Synchronize in
      // the worker.
      self.Synchronize([] { throw std::logic_error("label gone"); });
    } catch (const std::logic_error&) {
      caught = true;
    }
  });
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(caught);
}

// The GUI thread waiting for a worker that synchronises must not deadlock: WaitFor serves the
// worker's procedures, as does deleting a running thread.
TEST(TThread, WaitForAndDeleteOnTheGuiThreadServeSynchronisingWorkers) {
  std::atomic_int served{0};
  FunctionThread waited([&](FunctionThread& self) {
    for (int i = 0; i < 20; ++i) self.Synchronize([&] { ++served; });
    self.ReturnValue = 7;
  });
  waited.OnTerminate = [&](TThread*) { ++served; };
  waited.Resume();
  EXPECT_EQ(waited.WaitFor(), 7);
  // 20 synchronised increments plus one from OnTerminate make 21, and WaitFor returns the
  // ReturnValue of 7.
  EXPECT_EQ(served, 21);

  std::atomic_bool destroyed{false};
  auto* looping = new FunctionThread(
      [&](FunctionThread& self) {
        while (!self.Terminated()) self.Synchronize([&] { ++served; });
      },
      &destroyed);
  looping->Resume();
  // More than 25 means at least five of the looping thread's procedures have run beyond the
  // earlier 21, so the worker is running when it is deleted.
  ASSERT_TRUE(PumpUntil([&] { return served > 25; }));
  delete looping;  // terminates and waits while serving the loop's procedures
  EXPECT_TRUE(destroyed);
}

// The device library's progress hooks reach a label through the thread's synchronise call.
TEST(TThread, ProgressHooksSetALabelOnTheGuiThread) {
  TLabel label(nullptr, "lbPercent");
  TLabelTextTarget target(&label);
  DiskDevice device;
  double percent = 0;
  // Only the text target and the percent value are given; every other slot is null.
  device.SetProgressTargets(nullptr, &target, nullptr, nullptr, &percent, nullptr);
  // Starts true and is ANDed on each call, so one procedure run off the GUI thread leaves it
  // false. A hook that never ran is caught by the caption check instead.
  std::atomic_bool hookOnGui{true};
  FunctionThread thread([&](FunctionThread& self) {
    // Installed from inside the worker, so each device update is wrapped in this thread's
    // Synchronize.
    device.SetSynchronizeHook([&](const std::function<void()>& procedure) {
      self.Synchronize([&] {
        hookOnGui = hookOnGui && OnGuiThread();
        procedure();
      });
    });
    device.ReportPercent(42.5, "42.50");
  });
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(hookOnGui);
  EXPECT_EQ(label.Caption().str(), "42.50");
  // Exact comparison works because 42.5 is passed through and stored unchanged.
  EXPECT_EQ(percent, 42.5);
}

TEST(TLabelTextTarget, AFreedLabelIsSkipped) {
  auto* label = new TLabel(nullptr, "lbLba");
  TLabelTextTarget target(label);
  delete label;
  target.SetText("1A2B");  // no crash
  // Repeats the call from another thread, then processes events so anything it queued for the GUI
  // thread also runs after the label is gone.
  std::thread([&] { target.SetText("1A2C"); }).join();
  QCoreApplication::processEvents();
}

}  // namespace
