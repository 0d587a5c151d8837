// The system's 8-bit text type (UTF-8 is this platform's ANSI code page). Indexes are 1-based, as
// in the class library; the text may hold NUL bytes.
#pragma once
#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

class AnsiString {
 public:
  AnsiString() = default;
  AnsiString(const char* s) : s_(s ? s : "") {}
  AnsiString(const char* s, int length) : s_(s ? std::string(s, length > 0 ? length : 0) : "") {}
  AnsiString(std::string s) : s_(std::move(s)) {}
  AnsiString(std::string_view s) : s_(s) {}
  AnsiString(char c) : s_(1, c) {}
  explicit AnsiString(int value);
  explicit AnsiString(unsigned value);
  explicit AnsiString(std::int64_t value);
  explicit AnsiString(std::uint64_t value);
  explicit AnsiString(double value);

  const char* c_str() const { return s_.c_str(); }
  const char* data() const { return s_.data(); }
  int Length() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }
  operator std::string_view() const { return s_; }

  // 1-based access; an index outside 1..Length() throws ERangeError as the class library does.
  char operator[](int index) const;
  char& operator[](int index);

  AnsiString SubString(int index, int count) const;
  int Pos(const AnsiString& sub) const;  // 1-based; 0 when absent
  AnsiString& Delete(int index, int count);
  AnsiString& Insert(const AnsiString& s, int index);
  AnsiString& SetLength(int length);
  AnsiString Trim() const;
  AnsiString TrimLeft() const;
  AnsiString TrimRight() const;
  AnsiString UpperCase() const;
  AnsiString LowerCase() const;
  int ToInt() const;  // throws EConvertError on a text that is no integer
  int ToIntDef(int defaultValue) const;

  // printf-style formatting that also understands the Windows forms "%I64d", "%I64u", "%I64X".
  AnsiString& sprintf(const char* format, ...);
  AnsiString& cat_sprintf(const char* format, ...);

  AnsiString& operator+=(const AnsiString& rhs) {
    s_ += rhs.s_;
    return *this;
  }
  AnsiString& operator+=(const char* rhs) {
    s_ += rhs ? rhs : "";
    return *this;
  }
  AnsiString& operator+=(char c) {
    s_ += c;
    return *this;
  }
  friend AnsiString operator+(AnsiString lhs, const AnsiString& rhs) { return lhs += rhs; }
  friend AnsiString operator+(AnsiString lhs, const char* rhs) { return lhs += rhs; }
  friend AnsiString operator+(const char* lhs, const AnsiString& rhs) { return AnsiString(lhs) += rhs; }
  friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.s_ == b.s_; }
  friend bool operator==(const AnsiString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend std::strong_ordering operator<=>(const AnsiString& a, const AnsiString& b) {
    return a.s_ <=> b.s_;
  }
  friend std::ostream& operator<<(std::ostream& os, const AnsiString& s) { return os << s.s_; }

 private:
  std::string s_;
};

// The Windows printf forms ("%I64d", "%I64u", "%I64x", "%I64X", "%I32d") turned into this
// platform's; every other conversion is passed on as written.
std::string PortableFormat(const char* format);
AnsiString FormatText(const char* format, ...);
