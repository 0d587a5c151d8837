/*
 * Builds version blocks on demand and answers queries into them. Lookup takes the version text
 * from this process's registered executables first and from the backend second. BuildBlock then
 * lays out a VersionBlock header followed by the zero-terminated text. GetFileVersionInfoSizeA and
 * GetFileVersionInfoA each rebuild the block, so the size one reports fits the bytes the other
 * copies while the registered version stays unchanged between the two calls. VerQueryValueA
 * recognises such a copied block by its signature and keeps every read within its leading length.
 */
#include "platform/win32/fileversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace {

constexpr DWORD kBlockSignature = 0x53524556;  // "VERS"

// The version block handed to callers: its own size first, so a query never reads past it.
struct VersionBlock {
  DWORD length;
  DWORD signature;
  VS_FIXEDFILEINFO fixed;
  WORD translation[2];  // language, code page
  // the zero-terminated file version text follows
};

// "a.b.c.d" (trailing text ignored) as the two version words.
void VersionWords(const std::string& text, DWORD* ms, DWORD* ls) {
  // Each part is cut to 16 bits as digits accrue, so "70000" keeps 70000 & 0xFFFF = 4464. Parts
  // that are absent stay 0: "3.1" gives ms 0x00030001 and ls 0.
  unsigned part[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 4 && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++i) {
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      part[i] = (part[i] * 10 + static_cast<unsigned>(text[at++] - '0')) & 0xFFFF;
    if (at < text.size() && text[at] == '.') ++at;
  }
  *ms = (part[0] << 16) | part[1];
  *ls = (part[2] << 16) | part[3];
}

std::string BuildBlock(const win32::Backend::FileVersionResource& r) {
  std::string bytes(sizeof(VersionBlock) + r.fileVersion.size() + 1, '\0');
  // Value-initialised, so every fixed-info field not set below (flags mask, flags, subtype, dates)
  // is zero.
  VersionBlock b{};
  b.length = static_cast<DWORD>(bytes.size());
  b.signature = kBlockSignature;
  b.fixed.dwSignature = VS_FFI_SIGNATURE;
  b.fixed.dwStrucVersion = 0x00010000;
  VersionWords(r.fileVersion, &b.fixed.dwFileVersionMS, &b.fixed.dwFileVersionLS);
  b.fixed.dwProductVersionMS = b.fixed.dwFileVersionMS;
  b.fixed.dwProductVersionLS = b.fixed.dwFileVersionLS;
  b.fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  b.fixed.dwFileType = 1;         // VFT_APP
  b.translation[0] = r.language;
  b.translation[1] = r.codePage;
  // The header goes in byte for byte, then the text right after it. No terminator is written
  // because the buffer was filled with zeros.
  std::memcpy(bytes.data(), &b, sizeof b);
  r.fileVersion.copy(bytes.data() + sizeof b, r.fileVersion.size());
  return bytes;
}

std::mutex g_modulesMutex;
std::map<std::string, std::string> g_moduleVersions;  // this process's executables: host path -> version

// Only the version text comes from a registration; r's language and code page are left as the
// caller constructed them.
bool ModuleVersion(const std::string& path, win32::Backend::FileVersionResource* r) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  auto it = g_moduleVersions.find(path);
  if (it == g_moduleVersions.end()) return false;
  r->fileVersion = it->second;
  return true;
}

bool Lookup(LPCSTR fileName, std::string* block) {
  win32::Backend::FileVersionResource r;
  // A null name fails before either source is asked, and a registered path shadows whatever the
  // backend would report for it.
  if (!fileName || (!ModuleVersion(fileName, &r) && !win32::CurrentBackend().FileVersion(fileName, &r))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  *block = BuildBlock(r);
  return true;
}

// Case-insensitive equality over the whole length, so a sub-block query matches whatever its
// letter case. A length mismatch rejects before any character is compared.
bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  // *handle is cleared even when the lookup then fails.
  if (handle) *handle = 0;
  std::string block;
  if (!Lookup(fileName, &block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
  std::string block;
  if (!Lookup(fileName, &block)) return FALSE;
  // Lookup runs first, so a file without a version reports ERROR_FILE_NOT_FOUND even when data is
  // also null.
  if (!data || length < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (length) *length = 0;
  if (!block || !subBlock || !buffer || !length) return FALSE;
  auto* b = static_cast<const VersionBlock*>(block);
  // Refuses blocks without the signature, and blocks with no room past the header for at least the
  // terminator.
  if (b->signature != kBlockSignature || b->length <= sizeof(VersionBlock)) return FALSE;
  // The const is dropped because the pointers handed back through *buffer are writable pointers
  // into the caller's block.
  char* base = static_cast<char*>(const_cast<void*>(block));
  const std::string query = subBlock;
  if (query == "\\") {
    *buffer = base + offsetof(VersionBlock, fixed);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (SameText(query, "\\VarFileInfo\\Translation")) {
    *buffer = base + offsetof(VersionBlock, translation);
    *length = sizeof b->translation;
    return TRUE;
  }
  char wanted[64];
  // The expected path comes from the block's own translation: language 0x0409 with code page
  // 0x04B0 gives "\StringFileInfo\040904B0\FileVersion". Hex is upper case, but SameText lets a
  // lower-case query match.
  std::snprintf(wanted, sizeof wanted, "\\StringFileInfo\\%04X%04X\\FileVersion", b->translation[0], b->translation[1]);
  if (SameText(query, wanted)) {
    char* text = base + sizeof(VersionBlock);
    *buffer = text;
    *length = static_cast<UINT>(strnlen(text, b->length - sizeof(VersionBlock) - 1) + 1);
    return TRUE;
  }
  return FALSE;
}

namespace win32 {
void RegisterModuleVersion(const std::string& path, const std::string& fileVersion) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  if (fileVersion.empty())
    g_moduleVersions.erase(path);
  else
    g_moduleVersions[path] = fileVersion;
}

// The default backend knows no file versions, so without a registration every lookup ends in
// ERROR_FILE_NOT_FOUND.
bool Backend::FileVersion(const std::string&, FileVersionResource*) { return false; }
}  // namespace win32
