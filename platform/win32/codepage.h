// Conversion of UTF-16 text (as USB names and string descriptors carry it) to the 8-bit ANSI code
// page. UTF-8 is this platform's ANSI code page.
#pragma once
#include "platform/win32/types.h"

using WCHAR = char16_t;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Converts `wideCount` UTF-16 units (-1: up to and including the terminating zero) into `out` of
// `outSize` bytes. With outSize 0 it returns the bytes needed and writes nothing. Returns the bytes
// written (the terminating zero included when it was part of the input), or 0 after SetLastError:
// ERROR_INSUFFICIENT_BUFFER when `out` is too small, ERROR_INVALID_PARAMETER for a null input or an
// unknown code page. An unpaired surrogate becomes U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, LPSTR out, int outSize,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);
