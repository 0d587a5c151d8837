// The notification-area icon with its menu, and what minimise and restore do while it is enabled:
// minimising hides the program's windows (only the icon remains), a double click on the icon or
// RestoreApp shows them again. A desktop without a notification area gets no icon; minimising then
// minimises the main window instead of hiding it, so the program can still be reached.
#pragma once
#include <memory>
#include <vector>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPointer>

#include "platform/vcl/ControlBase.h"

class QSystemTrayIcon;
class TForm;

// Small pictures shared by a menu and a tray icon, by index.
class TImageList {
 public:
  int Add(const QImage& picture);  // returns the new picture's index
  int Count() const { return static_cast<int>(pictures_.size()); }
  // The picture at `index`; a null image outside the list.
  QImage Picture(int index) const;

 private:
  std::vector<QImage> pictures_;
};

class TPopupMenu;

// A menu item: caption, picture from the menu's image list (-1: none), click handler.
class TMenuItem : public QAction {
 public:
  TMenuItem(TPopupMenu* menu, const char* name, const AnsiString& caption);
  AnsiString Caption() const { return vcl::FromQString(text()); }
  void SetCaption(const AnsiString& caption) { setText(vcl::ToQString(caption)); }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  TNotifyEvent OnClick;

 private:
  TPopupMenu* menu_;
  int imageIndex_ = -1;
};

class TPopupMenu : public QMenu {
 public:
  explicit TPopupMenu(QWidget* parent = nullptr, const char* name = "");
  void SetImages(const TImageList* images) { images_ = images; }
  const TImageList* Images() const { return images_; }
  // Adds an item at the end; the menu owns it.
  TMenuItem* AddItem(const char* name, const AnsiString& caption);

 private:
  const TImageList* images_ = nullptr;
};

class TRzTrayIcon : public QObject {
 public:
  explicit TRzTrayIcon(TForm* owner, const char* name = "");
  ~TRzTrayIcon() override;

  void SetHint(const AnsiString& hint);
  void SetIcons(const TImageList* icons, int iconIndex);
  void SetPopupMenu(TPopupMenu* menu);
  // Enabled: the icon is shown and handles the application's minimise and restore (disabled at
  // creation).
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // True when the icon is in the notification area.
  bool IconShown() const;

  // Hides the program's windows into the tray.
  void MinimizeApp();
  // Shows the windows hidden by MinimizeApp again and brings the main one to the front.
  void RestoreApp();
  bool Minimized() const { return minimized_; }

 private:
  void UpdateIcon();

  TForm* owner_;
  std::unique_ptr<QSystemTrayIcon> icon_;  // only where the desktop has a notification area
  AnsiString hint_;
  const TImageList* icons_ = nullptr;
  int iconIndex_ = 0;
  QPointer<TPopupMenu> menu_;
  bool enabled_ = false;
  bool minimized_ = false;
  std::vector<QPointer<QWidget>> hidden_;
};
