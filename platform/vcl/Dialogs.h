// Every message box and task dialog of the programs goes through one dialog service. The default
// service shows a modal Qt message box on the GUI thread while the application object (TApplication)
// exists (its texts shown as they stand, never as markup, and centred on its owner), and writes the
// request to standard error otherwise; a test installs its own service to answer and to record
// what was asked. MessageBoxA of platform/win32 is routed here as well.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vcl/AnsiString.h"

class QWidget;

namespace vcl {

enum class DialogSource { MessageBox, TaskDialog, Exception };
enum class DialogIcon { None, Information, Question, Warning, Error };

struct DialogButton {
  std::string caption;
  int result = 0;  // what the dialog returns when this button closes it
};

// One request to the user. A message box has no instruction; a task dialog has a title, an
// instruction (the main text) and a content line.
struct DialogRequest {
  DialogSource source = DialogSource::MessageBox;
  std::string title;
  std::string instruction;
  std::string content;
  DialogIcon icon = DialogIcon::None;
  std::vector<DialogButton> buttons;
  int defaultResult = 0;  // result of the default button
  int closeResult = 2;    // returned when the dialog is closed without a button (Esc, close box)
  QWidget* owner = nullptr;
};

// Answers a request with a button's result (or the close result).
using DialogService = std::function<int(const DialogRequest& request)>;

// Replaces the service; an empty function restores the Qt message box. Returns the previous one.
DialogService SetDialogService(DialogService service);
// Asks the current service. Callable from any thread: the Qt message box is shown on the GUI thread.
int ShowDialog(const DialogRequest& request);

// Opens the top-level `dialog` centred on `owner`'s window as both are drawn: the dialog's frame
// (its title bar included) on the middle of the owner's frame. The window manager frames a dialog
// only once it is shown, so the dialog is placed again when its frame or its size first becomes
// known; a move of the user's afterwards is left alone.
void CentreOnOwner(QWidget* dialog, QWidget* owner);

// Routes MessageBoxA of platform/win32 through ShowDialog (MB_OK, MB_OKCANCEL, MB_YESNO and their
// icons; the answer is IDOK, IDCANCEL, IDYES or IDNO). Idempotent.
void RouteMessageBoxes();

// For tests: installs an answering function for its lifetime and records every request.
class ScopedDialogService {
 public:
  // `answer` chooses the result; without one every request is answered with its default result.
  explicit ScopedDialogService(std::function<int(const DialogRequest&)> answer = nullptr);
  ~ScopedDialogService();
  ScopedDialogService(const ScopedDialogService&) = delete;
  ScopedDialogService& operator=(const ScopedDialogService&) = delete;
  // A copy of the requests so far, oldest first.
  std::vector<DialogRequest> Requests() const;

 private:
  std::function<int(const DialogRequest&)> answer_;
  mutable std::mutex mutex_;
  std::vector<DialogRequest> requests_;
  DialogService previous_;
};

}  // namespace vcl

// A task dialog: title, instruction, content, icon and custom buttons. The n-th custom button
// (from 0) closes it with modal result 100 + n.
enum TTaskDialogIcon { tiBlank, tiWarning, tiQuestion, tiError, tiInformation, tiShield };

class TAdvTaskDialog {
 public:
  static constexpr int kFirstCustomResult = 100;

  explicit TAdvTaskDialog(QWidget* owner = nullptr) : owner_(owner) {}

  AnsiString Title;
  AnsiString Instruction;
  AnsiString Content;
  TTaskDialogIcon Icon = tiInformation;
  std::vector<AnsiString> CustomButtons;
  int DefaultButton = kFirstCustomResult;  // modal result of the default button

  // Shows the dialog modally; returns the chosen button's modal result, or 2 (cancel) when it was
  // closed without one. The result is also kept in ModalResult.
  int Execute();
  int ModalResult = 0;

 private:
  QWidget* owner_;
};
