// Named mutexes: CreateMutexA and ReleaseMutex. The backend decides how far a name reaches (the
// simulated machine: every process using its folder; the default: this process).
#pragma once
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

namespace win32 {

// A mutex behind a HANDLE. It is owned by one thread at a time, counting recursive acquisitions.
class MutexObject : public KernelObject {
 public:
  // Makes the calling thread the owner (once more when it owns it already).
  void Acquire();
  // Gives up one acquisition; false when the calling thread does not own the mutex.
  bool Release();

 private:
  std::mutex mutex_;
  std::thread::id owner_;
  int count_ = 0;
};

}  // namespace win32

// Creates the mutex `name` (null: an unnamed one), owned by the calling thread when
// `initialOwner` is set, or opens the existing mutex of that name: then the result is a handle to
// it, the ownership request is ignored and the last error is ERROR_ALREADY_EXISTS (otherwise 0).
// Returns nullptr after SetLastError when the mutex cannot be made.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCSTR name);
// Releases one acquisition of the calling thread; FALSE with ERROR_NOT_OWNER when the thread does
// not own the mutex, ERROR_INVALID_HANDLE when the handle is not a mutex.
BOOL ReleaseMutex(HANDLE mutex);
