#include "app/CaptionFit.h"

#include <QFontMetrics>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/vcl/CircularProgress.h"
#include "platform/vcl/StdCtrls.h"

namespace app {
namespace {

constexpr const char* kDesignFont = "designFont";


// The size `text` takes word-wrapped at `width` in `font` (wider than `width` when a word is).
QSize Wrapped(const QFont& font, const QString& text, int width) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text).size();
}

// Tries the label's font and then smaller ones, each wrapped at widths from the whole line down;
// the first size `fits` accepts wins. Returns the font and the wrap width (the smallest font and
// the narrowest box when nothing fits).
std::pair<QFont, QSize> Fit(const QFont& design, const QString& text, const std::function<bool(QSize)>& fits) {
  QFont font = design;
  const int designPixels = design.pixelSize() > 0 ? design.pixelSize() : QFontInfo(design).pixelSize();
  QSize best;
  for (int pixels = designPixels; pixels >= std::min(designPixels, kSmallestCaptionPixels); --pixels) {
    font.setPixelSize(pixels);
    const int line = QFontMetrics(font).horizontalAdvance(text) + 1;
    // Narrower boxes give more lines; each distinct wrap is tried once.
    QSize previous;
    for (int width = line; width > 0; width -= 2) {
      const QSize size = Wrapped(font, text, width);
      if (size == previous) continue;
      previous = size;
      if (fits(size)) return {font, size};
      best = size;
    }
  }
  return {font, best};
}

}  // namespace

// Every fit starts again from the font the label had before the first one.
QFont DesignFontOf(TLabel* label) {
  const QVariant kept = label->property(kDesignFont);
  if (kept.isValid()) return kept.value<QFont>();
  label->setProperty(kDesignFont, label->font());
  return label->font();
}

void ShowInRing(TLabel* label, const TAdvCircularProgress* ring, const AnsiString& text) {
  const QFont design = DesignFontOf(label);
  const QRectF circle = ring->InnerCircle();
  const qreal radius = circle.width() / 2.0;
  // A box fits when its corners lie in the circle (the label one pixel wider than its text).
  const auto fits = [&](QSize s) { return std::hypot((s.width() + 1) / 2.0, s.height() / 2.0) <= radius; };
  const auto [font, size] = Fit(design, vcl::ToQString(text), fits);
  label->SetAutoSize(false);
  label->SetWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->SetFont(font);
  label->SetCaption(text);
  label->resize(size.width() + 1, size.height());
  label->move(ring->Left() + (ring->Width() - label->Width()) / 2, ring->Top() + (ring->Height() - label->Height()) / 2);
}

void FitIntoBox(TLabel* label, const QRect& box, const QSize& room) {
  const QFont design = DesignFontOf(label);
  const auto fits = [&](QSize s) { return s.width() <= room.width() && s.height() <= room.height(); };
  const auto [font, size] = Fit(design, label->text(), fits);
  label->SetAutoSize(false);
  label->SetWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->SetFont(font);
  label->setGeometry(box);
}

}  // namespace app
