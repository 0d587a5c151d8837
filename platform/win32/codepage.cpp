/*
 * Implements WideCharToMultiByte for UTF-16 input into UTF-8, the only output it produces for
 * either accepted code page. ToUtf8 walks the units, joining surrogate pairs into one code point
 * and replacing a lone surrogate with U+FFFD. AppendUtf8 writes each code point as one to four
 * bytes. The public function checks its arguments, finds the unit count, converts the whole text,
 * and then either reports the size or copies it.
 */
#include "platform/win32/codepage.h"

#include <string>

#include "platform/win32/errors.h"

namespace {

// The byte count is picked by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ToUtf8(const WCHAR* wide, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const char32_t u = wide[i];
    // A high surrogate followed by a low one makes one code point; for example D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which becomes four bytes.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* wide, int wideCount, LPSTR out, int outSize, LPCSTR,
                        BOOL* usedDefaultChar) {
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (!wide || wideCount == 0 || wideCount < -1 || outSize < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t count = 0;
  if (wideCount == -1) {
    while (wide[count] != 0) ++count;
    ++count;  // the terminating zero is converted too
  } else {
    count = static_cast<size_t>(wideCount);
  }
  const std::string text = ToUtf8(wide, count);
  // A size query returns without touching `out`, so `out` may be null here.
  if (outSize == 0) return static_cast<int>(text.size());
  if (text.size() > static_cast<size_t>(outSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Only the converted bytes are copied; `out` ends in a zero only when the input included its
  // terminating zero.
  text.copy(out, text.size());
  return static_cast<int>(text.size());
}
