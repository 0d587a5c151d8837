/*
 * Answers GetModuleFileNameA with the path that the host's /proc/self/exe link resolves to.
 * win32::SetProgramFolder can place that file name in another folder instead. The folder is shared
 * state under g_programMutex, so one thread can redirect it while others query the path.
 */
#include "platform/win32/program.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/win32/errors.h"

namespace {

std::mutex g_programMutex;
// Read only under g_programMutex.
std::string g_programFolder;  // "" : the executable's real folder

std::filesystem::path RealExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link yields an empty path. With no folder set, GetModuleFileNameA reports that
  // as ERROR_FILE_NOT_FOUND.
  return ec ? std::filesystem::path() : exe;
}

std::string ExecutablePath() {
  // The link is resolved before the lock is taken, so the file-system call never runs while the
  // mutex is held.
  const std::filesystem::path real = RealExecutable();
  std::lock_guard<std::mutex> lock(g_programMutex);
  if (g_programFolder.empty()) return real.string();
  // With a folder "/tmp/t" and an unreadable link, the result is "/tmp/t/program".
  return (std::filesystem::path(g_programFolder) / (real.empty() ? "program" : real.filename())).string();
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::string path = ExecutablePath();
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // For a 10-character path and size 10, this copies 9 characters and the zero, then returns 10.
  if (path.size() >= size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

namespace win32 {
void SetProgramFolder(const std::string& hostFolder) {
  std::lock_guard<std::mutex> lock(g_programMutex);
  g_programFolder = hostFolder;
}
}  // namespace win32
