// The application object: creates the forms, runs the message loop until it is told to terminate,
// and ties the class-library services to Qt: the message pump that waits serve on the GUI thread,
// the dialog service behind MessageBoxA, the fonts.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>

#include "platform/vcl/Exception.h"
#include "platform/vcl/Forms.h"

class QApplication;

class TApplication {
 public:
  // Uses the running Qt application object, or creates one from the program's arguments (`argc`
  // must outlive this object). Installs the message pump for the calling (GUI) thread and routes
  // MessageBoxA through the dialog service. Sets the global Application.
  TApplication(int& argc, char** argv);
  // Uses the running Qt application object; creates one without arguments when there is none.
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Installs the fonts. Call before the first form is created.
  void Initialize();

  // Creates a form of class T (constructed with no owner), stores it in `reference`, then runs its
  // OnCreate. The first form created is the main form. The application deletes its forms, running
  // OnDestroy first, when it is destroyed.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(nullptr);
    reference = form;
    AddForm(form);
    form->DoCreate();
  }

  // Shows the main form and runs the message loop until Terminate. Returns at once when Terminate
  // was called before.
  void Run();
  // Handles the messages waiting for the GUI thread (timers, paints, synchronised procedures).
  void ProcessMessages();
  // Ends the message loop at its next turn.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Shows an exception in the error box (title: Title; text: its message).
  void ShowException(const Exception& e);

  // Minimises the application (into the tray while a tray icon handles it) and restores it.
  void Minimize();
  void Restore();
  // Installed by the tray icon while it is enabled; empty functions give the handling back.
  void SetMinimizeHandlers(std::function<void()> minimize, std::function<void()> restore);

  TForm* MainForm() const { return mainForm_; }
  // The executable's full path.
  AnsiString ExeName() const;
  AnsiString Title = "Sorvanta";

 private:
  void Setup();
  void AddForm(TForm* form);

  std::unique_ptr<QApplication> ownedApp_;
  std::vector<QPointer<TForm>> forms_;
  QPointer<TForm> mainForm_;
  bool terminated_ = false;
  bool running_ = false;
  std::function<void()> minimizeHandler_;
  std::function<void()> restoreHandler_;
};

// The program's application object while one exists.
extern TApplication* Application;

namespace vcl {
// True when an application object made now would have a desktop to draw on: the running Qt
// application object, or a platform other than the offscreen and minimal ones whose display
// answers (with the X client library built in, an X server that accepts a connection on $DISPLAY;
// else $DISPLAY or $WAYLAND_DISPLAY set). A Qt application made without one ends the process.
bool DesktopReachable();
}  // namespace vcl
