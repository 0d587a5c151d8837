// DiskEnumerator: the drive event log file "DevEventLog.log" in the folder "Log" beside the
// program.
#include <filesystem>
#include <string>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/program.h"

void DiskEnumerator::OpenEventLog() {
  std::filesystem::path file;
  try {
    char executable[1024] = {};
    const DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (n == 0 || n >= sizeof executable) return;  // no program path, or a cut one: no log
    const std::filesystem::path folder = std::filesystem::path(std::string(executable, n)).parent_path() / "Log";
    file = folder / "DevEventLog.log";
    if (!std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
  } catch (...) {
    // a folder that cannot be made shows as a log that does not open
  }
  if (file.empty()) return;
  // Every run starts an empty log. Lines end in CR LF as a text-mode file does on Windows.
  eventLog_.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
}

void DiskEnumerator::WriteLogLine(const std::string& line) {
  if (!eventLog_.is_open()) return;
  eventLog_ << line << "\r\n";
  eventLog_.flush();
}
