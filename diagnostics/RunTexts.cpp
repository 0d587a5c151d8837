/*
 * Formats local date and stamp texts from the system clock, plus LBA and percent texts.
 */
#include "diagnostics/RunTexts.h"

#include <chrono>
#include <ctime>

#include "platform/vcl/StrToNumber.h"

namespace diagnostics {
namespace {

struct LocalNow {
  std::tm tm{};
  int milliseconds = 0;
};

LocalNow Now() {
  // Seconds and milliseconds come from one clock reading, so the stamp's parts belong to the same
  // instant.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  LocalNow n;
  localtime_r(&seconds, &n.tm);
  n.milliseconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return n;
}

}  // namespace

AnsiString LocalDateText() {
  const LocalNow n = Now();
  // tm counts years from 1900 and months from 0, hence the offsets.
  return FormatText("%04d-%02d-%02d %02d:%02d:%02d", n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday,
                    n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
}

AnsiString StampTimeText() {
  const LocalNow n = Now();
  return FormatText("%02d%02d%02d%02d%02d%03d", n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_hour, n.tm.tm_min,
                    n.tm.tm_sec, n.milliseconds);
}

// Cast to 32 bits first: LBA 0x100000010 prints as 10.
AnsiString LbaText(std::uint64_t lba) { return FormatText("%X", static_cast<unsigned>(lba)); }

AnsiString PercentText(double percent) { return FloatToStrF(percent, ffFixed, 10, 2); }

}  // namespace diagnostics
