/*
 * Wraps a std::string with 1-based positions. The indexing operators throw ERangeError when out of
 * range, while SubString, Delete and Insert clamp or ignore bad positions. FormatText, sprintf and
 * cat_sprintf pass the format through PortableFormat so that I64 and I32 size prefixes work with
 * the C library, then measure and fill a buffer in two vsnprintf passes. ToInt accepts decimal and
 * two hexadecimal spellings and throws EConvertError on anything left over or out of 32-bit range.
 */
#include "platform/vcl/AnsiString.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/vcl/Exception.h"

namespace {
// The first pass measures on a copy of the va_list, since vsnprintf consumes it; n <= 0 covers
// both an empty result and an encoding error. The buffer holds n characters plus the terminator.
std::string VFormat(const char* format, va_list args) {
  const std::string fmt = PortableFormat(format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> out(static_cast<size_t>(n) + 1);
  std::vsnprintf(out.data(), out.size(), fmt.c_str(), args);
  return std::string(out.data(), static_cast<size_t>(n));
}
// Every byte up to the space counts as blank, so control characters are trimmed too; bytes of 0x80
// and above are not.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

// Example: "%08I64x" becomes "%08llx" and "%I32d" becomes "%d". "%%" is copied as both characters
// so the percent stays escaped, and other prefixes such as l pass through unchanged.
std::string PortableFormat(const char* format) {
  std::string out;
  if (!format) return out;
  for (const char* p = format; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    if (p[1] == '%') {
      out += *++p;
      continue;
    }
    // copy flags, width and precision, then rewrite the size prefix
    ++p;
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    // A format ending inside a specification stops the copy there.
    if (!*p) break;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    }
    if (!*p) break;
    out += *p;
  }
  return out;
}

AnsiString FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AnsiString s(VFormat(format, args));
  va_end(args);
  return s;
}

AnsiString::AnsiString(int value) : s_(std::to_string(value)) {}
AnsiString::AnsiString(unsigned value) : s_(std::to_string(value)) {}
AnsiString::AnsiString(std::int64_t value) : s_(std::to_string(value)) {}
AnsiString::AnsiString(std::uint64_t value) : s_(std::to_string(value)) {}
// %.15g keeps at most fifteen significant digits and drops trailing zeros, so 2.5 becomes "2.5".
AnsiString::AnsiString(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  s_ = buf;
}

char AnsiString::operator[](int index) const {
  if (index < 1 || index > Length()) throw ERangeError("String index out of range");
  return s_[static_cast<size_t>(index - 1)];
}

char& AnsiString::operator[](int index) {
  if (index < 1 || index > Length()) throw ERangeError("String index out of range");
  return s_[static_cast<size_t>(index - 1)];
}

// The start is clamped to 1 and a count running past the end is cut by substr. On "abcdef",
// SubString(0, 3) gives "abc" and SubString(5, 10) gives "ef".
AnsiString AnsiString::SubString(int index, int count) const {
  if (index < 1) index = 1;
  if (count <= 0 || index > Length()) return {};
  return AnsiString(s_.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

int AnsiString::Pos(const AnsiString& sub) const {
  if (sub.IsEmpty()) return 0;
  const auto at = s_.find(sub.s_);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// Out-of-range positions leave the string untouched; a count past the end erases to the end.
AnsiString& AnsiString::Delete(int index, int count) {
  if (index >= 1 && index <= Length() && count > 0)
    s_.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  return *this;
}

AnsiString& AnsiString::Insert(const AnsiString& s, int index) {
  if (index < 1) index = 1;
  if (index > Length() + 1) index = Length() + 1;
  s_.insert(static_cast<size_t>(index - 1), s.s_);
  return *this;
}

// Growing pads with NUL characters; a negative length empties the string.
AnsiString& AnsiString::SetLength(int length) {
  s_.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return *this;
}

AnsiString AnsiString::TrimLeft() const {
  size_t i = 0;
  while (i < s_.size() && IsBlank(s_[i])) ++i;
  return AnsiString(s_.substr(i));
}

AnsiString AnsiString::TrimRight() const {
  size_t n = s_.size();
  while (n > 0 && IsBlank(s_[n - 1])) --n;
  return AnsiString(s_.substr(0, n));
}

AnsiString AnsiString::Trim() const { return TrimLeft().TrimRight(); }

// Only ASCII letters change, so bytes of 0x80 and above keep their value whatever the C locale.
AnsiString AnsiString::UpperCase() const {
  std::string r = s_;
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return c < 0x80 ? std::toupper(c) : c; });
  return AnsiString(std::move(r));
}

AnsiString AnsiString::LowerCase() const {
  std::string r = s_;
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
  return AnsiString(std::move(r));
}

int AnsiString::ToInt() const {
  const std::string t = Trim().str();
  if (t.empty()) throw EConvertError("'" + s_ + "' is not a valid integer value");
  size_t used = 0;
  long long v = 0;
  // used counts the consumed characters of the trimmed text, prefix included. "$1F" gives 31 with
  // used 3, while "12abc" stops at used 2 and is refused. stoll failures set used to 0, so they
  // fail as well.
  try {
    if (t.size() > 1 && (t[0] == '$'))
      v = std::stoll(t.substr(1), &used, 16), ++used;
    else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
      v = std::stoll(t.substr(2), &used, 16), used += 2;
    else
      v = std::stoll(t, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // Values outside the 32-bit signed range are refused like malformed text.
  if (used != t.size() || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + s_ + "' is not a valid integer value");
  return static_cast<int>(v);
}

// Only conversion errors are mapped to the default.
int AnsiString::ToIntDef(int defaultValue) const {
  try {
    return ToInt();
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

AnsiString& AnsiString::sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  s_ = VFormat(format, args);
  va_end(args);
  return *this;
}

// Appends the formatted text, where sprintf replaces it.
AnsiString& AnsiString::cat_sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  s_ += VFormat(format, args);
  va_end(args);
  return *this;
}
