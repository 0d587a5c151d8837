// Draws the main program's pictures (a dark instrument panel) into a folder as PNG files:
//   sorvanta_draw_pictures <folder>
// The files are kept in resources/pictures and compiled into the program; run this again after a
// change here (`ninja pictures`).
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The panel's colours.
const QColor kPanelTop(0x1B, 0x24, 0x31);
// kPanelTop and kPanelBottom are the gradient ends of the outer panels; kLine is the shared
// 1-pixel border and divider colour.
const QColor kPanelBottom(0x0D, 0x12, 0x19);
const QColor kLine(0x2C, 0x3D, 0x4F);
const QColor kAccent(0x35, 0xC8, 0xE6);
const QColor kText(0xE3, 0xEE, 0xF4);
const QColor kMuted(0x6F, 0x87, 0x96);
const QColor kGreen(0x3D, 0xDC, 0x84);
const QColor kYellow(0xF2, 0xC9, 0x4C);
const QColor kRed(0xEB, 0x57, 0x57);

// The output folder from the command line, set in main before any picture is drawn; Save puts
// every file into it.
QString g_folder;

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // Starts fully transparent, so whatever the painter leaves untouched, such as rounded corners,
  // stays see-through in the PNG.
  image.fill(Qt::transparent);
  return image;
}

