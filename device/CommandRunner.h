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
  // Opens (or creates) a test file on a drive letter and sizes it. `testFileSize` holds the
  // requested size in KB on entry (0: none) and the file's size in bytes on return. 1 opened and
  // sized; 0 no drive letter or a failed resize; 133 not enough free space; 2, 10, 119 as above.
  static std::uint8_t OpenTestFileWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                            const AnsiString& filePath, std::uint64_t& testFileSize,
                                            std::uint8_t randomAccess, std::int32_t maxRetries,
                                            const AnsiString& commandName);
};
