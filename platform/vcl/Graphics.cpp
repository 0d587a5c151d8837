/*
 * Converts colours and text between the class library's types and Qt's, and sets up fonts once. It
 * registers the font files found on the machine, maps Windows face names onto them and makes
 * DejaVu Sans at 11 pixels the application default.
 */
#include "platform/vcl/Graphics.h"

#include <array>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vcl {
namespace {

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";

struct FontFile {
  const char* path;
};
constexpr std::array<FontFile, 4> kFontFiles = {{
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},  // Chinese, Japanese, Korean
}};
constexpr const char* kCjkFallback = "Droid Sans Fallback";

struct Substitution {
  const char* windowsFace;
  const char* face;
};
constexpr std::array<Substitution, 7> kSubstitutions = {{
    {"Segoe UI", kSans},
    {"Tahoma", kSans},
    {"MS Sans Serif", kSans},
    {"Arial", kSans},
    {"Verdana", kSans},
    {"Microsoft Sans Serif", kSans},
    {"Courier New", kMono},
}};

}  // namespace

QColor ToQColor(TColor colour) {
  // The low byte is red: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Passing the byte length converts the whole string, embedded zero bytes included.
QString ToQString(const AnsiString& text) { return QString::fromUtf8(text.data(), text.Length()); }

AnsiString FromQString(const QString& text) { return AnsiString(text.toUtf8().toStdString()); }

void InstallFonts() {
  static bool installed = false;
  // With no application instance nothing is marked done, so a later call made once the application
  // exists still installs the fonts.
  if (installed || !QGuiApplication::instance()) return;
  installed = true;
  for (const auto& file : kFontFiles)
    if (QFile::exists(file.path)) QFontDatabase::addApplicationFont(file.path);
  for (const auto& s : kSubstitutions) QFont::insertSubstitution(s.windowsFace, s.face);
  // Glyphs DejaVu lacks (the Chinese, Japanese and Korean tables) come from the fallback face when
  // the machine has it.
  QFont::insertSubstitution(kSans, kCjkFallback);
  QFont font(kSans);
  font.setPixelSize(11);
  QGuiApplication::setFont(font);
}

QFont MakeFont(const char* face, int pixelHeight, bool bold) {
  QFont font(face ? face : kSans);
  // A height of 0 or less keeps the font's default size, and a null face means DejaVu Sans.
  if (pixelHeight > 0) font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace vcl