void Save(const QImage& image, const char* name) {
  const QString path = g_folder + "/" + name + ".png";
  // A failed write is reported on stderr, and drawing goes on with the next picture.
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Draws into a new picture of that size and saves it.
void Draw(const char* name, int w, int h, const std::function<void(QPainter&)>& paint) {
  QImage image = Blank(w, h);
  // One painter per picture; p.end() finishes painting before the image is saved.
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paint(p);
  p.end();
  Save(image, name);
}

QFont Font(int pixels, bool bold = false) {
  // Relies on the DejaVu fonts that main registers. A pixel size keeps text the same size in every
  // picture regardless of screen resolution.
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A dark rounded panel with a faint top highlight.
void Panel(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom, const QColor& border) {
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  // The half-pixel inset puts a 1-pixel border on pixel centres inside the image. For a 540-wide
  // rectangle the border runs from 0.5 to 539.5 and covers exactly columns 0 and 539.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The background of a tab page: 523 x 294.
void PageBase(QPainter& p) {
  QLinearGradient fill(0, 0, 0, 294);
  fill.setColorAt(0, QColor(0x14, 0x1B, 0x25));
  fill.setColorAt(1, QColor(0x0E, 0x13, 0x1A));
  p.fillRect(0, 0, 523, 294, fill);
  // Faint grid of the instrument panel.
  p.setPen(QPen(QColor(255, 255, 255, 8), 1));
  // Lines every 16 pixels below the bay: x = 0, 16, ..., 512 and y = 44, 60, ..., 284. The line at
  // y = 44 is covered by the border drawn afterwards.
  for (int x = 0; x < 523; x += 16) p.drawLine(x, 44, x, 294);
  for (int y = 44; y < 294; y += 16) p.drawLine(0, y, 523, y);
  // The selector's bay at the top.
  p.fillRect(0, 0, 523, 44, QColor(0x0B, 0x10, 0x16));
  p.setPen(QPen(kLine, 1));
  p.drawLine(0, 44, 523, 44);
}

// A round icon plate at (x, y) with a glyph drawn by `glyph` in a 68 x 70 box.
void IconPlate(QPainter& p, int x, int y, const std::function<void(QPainter&)>& glyph) {
  // save and restore keep the translation and pens local. The caller's painter is left unchanged,
  // and the glyph draws in the box's own coordinates.
  p.save();
  p.translate(x, y);
  // Glow and plate are centred at (34, 35), the middle of the 68 x 70 box.
  QRadialGradient glow(34, 35, 36);
  glow.setColorAt(0, QColor(0x35, 0xC8, 0xE6, 60));
  glow.setColorAt(1, QColor(0x35, 0xC8, 0xE6, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QRectF(0, 1, 68, 68));
  p.setPen(QPen(kAccent, 2));
  p.setBrush(QColor(0x10, 0x18, 0x22));
  p.drawEllipse(QRectF(6, 7, 56, 56));
  glyph(p);
  p.restore();
}

// The outline of a 2.5-inch drive, centred in the 68 x 70 icon box.
void DriveGlyph(QPainter& p) {
  p.setPen(QPen(kText, 2));
  p.setBrush(Qt::NoBrush);
  // 28 x 26 from (20, 22) puts the body's centre at (34, 35), the plate's centre.
  p.drawRoundedRect(QRectF(20, 22, 28, 26), 3, 3);
  p.setPen(QPen(kAccent, 2));
  p.drawLine(QPointF(25, 42), QPointF(43, 42));
  p.setBrush(kAccent);
  p.drawEllipse(QPointF(42, 28), 1.5, 1.5);
}

// --- window chrome ---

void MainBackground() {
  Draw("main-background", 540, 390, [](QPainter& p) {
    const QRectF outline(0, 0, 540, 390);
    Panel(p, outline, 12, kPanelTop, kPanelBottom, kLine);
    // Title bar.
    QPainterPath title;
    // One pixel inside the outline, with radius 11 against 12. The bar fills below stay within the
    // rounded border and leave its corners untouched.
    title.addRoundedRect(outline.adjusted(1, 1, -1, -1), 11, 11);
    p.save();
    p.setClipPath(title);
    QLinearGradient bar(0, 0, 0, 33);
    bar.setColorAt(0, QColor(0x20, 0x2B, 0x3A));
    bar.setColorAt(1, QColor(0x15, 0x1D, 0x28));
    p.fillRect(QRectF(0, 0, 540, 33), bar);
    // Tab bar.
    QLinearGradient tabs(0, 329, 0, 390);
    tabs.setColorAt(0, QColor(0x0F, 0x15, 0x1D));
    tabs.setColorAt(1, QColor(0x09, 0x0D, 0x12));
    p.fillRect(QRectF(0, 329, 540, 61), tabs);
    // restore drops the clip before the divider lines, which run from x = 1 to 539.
    p.restore();
    p.setPen(QPen(kLine, 1));
    // A half-pixel y places each 1-pixel line on a single row: 32.5 covers row 32 only.
    p.drawLine(QPointF(1, 32.5), QPointF(539, 32.5));
    p.drawLine(QPointF(1, 329.5), QPointF(539, 329.5));
    p.setPen(QPen(QColor(0x35, 0xC8, 0xE6, 90), 1));
    p.drawLine(QPointF(12, 33.5), QPointF(528, 33.5));
    // Logo: a small drive mark and the name.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(12, 9, 16, 14), 2, 2);
    p.setBrush(QColor(0x15, 0x1D, 0x28));
    p.drawRect(QRectF(15, 18, 10, 2));
    p.setPen(kText);
    p.setFont(Font(15, true));
    p.drawText(QPointF(34, 22), "SorVanta");
    p.setPen(kMuted);
    p.setFont(Font(10));
    p.drawText(QPointF(118, 22), "SSD TOOLBOX");
    // Minimise and close marks (their hover pictures lie over them).
    p.setPen(QPen(kMuted, 1.6));
    p.drawLine(QPointF(499, 18.5), QPointF(507, 18.5));
    p.drawLine(QPointF(520.5, 13.5), QPointF(527.5, 20.5));
    p.drawLine(QPointF(527.5, 13.5), QPointF(520.5, 20.5));
  });
}

void ChromeHover() {
  Draw("close-hover", 14, 14, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QRectF(0, 0, 14, 14));
    // The cross runs from 4.5 to 9.5 on both axes, centred on 7 like the disc.
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
  });
  Draw("mini-hover", 14, 14, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(0, 0, 14, 14));
    p.setPen(QPen(QColor(0x0B, 0x10, 0x16), 1.6));
    // The minus sits at y = 7.5, on the disc's vertical centre.
    p.drawLine(QPointF(4, 7.5), QPointF(10, 7.5));
  });
}

