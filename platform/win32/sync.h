// Critical sections.
#pragma once
#include <mutex>

struct CRITICAL_SECTION {
  // Recursive, so a thread that already holds the section may enter it again. Each Enter needs a
  // matching Leave.
  std::recursive_mutex mutex;
};

// Does nothing: the mutex is built and destroyed with the structure itself.
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }
