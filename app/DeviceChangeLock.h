// The process-wide device-change lock: a critical section held around the rescan of the drive
// list that a device-change broadcast starts (re-entrant for the GUI thread).
#pragma once
#include "platform/win32/sync.h"

namespace app {
CRITICAL_SECTION& DeviceChangeLock();
void InitializeDeviceChangeLock();
void DeleteDeviceChangeLock();
}  // namespace app
