/*
 * Routes ShellExecuteA through one replaceable ShellService. The arguments are copied into a
 * ShellRequest, with nulls turned into empty text. The installed service, or a fallback that
 * writes to standard error, returns the numeric result, which travels back as an HINSTANCE.
 * ScopedShellRecorder installs a recording service for its lifetime and puts the previous one back
 * when destroyed.
 */
#include "platform/win32/shell.h"

#include <cstdio>

namespace {

std::mutex g_mutex;
win32::ShellService g_service;

INT StandardErrorService(const win32::ShellRequest& r) {
  std::fprintf(stderr, "ShellExecute: %s \"%s\" %s (no shell service)\n", r.operation.c_str(), r.file.c_str(),
               r.parameters.c_str());
  // Reports "file not found" while no service is installed.
  return SE_ERR_FNF;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCommand) {
  win32::ShellRequest request;
  request.operation = operation ? operation : "";
  request.file = file ? file : "";
  request.parameters = parameters ? parameters : "";
  request.directory = directory ? directory : "";
  request.showCommand = showCommand;
  win32::ShellService service;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The service is copied under the lock and called outside it. A service can therefore call
    // SetShellService itself without deadlocking, and a slow service does not block replacement.
    service = g_service;
  }
  const INT result = service ? service(request) : StandardErrorService(request);
  // The number is carried in the pointer's bits through intptr_t. ShellResult reverses this.
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}

namespace win32 {

ShellService SetShellService(ShellService service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The swap leaves the old service in the parameter, which is then returned.
  std::swap(g_service, service);
  return service;
}

INT ShellResult(HINSTANCE result) { return static_cast<INT>(reinterpret_cast<std::intptr_t>(result)); }

ScopedShellRecorder::ScopedShellRecorder(INT result) : result_(result) {
  // The lambda captures this, and requests are appended under mutex_ because ShellExecuteA may be
  // called from several threads.
  previous_ = SetShellService([this](const ShellRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    return result_;
  });
}

// Reinstalls the service that was current when this recorder was built.
ScopedShellRecorder::~ScopedShellRecorder() { SetShellService(std::move(previous_)); }

std::vector<ShellRequest> ScopedShellRecorder::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace win32
