// The entries of the drive tests and the operations that open their targets.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "platform/win32/types.h"

class CommandRunner {
 public:
  // Opens a drive by its device path for reading and writing, with up to maxRetries further
  // attempts 3 s apart. 1 opened; 10 every attempt failed; 2 the device's stop flag was found set;
  // 119 after an exception. `handle` is INVALID_HANDLE_VALUE unless the result is 1.
  static std::uint8_t OpenDeviceWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                          const AnsiString& devicePath, std::int32_t maxRetries,
                                          const AnsiString& commandName);
};
