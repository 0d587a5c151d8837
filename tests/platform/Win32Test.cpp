/*
 * Checks the Win32 layer's own behaviour, apart from volumes. It covers the per-thread last error,
 * system message text from FormatMessageA, module and procedure lookup answered by an installed
 * win32::Backend, a virtual performance counter that moves only when advanced, and a message pump
 * bound to its thread. Tests that change global state (backend, counter presence, pump) put it
 * back at the end so later tests are unaffected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/win32/backend.h"
#include "platform/win32/win32.h"

TEST(LastError, IsKeptPerThread) {
  SetLastError(5);
  std::thread([] {
    // A new thread starts with its own last error of 0, and setting 87 there leaves this thread's
    // 5 alone.
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(87);
  }).join();
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(FormatMessage, AllocatesTheSystemTextWithItsLineEnd) {
  for (DWORD n : {0u, 1u, 2u, 3u, 5u, 6u, 21u, 32u, 87u, 121u, 1117u, 1167u}) {
    char* text = nullptr;
    const DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                     n, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(len, 2u) << n;
    ASSERT_NE(text, nullptr);
    // The returned length counts the text without its NUL and includes the trailing "\r\n".
    EXPECT_EQ(std::strlen(text), len);
    EXPECT_EQ(std::string(text + len - 2), "\r\n") << n;
    LocalFree(text);
  }
}

TEST(FormatMessage, UnknownNumberHasNoText) {
  char* text = nullptr;
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 999999,
                           0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr),
            0u);
  // On failure no buffer is allocated, so there is nothing to LocalFree.
  EXPECT_EQ(text, nullptr);
}

namespace {
// Reports every module as present except shell32.dll, and every procedure except one in fmifs.dll.
class NoShell32 : public win32::Backend {
 public:
  bool ModuleExists(const std::string& m) override { return m != "shell32.dll"; }
  bool ProcExists(const std::string& m, const std::string& p) override {
    return !(m == "fmifs.dll" && p == "EnableVolumeCompression");
  }
};
}  // namespace

TEST(Modules, AnswerFromTheBackend) {
  NoShell32 backend;
  win32::InstallBackend(&backend);
  EXPECT_EQ(LoadLibraryA("Shell32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Names reach the backend in lowercase, so "FMIFS.DLL" is found and GetModuleHandleA with any
  // case returns the same handle.
  HMODULE fmifs = LoadLibraryA("FMIFS.DLL");
  ASSERT_NE(fmifs, nullptr);
  EXPECT_EQ(GetModuleHandleA("fmifs.dll"), fmifs);
  EXPECT_NE(GetProcAddress(fmifs, "FormatEx"), nullptr);
  EXPECT_EQ(GetProcAddress(fmifs, "EnableVolumeCompression"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(fmifs));
  EXPECT_EQ(GetModuleHandleA("fmifs.dll"), nullptr);
  // One LoadLibraryA is balanced by one FreeLibrary. After that the handle is no longer known and
  // a second free fails.
  EXPECT_FALSE(FreeLibrary(fmifs));
  win32::InstallBackend(nullptr);
}

TEST(PerformanceCounter, VirtualClockMovesOnlyWhenTold) {
  win32::ScopedVirtualClock virt;
  LARGE_INTEGER f{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, win32::VirtualClock::kFrequency);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_EQ(a.QuadPart, b.QuadPart);
  virt.clock.Advance(2.5);
  QueryPerformanceCounter(&b);
  // 2.5 seconds at kFrequency ticks per second gives 25,000,000 ticks, so the frequency is
  // 10,000,000.
  EXPECT_EQ(b.QuadPart - a.QuadPart, 25'000'000);
}

TEST(PerformanceCounter, CanBeAbsent) {
  win32::SetPerformanceCounterPresent(false);
  LARGE_INTEGER f{};
  EXPECT_FALSE(QueryPerformanceFrequency(&f));
  win32::SetPerformanceCounterPresent(true);
  EXPECT_TRUE(QueryPerformanceFrequency(&f));
}

TEST(MessagePump, RunsOnlyOnTheThreadThatInstalledIt) {
  int served = 0;
  win32::SetMessagePump([&] { ++served; });
  EXPECT_TRUE(win32::ServeMessageQueue());
  // On another thread the pump is not run, so served stays at 1.
  std::thread([] { EXPECT_FALSE(win32::ServeMessageQueue()); }).join();
  EXPECT_EQ(served, 1);
  win32::SetMessagePump(nullptr);
  EXPECT_FALSE(win32::ServeMessageQueue());
}
