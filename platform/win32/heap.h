// The process heap: the zero-filled blocks the drive-letter mapping takes.
#pragma once
#include "platform/win32/types.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// A handle to the process heap; never null in this layer.
HANDLE GetProcessHeap();
// A block of `bytes` bytes (zero-filled with HEAP_ZERO_MEMORY); nullptr when the heap handle is
// not the process heap or the memory cannot be had.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Releases a block of HeapAlloc; FALSE for a heap that is not the process heap. A null block is
// accepted.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
