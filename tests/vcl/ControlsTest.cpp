/*
 * Checks the VCL-style controls built on Qt widgets by driving them with synthetic Qt events and
 * their own setters. Each test builds its controls on the stack and wires handlers as lambdas that
 * count into locals. Most events go straight to a widget through QApplication::sendEvent, so no
 * event loop runs; only the timer test spins processEvents. The Click helper lets press and
 * release land at different points, so a completed click can be told from one released elsewhere.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QMouseEvent>

#include "Pump.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/GlowButton.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// Sends a left-button press at `at` and a release at `releaseAt`, both in the widget's local
// coordinates, with matching global points; the release reports no buttons still held, as a real
// release does.
void Click(QWidget* w, QPointF at, QPointF releaseAt) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, w->mapToGlobal(releaseAt), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// An action button of a tab page: picture, hidden highlighted picture, caption, click label on top.
TEST(TLabel, ClickLabelShowsTheHoverPictureAndClicks) {
  TForm form(nullptr, "frmMainForm");
  TImage imgT6h(&form, "imgT6h");
  imgT6h.SetVisible(false);
  TLabel lbScan(&form, "lbScan");
  // Automatic size is turned off before SetBounds so the 121 x 17 bounds stay; the last check
  // relies on this because the caption stays empty.
  lbScan.SetAutoSize(false);
  lbScan.SetBounds(201, 232, 121, 17);
  int clicks = 0;
  lbScan.OnMouseEnter = [&](TObject*) { imgT6h.SetVisible(true); };
  lbScan.OnMouseLeave = [&](TObject*) { imgT6h.SetVisible(false); };
  lbScan.OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, &lbScan);
    ++clicks;
  };
  // QEnterEvent takes local, scene and global positions; the point only has to lie inside the
  // label.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&lbScan, &enter);
  EXPECT_TRUE(imgT6h.Visible());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&lbScan, &leave);
  EXPECT_FALSE(imgT6h.Visible());

  // Press and release at the same point inside the 121-wide label make one click.
  Click(&lbScan, {10, 8}, {10, 8});
  EXPECT_EQ(clicks, 1);
  Click(&lbScan, {10, 8}, {300, 8});  // released outside: no click
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(lbScan.Width(), 121);  // an empty caption keeps the size without automatic size
}

TEST(TLabel, AutomaticSizeFollowsTheCaptionAndHintsCanBeTurnedOff) {
  TLabel lbScanW(nullptr, "lbScanW");
  lbScanW.SetFont(vcl::MakeFont("Segoe UI", 12, true));
  lbScanW.SetCaption("Diagnostic scan");
  // Automatic size is on by default, so setting the caption resizes the label to the caption's
  // measured width in the label's font; a shorter caption then makes it narrower.
  const int wide = lbScanW.Width();
  EXPECT_EQ(wide, lbScanW.TextWidth("Diagnostic scan"));
  lbScanW.SetCaption("Go");
  EXPECT_LT(lbScanW.Width(), wide);

  // With automatic size off, a longer wrapped caption keeps the 110 x 34 bounds instead of
  // growing.
  lbScanW.SetAutoSize(false);
  lbScanW.SetWordWrap(true);
  lbScanW.SetBounds(327, 159, 110, 34);
  lbScanW.SetCaption("Skanowanie diagnostyczne");
  EXPECT_EQ(lbScanW.Width(), 110);
  EXPECT_EQ(lbScanW.Height(), 34);

  lbScanW.SetHint("SSD HEALTH");
  EXPECT_EQ(lbScanW.toolTip(), "SSD HEALTH");
  // Turning hints off clears the Qt tooltip, but Hint still returns the stored text.
  lbScanW.SetShowHint(false);
  EXPECT_TRUE(lbScanW.toolTip().isEmpty());
  EXPECT_EQ(lbScanW.Hint().str(), "SSD HEALTH");
}

TEST(TLabel, FontsAreTheBundledFaces) {
  // InstallFonts registers the bundled faces, and MakeFont maps the requested family names onto
  // them; QFontInfo shows the bundled family and that 12 is taken as a pixel size.
  vcl::InstallFonts();
  const QFont font = vcl::MakeFont("Segoe UI", 12, true);
  EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
  EXPECT_EQ(QFontInfo(font).pixelSize(), 12);
  EXPECT_EQ(QFontInfo(vcl::MakeFont("Courier New", 11)).family(), "DejaVu Sans Mono");
}

TEST(TComboBox, OnChangeRunsForTheUserNotForTheProgram) {
  TComboBox cboDrives(nullptr, "cboDrives");
  int changes = 0;
  cboDrives.OnChange = [&](TObject*) { ++changes; };
  cboDrives.Items().Add("VANTREL QX300 [C:D:]");
  cboDrives.Items().Add("Other disk");
  EXPECT_EQ(cboDrives.ItemIndex(), -1);  // adding selects nothing
  // Items().Add and SetItemIndex are program changes and fire no OnChange; setCurrentIndex, the Qt
  // call the drop-down list makes, does fire it.
  cboDrives.SetItemIndex(0);
  EXPECT_EQ(cboDrives.Items().Count(), 2);
  EXPECT_EQ(cboDrives.Items()[0].str(), "VANTREL QX300 [C:D:]");
  EXPECT_EQ(changes, 0);
  cboDrives.setCurrentIndex(1);  // as the list does when the user picks an item
  EXPECT_EQ(changes, 1);
  // Clearing the items drops the selection to -1 and still fires no OnChange.
  cboDrives.Items().Clear();
  EXPECT_EQ(cboDrives.ItemIndex(), -1);
  EXPECT_EQ(changes, 1);
}

TEST(TAdvGlowButton, OneButtonOfAGroupIsDown) {
  TForm form(nullptr, "frmMainForm");
  TAdvGlowButton btnTab1(&form, "btnTab1"), btnTab4(&form, "btnTab4"), btnTab2(&form, "btnTab2");
  TAdvGlowButton other(&form, "btnOther");
  int tagClicked = -1;
  // The three tab buttons share group 1, so pressing one releases the others; the handler reads
  // the sender's Tag to tell which one was clicked.
  for (auto* b : {&btnTab1, &btnTab4, &btnTab2}) {
    b->SetGroupIndex(1);
    b->OnClick = [&](TObject* sender) { tagClicked = static_cast<TAdvGlowButton*>(sender)->Tag; };
  }
  btnTab4.Tag = 3;
  // btnTab1 starts down so that the click on btnTab4 has to move the down state.
  btnTab1.SetDown(true);
  btnTab4.click();
  EXPECT_EQ(tagClicked, 3);
  EXPECT_TRUE(btnTab4.Down());
  EXPECT_FALSE(btnTab1.Down());
  btnTab4.click();  // clicking the down button leaves it down
  EXPECT_TRUE(btnTab4.Down());
  other.click();  // not in a group: never stays down
  EXPECT_FALSE(other.Down());
  EXPECT_TRUE(btnTab4.Down());
}

TEST(TTimer, TicksOnlyWhileEnabledWithAnInterval) {
  TTimer tmrScan(nullptr, "tmrScan");
  // A new timer is enabled with an interval of 1000 ms.
  EXPECT_TRUE(tmrScan.Enabled());
  EXPECT_EQ(tmrScan.Interval(), 1000u);
  int ticks = 0;
  tmrScan.OnTimer = [&](TObject*) { ++ticks; };
  // A 1 ms interval makes ticks come quickly; disabling first and pumping events for 20 ms shows
  // that a disabled timer does not fire.
  tmrScan.SetInterval(1);
  tmrScan.SetEnabled(false);
  QDeadlineTimer due(20);
  while (!due.hasExpired()) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
  tmrScan.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
  // An interval of 0 stops the ticks even though the timer stays enabled; the count is taken after
  // the call and must not change over the next 20 ms.
  tmrScan.SetInterval(0);
  const int stopped = ticks;
  QDeadlineTimer later(20);
  while (!later.hasExpired()) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, stopped);
}

TEST(TImage, LoadsAPictureOrNone) {
  TImage imgClose(nullptr, "imgClose");
  // A missing file makes LoadFromFile return false and leaves the picture null.
  EXPECT_FALSE(imgClose.LoadFromFile("/nonexistent/close.png"));
  EXPECT_TRUE(imgClose.Picture().isNull());
  QImage picture(14, 14, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  // With automatic size on, setting a 14 x 14 picture resizes the widget to it.
  imgClose.SetAutoSize(true);
  imgClose.SetPicture(picture);
  EXPECT_EQ(imgClose.size(), QSize(14, 14));
}

}  // namespace
