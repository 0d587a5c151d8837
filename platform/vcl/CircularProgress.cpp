/*
 * Draws a ring of kSegments arc segments and moves a highlighted segment one step on each timer
 * tick. The timer starts in the constructor at 100 ms, SetEnabled stops or restarts it, and each
 * setter repaints. In paintEvent the progress colour overrides the inactive one, and while the
 * ring is enabled the active and transition colours override both.
 */
#include "platform/vcl/CircularProgress.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// The segments' outer circle fills the control less a 2-pixel margin; they are a sixth of its
// diameter (less a little) thick.
constexpr qreal kThickness = 0.16;
QRectF OuterCircle(const QRect& control) { return QRectF(control).adjusted(2, 2, -2, -2); }
}  // namespace

TAdvCircularProgress::TAdvCircularProgress(QWidget* parent, const char* name) : TControlOf<QWidget>(parent, name) {
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(100);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // The index wraps around, so with 12 segments 11 steps to 0.
    active_ = (active_ + 1) % kSegments;
    update();
  });
  timer_.start();
}

void TAdvCircularProgress::SetPosition(int position) {
  position_ = std::clamp(position, 0, 100);
  update();
}

void TAdvCircularProgress::SetAppearance(const TCircularProgressAppearance& appearance) {
  appearance_ = appearance;
  update();
}

void TAdvCircularProgress::SetInterval(int milliseconds) { timer_.setInterval(std::max(milliseconds, 1)); }

void TAdvCircularProgress::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_)
    timer_.start();
  else
    timer_.stop();
  update();
}

QRectF TAdvCircularProgress::InnerCircle() const {
  const QRectF outer = OuterCircle(rect());
  // Example: a 100 px control gives a 96 px outer circle, a ring 15.36 px thick and an inner
  // circle of about 65.3 px.
  const qreal thickness = outer.width() * kThickness;
  return outer.adjusted(thickness, thickness, -thickness, -thickness);
}

void TAdvCircularProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = OuterCircle(rect());
  const QRectF inner = InnerCircle();
  // Integer division rounds down: 50 gives 6 segments and 99 gives 11, so only 100 fills all 12.
  const int progressSegments = position_ * kSegments / 100;
  const qreal span = 360.0 / kSegments;
  for (int i = 0; i < kSegments; ++i) {
    TColor colour = appearance_.inactiveSegmentColor;
    if (i < progressSegments) colour = appearance_.progressSegmentColor;
    if (enabled_ && i == active_) colour = appearance_.activeSegmentColor;
    // This is the segment just behind the active one: (0 + 12 - 1) % 12 = 11 when segment 0 is
    // active.
    if (enabled_ && i == (active_ + kSegments - 1) % kSegments) colour = appearance_.transitionSegmentColor;
    // Segments run clockwise from the top, with a small gap between them.
    const qreal start = 90.0 - i * span - 2.0;
    const qreal sweep = -(span - 4.0);
    QPainterPath path;
    path.arcMoveTo(outer, start);
    path.arcTo(outer, start, sweep);
    // The inner arc is traced back the opposite way so the path closes into a band.
    path.arcTo(inner, start + sweep, -sweep);
    path.closeSubpath();
    p.fillPath(path, vcl::ToQColor(colour));
  }
}
