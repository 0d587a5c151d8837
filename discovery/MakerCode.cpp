// The maker code of a drive's identification text, read from fixed character positions.
#include <cstring>
#include <string_view>

#include "discovery/DiskEnumerator.h"

namespace {

// Returned when a text fits no layout or a character has no table entry.
constexpr int kUnknown = 255;
// Marks table slots and second-look-up cases with no code; a layout-1 table A slot returns it as
// it stands.
constexpr int kNoValue = 254;

// Two characters plus a terminator, so comparing a two-character view with key compares both
// characters.
struct Key2 {
  const char key[3];
  int code;
};

// Characters 4 and 5, in the order of the tests.
constexpr Key2 kLayout2[] = {
    {"RD", 241}, {"DQ", 241}, {"BG", 69}, {"01", 1},  {"02", 13}, {"03", 13}, {"04", 13}, {"05", 13},
    {"06", 13},  {"07", 13},  {"08", 13}, {"11", 5},  {"12", 4},  {"14", 30}, {"15", 11}, {"16", 16},
    {"17", 31},  {"18", 2},   {"19", 25}, {"20", 24}, {"21", 22}, {"22", 12}, {"23", 10}, {"24", 32},
    {"25", 19},  {"26", 20},  {"27", 21}, {"28", 7},  {"29", 8},  {"30", 33}, {"31", 34}, {"32", 35},
    {"33", 27},  {"34", 23},  {"35", 52}, {"36", 52}, {"37", 37}, {"38", 40}, {"39", 41}, {"40", 42},
    {"41", 5},   {"42", 44},  {"43", 38}, {"44", 45}, {"45", 46}, {"46", 26}, {"47", 47}, {"48", 48},
    {"49", 56},  {"50", 16},  {"52", 12}, {"53", 71}, {"54", 51}, {"55", 57}, {"60", 58}, {"61", 60},
    {"62", 61},  {"63", 62},  {"64", 63}, {"65", 64}, {"66", 64}, {"67", 64}, {"68", 2},  {"69", 65},
    {"70", 7},   {"71", 66},  {"72", 67}, {"73", 68}, {"74", 70}, {"75", 72}, {"77", 73}, {"CV", 39},
    {"LG", 25},  {"SP", 53},  {"SS", 54}, {"SV", 241},
};

// Layout-1 tables indexed by "0".."9" then "A".."Z".
constexpr int kTableA[36] = {30, 17, 19, 20, 21, 47, 34, 28, 29, 22,  // 0-9
                             1,  2,  4,  5,  31, 7,  8,  23, 254, 24, 25, 10, 11,
                             12, 254, 13, 38, 26, 16, 241, 245, 242, 27, 50, 55, 49};
constexpr int kTableB[36] = {254, 254, 18, 254, 254, 47, 254, 254, 254, 254,  // 0-9
                             1,   2,   3,  5,   6,   254, 8,  9,   254, 244, 254, 10, 11,
                             12,  254, 13, 254, 14,  15,  241, 245, 242, 254, 243, 254, 49};

// Maps '0'..'9' to 0..9 and 'A'..'Z' to 10..35; lower case and anything else give -1.
int Index36(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  return -1;
}

int LookUp(const int (&table)[36], char c) {
  const int i = Index36(c);
  return i < 0 ? kUnknown : table[i];
}

// Second look-up of layout 1 for M and P, by character 2.
int SecondLookUp(char c) {
  if (Index36(c) < 0) return kUnknown;
  if (c == 'J' || c == 'P' || c == 'W') return 8;
  if (c == 'L' || c == 'M' || c == 'N') return 13;
  return kNoValue;
}

// The null character is excluded because strchr would find the set's terminator.
bool IsOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

int Layout1(const std::string_view t) {
  const char first = t[0];
  if (IsOneOf(first, "0ABCLSVWZ")) return LookUp(kTableA, t[2]);
  if (IsOneOf(first, "MP")) {
    int code = LookUp(kTableB, t[2]);
    // For example, 'J' as character 3 is index 19 in table B, giving 244, so character 2 decides
    // instead.
    if ((code >= 241 && code <= 245) || code == kNoValue) code = SecondLookUp(t[1]);
    return code;
  }
  return kUnknown;
}

int Decode(const std::string_view t, std::int32_t& format) {
  format = 0;
  // Layout 1 reads characters 1 to 3, so every later path needs at least three characters.
  if (t.size() < 3) return kUnknown;
  // layout 3
  const std::string_view head = t.substr(0, 2);
  if (head == "RD" || head == "01" || head == "C0") {
    format = 3;
    // Format 3 is already set, so a head with a third character other than A or B reports layout 3
    // with no code.
    if (t[2] != 'A' && t[2] != 'B') return kUnknown;
    return head == "RD" ? 241 : head == "01" ? 1 : 39;
  }
  const char first = t[0];
  // The first character must be one of 0, 1, 2, 7, 8, 9 or a capital letter other than I, O, X and
  // Y.
  const bool allowed = IsOneOf(first, "012789") || (first >= 'A' && first <= 'Z' && !IsOneOf(first, "IOXY"));
  if (!allowed) return kUnknown;
  // layout 2
  if (first != 'W' && first != 'Z' && t.size() >= 5) {
    format = 2;
    const std::string_view key = t.substr(3, 2);
    // "ABC12" gives key "12" and code 4; a key holding '-', as in "ABC-1", switches to layout 1,
    // and a first character outside layout 1's sets then gives kUnknown with format 1.
    if (key.find('-') == std::string_view::npos) {
      for (const auto& k : kLayout2)
        if (key == k.key) return k.code;
      return kUnknown;
    }
    format = 1;
    return Layout1(t);
  }
  // layout 1
  if (!IsOneOf(first, "0ABCLMPSVWZ")) return kUnknown;
  format = 1;
  return Layout1(t);
}

}  // namespace

void DiskEnumerator::DecodeFirmwareMakerCode(const AnsiString& text, std::int32_t* format) {
  std::int32_t f = 0;
  try {
    // Any exception from reading the text or decoding leaves makerCode_ at kUnknown, and format
    // receives whatever Decode set before it.
    makerCode_ = Decode(text.str(), f);
  } catch (...) {
    makerCode_ = kUnknown;
  }
  if (format) *format = f;
}
