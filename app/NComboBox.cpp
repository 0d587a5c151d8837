#include "app/NComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstring>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

namespace {

constexpr int kFrames = 3;
constexpr TColor kRingColour = 0x3A90C8;  // orange
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kItemBackground = 0xF0F0F0;
// The list text buffer of one item: 127 characters and the terminating zero.
constexpr int kItemTextBuffer = 128;

WORD HighWord(WPARAM value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }

}  // namespace

// Turns the selector's Qt events into the window messages they stand for.
class TNComboBox::Hook : public QObject {
 public:
  explicit Hook(TNComboBox& owner) : owner_(owner) {}

  bool eventFilter(QObject*, QEvent* event) override {
    const UINT message = MessageFor(event);
    if (message == 0) return false;
    QEvent* outer = owner_.current_;
    owner_.current_ = event;
    if (message == WM_PAINT && owner_.requested_) {
      // The paint a message asked for (PaintCombo outside a paint) draws that message's look.
      const auto [frame, ring] = *owner_.requested_;
      owner_.requested_.reset();
      TMessage m{WM_PAINT, 0, 0, 0};
      owner_.CallSavedProc(m);
      owner_.PaintCombo(frame, ring);
    } else {
      TMessage m{message, 0, 0, 0};
      owner_.ComboWindowProc(m);
    }
    owner_.current_ = outer;
    return true;
  }

 private:
  static UINT MessageFor(QEvent* event) {
    switch (event->type()) {
      case QEvent::FocusIn: return WM_SETFOCUS;
      case QEvent::FocusOut: return WM_KILLFOCUS;
      case QEvent::Paint: return WM_PAINT;
      case QEvent::MouseMove: return WM_MOUSEMOVE;
      case QEvent::KeyPress: return WM_KEYDOWN;
      case QEvent::KeyRelease: return WM_KEYUP;
      case QEvent::Enter: return CM_MOUSEENTER;
      case QEvent::Leave: return CM_MOUSELEAVE;
      case QEvent::MouseButtonPress:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? WM_LBUTTONDOWN : 0;
      case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? WM_LBUTTONUP : 0;
      case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? WM_LBUTTONDBLCLK : 0;
      default: return 0;
    }
  }

  TNComboBox& owner_;
};

// Hands each item of the drop-down list to the painter as WM_DRAWITEM.
class TNComboBox::ItemDrawer : public QStyledItemDelegate {
 public:
  ItemDrawer(TNComboBox& owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DRAWITEMSTRUCT item;
    item.hDC = painter;
    item.rcItem = option.rect;
    item.itemID = index.row();
    if (option.state & QStyle::State_Selected) item.itemState |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) item.itemState |= ODS_FOCUS;
    item.hwndItem = &owner_.combo_;
    TMessage m{WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item), 0};
    owner_.ComboWindowProc(m);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), owner_.combo_.ItemHeight());
  }

 private:
  TNComboBox& owner_;
};

TNComboBox::TNComboBox(const TNComboBoxParts& parts)
    : combo_(parts.combo), icon_(parts.icon.Picture()), strip_(parts.strip.Picture()), arrow_(parts.arrow.Picture()) {
  // The pictures draw transparently: their alpha channel is kept.
  for (QImage* picture : {&icon_, &strip_, &arrow_})
    *picture = picture->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  hover = false;
  pressed = false;
  textHeight = 0;
}

TNComboBox::~TNComboBox() {
  if (!hook_) return;
  combo_.removeEventFilter(hook_.get());
  // The list draws its items itself again: its drawer would outlive the painter it calls.
  QAbstractItemDelegate* drawer = combo_.view()->itemDelegate();
  combo_.view()->setItemDelegate(new QStyledItemDelegate(combo_.view()));
  delete drawer;
}

void TNComboBox::Install() {
  hook_ = std::make_unique<Hook>(*this);
  combo_.installEventFilter(hook_.get());
  combo_.view()->setItemDelegate(new ItemDrawer(*this, combo_.view()));
  QObject::connect(&combo_, &QComboBox::activated, hook_.get(), [this](int) {
    TMessage m{WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16, 0, 0};
    ComboWindowProc(m);
  });
}

