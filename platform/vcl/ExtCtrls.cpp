#include "platform/vcl/ExtCtrls.h"

#include <QPainter>

TImage::TImage(QWidget* parent, const char* name) : TControlOf<QWidget>(parent, name) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TImage::LoadFromFile(const AnsiString& path) {
  QImage picture;
  const bool ok = picture.load(vcl::ToQString(path));
  SetPicture(ok ? picture : QImage());
  return ok;
}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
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
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer(this);
  });
  Update();
}

void TTimer::SetInterval(unsigned milliseconds) {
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
  if (enabled_ && interval_ > 0) timer_.start(static_cast<int>(interval_));
}

TAdvPanel::TAdvPanel(QWidget* parent, const char* name) : TControlOf<QFrame>(parent, name) {
  setFrameShape(QFrame::NoFrame);
}

void TAdvPanel::SetColor(TColor colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, vcl::ToQColor(colour));
  setPalette(p);
  setAutoFillBackground(true);
}