// --- tab glyphs, 16 x 16, white lines ---

void TabGlyphs() {
  // Round caps and joins keep the ends of the short strokes soft at 16 pixels.
  const QPen pen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  auto glyph = [&](const char* name, const std::function<void(QPainter&)>& paint) {
    Draw(name, 16, 16, [&](QPainter& p) {
      // Coordinates on the 20-unit grid map to pixels by 0.8: (17, 17) lands at (13.6, 13.6), and
      // the pen's 1.6 width scales with them.
      p.scale(0.8, 0.8);  // drawn on a 20-unit grid
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      paint(p);
    });
  };
  glyph("tab-status", [](QPainter& p) {
    // Angles are in sixteenths of a degree, 0 at three o'clock and counter-clockwise. The arc
    // starts at -30 degrees and runs 240 degrees to 210, leaving a 120-degree gap at the bottom.
    p.drawArc(QRectF(2, 3, 16, 16), -30 * 16, 240 * 16);
    p.drawLine(QPointF(10, 11), QPointF(14, 6));
  });
  glyph("tab-info", [](QPainter& p) {
    p.drawEllipse(QRectF(2, 2, 16, 16));
    p.drawLine(QPointF(10, 9), QPointF(10, 14));
    p.drawPoint(QPointF(10, 6));
  });
  glyph("tab-format", [](QPainter& p) {
    p.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
    p.drawLine(QPointF(6, 7), QPointF(14, 7));
    p.drawLine(QPointF(6, 10.5), QPointF(14, 10.5));
    p.drawLine(QPointF(6, 14), QPointF(10, 14));
  });
  glyph("tab-update", [](QPainter& p) {
    p.drawLine(QPointF(10, 3), QPointF(10, 13));
    p.drawLine(QPointF(6, 9), QPointF(10, 13));
    p.drawLine(QPointF(14, 9), QPointF(10, 13));
    p.drawLine(QPointF(3, 17), QPointF(17, 17));
  });
  glyph("tab-scan", [](QPainter& p) {
    p.drawEllipse(QRectF(3, 3, 10, 10));
    p.drawLine(QPointF(11.5, 11.5), QPointF(17, 17));
  });
  glyph("tab-smart", [](QPainter& p) {
    for (int i = 0; i < 4; ++i) p.drawLine(QPointF(3, 4 + i * 4), QPointF(17, 4 + i * 4));
  });
  glyph("tab-signin", [](QPainter& p) {
    p.drawEllipse(QRectF(6.5, 2.5, 7, 7));
    // Start 0 and span 180 degrees draw the upper half of the ellipse, below the head.
    p.drawArc(QRectF(3, 11, 14, 12), 0, 180 * 16);
  });
}

// --- drive selector ---

void SelectorPictures() {
  Draw("drive-icon", 27, 21, [](QPainter& p) {
    // Lighter faces than the dark panels, with a darker border.
    Panel(p, QRectF(1, 2, 25, 17), 3, QColor(0xC9, 0xD6, 0xDF), QColor(0x8C, 0x9C, 0xA8), QColor(0x4A, 0x5A, 0x66));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(5, 13, 12, 2));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(21, 14), 1.6, 1.6);
  });
  // Three 6-pixel frames side by side: normal, highlighted, pressed.
  Draw("combo-strip", 20, 35, [](QPainter& p) {
    const QColor tops[3] = {QColor(0x1E, 0x3A, 0x52), QColor(0x9F, 0xDB, 0xF0), QColor(0x12, 0x2A, 0x3D)};
    const QColor bottoms[3] = {QColor(0x10, 0x20, 0x2E), QColor(0x5F, 0xB4, 0xD6), QColor(0x0A, 0x18, 0x24)};
    // Frame f covers x = 6f to 6f + 6, so the three frames fill 18 of the 20 columns and the last
    // two stay transparent.
    for (int f = 0; f < 3; ++f) {
      QLinearGradient g(0, 0, 0, 35);
      g.setColorAt(0, tops[f]);
      g.setColorAt(1, bottoms[f]);
      p.fillRect(QRectF(f * 6, 0, 6, 35), g);
    }
  });
  Draw("combo-arrow", 20, 10, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A downward triangle whose tip at (10, 8) sits under the middle of the 20-pixel width.
    p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(15, 2), QPointF(10, 8)}));
  });
}

