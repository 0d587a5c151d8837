// The drive selector's own painting: the three frames with their text colours and border, the
// list items, the banners of a scan and an erase, and the bounded read of an item's text.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "app/FormReader.h"
#include "app/NComboBox.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

constexpr QRgb kOrange = 0xFFC8903A;  // 0x3A90C8 as a Windows colour

// The strip's frame `frame` stretched over w x h, as the painter lays it under everything.
QImage FrameStretched(int frame, int w, int h) {
  QImage one;
  TNComboBox::CopyFrame(frame, app::Picture("combo-strip"), one);
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::black);
  QPainter p(&out);
  TNComboBox::StretchTo(p, one, QRect(0, 0, w, h));
  return out;
}

// Pixels of the area near `colour` (each channel within 60).
int CountNear(const QImage& shot, const QRect& area, QColor colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
          std::abs(c.blue() - colour.blue()) < 60)
        ++n;
    }
  return n;
}

class ComboPainter : public MainWindowTest {
 protected:
  void SetUp() override {
    Start(DemoMachine());
    ShowAndActivate();
    painter = form->comboPainter.get();
    ASSERT_NE(painter, nullptr);
  }
  void Send(UINT message) {
    TMessage m{message, 0, 0, 0};
    painter->ComboWindowProc(m);
  }
  QImage Grab(const char* file) {
    const QImage shot = form->cboDrives->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(shot.save(file));
    return shot;
  }
  TNComboBox* painter = nullptr;
};

}  // namespace

TEST_F(ComboPainter, MouseAndKeysMoveBetweenTheThreeFrames) {
  struct Step {
    UINT message;
    int frame, ring;  // what the message paints
    bool hover, pressed;
  } steps[] = {
      {CM_MOUSEENTER, 1, 1, true, false},  {WM_MOUSEMOVE, 1, 1, true, false},
      {WM_LBUTTONDOWN, 2, 0, true, true},  {WM_LBUTTONUP, 1, 0, true, false},
      {WM_PAINT, 1, 1, true, false},       {WM_KEYDOWN, 1, 0, true, true},
      {WM_PAINT, 2, 0, true, true},        {WM_KEYUP, 1, 0, true, false},
      {CM_MOUSELEAVE, 0, 0, false, false}, {WM_SETFOCUS, 1, 0, false, false},
      {WM_KILLFOCUS, 0, 0, false, false},  {WM_NCPAINT, 1, 0, false, false},
      {WM_ERASEBKGND, 0, 0, false, false}, {WM_LBUTTONDBLCLK, 1, 0, false, false},
      {0xF0, 0, 0, false, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << s.message);
    Send(s.message);
    EXPECT_EQ(painter->PaintedFrame(), s.frame);
    EXPECT_EQ(painter->PaintedRing(), s.ring);
    EXPECT_EQ(painter->hover, s.hover);
    EXPECT_EQ(painter->pressed, s.pressed);
  }
  // The Qt events of the selector arrive as the messages they stand for.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(form->cboDrives, &enter);
  EXPECT_TRUE(painter->hover);
  EXPECT_EQ(painter->PaintedRing(), 1);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(form->cboDrives, &leave);
  EXPECT_FALSE(painter->hover);
  EXPECT_EQ(painter->PaintedFrame(), 0);
}

TEST_F(ComboPainter, EachStateIsDrawnWithItsFrameTextColourAndBorder) {
  const int w = form->cboDrives->width();
  const int h = form->cboDrives->height();
  ASSERT_EQ(QSize(w, h), QSize(520, 38));
  struct Case {
    const char* file;
    bool hover, pressed;
    int frame;
    QRgb border;
    QColor text;
  } cases[] = {
      {"selector-closed.png", false, false, 0, 0xFF000000, Qt::white},
      {"selector-hover.png", true, false, 1, kOrange, Qt::black},
      {"selector-pressed.png", true, true, 2, 0xFF000000, Qt::white},
  };
  const QRect textArea(27 + 20, 0, 300, h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    painter->hover = c.hover;
    painter->pressed = c.pressed;
    const QImage shot = Grab(c.file);  // a plain paint: the look follows the flags
    EXPECT_EQ(painter->PaintedFrame(), c.frame);
    // A 2-pixel outline.
    for (const QPoint& p : {QPoint(0, 0), QPoint(1, 1), QPoint(w - 1, h / 2), QPoint(w / 2, h - 2)})
      EXPECT_EQ(shot.pixel(p), c.border) << p.x() << "," << p.y();
    // The frame's picture where nothing is drawn over it.
    EXPECT_EQ(shot.pixel(470, 4), FrameStretched(c.frame, w, h).pixel(470, 4));
    // The selected drive's name in the frame's text colour.
    EXPECT_GT(CountNear(shot, textArea, c.text), 20);
    // Icon at x = 10 and the arrow 20 pixels from the right edge.
    const QPoint iconMiddle(10 + 13, (h - 21) / 2 + 10);
    EXPECT_NE(shot.pixel(iconMiddle), FrameStretched(c.frame, w, h).pixel(iconMiddle));
    EXPECT_EQ(shot.pixelColor(w - 10, h / 2 - 3), QColor(Qt::white));
  }
  EXPECT_EQ(painter->textHeight, QFontMetrics(form->cboDrives->font()).height());
}

