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
  // Reads a maker code from fixed positions of an identification text: writes the maker-code
  // member (255 not recognised, 254 recognised layout without a value) and *format (0, 1, 2 or 3:
  // the layout whose rule was entered last).
  void DecodeFirmwareMakerCode(const AnsiString& text, std::int32_t* format);
  std::int32_t MakerCode() const { return makerCode_; }

 private:
  // --- device tree and device properties ---

  // --- device paths and storage queries ---

  // --- USB topology ---

  // --- drive records, rescan and drive list ---
  AnsiString makerCodeText_;
  std::int32_t makerCode_ = 0;
  std::int32_t makerCodeFormat_ = 0;
};
