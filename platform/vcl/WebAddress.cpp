/*
 * Builds the parts of the maker's addresses: the host read from the machine's settings, byte-wise
 * percent-escaping, and the registration query, which trims each serial number and escapes it
 * through UrlEncode.
 */
#include "platform/vcl/WebAddress.h"

#include <cctype>

#include "platform/win32/settings.h"

namespace vcl {
namespace {

bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// As the class library's Trim: spaces and control characters.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Trims both ends only; blanks inside a serial number stay and are escaped later.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string MakerHost() { return win32::ReadSetting(win32::kMakerHostSetting); }

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High four bits first, then the low four: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string RegistrationQuery(const std::vector<std::string>& serials) {
  std::string query;
  for (const std::string& serial : serials) {
    const std::string_view trimmed = Trimmed(serial);
    // A serial number that is only blanks adds nothing, so {" ", "A1"} gives "sn=A1".
    if (trimmed.empty()) continue;
    query += query.empty() ? "sn=" : "&sn=";
    query += UrlEncode(trimmed);
  }
  return query;
}

}  // namespace vcl
