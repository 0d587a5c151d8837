// Version resources of files: GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA,
// answered from the version resources of this process's own executables (RegisterModuleVersion),
// then from the backend's version texts.
#pragma once
#include <string>

#include "platform/win32/types.h"

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The size of the file's version block; 0 after SetLastError (ERROR_FILE_NOT_FOUND) when the file
// has no version resource. *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies the version block into `data`; FALSE after SetLastError when the file has none
// (ERROR_FILE_NOT_FOUND) or `length` is below the block size (ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Points *buffer into the block: "\" gives the VS_FIXEDFILEINFO (*length its size),
// "\VarFileInfo\Translation" the language and code-page words (*length 4 per pair),
// "\StringFileInfo\llllcccc\FileVersion" the text (*length in characters, the zero included).
// FALSE with *length 0 for anything else or a block not made by GetFileVersionInfoA.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

namespace win32 {
// The version resource built into one of this process's executables, by its host path (as
// TApplication::ExeName gives it): "a.b.c.d". An empty version removes the entry.
void RegisterModuleVersion(const std::string& path, const std::string& fileVersion);
}  // namespace win32
