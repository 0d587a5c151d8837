// Colours, fonts and text conversion between the class library's types and Qt's.
#pragma once
#include <cstdint>
#include <functional>

#include <QColor>
#include <QFont>
#include <QString>

#include "platform/vcl/AnsiString.h"

class QObject;

// The event handler of every control: the control that raised the event is the sender.
using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A Windows colour value, 0x00BBGGRR.
using TColor = std::int32_t;

namespace vcl {

QColor ToQColor(TColor colour);
// AnsiString is UTF-8 text.
QString ToQString(const AnsiString& text);
AnsiString FromQString(const QString& text);

// Registers the program's faces (DejaVu Sans and DejaVu Sans Mono from the system's font folder, and
// Droid Sans Fallback for Chinese, Japanese and Korean where installed) and maps the form
// definitions' Windows faces onto them ("Segoe UI", "Tahoma", "MS Sans Serif", "Arial", "Verdana"
// -> DejaVu Sans; "Courier New" -> DejaVu Sans Mono), so that text measures the same on every
// machine. Idempotent; needs a QGuiApplication.
void InstallFonts();

// A font as a form definition gives it: face name, height in pixels, bold.
QFont MakeFont(const char* face, int pixelHeight, bool bold = false);

}  // namespace vcl
