// DiskEnumerator: the drive record's reset, its controller kind and port text, and its place in
// the drive list.
#include <algorithm>

#include "discovery/DiskEnumerator.h"
#include "discovery/TextHelpers.h"
#include "platform/vcl/SysUtils.h"

using discovery::ContainsUpper;

// Builds a default record and moves into it only the fields a reset keeps, so the caller's record
// ends up with every other field at its default.
void DiskEnumerator::ResetHardDrive(HARD_DRIVE& drive) {
  HARD_DRIVE fresh;
  // Left as they are.
  fresh.windowsText = std::move(drive.windowsText);
  fresh.windowsShortText = std::move(drive.windowsShortText);
  fresh.architectureText = std::move(drive.architectureText);
  fresh.locationKeyCopy = std::move(drive.locationKeyCopy);
  fresh.paddedBusText = std::move(drive.paddedBusText);
  fresh.controllerKind = std::move(drive.controllerKind);
  fresh.portText = std::move(drive.portText);
  // The identification keeps its numbers and its additional product identifier.
  fresh.identify = std::move(drive.identify);
  IDENTIFY& id = fresh.identify;
  id.valid = 0;
  id.serialNumber = id.firmwareRevision = id.modelNumber = id.modelVendor = id.modelProduct = id.worldWideName =
      AnsiString();
  id.securityFeatureSupported = id.securitySupported = id.securityFeatureEnabled = id.securityEnabled =
      id.securityLocked = id.securityFrozen = id.securityCountExpired = id.securityLevelMaximum = 0;
  // Every field not carried over takes its default, for example makerCode 255, isSolidState 1,
  // capacityClass -1 and usbBuffers null.
  drive = std::move(fresh);
}

// Tests run in order: legacy ports win, then "AHCI" in the service or channel description, then an
// ATA or SATA bus word, else "----"/"--". Example: command block 0x1F0 with masterFlag 1 gives
// "01F0" and "A0"; the AHCI path with diskUiNumber 3 gives "P3".
void DiskEnumerator::DecideControllerKind(HARD_DRIVE& drive, const std::string& busWord) {
  const auto ahciPort = [&drive] {
    drive.isAhci = 1;
    drive.controllerKind = "AHCI";
    drive.portText = "P" + IntToStr(drive.diskUiNumber).str();
  };
  if (drive.legacyPortsFlag == 1) {
    drive.isAhci = busWord == "SAS" || busWord == "SATA" ? 1 : 0;
    drive.controllerKind = IntToHex(static_cast<std::int64_t>(drive.commandBlockBase), 4).str();
    drive.portText = drive.masterFlag == 1 ? "A0" : "B0";
  } else if (ContainsUpper(drive.busService, "AHCI") || ContainsUpper(drive.channelDescription, "AHCI")) {
    ahciPort();
  } else if (busWord == "ATA" || busWord == "SATA") {
    ahciPort();
  } else {
    drive.isAhci = 0;
    drive.controllerKind = "----";
    drive.portText = "--";
  }
}

void DiskEnumerator::InsertHardDrive(const HARD_DRIVE& drive) {
  // Any value other than 1 appends records in scan order.
  if (keepSorted_ != 1) {
    driveList_.push_back(drive);
    return;
  }
  // Byte-wise: 1-0-0-0 < 10-0-0-0 < 2-0-0-0; a key that is a prefix of another sorts first.
  const auto later = std::find_if(driveList_.begin(), driveList_.end(),
                                  [&drive](const HARD_DRIVE& r) { return r.locationKey > drive.locationKey; });
  driveList_.insert(later, drive);
}
