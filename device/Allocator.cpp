#include "device/Allocator.h"

#include <cstdlib>
#include <mutex>

namespace device {
namespace {
std::mutex g_mutex;
std::function<bool(std::size_t)> g_failWhen;
}  // namespace

void* TryAllocate(std::size_t n) {
  if (n == 0) n = 1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_failWhen && g_failWhen(n)) return nullptr;
  }
  return std::malloc(n);
}

void Release(void* block) { std::free(block); }

void SetAllocationFailure(std::function<bool(std::size_t)> failWhen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failWhen = std::move(failWhen);
}
}  // namespace device
