/*
 * Checks the reserved argument, then passes the query to the backend. flags receives the backend's
 * state even when there is no connection, and 0 if the backend set none.
 */
#include "platform/win32/internet.h"

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  if (reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD state = 0;
  const bool connected = win32::CurrentBackend().InternetConnection(&state);
  if (flags) *flags = state;
  return connected ? TRUE : FALSE;
}
