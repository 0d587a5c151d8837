/*
 * Implements the picture, timer, panel and scroll box controls on Qt widgets. TImage keeps a
 * QImage and paints it stretched or at its own size. TTimer wraps a QTimer and restarts it through
 * Update whenever Interval or Enabled changes. TAdvScrollBox filters the events of its client
 * widget and of each widget added under it; any add, remove, move or resize calls FitClient, which
 * sizes the client to the viewport's width and the lowest child's bottom edge, so the vertical
 * scroll bar follows the content.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QChildEvent>
#include <QPainter>
#include <QScrollBar>

TImage::TImage(QWidget* parent, const char* name) : TControlOf<QWidget>(parent, name) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TImage::LoadFromFile(const AnsiString& path) {
  QImage picture;
  const bool ok = picture.load(vcl::ToQString(path));
  // A failed load still replaces the old picture with an empty one, so a false return never leaves
  // a stale image showing.
  SetPicture(ok ? picture : QImage());
  return ok;
}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  // Auto size acts only on a non-null picture; an empty picture leaves the control's size
  // unchanged.
  if (autoSize_ && !picture_.isNull()) resize(picture_.size());
  update();
}

void TImage::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  if (stretch_) painter.drawImage(rect(), picture_);
  else painter.drawImage(QPoint(0, 0), picture_);
}

TTimer::TTimer(QObject* owner, const char* name) : QObject(owner) {
  if (name && *name) setObjectName(name);
  // The timeout handler is connected once here; Update only stops and starts the same QTimer
  // afterwards.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer(this);
  });
  // Starts the timer at once with the field defaults, enabled at 1000 ms.
  Update();
}

void TTimer::SetInterval(unsigned milliseconds) {
  // An unchanged value returns early, so setting the same interval does not restart the countdown.
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  timer_.stop();
  // Stopping first resets the countdown on every change; an interval of 0 leaves the timer stopped
  // even while enabled.
  if (enabled_ && interval_ > 0) timer_.start(static_cast<int>(interval_));
}

TAdvPanel::TAdvPanel(QWidget* parent, const char* name) : TControlOf<QFrame>(parent, name) {
  setFrameShape(QFrame::NoFrame);
}

void TAdvPanel::SetColor(TColor colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, vcl::ToQColor(colour));
  setPalette(p);
  // Without auto-fill the palette's Window colour is not painted behind the panel.
  setAutoFillBackground(true);
}

TAdvScrollBox::TAdvScrollBox(QWidget* parent, const char* name) : TControlOf<QScrollArea>(parent, name) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll area does not size the client; only FitClient does.
  setWidgetResizable(false);
  auto* client = new QWidget;
  client->setAutoFillBackground(false);
  setWidget(client);
  // Filtering the client's events lets the box see children being added or removed.
  client->installEventFilter(this);
  viewport()->setAutoFillBackground(false);
}

void TAdvScrollBox::SetColor(TColor colour) {
  QPalette p = viewport()->palette();
  p.setColor(QPalette::Window, vcl::ToQColor(colour));
  viewport()->setPalette(p);
  viewport()->setAutoFillBackground(true);
}

int TAdvScrollBox::VertScrollPosition() const { return verticalScrollBar()->value(); }
void TAdvScrollBox::SetVertScrollPosition(int position) { verticalScrollBar()->setValue(position); }

bool TAdvScrollBox::eventFilter(QObject* watched, QEvent* event) {
  // A control added to, moved or resized on the client: the client takes the size of its content.
  if (watched == widget() && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
                              event->type() == QEvent::LayoutRequest))
    FitClient();
  if (event->type() == QEvent::ChildAdded) {
    // Each widget added under a watched object is watched as well, so its moves and resizes reach
    // FitClient below.
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
  }
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != widget()) FitClient();
  return QScrollArea::eventFilter(watched, event);
}

void TAdvScrollBox::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  FitClient();
}

void TAdvScrollBox::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  FitClient();
}

void TAdvScrollBox::FitClient() {
  QWidget* client = widget();
  int bottom = 0;
  for (QWidget* child : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    bottom = std::max(bottom, child->geometry().bottom() + 1);
  const int width = viewport()->width();
  // Example: a child at y 200 with height 50 has bottom() 249, so bottom becomes 250; with a
  // viewport 300 wide the client becomes 300 x 250, and it is resized only when either size
  // differs.
  if (client->width() != width || client->height() != bottom) client->resize(width, bottom);
}
