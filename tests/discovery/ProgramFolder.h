// The program's folder in the discovery tests: every test process puts the executable in a
// temporary folder of its own, so the drive event log never lands beside the test binary; a test
// that reads the log gives the program a fresh folder for its own life.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempMachine.h"

namespace discovery_tests {

// The folder every test of this process starts with.
const std::filesystem::path& DefaultProgramFolder();

class ScopedProgramFolder {
 public:
  ScopedProgramFolder();
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path LogFile() const { return path() / "Log" / "DevEventLog.log"; }

 private:
  testing_support::TempFolder folder_;
};

// The whole content of a file.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's lines; a line without its CR LF is marked.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace discovery_tests
