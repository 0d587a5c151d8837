// The record of one listed disk: paths, bus, controller, location key, drive letters,
// identification and the addressing values every device call takes from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Records.h"
#include "discovery/DeviceNode.h"
#include "discovery/UsbDevice.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/storage.h"

class UsbBufferCopy;

// A USB device record whose flags, texts and numbers are all 0 or empty (and that points nowhere).
inline USBDEVICE EmptyUsbDevice() {
  USBDEVICE device;
  device.imageIndex = 0;
  return device;
}

// One disk. A plain value: copies hold every text, list and embedded record. The memory blocks the
// embedded USB device points to are the record's own copies (shared, read-only, by every copy of
// the record), so they stay valid however many rescans follow.
struct HARD_DRIVE {
  std::uint8_t spareFlag = 0;                           // 1: set by no operation
  std::uint8_t isAhci = 0;                              // 2: controller kind "AHCI", or legacy ports on SAS/SATA
  std::int32_t osCode = 0;                              // 3: Windows version code (below 6: IDE pass-through)
  std::string windowsText;                              // 4: full version text, architecture included
  std::string windowsShortText;                         // 5: the same without the architecture
  std::string architectureText;                         // 6: "x86", "x64" or "IA64"
  std::int32_t makerCode = 255;                         // 7: second maker-code decoding; 255 unrecognised
  std::uint8_t isSolidState = 1;                        // 8: IDENTIFY word 217 is 1
  DEVINST controllerDevInst = 0;                        // 9: the disk's parent node
  std::string controllerName;                           // 10: its display name
  std::string controllerInstanceId;                     // 11: its device instance id
  std::string controllerInterfacePath;                  // 12: storage-port, disk-controller class or USB path
  std::string controllerService;                        // 13
  std::string controllerClass;                          // 14
  std::string controllerEnumerator;                     // 15
  std::vector<DEVICE_PROPERTIES> controllerProperties;  // 16: copy of the parent's 25 properties
  SCSI_ADDRESS controllerScsiAddress{};                 // 17: IOCTL_SCSI_GET_ADDRESS of the controller path
  std::uint8_t controllerUiNumberFlag = 0;              // 18
  std::int32_t controllerUiNumber = 0;                  // 19
  std::uint8_t controllerAddressFlag = 0;               // 20
  std::int32_t controllerAddress = 0;                   // 21
  USBDEVICE usbDevice = EmptyUsbDevice();               // 22: the USB device list entry of a USB disk
  std::uint8_t spare8[8] = {};                          // 23: set by no operation
  std::string controllerLocation;                       // 24
  std::string controllerDescription;                    // 25
  std::uint16_t controllerPortNumber = 0;               // 26: 9 when the address cannot be read
  std::uint16_t controllerPathId = 0;                   // 27
  std::uint16_t controllerTargetId = 0;                 // 28
  std::uint16_t controllerLun = 0;                      // 29
  DEVINST diskDevInst = 0;                              // 30: the disk's own node
  std::string diskName;                                 // 31
  std::string deviceInstanceId;                         // 32
  std::string devicePath;                               // 33: disk interface path every device call opens
  std::string diskEnumerator;                           // 34: such as "SCSI"
  std::vector<DEVICE_PROPERTIES> diskProperties;        // 35
  std::string physicalDrivePath;                        // 36: "\\.\PhysicalDrive<n>"
  std::string spareText1;                               // 37: set empty, read by no operation
  std::string spareText2;                               // 38: set by no operation
  std::string busText;                                  // 39: "SCSI", "ATA", "USB", "RAID-Intel", "SAS", ...
  std::string friendlyName;                             // 40
  std::string model;                                    // 41: identification texts, "NA" when it failed
  std::string serialNumber;                             // 42
  std::string modelVendor;                              // 43
  std::string modelProduct;                             // 44
  std::string firmwareRevision;                         // 45
  std::string additionalProductId;                      // 46
  std::string firmwareName;                             // 47
  std::string descriptorRevision;                       // 48: storage device descriptor, trimmed
  std::string descriptorSerialNumber;                   // 49
  std::string worldWideName;                            // 50: from the EEPROM, or empty
  std::string busService;                               // 51: service of the nearest node with a UI number
  std::string spareText3;                               // 52: set by no operation
  std::string channelDescription;                       // 53
  std::string paddedBusText;                            // 54: bus text padded to four characters
  std::string controllerKind;                           // 55: "AHCI", four hex digits, or "----"
  std::string portText;                                 // 56: "P<n>", "A0", "B0" or "--"
  std::uint16_t portNumber = 0;                         // 57: the disk's SCSI address; 9 when unreadable
  std::uint16_t pathId = 0;                             // 58
  std::uint16_t targetId = 0;                           // 59
  std::uint16_t lun = 0;                                // 60
  std::uint8_t removable = 0;                           // 61: RemovableMedia of the descriptor
  std::uint8_t diskAddressFlag = 0;                     // 62
  std::int32_t diskAddress = 0;                         // 63
  std::vector<std::string> driveRoots;                  // 64: "C:\" of the volumes on this disk
  SCSI_ADDRESS scsiAddress{};                           // 65: the scsiAddress argument of every device call
  SCSI_ADDRESS scsiAddressCopy{};                       // 66
  std::string diskLocation;                             // 67
  std::string diskDescription;                          // 68
  std::uint8_t diskUiNumberFlag = 0;                    // 69
  std::int32_t diskUiNumber = 0;                        // 70: the port number behind "P"
  std::uint8_t channelNumber = 0;                       // 71: low byte of the controller address, or path id
  std::uint8_t channelUiNumberFlag = 0;                 // 72
  std::uint8_t channelUiNumber = 0;                     // 73
  std::uint8_t legacyPortsFlag = 0;                     // 74
  std::uint64_t commandBlockBase = 0;                   // 75: such as 0x1F0
  std::uint64_t controlBlockBase = 0;                   // 76: such as 0x3F6
  std::uint8_t controlBlockLength = 0;                  // 77
  std::uint8_t memoryRangeFlag = 0;                     // 78
  std::uint64_t memoryBase = 0;                         // 79
  std::uint64_t memoryLength = 0;                       // 80
  std::uint8_t masterFlag = 0;                          // 81: first device on its IDE channel
  std::uint8_t isSystemDisk = 0;                        // 82: a drive root is the Windows directory's
  std::string eepromSerialNumber;                       // 83
  std::string pcbaNumber;                               // 84
  std::uint64_t capacityBytes = 0;                      // 85: from the drive geometry
  std::uint8_t brandFlag = 0;                           // 86
  std::int32_t capacityClass = -1;                      // 87: nominal GB, -1 when no class fits
  std::string locationKey;                              // 88: "p-t-l-path", a USB port chain or "9-9-9-9"
  std::string locationKeyCopy;                          // 89
  std::string displayTitle;                             // 90
  std::string summaryLine;                              // 91: what the drive selector shows
  std::uint8_t present = 0;                             // 92: 1 on every listed record
  std::uint8_t builtFlag0 = 0;                          // 93: 0 when built, read by no operation
  std::uint8_t builtFlag1 = 0;                          // 94: 1 when built, read by no operation
  std::uint8_t builtFlag2 = 0;                          // 95: 1 when built, read by no operation
  std::uint8_t registersOut[8] = {};                    // 96: output register image of the last call
  std::uint8_t previousRegistersOut[8] = {};            // 97: previous image of a 48-bit command
  IDENTIFY identify;                                    // 98

  // Owns the blocks usbDevice points to (null when it points to none).
  std::shared_ptr<const UsbBufferCopy> usbBuffers;
};