TEST_F(ComboPainter, ChoosingAnotherDriveRepaintsTheNormalStateWithItsName) {
  painter->hover = true;
  Send(CM_MOUSEENTER);
  ASSERT_EQ(painter->PaintedFrame(), 1);
  form->cboDrives->setCurrentIndex(1);
  emit form->cboDrives->activated(1);
  EXPECT_EQ(painter->PaintedFrame(), 0);
  EXPECT_EQ(painter->PaintedRing(), 0);
  EXPECT_EQ(form->cboDrives->currentText(), form->cboDrives->itemText(1));
}

TEST_F(ComboPainter, ListItemsSelectedOnTheHighlightedFrameOthersOnGrey) {
  const int w = 520;
  const int h = form->cboDrives->ItemHeight();
  ASSERT_EQ(h, 32);
  QAbstractItemDelegate* drawer = form->cboDrives->view()->itemDelegate();
  QImage list(w, 2 * h, QImage::Format_ARGB32);
  list.fill(Qt::magenta);
  {
    QPainter p(&list);
    for (int row = 0; row < 2; ++row) {
      QStyleOptionViewItem option;
      option.rect = QRect(0, row * h, w, h);
      option.state = row == 0 ? (QStyle::State_Selected | QStyle::State_HasFocus) : QStyle::State_None;
      drawer->paint(&p, option, form->cboDrives->model()->index(row, 0));
    }
  }
  ASSERT_TRUE(list.save("selector-list-items.png"));
  EXPECT_EQ(drawer->sizeHint(QStyleOptionViewItem(), QModelIndex()).height(), 32);
  // Row 0: the highlighted frame under a dotted focus rectangle; row 1: light grey.
  EXPECT_EQ(list.pixel(470, 5), FrameStretched(1, w, h).pixel(470, 5));
  EXPECT_NEAR(CountNear(list, QRect(0, 0, w, 1), Qt::black), w / 2, 2);
  EXPECT_EQ(list.pixel(470, h + 5), 0xFFF0F0F0);
  // The texts start 10 pixels plus the icon's width from the left edge, in black.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(CountNear(list, QRect(2, row * h + 2, 34, h - 4), Qt::black), 0) << row;
    EXPECT_GT(CountNear(list, QRect(37, row * h + 2, 200, h - 4), Qt::black), 20) << row;
  }
}

TEST_F(ComboPainter, ItemTextIsReadWithinItsBuffer) {
  form->cboDrives->Items().Add(AnsiString(std::string(300, 'X')));
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // 100 x "é", two bytes each
  form->cboDrives->Items().Add(AnsiString(accented));
  const int n = form->cboDrives->count();
  struct Case {
    int item;
    int size;
    int copied;
  } cases[] = {{n - 2, 128, 127}, {n - 1, 128, 126}, {0, 128, -2}, {n, 128, -1}, {n - 2, 1, 0}};
  for (const auto& c : cases) {
    char buffer[128 + 8];
    std::memset(buffer, 'Z', sizeof buffer);
    const int copied = TNComboBox::ReadItemText(*form->cboDrives, c.item, buffer, c.size);
    SCOPED_TRACE(testing::Message() << "item " << c.item << " size " << c.size);
    if (c.copied == -2) {
      EXPECT_EQ(copied, static_cast<int>(form->cboDrives->itemText(0).toUtf8().size()));
    } else {
      EXPECT_EQ(copied, c.copied);
    }
    EXPECT_EQ(buffer[c.size - 1], '\0');
    EXPECT_EQ(buffer[c.size], 'Z');  // nothing written past the buffer
  }
  // Drawing the long item keeps to the buffer as well.
  QImage item(520, 32, QImage::Format_ARGB32);
  QPainter p(&item);
  QStyleOptionViewItem option;
  option.rect = item.rect();
  form->cboDrives->view()->itemDelegate()->paint(&p, option, form->cboDrives->model()->index(n - 2, 0));
}

TEST_F(ComboPainter, BannersShowOnTheEmptySelectorUntilItIsFilled) {
  const QRect centre(130, 0, 260, 38);
  for (const char* banner : {"SCAN DEVICES ...", "SECURE FORMAT ..."}) {
    SCOPED_TRACE(banner);
    form->cboDrives->Items().Clear();
    form->DrawSelectorBanner(banner);
    const QImage shot = Grab(std::string(banner).starts_with("SCAN") ? "selector-banner-scan.png"
                                                                     : "selector-banner-format.png");
    EXPECT_GT(CountNear(shot, centre, Qt::white), 40);
    // Nothing but the banner: the text area left of it is the bare frame.
    EXPECT_EQ(CountNear(shot, QRect(47, 4, 60, 30), Qt::white), 0);
  }
  // The next scan fills the selector; the drive's name replaces the banner.
  ASSERT_EQ(form->ScanDrives(), 4);
  form->cboDrives->SetItemIndex(0);
  const QImage shot = Grab("selector-after-scan.png");
  EXPECT_GT(CountNear(shot, QRect(47, 4, 60, 30), Qt::white), 20);
}

TEST_F(ComboPainter, WithoutThePainterTheListDrawsItsItemsItself) {
  form->comboPainter.reset();
  QImage list(520, 32, QImage::Format_ARGB32);
  QPainter p(&list);
  QStyleOptionViewItem option;
  option.rect = list.rect();
  form->cboDrives->view()->itemDelegate()->paint(&p, option, form->cboDrives->model()->index(0, 0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(form->cboDrives, &leave);  // no painter left to ask
}