// --- digits: seven segments ---

// Segments a..g of each digit.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void SevenSegment(QPainter& p, const QRectF& box, int digit, const QColor& lit, const QColor& unlit) {
  // Every measure scales with the box width: for the large 24-pixel box t = 3.84, for the small
  // 14-pixel box t = 2.24.
  const qreal t = box.width() * 0.16;  // segment thickness
  // The outer edges are inset by 0.4 t so the pointed segment ends stay inside the box.
  const qreal l = box.left() + t * 0.4, r = box.right() - t * 0.4;
  const qreal top = box.top() + t * 0.4, bottom = box.bottom() - t * 0.4, mid = (top + bottom) / 2;
  auto horizontal = [&](qreal y) {
    // A six-point bar of height t whose pointed ends reach l + 0.6 t and r - 0.6 t, leaving room
    // for the vertical segments' tips.
    return QPolygonF({QPointF(l + t * 0.6, y), QPointF(l + t, y - t / 2), QPointF(r - t, y - t / 2),
                      QPointF(r - t * 0.6, y), QPointF(r - t, y + t / 2), QPointF(l + t, y + t / 2)});
  };
  auto vertical = [&](qreal x, qreal y0, qreal y1) {
    // The same shape on its side, centred on x and running from y0 to y1 with the same 0.6 t tips,
    // so the upper and lower segments meet at mid.
    return QPolygonF({QPointF(x, y0 + t * 0.6), QPointF(x + t / 2, y0 + t), QPointF(x + t / 2, y1 - t),
                      QPointF(x, y1 - t * 0.6), QPointF(x - t / 2, y1 - t), QPointF(x - t / 2, y0 + t)});
  };
  // Index s of this array matches bit s of kSegments[digit], so the order a to g must stay as it
  // is.
  const QPolygonF segments[7] = {
      horizontal(top + t / 2),           // a
      vertical(r - t / 2, top, mid),     // b
      vertical(r - t / 2, mid, bottom),  // c
      horizontal(bottom - t / 2),        // d
      vertical(l + t / 2, mid, bottom),  // e
      vertical(l + t / 2, top, mid),     // f
      horizontal(mid),                   // g
  };
  p.setPen(Qt::NoPen);
  for (int s = 0; s < 7; ++s) {
    // Unlit segments are still painted in the unlit colour; a negative digit paints all seven
    // unlit.
    p.setBrush((digit >= 0 && (kSegments[digit] >> s) & 1) ? lit : unlit);
    p.drawPolygon(segments[s]);
  }
}

void Digits() {
  // Alpha 14 makes the unlit segments faint, so every digit shows a ghost of all seven.
  const QColor unlit(255, 255, 255, 14);
  for (int d = 0; d <= 9; ++d) {
    const std::string n = std::to_string(d);
    // The temporary name string lives until the end of the full expression, so c_str stays valid
    // for the whole Draw call.
    Draw(("digit-large-" + n).c_str(), 28, 39,
         [&](QPainter& p) { SevenSegment(p, QRectF(2, 2, 24, 35), d, QColor(0x8A, 0xE8, 0xF8), unlit); });
    Draw(("digit-red-" + n).c_str(), 28, 39,
         [&](QPainter& p) { SevenSegment(p, QRectF(2, 2, 24, 35), d, QColor(0xFF, 0x5F, 0x5F), unlit); });
    Draw(("digit-small-" + n).c_str(), 16, 24,
         [&](QPainter& p) { SevenSegment(p, QRectF(1, 1, 14, 22), d, kText, unlit); });
  }
  // The decimal point sits at the bottom of the small digit's 16 x 24 cell.
  Draw("digit-dot", 16, 24, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawEllipse(QRectF(6, 18, 4, 4));
  });
}

