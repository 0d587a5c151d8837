/*
 * Implements mutex objects owned by one thread with a recursion count, and the CreateMutexA and
 * ReleaseMutex calls that act on them through handles. A named mutex is opened through the
 * backend. The default backend keeps only weak pointers by name, so a name lasts only while some
 * handle or caller still holds its object.
 */
#include "platform/win32/mutex.h"

#include <map>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace win32 {

void MutexObject::Acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = std::this_thread::get_id();
  ++count_;
}

bool MutexObject::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Fails for a thread that is not the owner, or once every acquisition has been released. Two
  // Acquire calls need two Release calls, and the second one clears the owner.
  if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--count_ == 0) owner_ = std::thread::id();
  return true;
}

namespace {
std::mutex g_namesMutex;
std::map<std::string, std::weak_ptr<MutexObject>> g_names;  // the default backend's named mutexes
}  // namespace

std::shared_ptr<KernelObject> Backend::OpenNamedMutex(const std::string& name, bool* existed) {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  // Expired names are purged first, so a name whose last handle was closed is made afresh with
  // existed false.
  std::erase_if(g_names, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = g_names.find(name); it != g_names.end()) {
    *existed = true;
    return it->second.lock();
  }
  auto mutex = std::make_shared<MutexObject>();
  g_names[name] = mutex;
  *existed = false;
  return mutex;
}

}  // namespace win32

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name) {
  std::shared_ptr<win32::KernelObject> object;
  bool existed = false;
  // An empty name is treated like a null one: the mutex is unnamed and never shared.
  if (name && *name) {
    object = win32::CurrentBackend().OpenNamedMutex(name, &existed);
    if (!object) return nullptr;  // the backend has set the error
  } else {
    object = std::make_shared<win32::MutexObject>();
  }
  // The backend may hand back an object of another kind under the name; only a MutexObject is
  // accepted.
  auto* mutex = dynamic_cast<win32::MutexObject*>(object.get());
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
    return nullptr;
  }
  // Ownership is taken only for a newly made mutex, and by the thread calling CreateMutexA.
  if (initialOwner && !existed) mutex->Acquire();
  HANDLE handle = win32::RegisterHandle(std::move(object));
  // The last error is set after registration, so this is what the caller sees.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto object = win32::LookupHandle(handle);
  if (!object) return FALSE;
  auto* mutex = dynamic_cast<win32::MutexObject*>(object.get());
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
