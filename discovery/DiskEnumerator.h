// The drive scanner: walks the device tree, the USB topology and the logical drives and builds one
// record per disk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "platform/vcl/AnsiString.h"

class DiskEnumerator {
 public:
  DiskEnumerator();
  ~DiskEnumerator();
  DiskEnumerator(const DiskEnumerator&) = delete;
  DiskEnumerator& operator=(const DiskEnumerator&) = delete;

  // --- device tree and device properties ---

  // --- device paths and storage queries ---

  // --- USB topology ---

  // --- drive records, rescan and drive list ---

 private:
  // --- device tree and device properties ---

  // --- device paths and storage queries ---

  // --- USB topology ---

  // --- drive records, rescan and drive list ---
};