// --- drive status page: two gauges and the read-out panels ---

// A gauge face of 172 x 172 with its centre at (cx, cy), with a read-out window for digits and
// their unit, or (no unit) a hub: ticks from value 0 (lower left) through
// 50 (straight up) to 100 (lower right), the angle a = value x 2.8 - 50 degrees, 0 pointing left.
void GaugeFace(QPainter& p, qreal cx, qreal cy, const std::vector<std::pair<int, QColor>>& zones, const char* unit) {
  auto at = [&](qreal value, qreal radius) {
    // Worked: value 0 gives a = -50 degrees, so x = cx - 0.64 r and y = cy + 0.77 r. Value 50
    // gives 90 degrees and value 100 gives 230 degrees, so the scale spans 280 degrees.
    const qreal a = (value * 2.8 - 50) * M_PI / 180;
    return QPointF(cx - std::cos(a) * radius, cy - std::sin(a) * radius);
  };
  // Bezel.
  QRadialGradient bezel(cx, cy - 30, 110);
  bezel.setColorAt(0, QColor(0x2A, 0x36, 0x45));
  bezel.setColorAt(1, QColor(0x0E, 0x14, 0x1B));
  p.setPen(QPen(QColor(0x3A, 0x4B, 0x5C), 1.5));
  p.setBrush(bezel);
  // The bezel ring spans radius 76 to 84, inside the 86 half-size of the 172 face.
  p.drawEllipse(QPointF(cx, cy), 84, 84);
  p.setPen(QPen(QColor(0, 0, 0, 160), 1));
  p.setBrush(QColor(0x0C, 0x11, 0x17));
  p.drawEllipse(QPointF(cx, cy), 76, 76);
  // Coloured band: zones [from previous limit to limit).
  int from = 0;
  for (const auto& [limit, colour] : zones) {
    QPainterPath band;
    // v counts half-values, so each band is a polyline with a point every 0.5, that is every 1.4
    // degrees. Each zone starts where the last ended, as from takes each limit in turn.
    for (int v = from * 2; v <= limit * 2; ++v) {
      const QPointF pt = at(v / 2.0, 70);
      if (v == from * 2)
        band.moveTo(pt);
      else
        band.lineTo(pt);
    }
    // Flat caps keep adjoining zones from overlapping at their shared end point.
    p.setPen(QPen(colour, 6, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(band);
    from = limit;
  }
  // Ticks and numbers.
  p.setFont(Font(9));
  // 21 ticks every 5. Multiples of 10 are longer (64 to 55) and brighter, and only 0, 50 and 100
  // get labels.
  for (int v = 0; v <= 100; v += 5) {
    const bool major = v % 10 == 0;
    p.setPen(QPen(major ? kText : kMuted, major ? 1.6 : 1));
    p.drawLine(at(v, 64), at(v, major ? 55 : 59));
    if (v % 50 == 0) {
      p.setPen(kMuted);
      const QPointF c = at(v, 47);
      // A 24 x 14 box centred on the point at radius 47 keeps one- to three-digit labels centred.
      p.drawText(QRectF(c.x() - 12, c.y() - 7, 24, 14), Qt::AlignCenter, QString::number(v));
    }
  }
  // A null unit selects the hub instead of the read-out window; a face gets one or the other.
  if (unit) {
    // Read-out window behind the digits, and their unit.
    p.setPen(QPen(kLine, 1));
    p.setBrush(QColor(0x07, 0x0B, 0x10));
    p.drawRoundedRect(QRectF(cx - 44, cy - 26, 88, 47), 5, 5);
    p.setPen(kMuted);
    p.setFont(Font(9, true));
    p.drawText(QRectF(cx - 30, cy + 38, 60, 14), Qt::AlignCenter, unit);
  } else {
    // The needle's hub.
    QRadialGradient hub(cx - 3, cy - 3, 12);
    hub.setColorAt(0, QColor(0x5A, 0x6B, 0x7A));
    hub.setColorAt(1, QColor(0x1A, 0x22, 0x2C));
    p.setPen(QPen(kLine, 1));
    p.setBrush(hub);
    p.drawEllipse(QPointF(cx, cy), 9, 9);
  }
}

// A read-out panel for small digits, with its caption area above.
void ReadOut(QPainter& p, const QRectF& r) {
  Panel(p, r, 5, QColor(0x12, 0x19, 0x22), QColor(0x08, 0x0C, 0x11), kLine);
  p.setPen(QPen(QColor(0x35, 0xC8, 0xE6, 120), 2));
  // A short accent stroke on the panel's top edge, 20 pixels long, starting 6 pixels in.
  p.drawLine(QPointF(r.left() + 6, r.top() + 1.5), QPointF(r.left() + 26, r.top() + 1.5));
}

void StatusPage() {
  Draw("page-status", 523, 294, [](QPainter& p) {
    PageBase(p);
    // The faces' boxes start at (20, 73) and (231, 73); adding the half-size 86 gives the centres
    // (106, 159) and (317, 159).
    GaugeFace(p, 20 + 86, 73 + 86, {{100, kAccent}}, "GB");
    // Green up to 60, yellow from 60 to 80, red from 80 to 100. The limits must rise in order,
    // since each zone starts at the previous limit.
    GaugeFace(p, 231 + 86, 73 + 86, {{60, kGreen}, {80, kYellow}, {100, kRed}}, nullptr);
    ReadOut(p, QRectF(420, 70, 96, 58));
    ReadOut(p, QRectF(420, 142, 96, 58));
    ReadOut(p, QRectF(420, 214, 96, 58));
    p.setPen(kMuted);
    p.setFont(Font(9, true));
    // The unit sits inside the second read-out, which spans y = 142 to 200.
    p.drawText(QPointF(486, 188), "Gb/s");
    // The thermometer's slot between the gauges.
    p.setPen(QPen(kLine, 1));
    p.setBrush(QColor(0x08, 0x0C, 0x11));
    // Half-pixel corners put the 1-pixel border on whole pixel rows and columns.
    p.drawRoundedRect(QRectF(195.5, 192.5, 32, 90), 6, 6);
  });
}

void Thermometers() {
  auto thermometer = [](const char* name, const QColor& colour, qreal level) {
    Draw(name, 25, 82, [&](QPainter& p) {
      p.setPen(QPen(QColor(0x9A, 0xAC, 0xB8), 1.4));
      p.setBrush(QColor(0x0C, 0x11, 0x17));
      QPainterPath tube;
      tube.addRoundedRect(QRectF(8.5, 2.5, 8, 62), 4, 4);
      tube.addEllipse(QPointF(12.5, 70), 9, 9);
      // simplified() merges tube and bulb into one outline, so no border line crosses the neck.
      p.drawPath(tube.simplified());
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(12.5, 70), 6.5, 6.5);
      // level runs from 0 to 1: 0.3 puts the column's top at 62 - 16.8 = 45.2, and 0.9 puts it at
      // 11.6. The column always reaches down to 70, the bulb's centre.
      const qreal top = 62 - level * 56;
      p.drawRoundedRect(QRectF(10.5, top, 4, 70 - top), 2, 2);
      p.setPen(QPen(QColor(0x6F, 0x87, 0x96), 1));
      // Five scale marks 12.5 pixels apart, from y = 10 to 60.
      for (int i = 0; i < 5; ++i) p.drawLine(QPointF(18, 10 + i * 12.5), QPointF(21, 10 + i * 12.5));
    });
  };
  thermometer("thermo-low", kAccent, 0.3);
  thermometer("thermo-high", kRed, 0.9);
}

// --- action buttons ---

// A 126 x 30 button with corners of `radius` and a faint top highlight.
void Button(const char* name, qreal radius, const QColor& top, const QColor& bottom, const QColor& border) {
  Draw(name, 126, 30, [&](QPainter& p) {
    Panel(p, QRectF(0, 0, 126, 30), radius, top, bottom, border);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // The highlight is inset by the radius so it keeps off the rounded corners: radius 6 gives x =
    // 8 to 118, radius 15 gives 17 to 109.
    p.drawLine(QPointF(2 + radius, 1.5), QPointF(124 - radius, 1.5));
  });
}

void Buttons() {
  Button("button", 6, QColor(0x1C, 0x6A, 0x9E), QColor(0x0E, 0x3F, 0x63), QColor(0x2F, 0x8F, 0xC4));
  Button("button-hover", 6, QColor(0x2B, 0x8F, 0xCB), QColor(0x16, 0x5C, 0x8C), QColor(0x6A, 0xD4, 0xF2));
}

// --- the other pages ---

void OtherPages() {
  // The bare page background, with nothing drawn over it.
  Draw("page-plain", 523, 294, [](QPainter& p) { PageBase(p); });
  Draw("page-format", 523, 294, [](QPainter& p) {
    PageBase(p);
    IconPlate(p, 64, 50, [](QPainter& q) {
      // DriveGlyph is drawn first, so the red stroke lies over the drive outline.
      DriveGlyph(q);
      q.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
      q.drawLine(QPointF(26, 16), QPointF(42, 54));
    });
  });
  Draw("page-update", 523, 294, [](QPainter& p) {
    PageBase(p);
    IconPlate(p, 64, 50, [](QPainter& q) {
      q.setPen(QPen(kText, 2));
      q.setBrush(Qt::NoBrush);
      q.drawRoundedRect(QRectF(22, 24, 24, 22), 3, 3);
      // Four pins on each side of the chip, 5.3 pixels apart starting at x = 26, above and below
      // its body.
      for (int i = 0; i < 4; ++i) {
        q.drawLine(QPointF(26 + i * 5.3, 20), QPointF(26 + i * 5.3, 24));
        q.drawLine(QPointF(26 + i * 5.3, 46), QPointF(26 + i * 5.3, 50));
      }
      q.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      q.drawLine(QPointF(34, 28), QPointF(34, 41));
      // With the line above, an arrow pointing down to (34, 41) in the middle of the chip.
      q.drawPolyline(QPolygonF({QPointF(29, 36), QPointF(34, 41), QPointF(39, 36)}));
    });
  });
  Draw("page-register", 523, 294, [](QPainter& p) {
    PageBase(p);
    // A ribbon along the left edge.
    QLinearGradient ribbon(0, 0, 0, 294);
    ribbon.setColorAt(0, QColor(0x35, 0xC8, 0xE6, 90));
    ribbon.setColorAt(1, QColor(0x35, 0xC8, 0xE6, 0));
    // A 3-pixel strip from y = 24 to 264. Its gradient spans the whole page height, so it fades
    // downwards without reaching full transparency.
    p.fillRect(QRectF(22, 24, 3, 240), ribbon);
  });
  Draw("scan-icon", 68, 70, [](QPainter& p) {
    IconPlate(p, 0, 0, [](QPainter& q) {
      DriveGlyph(q);
      q.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap));
      q.setBrush(QColor(0x10, 0x18, 0x22));
      // The lens is filled with the plate colour, so it hides the drive lines behind it.
      q.drawEllipse(QPointF(44, 44), 7, 7);
      q.drawLine(QPointF(49, 49), QPointF(54, 54));
    });
  });
  Draw("info-icon", 32, 32, [](QPainter& p) {
    p.setPen(QPen(kAccent, 2));
    p.setBrush(QColor(0x10, 0x18, 0x22));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(kText, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 14), QPointF(16, 23));
    p.drawPoint(QPointF(16, 9));
  });
}

