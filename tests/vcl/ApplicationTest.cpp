/*
 * Tests for the VCL-style application and form layer built on Qt. A HiTimer wait under a virtual
 * clock serves the Qt event queue only while a TApplication exists. CreateForm runs OnCreate after
 * the constructor, makes the first form the main form, and the forms are destroyed with the
 * application. Run ends on Terminate or when the main form closes. Exceptions are shown through
 * the dialog service, and ShowModal returns the modal result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QTimer>

#include "Pump.h"
#include "device/HiTimer.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/clock.h"

namespace {

// A form that records the order of its construction and its handlers.
class TRecordingForm : public TForm {
 public:
  explicit TRecordingForm(QWidget* owner) : TForm(owner, "frmRecording") {
    // Logging "create;" shows the handler ran after the constructor body finished, because
    // `constructed` only becomes true on the constructor's last line.
    OnCreate = [this](TObject*) { log += constructed ? "create;" : "create-too-early;"; };
    OnActivate = [this](TObject*) { log += "activate;"; };
    OnDestroy = [this](TObject*) { log += "destroy;"; };
    SetClientSize(540, 390);
    // Set last on purpose: an OnCreate fired from inside the constructor would still see false and
    // log "create-too-early;".
    constructed = true;
  }
  bool constructed = false;
  std::string log;
};

TEST(TApplication, AWaitOnTheGuiThreadDispatchesAPendingTimerEvent) {
  int ticks = 0;
  TTimer timer(nullptr, "tmrTick");
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++ticks;
  };
  timer.SetInterval(1);
  // Real time must pass so the 1 ms interval is due and the tick sits pending in the queue before
  // the virtual clock takes over.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the tick is due
  win32::ScopedVirtualClock virt;
  HiTimer wait;
  wait.Wait(3.0);  // without the application's pump nobody serves the queue
  EXPECT_EQ(ticks, 0);
  {
    TApplication app;
    wait.Wait(3.0);  // costs no real time: the virtual clock jumps, the pump runs once
    EXPECT_GT(ticks, 0);
  }
  // Sleeping again lets another tick fall due, so an unchanged count shows that nothing serves the
  // queue once the application is gone.
  const int before = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  wait.Wait(3.0);  // the pump went with the application
  EXPECT_EQ(ticks, before);
}

TEST(TApplication, CreateFormRunsOnCreateAfterTheConstructorAndTheFirstFormIsMain) {
  TRecordingForm* main = nullptr;
  TRecordingForm* second = nullptr;
  std::string mainLog;
  {
    TApplication app;
    app.Initialize();
    app.CreateForm(main);
    app.CreateForm(second);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(app.MainForm(), main);
    EXPECT_EQ(main->log, "create;");
    EXPECT_FALSE(main->isVisible());  // created, not shown
    // The handler is swapped in late so it writes a string that lives outside the scope, where the
    // check after the application's destruction can read it.
    main->OnDestroy = [&](TObject*) { mainLog = "destroyed"; };
  }
  EXPECT_EQ(mainLog, "destroyed");  // the application deletes its forms
}

TEST(TApplication, TerminateBeforeRunEndsRunAtOnce) {
  TRecordingForm* main = nullptr;
  TApplication app;
  app.CreateForm(main);
  app.Terminate();
  app.Run();
  EXPECT_TRUE(app.Terminated());
  // Run returned without showing the main form, since Terminate had already been requested.
  EXPECT_FALSE(main->isVisible());
}

TEST(TApplication, ClosingTheMainFormEndsTheMessageLoop) {
  TRecordingForm* main = nullptr;
  TApplication app;
  app.CreateForm(main);
  // A zero-delay shot runs once Run's loop starts handling events, and using `main` as context
  // binds the callback to the form.
  QTimer::singleShot(0, main, [main] { main->Close(); });
  app.Run();  // returns once the form closed
  EXPECT_TRUE(app.Terminated());
}

TEST(TApplication, ShowExceptionGoesThroughTheDialogService) {
  vcl::ScopedDialogService dialogs;
  TApplication app;
  app.ShowException(EConvertError("'x' is not a valid integer value"));
  const auto asked = dialogs.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].source, vcl::DialogSource::Exception);
  EXPECT_EQ(asked[0].content, "'x' is not a valid integer value");
  EXPECT_EQ(asked[0].icon, vcl::DialogIcon::Error);
}

TEST(TForm, OnActivateRunsWhenAnotherFormOfTheProgramWasActive) {
  TApplication app;
  TRecordingForm* main = nullptr;
  TRecordingForm* other = nullptr;
  app.CreateForm(main);
  app.CreateForm(other);
  main->show();
  main->activateWindow();
  // Activation arrives through the event queue, so the test waits for the log instead of reading
  // it at once.
  ASSERT_TRUE(PumpUntil([&] { return main->log == "create;activate;"; }));
  other->show();
  other->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return other->log == "create;activate;"; }));
  // With `other` hidden, focus moves back between the program's own forms, which must log a second
  // activation for `main`.
  other->hide();
  main->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return main->log == "create;activate;activate;"; }));
  // Another program takes the focus, then the window gets it back: no new activation.
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !main->isActiveWindow(); }));
  QApplication::setActiveWindow(main);
  ASSERT_TRUE(PumpUntil([&] { return main->isActiveWindow(); }));
  EXPECT_EQ(main->log, "create;activate;activate;");
}

TEST(TForm, ModalResultEndsShowModal) {
  TForm owner(nullptr, "frmMainForm");
  TForm box(&owner, "ArabMsg");
  box.SetClientSize(417, 197);
  box.SetPosition(poOwnerFormCenter);
  // Each border style is tried in turn before settling on bsDialog for the modal runs.
  for (TFormBorderStyle style : {bsNone, bsDialog, bsSingle}) {
    box.SetBorderStyle(style);
    EXPECT_TRUE(box.isWindow()) << style;  // an owned form stays a window of its own
  }
  box.SetBorderStyle(bsDialog);
  // Setting the modal result from a queued callback inside ShowModal's loop ends it with that
  // value and hides the box.
  QTimer::singleShot(0, &box, [&] { box.SetModalResult(mrOk); });
  EXPECT_EQ(box.ShowModal(), mrOk);
  EXPECT_FALSE(box.isVisible());
  QTimer::singleShot(0, &box, [&] { box.Close(); });
  EXPECT_EQ(box.ShowModal(), mrCancel);  // the close box
}

TEST(TForm, FindComponentByName) {
  TForm form(nullptr, "frmMainForm");
  // Seven panels named plTab1 to plTab7 are created, so "plTab8" is absent and its lookup must
  // give nullptr.
  for (int i = 1; i <= 7; ++i) new TAdvPanel(&form, ("plTab" + std::to_string(i)).c_str());
  auto* page = dynamic_cast<TAdvPanel*>(form.FindComponent("plTab" + IntToStr(5)));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Name().str(), "plTab5");
  EXPECT_EQ(form.FindComponent("plTab8"), nullptr);
}

}  // namespace