void TNComboBox::CallSavedProc(TMessage&) {
  // The combo box's own handling of the Qt event the message stands for; a message that no event
  // carried has none.
  if (current_) static_cast<QObject&>(combo_).event(current_);
}

void TNComboBox::ComboWindowProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KILLFOCUS:
    case 0xF0:
    case WM_PAINT:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDBLCLK:
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
    case WM_ERASEBKGND:
    case WM_NCPAINT:
    case WM_SETFOCUS:
      CallSavedProc(Message);
      HandleComboState(Message.Msg);
      return;
    case WM_DRAWITEM:
      // Drawn here only.
      DrawComboItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam));
      return;
    case WM_COMMAND:
      CallSavedProc(Message);
      if (HighWord(Message.WParam) == CBN_SELCHANGE) PaintCombo(0, 0);
      return;
    default:
      CallSavedProc(Message);
  }
}

void TNComboBox::HandleComboState(UINT message) {
  switch (message) {
    case WM_SETFOCUS: PaintCombo(1, 0); break;
    case WM_KILLFOCUS: PaintCombo(0, 0); break;
    case WM_PAINT:
      if (pressed) PaintCombo(2, 0);
      else if (hover) PaintCombo(1, 1);
      else PaintCombo(0, 0);
      break;
    case WM_ERASEBKGND: PaintCombo(0, 0); break;
    case WM_NCPAINT: PaintCombo(1, 0); break;
    case WM_KEYDOWN:
      PaintCombo(1, 0);
      pressed = true;
      break;
    case WM_KEYUP:
      PaintCombo(1, 0);
      pressed = false;
      break;
    case WM_MOUSEMOVE: hover = true; break;
    case WM_LBUTTONDOWN:
      PaintCombo(2, 0);
      pressed = true;
      break;
    case WM_LBUTTONUP:
      PaintCombo(1, 0);
      pressed = false;
      break;
    case WM_LBUTTONDBLCLK: PaintCombo(1, 0); break;
    case CM_MOUSEENTER:
      PaintCombo(1, 1);
      hover = true;
      break;
    case CM_MOUSELEAVE:
      PaintCombo(0, 0);
      hover = false;
      pressed = false;
      break;
    default: PaintCombo(0, 0);
  }
}

void TNComboBox::PaintCombo(std::int32_t frame, std::int32_t ring) {
  if (current_ && current_->type() == QEvent::Paint) {
    QPainter canvas(&combo_);
    Draw(canvas, frame, ring);
    return;
  }
  // Outside its paint the selector is painted at once, in the look this message asks for.
  if (!combo_.isVisible()) return;
  requested_ = {frame, ring};
  combo_.repaint();
  requested_.reset();
}

