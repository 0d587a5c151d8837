/*
 * Exposes a single process heap whose handle is the address of a private int, and serves its
 * blocks with malloc, calloc and free.
 */
#include "platform/win32/heap.h"

#include <cstdlib>

#include "platform/win32/errors.h"

namespace {
int g_processHeap;  // its address is the handle
HANDLE ProcessHeap() { return &g_processHeap; }
}  // namespace

HANDLE GetProcessHeap() { return ProcessHeap(); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A zero-byte request still allocates one byte, so a success never returns null.
  void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::free(block);
  return TRUE;
}
