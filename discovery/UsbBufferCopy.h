// Own copies of the memory blocks a USBDEVICE record points to. The USB walker frees its blocks at
// its next rescan; a record that must outlive that points into a copy instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "discovery/UsbDevice.h"

class UsbBufferCopy {
 public:
  // Copies the node information, connection information, configuration descriptor and string
  // descriptor chain of `record` and of each of its children into blocks the returned object owns,
  // and points the record at them. The record's hub handle, which belongs to the walker, becomes
  // INVALID_HANDLE_VALUE. A record without blocks still gets an (empty) object.
  static std::shared_ptr<const UsbBufferCopy> Take(USBDEVICE& record);

 private:
  void CopyBlocks(USBDEVICE& record);
  void* Keep(const void* source, std::size_t size);

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};
