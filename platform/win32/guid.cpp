/*
 * Parses the 36-character UUID text into a GUID field by field and formats a GUID back as braced
 * lower-case text. The dash positions are checked first. ReadHex then reads fixed-width
 * hexadecimal runs at fixed offsets, and any run with a non-hex character rejects the whole text.
 */
#include "platform/win32/guid.h"

#include <cstdio>
#include <cstring>

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at text[at]; false at the first other character.
bool ReadHex(const unsigned char* text, size_t at, int digits, unsigned long long* value) {
  *value = 0;
  // Digits accumulate most significant first; at most 8 are read, so the 64-bit value cannot
  // overflow.
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[at + i]);
    if (v < 0) return false;
    *value = (*value << 4) | static_cast<unsigned>(v);
  }
  return true;
}

}  // namespace

RPC_STATUS UuidFromStringA(const unsigned char* text, UUID* uuid) {
  // A null output fails even when text is null, since the nil UUID would have nowhere to go.
  if (!uuid) return RPC_S_INVALID_STRING_UUID;
  if (!text) {
    *uuid = GUID{};
    return RPC_S_OK;
  }
  // Checking the exact length first keeps every fixed offset below inside the string.
  if (std::strlen(reinterpret_cast<const char*>(text)) != 36) return RPC_S_INVALID_STRING_UUID;
  for (size_t dash : {8u, 13u, 18u, 23u})
    if (text[dash] != '-') return RPC_S_INVALID_STRING_UUID;
  GUID g{};
  unsigned long long v = 0;
  if (!ReadHex(text, 0, 8, &v)) return RPC_S_INVALID_STRING_UUID;
  g.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 9, 4, &v)) return RPC_S_INVALID_STRING_UUID;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 14, 4, &v)) return RPC_S_INVALID_STRING_UUID;
  g.Data3 = static_cast<WORD>(v);
  // Data4 starts at offset 19: two bytes before the fourth dash at 23 and six after it, each byte
  // two digits wide.
  static constexpr size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, &v)) return RPC_S_INVALID_STRING_UUID;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  *uuid = g;
  return RPC_S_OK;
}

namespace win32 {
std::string GuidText(const GUID& g) {
  char text[40];
  // 38 characters plus the terminator fit in 40.
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}
}  // namespace win32
