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
#include "platform/win32/storage.h"

class DiskEnumerator {
 public:
  DiskEnumerator();
  ~DiskEnumerator();
  DiskEnumerator(const DiskEnumerator&) = delete;
  DiskEnumerator& operator=(const DiskEnumerator&) = delete;

  // --- device tree and device properties ---

  // --- device paths and storage queries ---
  // Interface paths of a device instance id: "\\?\" + the id with every '\' and '/' turned into
  // '#' + "#" and the braced GUID of the USB device, disk or storage-port interface, or of the
  // disk-controller class.
  static std::string UsbInterfacePath(const std::string& instanceId);
  static std::string DiskInterfacePath(const std::string& instanceId);
  static std::string StoragePortInterfacePath(const std::string& instanceId);
  static std::string ControllerClassPath(const std::string& instanceId);
  // IOCTL_SCSI_GET_ADDRESS on the device behind the path. False with every number 9 when the
  // path cannot be opened; false with the outputs untouched when the answer has Length 0; true
  // with every number 9 when the device does not answer; true with the address otherwise.
  bool GetScsiAddress(const std::string& devicePath, SCSI_ADDRESS& address, std::uint16_t& port,
                      std::uint16_t& target, std::uint16_t& lun, std::uint16_t& pathNumber);
  // The standard storage device descriptor of an open device into the caller's 256-byte buffer
  // (zeroed first); true when the device answered.
  bool QueryStorageDescriptor(HANDLE handle, std::uint8_t* buffer);
  // "\\.\PhysicalDrive<n>" of the disk behind the path; false with "" when it cannot be opened
  // or gives no device number.
  bool PhysicalDriveOfPath(std::string& physicalDrivePath, const std::string& devicePath);
  // Refills the drive-letter list with the removable, fixed and RAM-disk drives and their types;
  // false when the drive list or its block cannot be had.
  bool MapDriveLetters();
  // Appends {physical drive, root, type} to the drive-letter list; false when the volume cannot be
  // opened or gives no device number.
  bool MapLetterToPhysicalDrive(const std::string& root, std::int32_t driveType);
  // Appends `pad` to `text` until it is `width` characters long; a longer text stays as it is.
  static void PadText(AnsiString& text, std::uint32_t width, char pad);
  const std::vector<DRIVE_NAME_LETTER>& DriveLetters() const { return driveLetters_; }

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
  std::vector<DRIVE_NAME_LETTER> driveLetters_;  // the drive-letter list

  // --- USB topology ---

  // --- drive records, rescan and drive list ---
  AnsiString makerCodeText_;
  std::int32_t makerCode_ = 0;
  std::int32_t makerCodeFormat_ = 0;
};
