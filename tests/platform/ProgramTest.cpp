/*
 * Checks that GetModuleFileNameA reports the real path of the test executable until
 * win32::SetProgramFolder names another folder, and that an empty folder name brings the real path
 * back. The second test covers a cut-off result and the failure codes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/program.h"

TEST(ProgramPath, TheExecutableOrTheFolderATestGivesIt) {
  char path[1024] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  const std::filesystem::path real(std::string(path, n));
  EXPECT_TRUE(std::filesystem::exists(real)) << real;
  EXPECT_EQ(real.filename(), "platform_tests");

  win32::SetProgramFolder("/tmp/some folder");
  const DWORD m = GetModuleFileNameA(nullptr, path, sizeof path);
  EXPECT_EQ(std::string(path, m), "/tmp/some folder/platform_tests");
  win32::SetProgramFolder("");
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), n);
  EXPECT_EQ(std::filesystem::path(path), real);
}

TEST(ProgramPath, AShortBufferGetsTheCutPathAndItsError) {
  win32::SetProgramFolder("/tmp");
  char path[8];
  SetLastError(0);
  // "/tmp/platform_tests" is cut to its first seven characters plus a terminating zero, so the
  // count equals the buffer size of 8. SetLastError(0) above makes sure the error seen here comes
  // from this call.
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(path, "/tmp/pl");
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, 0), 0u);
  int module = 0;
  EXPECT_EQ(GetModuleFileNameA(&module, path, sizeof path), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  win32::SetProgramFolder("");
}
