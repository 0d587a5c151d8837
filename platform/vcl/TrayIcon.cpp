#include "platform/vcl/TrayIcon.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

int TImageList::Add(const QImage& picture) {
  pictures_.push_back(picture);
  return Count() - 1;
}

QImage TImageList::Picture(int index) const {
  return index >= 0 && index < Count() ? pictures_[static_cast<std::size_t>(index)] : QImage();
}

TMenuItem::TMenuItem(TPopupMenu* menu, const char* name, const AnsiString& caption)
    : QAction(vcl::ToQString(caption), menu), menu_(menu) {
  if (name && *name) setObjectName(name);
  QObject::connect(this, &QAction::triggered, this, [this] {
    if (!OnClick) return;
    try {
      OnClick(this);
    } catch (const Exception& e) {
      // As the class library does: an exception of a menu handler goes to the application's box.
      if (Application) Application->ShowException(e);
    }
  });
}

void TMenuItem::SetImageIndex(int index) {
  imageIndex_ = index;
  const QImage picture = menu_ && menu_->Images() ? menu_->Images()->Picture(index) : QImage();
  setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
}

TPopupMenu::TPopupMenu(QWidget* parent, const char* name) : QMenu(parent) {
  if (name && *name) setObjectName(name);
}

TMenuItem* TPopupMenu::AddItem(const char* name, const AnsiString& caption) {
  auto* item = new TMenuItem(this, name, caption);
  addAction(item);
  return item;
}

TRzTrayIcon::TRzTrayIcon(TForm* owner, const char* name) : QObject(owner), owner_(owner) {
  if (name && *name) setObjectName(name);
}

TRzTrayIcon::~TRzTrayIcon() {
  if (enabled_ && Application) Application->SetMinimizeHandlers(nullptr, nullptr);
}

void TRzTrayIcon::SetHint(const AnsiString& hint) {
  hint_ = hint;
  UpdateIcon();
}

void TRzTrayIcon::SetIcons(const TImageList* icons, int iconIndex) {
  icons_ = icons;
  iconIndex_ = iconIndex;
  UpdateIcon();
}

void TRzTrayIcon::SetPopupMenu(TPopupMenu* menu) {
  menu_ = menu;
  UpdateIcon();
}

bool TRzTrayIcon::IconShown() const { return icon_ && icon_->isVisible(); }

void TRzTrayIcon::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick) RestoreApp();
    });
    UpdateIcon();
    icon_->show();
  } else if (!enabled_) {
    icon_.reset();
  }
  if (Application) {
    if (enabled_) Application->SetMinimizeHandlers([this] { MinimizeApp(); }, [this] { RestoreApp(); });
    else Application->SetMinimizeHandlers(nullptr, nullptr);
  }
}

void TRzTrayIcon::UpdateIcon() {
  if (!icon_) return;
  icon_->setToolTip(vcl::ToQString(hint_));
  const QImage picture = icons_ ? icons_->Picture(iconIndex_) : QImage();
  icon_->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
  icon_->setContextMenu(menu_);
}

namespace {
// The windows minimising hides: the program's forms and dialogs. Menus, drop-down lists and tool
// tips close by themselves, and the notification area's own window (on X11 the icon is a top-level
// window embedded in the tray) must stay, or the program could not be brought back.
bool HiddenOnMinimize(QWidget* window) {
  return window->isVisible() && (dynamic_cast<TForm*>(window) != nullptr || qobject_cast<QDialog*>(window) != nullptr);
}
}  // namespace

void TRzTrayIcon::MinimizeApp() {
  if (!IconShown()) {
    // No notification area: a hidden window could not be brought back.
    if (owner_) owner_->showMinimized();
    minimized_ = true;
    return;
  }
  // A minimise while minimised (the minimise label minimises the application and then the icon)
  // keeps the windows already hidden, so the restore brings them all back.
  if (!minimized_) hidden_.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!HiddenOnMinimize(window)) continue;
    hidden_.emplace_back(window);
    window->hide();
  }
  minimized_ = true;
}

void TRzTrayIcon::RestoreApp() {
  // The main window first, then the other windows it hid above it (a progress or message dialog
  // stays in front of the window it belongs to).
  if (owner_) {
    owner_->showNormal();
    owner_->raise();
    owner_->activateWindow();
  }
  for (const auto& window : hidden_) {
    if (!window || window == owner_) continue;
    window->show();
    window->raise();
    if (window->isModal()) window->activateWindow();
  }
  hidden_.clear();
  minimized_ = false;
}
