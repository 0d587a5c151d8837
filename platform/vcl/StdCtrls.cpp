/*
 * Wraps Qt labels, push buttons and combo boxes in the class library's control interface, turning
 * Qt events and signals into OnClick, OnChange and hover handlers. Labels refit after every
 * caption, font, word-wrap or auto-size change. The combo box raises a flag around its own changes
 * so only user changes reach OnChange. TLabelTextTarget carries caption updates from any thread to
 * the GUI thread.
 */
#include "platform/vcl/StdCtrls.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMetaObject>
#include <QMouseEvent>

#include "platform/vcl/Threads.h"

TLabel::TLabel(QWidget* parent, const char* name) : TControlOf<QLabel>(parent, name) {
  setAutoFillBackground(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const AnsiString& caption) {
  setText(vcl::ToQString(caption));
  Fit();
}

void TLabel::SetFont(const QFont& font) {
  setFont(font);
  Fit();
}

void TLabel::SetFontColor(TColor colour) {
  // Kept for FontColor, which returns the TColor as given instead of reading the palette back.
  fontColour_ = colour;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, vcl::ToQColor(colour));
  p.setColor(QPalette::Text, vcl::ToQColor(colour));
  setPalette(p);
}

void TLabel::SetColor(TColor colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, vcl::ToQColor(colour));
  setPalette(p);
}

void TLabel::SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }

void TLabel::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  Fit();
}

void TLabel::SetWordWrap(bool wrap) {
  setWordWrap(wrap);
  Fit();
}

int TLabel::TextWidth(const AnsiString& text) const {
  return QFontMetrics(font()).horizontalAdvance(vcl::ToQString(text));
}

void TLabel::Fit() {
  if (!autoSize_) return;
  // With word wrap the width stays and only the height follows the text.
  if (wordWrap()) resize(width(), heightForWidth(width()));
  else resize(sizeHint());
}

void TLabel::enterEvent(QEnterEvent* event) {
  if (OnMouseEnter) OnMouseEnter(this);
  QLabel::enterEvent(event);
}

void TLabel::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave(this);
  QLabel::leaveEvent(event);
}

void TLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  // Accepting the press keeps it from going on to the parent when a click handler is set.
  if (OnClick) event->accept();
  else QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press on this label and a left release inside it; releasing after
  // dragging out cancels it.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click && OnClick) {
    event->accept();
    OnClick(this);
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLabelTextTarget::SetText(const AnsiString& text) {
  if (vcl::IsGuiThread()) {
    if (label_) label_->SetCaption(text);
    return;
  }
  QPointer<TLabel> label = label_;
  // The guarded pointer is copied into the queued call, which checks it again on the GUI thread,
  // since the label may be deleted in between.
  if (label)
    QMetaObject::invokeMethod(label, [label, text] { if (label) label->SetCaption(text); }, Qt::QueuedConnection);
}

TButton::TButton(QWidget* parent, const char* name) : TControlOf<QPushButton>(parent, name) {
  QObject::connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

TComboBox::TComboBox(QWidget* parent, const char* name) : TControlOf<QComboBox>(parent, name) {
  QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!byProgram_ && OnChange) OnChange(this);
  });
}

void TComboBox::SetItemIndex(int index) {
  // Set around the change so the currentIndexChanged handler skips OnChange.
  byProgram_ = true;
  setCurrentIndex(index);
  byProgram_ = false;
}

void TComboBox::SetItemHeight(int height) {
  itemHeight_ = height;
  view()->setStyleSheet(QStringLiteral("QListView::item { min-height: %1px; }").arg(height));
}

void TComboBox::TItems::Add(const AnsiString& text) {
  box_.byProgram_ = true;
  const int index = box_.currentIndex();
  box_.addItem(vcl::ToQString(text));
  // QComboBox selects the first item added to an empty list; restoring the index keeps -1
  // selected.
  box_.setCurrentIndex(index);  // adding an item selects nothing
  box_.byProgram_ = false;
}

void TComboBox::TItems::Clear() {
  box_.byProgram_ = true;
  box_.clear();
  box_.byProgram_ = false;
}
