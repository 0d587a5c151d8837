// Globally unique identifiers and their text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
#pragma once
#include <string>

#include "platform/win32/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using UUID = GUID;
using RPC_STATUS = LONG;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;

// Reads the 36-character text form (no braces) into *uuid. A null text gives the nil UUID.
// RPC_S_INVALID_STRING_UUID for any other length or a character that is not a hexadecimal digit
// where one belongs.
RPC_STATUS UuidFromStringA(const unsigned char* text, UUID* uuid);

namespace win32 {
// The braced lower-case text form, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
std::string GuidText(const GUID& guid);
}  // namespace win32
