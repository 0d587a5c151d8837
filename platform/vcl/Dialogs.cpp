#include "platform/vcl/Dialogs.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ServerWindow.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/dialogs.h"

namespace vcl {
namespace {

std::mutex g_mutex;
DialogService g_service;

// Keeps a dialog centred on its owner until the window manager has framed it. Qt places a dialog
// it has not seen framed as if its frame were 40 px high and 10 px wide (more than most title
// bars), and over a frameless owner that guess puts the dialog well above the owner's middle.
// Qt's own idea of the frame can stay empty or be caught half made (the window manager's notice
// may come with no event to the dialog at all), so under X the dialog is looked at for a while
// after it is shown, as the server draws it, and moved by what it is off until it sits centred.
class OwnerCentring : public QObject {
 public:
  OwnerCentring(QWidget* dialog, QWidget* owner) : QObject(dialog), dialog_(dialog), owner_(owner->window()) {
    dialog->installEventFilter(this);
    watch_.setInterval(kWatchMs);
    connect(&watch_, &QTimer::timeout, this, [this] {
      if (++watched_ * kWatchMs >= kWatchForMs) watch_.stop();
      Check();
    });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Shown: placed with what is known of its frame and size, then looked at again at its next
    // move, resize, paint or activation and at each look of the watch: under X until it sits
    // centred as drawn, otherwise until it is placed with a frame (a frame or a size found new
    // places it again). After that a move (the user's) is left alone.
    switch (event->type()) {
      case QEvent::Show:
        Place();
        watched_ = 0;
        movedFrom_.reset();
        watch_.start();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::WindowActivate:
        if (watch_.isActive()) Check();
        break;
      case QEvent::Hide:
        watch_.stop();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QMargins Frame() const {
    const QRect frame = dialog_->frameGeometry(), inner = dialog_->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    // A frame caught while the window manager builds it can be smaller than the window: none yet.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0) return {};
    return margins;
  }
  void Check() {
    if (!owner_) {
      watch_.stop();
      return;
    }
    const auto dialog = AskServer(dialog_), owner = AskServer(owner_);
    if (dialog && owner) {
      if (!dialog->framed) return;  // not yet framed (or no window manager: placed as it stands)
      const QRect drawn = dialog->Drawn();
      const QPoint off = Centred(drawn.size(), owner->Drawn()) - drawn.topLeft();
      if (off.isNull()) {
        watch_.stop();
        return;
      }
      // A move asked for and not yet carried out is waited for, not asked for twice.
      if (movedFrom_ == drawn.topLeft()) return;
      movedFrom_ = drawn.topLeft();
      dialog_->move(dialog_->pos() + off);
      return;
    }
    if (placedFrame_.isNull() && (Frame() != placedFrame_ || dialog_->size() != placedSize_)) Place();
    if (!placedFrame_.isNull()) watch_.stop();
  }
  // Where a window of `size` (frame included) has its top left corner when centred on `area`.
  static QPoint Centred(QSize size, const QRect& area) {
    return area.center() - QRect(QPoint(0, 0), size).center();
  }
  void Place() {
    if (!owner_) return;
    placedFrame_ = Frame();
    placedSize_ = dialog_->size();
    // A window's position is its frame's top left corner.
    dialog_->move(Centred(placedSize_.grownBy(placedFrame_), owner_->frameGeometry()));
  }

  QWidget* dialog_;
  QPointer<QWidget> owner_;
  QMargins placedFrame_;
  QSize placedSize_;
  static constexpr int kWatchMs = 20, kWatchForMs = 3000;
  QTimer watch_;
  int watched_ = 0;
  std::optional<QPoint> movedFrom_;
};

// The Qt message box, on the GUI thread, while the program's application object exists; otherwise the
// request goes to standard error and is answered with its default result.
int QtDialog(const DialogRequest& request) {
  if (!Application || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "[%s] %s %s\n", request.title.c_str(), request.instruction.c_str(), request.content.c_str());
    return request.defaultResult;
  }
  int result = request.closeResult;
  RunOnGuiThread([&] {
    static constexpr std::array<QMessageBox::Icon, 5> kIcons = {
        QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Question, QMessageBox::Warning,
        QMessageBox::Critical};
    // A box without an owner (MessageBoxA of a window handle the layer does not keep) belongs to
    // the main window: it opens over it, not wherever the window manager puts a lone window.
    QWidget* owner = request.owner ? request.owner : Application->MainForm();
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(request.title));
    box.setIcon(kIcons[static_cast<std::size_t>(request.icon)]);
    if (request.instruction.empty()) {
      box.setText(QString::fromStdString(request.content));
    } else {
      box.setText(QString::fromStdString(request.instruction));
      box.setInformativeText(QString::fromStdString(request.content));
    }
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (const auto& b : request.buttons) {
      QPushButton* button = box.addButton(QString::fromStdString(b.caption), QMessageBox::AcceptRole);
      buttons.emplace_back(button, b.result);
      if (b.result == request.defaultResult) box.setDefaultButton(button);
    }
    // What the texts hold (a machine file's key, a drive's model, a server's answer) is shown as it
    // stands: no label of the box reads it as markup.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    CentreOnOwner(&box, owner);
    box.exec();
    for (const auto& [button, value] : buttons)
      if (box.clickedButton() == button) result = value;
  });
  return result;
}

struct MessageBoxButtons {
  UINT type;
  std::array<DialogButton, 2> buttons;
  int count;
};

// MessageBoxA's button sets (type & 0x0F) and icons (type & 0xF0).
const std::array<MessageBoxButtons, 3> kMessageBoxButtons = {{
    {MB_OK, {{{"OK", IDOK}, {}}}, 1},
    {MB_OKCANCEL, {{{"OK", IDOK}, {"Cancel", IDCANCEL}}}, 2},
    {MB_YESNO, {{{"Yes", IDYES}, {"No", IDNO}}}, 2},
}};

struct MessageBoxIconRow {
  UINT flag;
  DialogIcon icon;
};
constexpr std::array<MessageBoxIconRow, 4> kMessageBoxIcons = {{
    {MB_ICONERROR, DialogIcon::Error},
    {MB_ICONQUESTION, DialogIcon::Question},
    {MB_ICONWARNING, DialogIcon::Warning},
    {MB_ICONINFORMATION, DialogIcon::Information},
}};

DialogIcon MessageBoxIcon(UINT type) {
  for (const auto& row : kMessageBoxIcons)
    if (row.flag == (type & 0xF0)) return row.icon;
  return DialogIcon::None;
}

int RoutedMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
  DialogRequest request;
  request.source = DialogSource::MessageBox;
  request.title = caption;
  request.content = text;
  request.icon = MessageBoxIcon(type);
  const MessageBoxButtons* set = &kMessageBoxButtons[0];
  for (const auto& row : kMessageBoxButtons)
    if (row.type == (type & 0x0F)) set = &row;
  request.buttons.assign(set->buttons.begin(), set->buttons.begin() + set->count);
  request.defaultResult = request.buttons.front().result;
  // Closing a box without a Cancel or No button answers its only button.
  request.closeResult = set->count == 1 ? IDOK : request.buttons.back().result;
  return ShowDialog(request);
}

}  // namespace

