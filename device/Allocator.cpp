#include "device/Allocator.h"

#include <cstddef>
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
  // Blocks start on a sector (a page from one page up), as unbuffered file transfers ask of their
  // buffers.
  const std::size_t alignment = n >= 4096 ? 4096 : n >= 512 ? 512 : alignof(std::max_align_t);
  void* block = nullptr;
  return ::posix_memalign(&block, alignment, n) == 0 ? block : nullptr;
}

void Release(void* block) { std::free(block); }

void SetAllocationFailure(std::function<bool(std::size_t)> failWhen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failWhen = std::move(failWhen);
}
}  // namespace device
