/*
 * Routes MessageBoxA through a replaceable service and falls back to standard error, answering
 * IDOK.
 */
#include "platform/win32/dialogs.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
win32::MessageBoxService g_service;
}  // namespace

namespace win32 {
void SetMessageBoxService(MessageBoxService service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_service = std::move(service);
}
}  // namespace win32

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // The service is copied under the lock and called outside it, so it may block or replace itself.
  win32::MessageBoxService service;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    service = g_service;
  }
  const std::string t = text ? text : "", c = caption ? caption : "";
  if (service) return service(owner, t, c, type);
  std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
  return IDOK;
}
