// The program's folder in the discovery tests: every test process puts the executable in a
// temporary folder of its own, so the drive event log never lands beside the test binary; a test
// that reads the log gives the program a fresh folder for its own life.
#pragma once
#include <filesystem>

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

}  // namespace discovery_tests