// --- tray, splash and the picture message box ---

void SmallForms() {
  Draw("tray-program", 16, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(1, 3, 14, 10), 2, 2);
    p.setBrush(QColor(0x0B, 0x10, 0x16));
    // A dark slot cut into the accent body, matching the logo's drive mark in the title bar.
    p.drawRect(QRectF(4, 9, 8, 2));
  });
  Draw("tray-check", 16, 16, [](QPainter& p) {
    p.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  });
  Draw("splash", 379, 196, [](QPainter& p) {
    Panel(p, QRectF(0, 0, 379, 196), 10, kPanelTop, kPanelBottom, kLine);
    p.setPen(kText);
    p.setFont(Font(26, true));
    p.drawText(QRectF(0, 52, 379, 40), Qt::AlignCenter, "SorVanta");
    p.setPen(kMuted);
    p.setFont(Font(11));
    p.drawText(QRectF(0, 92, 379, 20), Qt::AlignCenter, "SSD TOOLBOX");
  });
  Draw("message-background", 417, 197, [](QPainter& p) {
    Panel(p, QRectF(0, 0, 417, 197), 0, kPanelTop, kPanelBottom, kLine);
    // A darker strip across the lower 62 rows, separated from the rest by the line at 133.5.
    p.fillRect(QRectF(1, 134, 415, 62), QColor(0x0B, 0x10, 0x16));
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(1, 133.5), QPointF(416, 133.5));
  });
}

