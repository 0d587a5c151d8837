/*
 * Checks that a form shape component makes its form a frameless window whose look and hit area
 * follow the alpha channel of a picture, and that dragging the picture drags the window.
 * Background draws the test picture without antialiasing, so each pixel is either fully opaque or
 * fully transparent, then cuts a 20 x 20 hole. The first test loads the picture from a file in a
 * temporary folder, grabs the shown form and checks pixel alpha and the window mask. The second
 * sets the picture directly and sends a press, a move and a release to the shape.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "../support/TempMachine.h"
#include "platform/vcl/FormShape.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// A 540 x 390 background: an opaque rounded body, transparent corners and a transparent hole.
QImage Background() {
  QImage picture(540, 390, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  // With antialiasing off the rounded edges stay hard, so the sampled corner pixels are fully
  // transparent, not partly.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 40, 200));
  p.drawRoundedRect(QRect(0, 0, 540, 390), 40, 40);
  // Clear mode writes transparent pixels instead of painting over them, which cuts the hole
  // spanning 260..279 by 300..319 that holds point 270, 310.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(QRect(260, 300, 20, 20), Qt::transparent);
  return picture;
}

TEST(TRzFormShape, TheGrabbedWindowIsTransparentWhereItsPictureIs) {
  TForm form(nullptr, "frmMainForm");
  form.SetClientSize(540, 390);
  TRzFormShape shape(&form, "RzFormShape1");
  testing_support::TempFolder folder;
  const QString file = QString::fromStdString((folder.path() / "background.png").string());
  ASSERT_TRUE(Background().save(file));
  ASSERT_TRUE(shape.LoadFromFile(vcl::FromQString(file)));
  TLabel version(&form, "lbVersion");
  version.SetBounds(321, 10, 60, 16);
  version.SetCaption("v1.1.4");
  form.show();

  // grab renders the form into a pixmap; converting to ARGB32 keeps the alpha that pixelColor
  // reads.
  const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shot.size(), QSize(540, 390));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  struct Case {
    QPoint at;
    bool opaque;
  } cases[] = {
      {{0, 0}, false},     {{539, 0}, false}, {{0, 389}, false}, {{539, 389}, false},  // corners
      {{270, 310}, false},                                                            // the hole
      {{270, 150}, true},  {{5, 195}, true},  {{535, 195}, true},
  };
  for (const auto& c : cases) {
    const QColor pixel = shot.pixelColor(c.at);
    EXPECT_EQ(pixel.alpha() == 255, c.opaque) << c.at.x() << "," << c.at.y() << " alpha " << pixel.alpha();
    if (c.opaque) {
      // Opaque pixels must show the body colour, whose blue is 200.
      EXPECT_EQ(pixel.blue(), 200);
    }
  }
  // The outline follows the picture: clicks in the corners and the hole pass through.
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(form.mask().contains(QPoint(270, 310)));
  EXPECT_TRUE(form.mask().contains(QPoint(270, 150)));
}

TEST(TRzFormShape, DraggingThePictureMovesTheWindow) {
  TForm form(nullptr, "frmMainForm");
  form.SetClientSize(540, 390);
  TRzFormShape shape(&form, "RzFormShape1");
  shape.SetPicture(Background());
  form.move(100, 100);
  form.show();
  const QPoint start = form.pos();
  const QPointF local(200, 100);
  // The global point is taken from the shape, so adding 30, 20 to it moves the pointer by the
  // window's expected displacement.
  const QPointF global = QPointF(shape.mapToGlobal(local.toPoint()));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&shape, &press);
  QMouseEvent move(QEvent::MouseMove, local + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&shape, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 20), global + QPointF(30, 20),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&shape, &release);
  // Having started at 100, 100, the form must end at 130, 120.
  EXPECT_EQ(form.pos(), start + QPoint(30, 20));
}

}  // namespace
