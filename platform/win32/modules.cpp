/*
 * Holds the installed backend and the current drive folder, maps root-relative Windows paths onto
 * that folder, and keeps the table of loaded modules. LoadLibraryA asks the backend whether a
 * module exists, then counts references on one LoadedModule per lower-cased name; the pointer
 * itself is the HMODULE. GetProcAddress, FreeLibrary and GetModuleHandleA accept only pointers
 * still in g_modules. "A.DLL" and "a.dll" share one entry.
 */
#include "platform/win32/modules.h"

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace win32 {
namespace {
win32::Backend g_defaultBackend;
// Atomic, so CurrentBackend may read it on any thread while InstallBackend swaps it.
std::atomic<Backend*> g_backend{&g_defaultBackend};
}  // namespace

std::shared_ptr<KernelObject> Backend::CreateFile(const std::string&, DWORD, DWORD, DWORD, DWORD) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

namespace {
std::mutex g_driveMutex;
std::string g_currentDriveFolder;
}  // namespace

void SetCurrentDriveFolder(const std::string& hostFolder) {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  g_currentDriveFolder = hostFolder;
}

std::string CurrentDriveFolder() {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  // With no folder set, the working directory at the time of the call is used.
  return g_currentDriveFolder.empty() ? std::filesystem::current_path().string() : g_currentDriveFolder;
}

std::string Backend::HostPathFor(const std::string& windowsPath) {
  // Only paths that start with a slash or backslash are mapped; drive-letter and relative paths
  // give the empty string.
  if (windowsPath.empty() || (windowsPath[0] != '\\' && windowsPath[0] != '/')) return {};
  std::string rest = windowsPath.substr(1);
  // Backslashes become slashes before the ".." check, so "\a\..\b" splits into a, .., b and is
  // refused even though it would stay inside the folder.
  for (char& c : rest)
    if (c == '\\') c = '/';
  // a root-relative path that climbs out of the root names nothing
  for (const auto& part : std::filesystem::path(rest))
    if (part == "..") return {};
  // With folder /srv/c, "\data\x.ini" gives /srv/c/data/x.ini.
  return (std::filesystem::path(CurrentDriveFolder()) / rest).string();
}

// A null backend puts the default back.
void InstallBackend(Backend* backend) { g_backend.store(backend ? backend : &g_defaultBackend); }
Backend& CurrentBackend() { return *g_backend.load(); }

}  // namespace win32

namespace {

struct LoadedModule {
  std::string name;  // lower case
  int references = 0;
};

std::mutex g_modulesMutex;
std::vector<LoadedModule*> g_modules;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void ExportedStub() {}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = Lower(fileName);
  // The backend is asked with the lower-cased name and before the table lock is taken.
  if (!win32::CurrentBackend().ModuleExists(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  for (auto* m : g_modules)
    if (m->name == name) {
      ++m->references;
      return m;
    }
  // Each module is a separate heap object, so its address, the handle, stays fixed while the
  // vector grows. FreeLibrary deletes it when the count reaches zero.
  auto* m = new LoadedModule{name, 1};
  g_modules.push_back(m);
  return m;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    auto it = std::find(g_modules.begin(), g_modules.end(), static_cast<LoadedModule*>(module));
    // A null handle, or one whose last reference was freed, is refused before the backend is
    // asked.
    if (!module || it == g_modules.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    name = (*it)->name;
  }
  // Every export found returns the same stub address.
  if (!procName || !win32::CurrentBackend().ProcExists(name, procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Nothing in the system calls the bound entry points; they only prove the export exists.
  return &ExportedStub;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  auto it = std::find(g_modules.begin(), g_modules.end(), static_cast<LoadedModule*>(module));
  if (!module || it == g_modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Each successful LoadLibraryA needs one FreeLibrary. After the last one, the entry is gone and
  // calls with that handle fail with ERROR_INVALID_HANDLE.
  if (--(*it)->references == 0) {
    delete *it;
    g_modules.erase(it);
  }
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = Lower(moduleName);
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  for (auto* m : g_modules)
    if (m->name == name) return m;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
