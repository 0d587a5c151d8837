/*
 * Decides at start-up, by a named mutex, whether this process is the first instance. A later start
 * builds a core Qt application if none exists, knocks at the first instance's door and leaves. The
 * first instance builds the application and opens its door with ActivateRunningInstance as the
 * knock handler. It then creates the forms and runs the message loop. The door is made after the
 * application and destroyed before it, and the global form pointers are cleared at the end.
 */
#include "app/Startup.h"

#include <QCoreApplication>
#include <memory>

#include "app/ArabMsg.h"
#include "app/MainForm.h"
#include "app/SSDSplash.h"
#include "app/SingleInstance.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win32/errors.h"
#include "platform/win32/fileversion.h"
#include "platform/win32/mutex.h"

TfrmMainForm* frmMainForm = nullptr;
TSSDSplash* SSDSplash = nullptr;
TArabMsg* ArabMsg = nullptr;

namespace {

// Uses the application's own exception box when the application exists, otherwise a separate error
// dialog whose single OK button, default and close all give 1.
void ShowStartupException(const Exception& e) {
  if (Application) {
    Application->ShowException(e);
    return;
  }
  vcl::DialogRequest request;
  request.source = vcl::DialogSource::Exception;
  request.title = kProgramName;
  request.content = e.Message().str();
  request.icon = vcl::DialogIcon::Error;
  request.buttons = {{"OK", 1}};
  request.defaultResult = 1;
  request.closeResult = 1;
  vcl::ShowDialog(request);
}

// A second start has no application object; the knock only needs Qt's core.
void KnockAtRunningInstance(const std::filesystem::path& machineFolder) {
  std::unique_ptr<QCoreApplication> core;
  // Static because QCoreApplication keeps references to argc and argv, which must stay valid while
  // it lives.
  static int argc = 1;
  static char name[] = "Sorvanta";
  static char* argv[] = {name, nullptr};
  // An existing application object is reused; one made here is destroyed when this function
  // returns.
  if (!QCoreApplication::instance()) core = std::make_unique<QCoreApplication>(argc, argv);
  app::InstanceDoor::Knock(machineFolder, kProgramName);
}

}  // namespace

TfrmMainForm* FindMainWindow() {
  if (!Application) return nullptr;
  auto* window = dynamic_cast<TfrmMainForm*>(Application->MainForm());
  // dynamic_cast yields nullptr for a main form of another type, so both a wrong type and a wrong
  // title end in nullptr.
  if (!window || window->Caption().LowerCase() != AnsiString(kProgramName).LowerCase()) return nullptr;
  return window;
}

void ActivateRunningInstance() {
  // This runs inside the door's knock handler, so all of it finishes before the knocking process
  // receives its answer.
  TfrmMainForm* window = FindMainWindow();
  if (!window) return;
  // FindWindowExA(window, none, "TButton", "Restore"): a direct child.
  for (TButton* button : window->findChildren<TButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->Caption() == "Restore") {
      button->click();  // BM_CLICK, handled before this returns
      break;
    }
  }
  window->raise();  // SetForegroundWindow
  window->activateWindow();
  window->Perform(kActivationMessage, kActivationValue, kActivationValue);
}

int WinMain(const std::filesystem::path& machineFolder) {
  std::unique_ptr<TApplication> application;
  std::unique_ptr<app::InstanceDoor> door;
  try {
    // GetLastError is read straight after CreateMutexA, since another call in between could change
    // it.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kProgramName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      KnockAtRunningInstance(machineFolder);
      ReleaseMutex(mutex);  // without effect: this instance does not own it
      return 0;
    }
    // First instance (also when the mutex could not be made at all). The mutex stays held until the
    // process ends.
    application = std::make_unique<TApplication>();
    // The door needs the application object, so it is made after it. A knock that arrives before
    // the main form exists finds no window, and ActivateRunningInstance does nothing.
    door = std::make_unique<app::InstanceDoor>(machineFolder, kProgramName, ActivateRunningInstance);
    win32::RegisterModuleVersion(Application->ExeName().str(), SORVANTA_FILE_VERSION);
    Application->Initialize();
    Application->CreateForm(frmMainForm);
    Application->CreateForm(SSDSplash);
    Application->CreateForm(ArabMsg);
    Application->Run();
  } catch (const Exception& e) {
    ShowStartupException(e);
  } catch (...) {
    // Any other thrown object is shown through the same exception box.
    ShowStartupException(Exception(""));
  }
  // The door goes first, while the application it was made under still exists.
  door.reset();
  application.reset();
  // Cleared once the application is gone, so the globals read nullptr again as before CreateForm.
  frmMainForm = nullptr;
  SSDSplash = nullptr;
  ArabMsg = nullptr;
  return 0;
}
