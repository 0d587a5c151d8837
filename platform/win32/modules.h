// Module binding: LoadLibraryA, GetProcAddress, FreeLibrary, answered by the backend.
#pragma once
#include "platform/win32/types.h"

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// The handle of a module this process has loaded, without a new reference; nullptr when not loaded.
HMODULE GetModuleHandleA(LPCSTR moduleName);
