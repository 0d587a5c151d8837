/*
 * Builds the application object on a Qt application, creating one only when none is running, and
 * ties the win32 message pump, message box routing and the global Application pointer to it in
 * Setup, which both constructors call. AddForm keeps each form as a guarded pointer, and the first
 * one added becomes the main form. Run shows the main form and enters the Qt loop. The destructor
 * frees the forms before removing the pump. Terminate sets a flag that Run checks both before and
 * after showing the main form, so a Terminate that comes early keeps the loop from starting.
 */
#include "platform/vcl/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/clock.h"
#include "platform/win32/dialogs.h"

#ifdef SORVANTA_XCB
#include <xcb/xcb.h>
#endif

TApplication* Application = nullptr;

namespace {
// QApplication keeps a reference to its argument count, so the constructor without arguments
// passes this static count and program name rather than locals.
int g_noArgc = 1;
char g_programName[] = "Sorvanta";
char* g_noArgv[] = {g_programName, nullptr};
}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  // Only an application created here is owned; one already running is used and left to whoever
  // made it.
  if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
  Setup();
}

TApplication::TApplication() {
  if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(g_noArgc, g_noArgv);
  Setup();
}

void TApplication::Setup() {
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's closing ends the program
  win32::SetMessagePump(
      [] {
        vcl::CheckSynchronize();
        QCoreApplication::processEvents();
      },
      // Blocks in the event loop until an event comes (a worker's Synchronize posts one) or a timer
      // of `seconds` ends the block; whole milliseconds, the rest of the wait polls.
      [](double seconds) {
        // Example: 0.0125 s waits 12 ms, while 0.0005 s rounds to 0 and returns at once.
        const int ms = static_cast<int>(seconds * 1000.0);
        if (ms <= 0) return;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(ms);
        // The single-shot timer's timeout counts as an event, so this wait ends after at most ms;
        // the CheckSynchronize that follows runs procedures posted during the wait.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        vcl::CheckSynchronize();
      });
  vcl::RouteMessageBoxes();
  Application = this;
}

TApplication::~TApplication() {
  // The loop runs in reverse, so the main form (added first) is freed last; null guarded pointers,
  // left by forms already deleted, are skipped.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (*it) vcl::FreeForm(*it);
  forms_.clear();
  win32::SetMessagePump(nullptr);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { vcl::InstallFonts(); }

void TApplication::AddForm(TForm* form) {
  forms_.emplace_back(form);
  if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
  if (terminated_) return;
  if (mainForm_) mainForm_->show();
  // Showing the form can process events that call Terminate; the loop is then never entered.
  if (terminated_) return;
  running_ = true;
  QApplication::exec();
  running_ = false;
}

void TApplication::ProcessMessages() {
  vcl::CheckSynchronize();
  QCoreApplication::processEvents();
}

void TApplication::Terminate() {
  terminated_ = true;
  // Outside the loop only the flag is set, and Run checks it.
  if (running_) QCoreApplication::quit();
}

void TApplication::ShowException(const Exception& e) {
  vcl::DialogRequest request;
  request.source = vcl::DialogSource::Exception;
  request.title = Title.str();
  request.content = e.Message().str();
  request.icon = vcl::DialogIcon::Error;
  request.buttons = {{"OK", IDOK}};
  request.defaultResult = IDOK;
  request.closeResult = IDOK;
  request.owner = mainForm_;
  vcl::ShowDialog(request);
}

void TApplication::Minimize() {
  // A tray handler, when installed, takes precedence over minimising the main form.
  if (minimizeHandler_) minimizeHandler_();
  else if (mainForm_) mainForm_->showMinimized();
}

void TApplication::Restore() {
  if (restoreHandler_) {
    restoreHandler_();
  } else if (mainForm_) {
    mainForm_->showNormal();
    mainForm_->activateWindow();
  }
}

void TApplication::SetMinimizeHandlers(std::function<void()> minimize, std::function<void()> restore) {
  minimizeHandler_ = std::move(minimize);
  restoreHandler_ = std::move(restore);
}

AnsiString TApplication::ExeName() const { return vcl::FromQString(QCoreApplication::applicationFilePath()); }

bool vcl::DesktopReachable() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
#ifdef SORVANTA_XCB
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
  // A null display name makes xcb_connect use $DISPLAY; the connection is disconnected whether or
  // not it failed.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
#else
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}