DialogService SetDialogService(DialogService service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_service, service);
  return service;
}

int ShowDialog(const DialogRequest& request) {
  DialogService service;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    service = g_service;
  }
  return service ? service(request) : QtDialog(request);
}

void CentreOnOwner(QWidget* dialog, QWidget* owner) {
  if (dialog && owner) new OwnerCentring(dialog, owner);
}

void RouteMessageBoxes() { win32::SetMessageBoxService(RoutedMessageBox); }

ScopedDialogService::ScopedDialogService(std::function<int(const DialogRequest&)> answer)
    : answer_(std::move(answer)) {
  RouteMessageBoxes();
  previous_ = SetDialogService([this](const DialogRequest& request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    return answer_ ? answer_(request) : request.defaultResult;
  });
}

ScopedDialogService::~ScopedDialogService() { SetDialogService(std::move(previous_)); }

std::vector<DialogRequest> ScopedDialogService::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace vcl

int TAdvTaskDialog::Execute() {
  static constexpr std::array<vcl::DialogIcon, 6> kIcons = {
      vcl::DialogIcon::None,  vcl::DialogIcon::Warning,     vcl::DialogIcon::Question,
      vcl::DialogIcon::Error, vcl::DialogIcon::Information, vcl::DialogIcon::Warning};
  vcl::DialogRequest request;
  request.source = vcl::DialogSource::TaskDialog;
  request.title = Title.str();
  request.instruction = Instruction.str();
  request.content = Content.str();
  request.icon = kIcons[static_cast<std::size_t>(Icon)];
  for (std::size_t i = 0; i < CustomButtons.size(); ++i)
    request.buttons.push_back({CustomButtons[i].str(), kFirstCustomResult + static_cast<int>(i)});
  request.defaultResult = DefaultButton;
  request.closeResult = 2;
  request.owner = owner_;
  ModalResult = vcl::ShowDialog(request);
  return ModalResult;
}
