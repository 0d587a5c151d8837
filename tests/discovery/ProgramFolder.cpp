/*
 * Gives every test of the process one program folder and lets single tests borrow another one. A
 * global gtest environment points the program at a lazily created temporary folder before the
 * tests run. After the run it clears the setting and deletes that folder. ScopedProgramFolder
 * swaps in its own folder and restores the default when it is destroyed.
 */
#include "tests/discovery/ProgramFolder.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/program.h"

namespace discovery_tests {
namespace {

// Created on first use by DefaultProgramFolder and destroyed only in TearDown, after the program
// folder has been cleared.
std::unique_ptr<testing_support::TempFolder> g_default;

class ProgramFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { win32::SetProgramFolder(DefaultProgramFolder().string()); }
  void TearDown() override {
    win32::SetProgramFolder("");
    g_default.reset();
  }
};

// Registered during static initialization; gtest takes ownership of the environment and calls
// SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

}  // namespace

const std::filesystem::path& DefaultProgramFolder() {
  // Creates the folder on first call, so SetUp and any earlier caller share the same one.
  if (!g_default) g_default = std::make_unique<testing_support::TempFolder>();
  return g_default->path();
}

ScopedProgramFolder::ScopedProgramFolder() { win32::SetProgramFolder(folder_.path().string()); }
ScopedProgramFolder::~ScopedProgramFolder() { win32::SetProgramFolder(DefaultProgramFolder().string()); }

}  // namespace discovery_tests