void TNComboBox::Draw(QPainter& canvas, std::int32_t frame, std::int32_t ring) {
  const int w = combo_.width();
  const int h = combo_.height();
  // 1, 2. The frame stretched over a work bitmap of the selector's size.
  QImage work(w, h, QImage::Format_ARGB32_Premultiplied);
  work.fill(Qt::black);
  {
    QImage one;
    CopyFrame(frame, strip_, one);
    QPainter onWork(&work);
    StretchTo(onWork, one, QRect(0, 0, w, h));
  }
  const QColor textColour = vcl::ToQColor(frame == 1 ? kBlack : kWhite);
  // 3. Copied to the window.
  canvas.drawImage(0, 0, work);
  // 4. Icon and arrow, centred vertically.
  canvas.drawImage(10, (h - icon_.height()) / 2, icon_);
  canvas.drawImage(w - 20, (h - arrow_.height()) / 2, arrow_);
  // 5. The selected item's text.
  canvas.setFont(combo_.font());
  canvas.setPen(textColour);
  const QString text = combo_.currentText();
  const QFontMetrics metrics(combo_.font());
  textHeight = metrics.height();
  const int x = icon_.width() + 20;
  canvas.drawText(QRect(x, (h - textHeight) / 2, std::max(0, w - x), textHeight), Qt::AlignLeft | Qt::AlignTop, text);
  // The banner of a scan or an erase, while the selector is empty.
  if (combo_.count() > 0) banner_ = AnsiString();
  if (!banner_.IsEmpty()) {
    const QString banner = vcl::ToQString(banner_);
    const int bw = metrics.horizontalAdvance(banner);
    canvas.drawText(QRect((w - bw) / 2, (h - textHeight) / 2, bw, textHeight), Qt::AlignLeft | Qt::AlignTop, banner);
  }
  // 6. The 2-pixel outline, orange while the mouse is over the selector.
  QPen pen(vcl::ToQColor(ring == 1 ? kRingColour : kBlack));
  pen.setWidth(2);
  pen.setJoinStyle(Qt::MiterJoin);
  canvas.setPen(pen);
  canvas.setBrush(Qt::NoBrush);
  canvas.drawRect(QRectF(1, 1, w - 2, h - 2));
  paintedFrame_ = frame;
  paintedRing_ = ring;
}

void TNComboBox::DrawComboItem(const DRAWITEMSTRUCT& item) {
  if (!item.hDC) return;
  QPainter& dc = *item.hDC;
  const QRect r = item.rcItem;
  // 1, 2. The selected item on the highlighted frame, the others on light grey.
  QImage work(r.size(), QImage::Format_ARGB32_Premultiplied);
  if (item.itemState & ODS_SELECTED) {
    QImage one;
    CopyFrame(1, strip_, one);
    QPainter onWork(&work);
    StretchTo(onWork, one, QRect(QPoint(0, 0), r.size()));
  } else {
    work.fill(vcl::ToQColor(kItemBackground));
  }
  dc.save();
  dc.drawImage(r.topLeft(), work);
  if ((item.itemState & ODS_SELECTED) && (item.itemState & ODS_FOCUS)) {
    // A focus rectangle: every other pixel of the outline.
    QPen focus(Qt::black);
    focus.setWidth(1);
    focus.setDashPattern({1.0, 1.0});
    dc.setPen(focus);
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(r.adjusted(0, 0, -1, -1));
  }
  // 3. The item's text, read into a buffer of its own size.
  char buffer[kItemTextBuffer];
  if (item.hwndItem && ReadItemText(*item.hwndItem, item.itemID, buffer, kItemTextBuffer) > 0) {
    dc.setFont(item.hwndItem->font());
    dc.setPen(vcl::ToQColor(kBlack));
    dc.drawText(QRect(r.left() + icon_.width() + 10, r.top() + (r.height() - textHeight) / 2,
                      std::max(0, r.width() - icon_.width() - 10), std::max(textHeight, 1)),
                Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(buffer));
  }
  dc.restore();
}

int TNComboBox::ReadItemText(const TComboBox& list, int item, char* buffer, int size) {
  if (size <= 0) return -1;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  if (item < 0 || item >= list.count()) return -1;
  const QByteArray text = list.itemText(item).toUtf8();
  int length = std::min<int>(static_cast<int>(text.size()), size - 1);
  // Never end inside a character: drop the continuation bytes of a cut one and its lead byte.
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(buffer, text.constData(), static_cast<std::size_t>(length));
  return length;
}

void TNComboBox::CopyFrame(int index, const QImage& strip, QImage& target) {
  const int width = strip.width() / kFrames;
  target = QImage(width, strip.height(), QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  QPainter p(&target);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, strip, index * width, 0, width, strip.height());
}

void TNComboBox::StretchTo(QPainter& canvas, const QImage& source, const QRect& rect) {
  canvas.drawImage(rect, source);
}

AnsiString TNComboBox::Banner() const { return combo_.count() > 0 ? AnsiString() : banner_; }

void TNComboBox::DrawBanner(const AnsiString& text) {
  banner_ = text;
  if (combo_.isVisible()) combo_.repaint();
}
