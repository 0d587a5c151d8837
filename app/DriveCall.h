// The arguments every device call of the main window takes from a drive record: the device path,
// the drive roots and the addressing, built from a copy of the record so that a rescan during the
// call's waits (which may rebuild the drive list) never leaves the call writing into a freed record.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/AtaAddressing.h"
#include "discovery/HardDrive.h"
#include "platform/vcl/AnsiString.h"

namespace app {

class DriveCall {
 public:
  // Bus flags by the whole bus text: "SCSI" the miniport, "USB" or "SAS" the SCSI ATA pass-through,
  // "RAID" the RAID miniport; ATA command time-out 60 s.
  explicit DriveCall(const HARD_DRIVE& drive) : path(drive.devicePath), roots(drive.driveRoots) {
    std::memcpy(registers_, drive.registersOut, sizeof registers_);
    std::memcpy(previousRegisters_, drive.previousRegistersOut, sizeof previousRegisters_);
    scsiAddress_ = drive.scsiAddress;
    address.previousRegistersOut = previousRegisters_;
    address.registersOut = registers_;
    address.legacyPortBase2 = static_cast<std::uint32_t>(drive.controlBlockBase);
    address.legacyPortBase = static_cast<std::uint32_t>(drive.commandBlockBase);
    address.legacyPortFlag = drive.legacyPortsFlag;
    address.timeoutSeconds = 60;
    address.scsiAddress = &scsiAddress_;
    address.osCode = drive.osCode;
    if (drive.busText == "SCSI")
      address.isScsi = 1;
    else if (drive.busText == "USB" || drive.busText == "SAS")
      address.isUsbSas = 1;
    else if (drive.busText == "RAID")
      address.isRaid = 1;
  }
  DriveCall(const DriveCall&) = delete;
  DriveCall& operator=(const DriveCall&) = delete;

  // Copies the register images the call returned into the record (the drive's current entry).
  void StoreRegisters(HARD_DRIVE& drive) const {
    std::memcpy(drive.registersOut, registers_, sizeof registers_);
    std::memcpy(drive.previousRegistersOut, previousRegisters_, sizeof previousRegisters_);
  }

  const AnsiString path;
  const std::vector<std::string> roots;
  ATA_ADDRESSING address;

 private:
  std::uint8_t registers_[8] = {};
  std::uint8_t previousRegisters_[8] = {};
  SCSI_ADDRESS scsiAddress_{};
};

}  // namespace app
