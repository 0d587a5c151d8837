#include "platform/vcl/SysUtils.h"

#include <chrono>
#include <cstdio>
#include <random>

AnsiString IntToStr(int value) { return AnsiString(value); }
AnsiString IntToStr(std::int64_t value) { return AnsiString(value); }

AnsiString IntToHex(std::int64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return AnsiString(buf);
}

namespace {
thread_local std::mt19937 g_random{5489u};
thread_local std::uint64_t g_seedSalt = 0;
}  // namespace

void Randomize() {
  // The clock alone repeats within one tick; a per-thread salt keeps successive seeds apart.
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  g_random.seed(static_cast<std::uint32_t>(now ^ (now >> 32) ^ (++g_seedSalt * 0x9E3779B97F4A7C15ull)));
}

int RandomRange(int from, int to) {
  if (from > to) std::swap(from, to);
  if (from == to) return from;
  std::uniform_int_distribution<std::int64_t> d(from, static_cast<std::int64_t>(to) - 1);
  return static_cast<int>(d(g_random));
}

#include "platform/win32/win32.h"

bool FileExists(const AnsiString& path) {
  const DWORD saved = GetLastError();
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  const bool exists = h != INVALID_HANDLE_VALUE;
  if (exists) CloseHandle(h);
  SetLastError(saved);
  return exists;
}
