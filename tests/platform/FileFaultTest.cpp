/*
 * Checks that faults set on a volume change what the Win32 file calls return: an error code fails
 * the call and surfaces through GetLastError, "short" caps the bytes moved, and a seek "shift"
 * moves the pointer past its target. "times" limits how many calls are hit, after which the call
 * behaves normally; without it, every call is hit. Each block builds its own machine, so no fault
 * carries into the next one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {
// A single volume F: of type 3 that carries the given fault table.
json VolumeWithFaults(const json& faults) {
  return {{"volumes", {{{"root", "F:\\"}, {"type", 3}, {"faults", faults}}}}};
}
// OPEN_ALWAYS with no sharing, so the file is created on first use.
HANDLE OpenTestFile() {
  return CreateFileA("F:\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
}
}  // namespace

TEST(FileFaults, EachRequestCanFailOrFallShortAsTold) {
  std::vector<std::uint8_t> data(4096, 0x5A);
  DWORD n = 0;
  {  // a write that fails once, then one that moves only part of its bytes
    testing_support::TempMachine m(VolumeWithFaults({{"write", {{"error", 29}, {"times", 1}}}}));
    HANDLE h = OpenTestFile();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Error 29 surfaces as ERROR_WRITE_FAULT, and with times 1 only this first write fails.
    EXPECT_FALSE(WriteFile(h, data.data(), 4096, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_TRUE(WriteFile(h, data.data(), 4096, &n, nullptr));
    EXPECT_EQ(n, 4096u);
    CloseHandle(h);
  }
  {
    testing_support::TempMachine m(VolumeWithFaults(
        {{"write", {{"short", 512}}}, {"read", {{"short", 100}, {"times", 1}}}, {"flush", {{"error", 29}}}}));
    HANDLE h = OpenTestFile();
    EXPECT_TRUE(WriteFile(h, data.data(), 4096, &n, nullptr));
    // The short write moves 512 of the 4096 bytes, and the call still reports success.
    EXPECT_EQ(n, 512u);
    LARGE_INTEGER zero{}, at{};
    SetFilePointerEx(h, zero, &at, FILE_BEGIN);
    std::vector<std::uint8_t> back(4096);
    EXPECT_TRUE(ReadFile(h, back.data(), 512, &n, nullptr));
    EXPECT_EQ(n, 100u);
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    CloseHandle(h);
  }
  {
    testing_support::TempMachine m(VolumeWithFaults({{"seek", {{"shift", 4096}, {"times", 1}}}}));
    HANDLE h = OpenTestFile();
    LARGE_INTEGER to{}, at{};
    to.QuadPart = 512;
    EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    // The first seek lands 4096 past its target: 512 + 4096 = 4608; the second, beyond times 1,
    // lands at 512.
    EXPECT_EQ(at.QuadPart, 4608);  // landed elsewhere
    EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 512);
    CloseHandle(h);
  }
  {
    testing_support::TempMachine m(VolumeWithFaults({{"seek", {{"error", 25}}}}));
    HANDLE h = OpenTestFile();
    LARGE_INTEGER to{}, at{};
    EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    // Error 25 surfaces as ERROR_SEEK.
    EXPECT_EQ(GetLastError(), ERROR_SEEK);
    CloseHandle(h);
  }
}
