// Texts placed inside a shape of the window: a progress ring's state text inside the ring's free
// circle, a button's caption inside the button picture. A text that does not fit at its label's own
// font wraps at its spaces, and then gets a smaller font, until it fits.
#pragma once
#include <QFont>
#include <QRect>

#include "platform/vcl/AnsiString.h"

class TLabel;
class TAdvCircularProgress;

namespace app {

// The smallest font (pixels) a fitted text gets.
constexpr int kSmallestCaptionPixels = 7;

// The font the label had before its first fitting (its current font when it was never fitted).
QFont DesignFontOf(TLabel* label);

// Sets `text` on `label` and places the label centred on `ring` (left by the ring's width, top by its
// height), with the text inside the ring's free circle.
void ShowInRing(TLabel* label, const TAdvCircularProgress* ring, const AnsiString& text);

// Gives the label the geometry `box` (in its parent's coordinates) and fits its current text,
// word-wrapped and centred in the box, into `room` (at most the box's size).
void FitIntoBox(TLabel* label, const QRect& box, const QSize& room);

}  // namespace app
