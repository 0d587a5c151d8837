// The allocation the buffers use: it returns null instead of throwing. Tests inject failures.
#pragma once
#include <cstddef>
#include <functional>

namespace device {
// Allocates n bytes (a request for 0 bytes allocates 1); nullptr on failure.
void* TryAllocate(std::size_t n);
void Release(void* block);

// A predicate that makes allocations fail: called with the requested size, true means "fail".
// An empty function restores normal allocation.
void SetAllocationFailure(std::function<bool(std::size_t)> failWhen);
}  // namespace device
