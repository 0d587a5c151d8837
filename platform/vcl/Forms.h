// Forms: top-level windows with the class library's caption, position, border style, creation /
// activation / close / destruction handlers and modal showing.
#pragma once
#include <functional>

#include <QWidget>

#include "platform/vcl/ControlBase.h"
#include "platform/win32/messages.h"

class QEventLoop;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

// A window message as the window procedure receives it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
using TWndMethod = std::function<void(TMessage& Message)>;

// The class library's own notifications: the mouse entered / left a control.
constexpr UINT CM_MOUSEENTER = 0xB013;
constexpr UINT CM_MOUSELEAVE = 0xB014;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TControlOf<QWidget> {
 public:
  using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

  // `owner` keeps the form (it is deleted with its owner) and is the window a poOwnerFormCenter
  // form centres over; the form is a window of its own either way.
  explicit TForm(QWidget* owner = nullptr, const char* name = "");
  ~TForm() override;

  AnsiString Caption() const { return vcl::FromQString(windowTitle()); }
  void SetCaption(const AnsiString& caption) { setWindowTitle(vcl::ToQString(caption)); }
  void SetClientSize(int width, int height) { resize(width, height); }
  // Where the first showing puts the form.
  void SetPosition(TPosition position) { position_ = position; }
  void SetBorderStyle(TFormBorderStyle style);
  void SetStayOnTop(bool onTop);

  // The control of this form with that name, or nullptr.
  QWidget* FindComponent(const AnsiString& name) const;

  TNotifyEvent OnCreate;    // after the constructor (see DoCreate)
  TNotifyEvent OnActivate;  // each time the form becomes the program's active form
  TNotifyEvent OnShow;
  TCloseEvent OnClose;      // Action starts as caHide; caNone keeps the form open
  TNotifyEvent OnDestroy;   // before the form is deleted (see DoDestroy)

  // Shows the form modally and returns its modal result once it is closed or a result is set.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  // A result other than mrNone closes a modal form.
  void SetModalResult(int result);
  // Asks the form to close (OnClose decides). Closing the application's main form terminates it.
  void Close() { close(); }

  // The window procedure: every message sent to the form (Perform, and the system's broadcasts to
  // top-level windows such as WM_DEVICECHANGE, delivered on the GUI thread) passes through it. A
  // form hooks it by keeping the current procedure and installing its own, which passes messages
  // on to the kept one. It starts as WndProc.
  TWndMethod WindowProc;
  // The default handling: none of the messages this layer delivers needs one (Result stays 0).
  void WndProc(TMessage& Message);
  // Sends a message to the window procedure on the calling thread and returns its Result.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);

  // Run OnCreate / OnDestroy. The application's form factory (TApplication::CreateForm, vcl::
  // CreateForm) calls DoCreate right after the constructor, and DoDestroy before deleting a form.
  void DoCreate();
  void DoDestroy();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PlaceAtFirstShow();
  // Under X11: takes the window's position from the X server when Qt's idea of it differs (a
  // window manager that reparents the window into its frame can leave Qt with the position the
  // window had inside the frame before the frame was placed; lists, dialogs and drags placed from
  // it would open at the screen's corner). Nothing elsewhere.
  void SyncPositionWithServer();

  TPosition position_ = poDesigned;
  bool placed_ = false;
  bool destroyed_ = false;
  int modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  int broadcastReceiver_ = 0;
};

namespace vcl {

// Makes a form and runs its OnCreate, as the class library's form factory does.
template <class T, class... Args>
T* CreateForm(Args&&... args) {
  T* form = new T(std::forward<Args>(args)...);
  form->DoCreate();
  return form;
}

// Runs the form's OnDestroy, then deletes it.
void FreeForm(TForm* form);

}  // namespace vcl
