#include "platform/vcl/SysUtils.h"

#include <chrono>
#include <cstdio>
#include <utility>

AnsiString IntToStr(int value) { return AnsiString(value); }
AnsiString IntToStr(std::int64_t value) { return AnsiString(value); }

AnsiString IntToHex(std::int64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return AnsiString(buf);
}

namespace {
// The random source: a 64-bit counter stepped by the golden-ratio increment and mixed (the
// "split-mix" generator). Seeding it is one store, where a Mersenne twister fills 624 words.
thread_local std::uint64_t g_random = 5489u;
thread_local std::uint64_t g_seedSalt = 0;

std::uint64_t NextRandom64() {
  std::uint64_t z = (g_random += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void Randomize() {
  // The clock alone repeats within one tick; a per-thread salt keeps successive seeds apart.
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  g_random = static_cast<std::uint64_t>(now) ^ (++g_seedSalt * 0x9E3779B97F4A7C15ull);
}

int RandomRange(int from, int to) {
  if (from > to) std::swap(from, to);
  if (from == to) return from;
  // The 64-bit value scaled onto the range: no value of the range is favoured by more than 2^-32.
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(to) - from);
  const auto scaled = static_cast<std::uint64_t>((static_cast<unsigned __int128>(NextRandom64()) * span) >> 64);
  return static_cast<int>(from + static_cast<std::int64_t>(scaled));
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
