/*
 * Tests the tray icon and menu item wrappers on a small form. One image list, with the blue
 * picture at index 0 and the green one at 1, feeds both the tray icon and the popup menu.
 * Minimising through the application hands control to the enabled icon: it hides the window if a
 * notification area exists and minimises it otherwise. Once disabled, the icon leaves minimising
 * to the application.
 */
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "Pump.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TrayIcon.h"

namespace {

class TTrayForm : public TForm {
 public:
  explicit TTrayForm(QWidget* owner) : TForm(owner, "frmMainForm") {
    check.fill(Qt::green);
    program.fill(Qt::blue);
    ImageList2.Add(program);
    ImageList2.Add(check);
    PopupMenu1.SetImages(&ImageList2);
    pmCancel = PopupMenu1.AddItem("pmCancel", "Stay on Corner");
    RzTrayIcon1.SetHint("Sorvanta");
    // The icon takes index 0, the blue picture, from the list that the menu uses too.
    RzTrayIcon1.SetIcons(&ImageList2, 0);
    RzTrayIcon1.SetPopupMenu(&PopupMenu1);
  }
  // Pixels are undefined until the constructor body fills them.
  QImage program{16, 16, QImage::Format_ARGB32};
  QImage check{16, 16, QImage::Format_ARGB32};
  TImageList ImageList2;
  // Declared after ImageList2, which it uses, so it is built later and destroyed earlier; the tray
  // icon is destroyed before both.
  TPopupMenu PopupMenu1{this, "PopupMenu1"};
  TMenuItem* pmCancel = nullptr;
  TRzTrayIcon RzTrayIcon1{this, "RzTrayIcon1"};
};

TEST(TRzTrayIcon, MinimiseAndRestoreWithOrWithoutANotificationArea) {
  TApplication app;
  TTrayForm* main = nullptr;
  app.CreateForm(main);
  main->show();
  main->RzTrayIcon1.SetEnabled(true);
  // The icon is shown only where a system tray exists, so the test passes with or without one.
  EXPECT_EQ(main->RzTrayIcon1.IconShown(), QSystemTrayIcon::isSystemTrayAvailable());

  app.Minimize();  // handled by the icon
  EXPECT_TRUE(main->RzTrayIcon1.Minimized());
  if (main->RzTrayIcon1.IconShown()) {
    EXPECT_FALSE(main->isVisible());
  } else {
    // Without a tray the window stays visible but must end up minimised.
    EXPECT_TRUE(main->isMinimized() || main->windowState() & Qt::WindowMinimized);
  }
  main->RzTrayIcon1.RestoreApp();
  EXPECT_FALSE(main->RzTrayIcon1.Minimized());
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->isMinimized());

  main->RzTrayIcon1.SetEnabled(false);
  app.Minimize();  // the application's own handling again
  // Disabled, the icon no longer records a minimise.
  EXPECT_FALSE(main->RzTrayIcon1.Minimized());
}

TEST(TMenuItem, ImageIndexShowsAPictureOfTheMenusList) {
  TTrayForm form(nullptr);
  // -1 means no image, so the item carries a null icon.
  EXPECT_EQ(form.pmCancel->ImageIndex(), -1);
  EXPECT_TRUE(form.pmCancel->icon().isNull());
  // Index 1 is the green picture in the menu's image list.
  form.pmCancel->SetImageIndex(1);
  EXPECT_EQ(form.pmCancel->ImageIndex(), 1);
  EXPECT_FALSE(form.pmCancel->icon().isNull());
  form.pmCancel->SetImageIndex(-1);
  EXPECT_TRUE(form.pmCancel->icon().isNull());
  int clicks = 0;
  form.pmCancel->OnClick = [&](TObject*) { ++clicks; };
  form.pmCancel->trigger();
  EXPECT_EQ(clicks, 1);
  // The item is a child of the menu under the name passed to AddItem.
  EXPECT_EQ(form.PopupMenu1.findChild<TMenuItem*>("pmCancel"), form.pmCancel);
}

}  // namespace
