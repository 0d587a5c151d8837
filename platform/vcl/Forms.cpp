/*
 * Implements TForm. Each form passes messages through its replaceable WindowProc and receives
 * system broadcasts through a registered receiver. It places itself once at its first show and
 * raises OnActivate only when the program's active form changes. ShowModal runs a nested event
 * loop that closeEvent ends. Forms made by vcl::CreateForm and freed by FreeForm or caFree run
 * OnCreate and OnDestroy once each.
 */
#include "platform/vcl/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QMoveEvent>
#include <QWindow>
#include <QScreen>
#include <QTimer>

#include "platform/vcl/Application.h"
#include "platform/vcl/ServerWindow.h"
#include "platform/vcl/Threads.h"

namespace {
// The form that was last the program's active form: activation from another program or from the
// tray returns to it without a new OnActivate.
QPointer<TForm> g_lastActive;
}  // namespace

TForm::TForm(QWidget* owner, const char* name) : TControlOf<QWidget>(owner, name) {
  setWindowFlag(Qt::Window, true);
  WindowProc = [this](TMessage& message) { WndProc(message); };
  // The broadcast callback holds a guarded pointer, so a broadcast that arrives after the form is
  // gone does nothing.
  QPointer<TForm> self(this);
  broadcastReceiver_ = win32::AddBroadcastReceiver([self](UINT message, WPARAM wParam, LPARAM lParam) {
    vcl::RunOnGuiThread([&] {
      if (self) self->Perform(message, wParam, lParam);
    });
  });
}

TForm::~TForm() {
  win32::RemoveBroadcastReceiver(broadcastReceiver_);
  if (g_lastActive == this) g_lastActive = nullptr;
}

void TForm::WndProc(TMessage&) {}

LRESULT TForm::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  if (WindowProc) WindowProc(message);
  return message.Result;
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  const bool visible = isVisible();
  // Only the window-type bits are cleared, so other flags such as stay-on-top survive; only bsNone
  // adds the frameless hint, so bsSingle and bsSizeable give the same window.
  Qt::WindowFlags flags = windowFlags() & ~Qt::WindowType_Mask;
  flags |= style == bsDialog ? Qt::Dialog : Qt::Window;
  flags.setFlag(Qt::FramelessWindowHint, style == bsNone);
  setWindowFlags(flags);
  if (visible) show();  // changing window flags hides a shown window
}

void TForm::SetStayOnTop(bool onTop) {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) show();
}

QWidget* TForm::FindComponent(const AnsiString& name) const {
  return findChild<QWidget*>(vcl::ToQString(name));
}

int TForm::ShowModal() {
  modalResult_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  show();
  // If showing already hid the form or set a result (for example from OnShow), the loop is skipped
  // and the result returns at once.
  if (isVisible() && modalResult_ == mrNone) loop.exec();
  modalLoop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return modalResult_;
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  // Outside ShowModal only the value is stored and the form stays open.
  if (result != mrNone && modalLoop_) close();
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) OnDestroy(this);
}

bool TForm::event(QEvent* e) {
  // Each activation also checks Qt's idea of the window position against the server's.
  if (e->type() == QEvent::WindowActivate) SyncPositionWithServer();
  // Activating the form that is already the last active one, such as returning from another
  // program, does not repeat OnActivate.
  if (e->type() == QEvent::WindowActivate && g_lastActive != this) {
    g_lastActive = this;
    if (OnActivate) OnActivate(this);
  }
  return TControlOf<QWidget>::event(e);
}

void TForm::showEvent(QShowEvent* e) {
  if (!placed_) PlaceAtFirstShow();
  // Shows reported by the window system, such as restoring a minimised window, skip OnShow; only
  // the program's own show() runs it.
  if (OnShow && !e->spontaneous()) OnShow(this);
  TControlOf<QWidget>::showEvent(e);
}

void TForm::moveEvent(QMoveEvent* e) {
  // A move reported by the window system: checked once the events of the moment are handled.
  if (e->spontaneous() && isWindow()) {
    QPointer<TForm> self(this);
    // A zero-delay timer runs the check after the pending events; the guarded pointer skips it if
    // the form was deleted meanwhile.
    QTimer::singleShot(0, this, [self] {
      if (self) self->SyncPositionWithServer();
    });
  }
  TControlOf<QWidget>::moveEvent(e);
}

void TForm::SyncPositionWithServer() {
  if (!isWindow() || !isVisible() || !windowHandle()) return;
  const auto server = vcl::AskServer(this);
  if (!server) return;
  const QPoint actual = server->window.topLeft();
  // The window and its widget keep a position each; both must be right. Moving to where the window
  // already is changes nothing on the screen and corrects them.
  if (windowHandle()->position() != actual) windowHandle()->setPosition(actual);
  // geometry() is the client area and pos() the frame corner, so their difference is the frame
  // offset. Example: actual (100,80), client corner (8,30) and pos (0,0) give move(92,50).
  if (geometry().topLeft() != actual) move(actual - (geometry().topLeft() - pos()));
}

void TForm::PlaceAtFirstShow() {
  placed_ = true;
  QRect area;
  if (position_ == poScreenCenter) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  } else if (position_ == poOwnerFormCenter && parentWidget()) {
    area = parentWidget()->window()->frameGeometry();
  }
  // poDesigned or an invalid area keeps the current position. Example: a 400 x 300 form in an area
  // centred at (960,540) moves to (760,390).
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::closeEvent(QCloseEvent* e) {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  // caNone and caMinimize reject the close; caMinimize also minimises the form.
  if (action == caNone || action == caMinimize) {
    e->ignore();
    if (action == caMinimize) showMinimized();
    return;
  }
  e->accept();
  if (modalLoop_) {
    // A modal form closed without a result returns mrCancel.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    modalLoop_->quit();
  }
  // Once the close is accepted, closing the main form ends the application whatever the action.
  if (Application && Application->MainForm() == this) Application->Terminate();
  if (action == caFree) {
    DoDestroy();
    // Deletion is deferred to the event loop because the form is still inside its own event
    // handler.
    deleteLater();
  }
}

namespace vcl {

void FreeForm(TForm* form) {
  if (!form) return;
  form->DoDestroy();
  // The destroyed_ flag in DoDestroy keeps OnDestroy from running twice.
  delete form;
}

}  // namespace vcl