// --- the companion program's dialog ---

void CheckPictures() {
  Draw("check-background", 366, 274, [](QPainter& p) {
    Panel(p, QRectF(0, 0, 366, 274), 0, kPanelTop, kPanelBottom, kLine);
    p.fillRect(QRectF(1, 224, 364, 49), QColor(0x0B, 0x10, 0x16));
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(1, 223.5), QPointF(365, 223.5));
    p.setPen(QPen(kAccent, 2));
    // A short accent stroke near the top-left corner.
    p.drawLine(QPointF(12, 8), QPointF(60, 8));
  });
  Button("check-button", 15, QColor(0x1E, 0x7D, 0x6B), QColor(0x0F, 0x4A, 0x40), QColor(0x34, 0xA8, 0x8E));
  Button("check-button-hover", 15, QColor(0x2C, 0xA5, 0x8C), QColor(0x17, 0x6B, 0x5C), QColor(0x6A, 0xF2, 0xC8));
  // The message pictures of the picture language: a tick (register), a plug (network), a cross (no drive).
  const std::vector<std::pair<const char*, std::function<void(QPainter&)>>> marks = {
      {"check-message-28", [](QPainter& p) { p.drawPolyline(QPolygonF({QPointF(140, 104), QPointF(162, 126), QPointF(200, 84)})); }},
      {"check-message-31", [](QPainter& p) {
         p.drawEllipse(QRectF(140, 74, 60, 60));
         p.drawLine(QPointF(140, 104), QPointF(200, 104));
         p.drawLine(QPointF(170, 74), QPointF(170, 134));
       }},
      {"check-message-32", [](QPainter& p) {
         // Two crossing diagonals, 48 pixels wide and high.
         p.drawLine(QPointF(146, 80), QPointF(194, 128));
         p.drawLine(QPointF(194, 80), QPointF(146, 128));
       }},
  };
  // Each mark draws in its own 341 x 209 picture with the same 6-pixel accent pen, round caps and
  // no fill. The marks are centred near (170, 104), the picture's middle.
  for (const auto& [name, mark] : marks)
    Draw(name, 341, 209, [&](QPainter& p) {
      p.setPen(QPen(kAccent, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      mark(p);
    });
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder; anything else prints the usage and exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Text drawing needs a GUI application object before any QPainter uses a font.
  QGuiApplication app(argc, argv);
  // Registers the DejaVu files from their usual Linux place so that Font can find them.
  for (const char* file :
       {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
    QFontDatabase::addApplicationFont(file);
  // Set before the first Draw, as every Save builds its path from it.
  g_folder = argv[1];
  // Each call writes its own files, so the order only decides which pictures are written first.
  MainBackground();
  ChromeHover();
  TabGlyphs();
  SelectorPictures();
  Digits();
  StatusPage();
  Thermometers();
  Buttons();
  OtherPages();
  SmallForms();
  CheckPictures();
  return 0;
}
