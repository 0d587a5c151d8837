// DiskEnumerator: the drive-list builder's paths, bus, location key and legacy IDE probe, and the
// record's way into the drive list (its identification follows in Identification.cpp).
#include <cstddef>
#include <cstring>
#include <ctime>

#include "device/Guard.h"
#include "discovery/DiskEnumerator.h"
#include "discovery/TextHelpers.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/StrToNumber.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/win32.h"

using discovery::Contains;
using discovery::ContainsUpper;
using discovery::NumberOf;
using discovery::PropertyOf;
using discovery::Trimmed;
using discovery::UpperTrimmed;

namespace {

constexpr DWORD kDescriptorBytes = 256;
constexpr std::uint8_t kDriveRemovable = 2;  // DRIVE_REMOVABLE

const std::string& ValueOf(const std::vector<DEVICE_PROPERTIES>& list, int index) {
  return PropertyOf(list, index).value;
}

bool RetrievedOf(const std::vector<DEVICE_PROPERTIES>& list, int index) {
  return PropertyOf(list, index).retrieved == 1;
}


std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Bus words by STORAGE_BUS_TYPE; any other type is "Unknown".
struct BusWordRow {
  DWORD busType;
  const char* word;
};
constexpr BusWordRow kBusWords[] = {
    {BusTypeUnknown, "Unknown"}, {BusTypeScsi, "SCSI"},   {BusTypeAtapi, "ATAPI"}, {BusTypeAta, "ATA"},
    {BusType1394, "1394"},       {BusTypeSsa, "SSA"},     {BusTypeFibre, "FIBRE"}, {BusTypeUsb, "USB"},
    {BusTypeRAID, "RAID"},       {BusTypeiScsi, "iSCSI"}, {BusTypeSas, "SAS"},     {BusTypeSata, "SATA"},
    {BusTypeSd, "SD"},           {BusTypeMmc, "MMC"},     {BusTypeMax, "MAX"},     {BusTypeMaxReserved, "MAX_RESERVED"},
};

// The bus word of a descriptor with its refinement: RAID behind an "Intel" controller is
// "RAID-Intel"; SATA behind an SI3124 is "SCSI", else behind a disk enumerated by "SCSI" "SAS".
std::string BusWordOf(DWORD busType, const HARD_DRIVE& d) {
  std::string word = "Unknown";
  for (const auto& row : kBusWords)
    if (row.busType == busType) word = row.word;
  if (busType == BusTypeRAID && ValueOf(d.controllerProperties, kPropManufacturer) == "Intel") word = "RAID-Intel";
  if (busType == BusTypeSata) {
    if (d.controllerService == "SI3124")
      word = "SCSI";
    else if (d.diskEnumerator == "SCSI")
      word = "SAS";
  }
  return word;
}

// The zero-terminated descriptor text at `offset`, read within the buffer and trimmed; offset 0
// (and one past the buffer) gives "".
std::string DescriptorText(const std::uint8_t* buffer, DWORD offset) {
  if (offset == 0 || offset >= kDescriptorBytes) return "";
  const char* at = reinterpret_cast<const char*>(buffer + offset);
  return Trimmed(std::string(at, strnlen(at, kDescriptorBytes - offset)));
}

}  // namespace

bool DiskEnumerator::AddHardDrive(DEVICE_NODE& controller, std::int32_t childIndex) {
  // 1-2. The time stamp and the disk's path, which a disk node met twice already has in the list.
  const std::string stamp = LocalTimeStamp();
  std::string pathText;
  try {
    if (childIndex >= 0 && childIndex < static_cast<std::int32_t>(controller.children.size()))
      pathText = DiskInterfacePath(ValueOf(controller.children[childIndex].properties, kPropDeviceInstance));
  } catch (...) {
    pathText = "Get Device Path Exception";
  }
  for (auto& listed : driveList_) {
    if (Trimmed(pathText) == Trimmed(listed.devicePath)) {
      listed.present = 1;
      WriteLogLine(stamp + " : " + pathText);
      return true;
    }
  }
  // One disk whose record cannot be built is left out; the rescan goes on with the others.
  try {
    BuildHardDrive(controller, childIndex);
  } catch (...) {
    ReplyList lines;
    AppendExceptionLines(lines, "DiskEnumerator-AddHardDrive", true);
    for (const auto& line : lines) WriteLogLine(stamp + " : " + pathText + " : " + line.text.str());
  }
  return true;
}

void DiskEnumerator::BuildHardDrive(DEVICE_NODE& controller, std::int32_t childIndex) {
  // 3. A fresh record with the Windows answers.
  HARD_DRIVE d;
  ResetHardDrive(d);
  d.osCode = osCode_;
  d.windowsText = windowsText_;
  d.windowsShortText = windowsShortText_;
  d.architectureText = architectureText_;
  d.present = 1;
  d.builtFlag0 = 0;
  d.builtFlag1 = 1;
  d.builtFlag2 = 1;

  // 4. The controller: the disk's parent node.
  const auto& cp = controller.properties;
  d.controllerDevInst = controller.devInst;
  d.controllerName = controller.name;
  d.controllerInstanceId = ValueOf(cp, kPropDeviceInstance);
  d.controllerService = ValueOf(cp, kPropService);
  d.controllerClass = ValueOf(cp, kPropClass);
  d.controllerEnumerator = ValueOf(cp, kPropEnumeratorName);
  d.controllerLocation = ValueOf(cp, kPropLocation);
  d.controllerDescription = ValueOf(cp, kPropDescription);
  d.controllerProperties = cp;
  if (RetrievedOf(cp, kPropDeviceAddress)) {
    d.controllerAddressFlag = 1;
    d.controllerAddress = NumberOf(cp, kPropDeviceAddress);
    d.channelNumber = static_cast<std::uint8_t>(d.controllerAddress & 0xFF);
  } else {
    d.controllerAddressFlag = 0;
    d.channelNumber = 0;
  }
  if (RetrievedOf(cp, kPropUiNumber)) {
    d.controllerUiNumberFlag = 1;
    d.controllerUiNumber = NumberOf(cp, kPropUiNumber);
  } else {
    d.controllerUiNumberFlag = 0;
    d.controllerUiNumber = 0;
  }

  // 5-6. The controller's interface path (a MegaRAID SAS 2108/2208 through its storage port) and
  // its SCSI address.
  const std::string controllerClass = UpperTrimmed(d.controllerClass);
  const bool megaRaid = controllerClass == "SCSIADAPTER" &&
                        ContainsUpper(d.controllerService, "MEGASAS") &&
                        Contains(d.controllerInstanceId, "VEN_1000") &&
                        (Contains(d.controllerInstanceId, "DEV_0079") || Contains(d.controllerInstanceId, "DEV_005B"));
  d.controllerInterfacePath =
      megaRaid ? StoragePortInterfacePath(d.controllerInstanceId) : ControllerClassPath(d.controllerInstanceId);
  GetScsiAddress(d.controllerInterfacePath, d.controllerScsiAddress, d.controllerPortNumber, d.controllerTargetId,
                 d.controllerLun, d.controllerPathId);

  // 7. The disk node.
  if (childIndex >= 0 && childIndex < static_cast<std::int32_t>(controller.children.size())) {
    const DEVICE_NODE& disk = controller.children[childIndex];
    const auto& dp = disk.properties;
    d.diskDevInst = disk.devInst;
    d.diskName = disk.name;
    d.deviceInstanceId = ValueOf(dp, kPropDeviceInstance);
    d.devicePath = DiskInterfacePath(d.deviceInstanceId);
    d.diskEnumerator = ValueOf(dp, kPropEnumeratorName);
    d.friendlyName = ValueOf(dp, kPropFriendlyName);
    d.diskProperties = dp;
    d.diskAddressFlag = RetrievedOf(dp, kPropDeviceAddress) ? 1 : 0;
    d.diskAddress = d.diskAddressFlag == 1 ? NumberOf(dp, kPropDeviceAddress) : 0;
    d.diskUiNumberFlag = RetrievedOf(dp, kPropUiNumber) ? 1 : 0;
    d.diskUiNumber = d.diskUiNumberFlag == 1 ? NumberOf(dp, kPropUiNumber) : 0;
    d.masterFlag = 1;
    d.spareText1.clear();
    d.diskLocation = ValueOf(dp, kPropLocation);
    d.diskDescription = ValueOf(dp, kPropDescription);
  }

  // 8-10. The drive letters on this physical drive; a machine without mapped letters, a disk
  // without a device number and a disk with a removable letter are not listed.
  if (!MapDriveLetters() || driveLetters_.empty()) return;
  PhysicalDriveOfPath(d.physicalDrivePath, d.devicePath);
  if (d.physicalDrivePath.empty()) return;
  d.driveRoots.clear();
  bool systemDisk = false;
  for (const auto& letter : driveLetters_) {
    if (letter.physicalDrivePath != d.physicalDrivePath) continue;
    if (letter.root == systemDriveRoot_) systemDisk = true;
    if (skipRemovable_ == 1 && letter.driveType == kDriveRemovable) return;
    d.driveRoots.push_back(letter.root);
  }
  d.isSystemDisk = systemDisk ? 1 : 0;

  // 11. The storage device descriptor: the bus word and the removable flag.
  std::string busWord;
  std::uint8_t descriptor[kDescriptorBytes] = {};
  const HANDLE h = CreateFileA(d.physicalDrivePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool opened = h != INVALID_HANDLE_VALUE;
  if (opened) {
    try {
      if (!QueryStorageDescriptor(h, descriptor)) {
        d.busText = "Unknown";
        d.controllerInterfacePath = ControllerClassPath(d.controllerInstanceId);
        ReadDiskAddress(d);
      } else {
        STORAGE_DEVICE_DESCRIPTOR header;
        std::memcpy(&header, descriptor, sizeof header);
        busWord = BusWordOf(header.BusType, d);
      }
    } catch (...) {
      // the build goes on with what was read
    }
    CloseHandle(h);
    d.removable = descriptor[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)];
  }
  if (skipRemovable_ == 1 && d.removable == 1) return;

  // 12. The bus word by the controller's class.
  if (controllerClass == "SCSIADAPTER" && d.diskEnumerator == "SCSI") {
    if (busWord != "SAS" && busWord != "RAID" && busWord != "RAID-Intel")
      busWord = d.controllerService == "SI3124" ? "SCSI" : "SAS";
  } else if (controllerClass == "HDC" && d.diskEnumerator == "SCSI") {
    busWord = ContainsUpper(d.deviceInstanceId, "VEN_ATA") ? "ATA" : "SAS";
  }

  // 13. The descriptor's revision and serial number; an unknown bus is not listed.
  if (opened) {
    try {
      STORAGE_DEVICE_DESCRIPTOR header;
      std::memcpy(&header, descriptor, sizeof header);
      d.descriptorRevision = DescriptorText(descriptor, header.ProductRevisionOffset);
      d.descriptorSerialNumber = DescriptorText(descriptor, header.SerialNumberOffset);
    } catch (...) {
    }
  }
  if (Trimmed(busWord) == "Unknown") return;

  // 14. USB mass storage takes its key from its port chain, every other disk from its SCSI address.
  if (UpperTrimmed(d.controllerService) == "USBSTOR") {
    if (skipUsb_ == 1) return;
    d.busText = "USB";
    d.controllerInterfacePath = UsbInterfacePath(d.controllerInstanceId);
    // An empty driver key names no device (root hubs have none).
    const std::string& driver = ValueOf(cp, kPropDriver);
    for (size_t i = 0; i < usbDevices_.size() && !driver.empty(); ++i) {
      if (usbDevices_[i].driverKey != driver) continue;
      d.usbDevice = usbDevices_[i];
      d.usbBuffers = i < usbDeviceBuffers_.size() ? usbDeviceBuffers_[i] : nullptr;
      d.locationKey = d.locationKeyCopy = portChainNames_.at(i).str();
      break;
    }
  } else {
    if (Trimmed(busWord) == "USB" && skipUsb_ == 1) return;
    d.busText = busWord;
    ReadDiskAddress(d);
  }
  if (d.locationKey.empty()) d.locationKey = d.locationKeyCopy = "9-9-9-9";

  // 15. The first display title, then the legacy IDE probe on cleared channel fields.
  const std::string& friendlyName = ValueOf(d.diskProperties, kPropFriendlyName);
  if (!d.descriptorRevision.empty())
    d.displayTitle = FormatText("%s : %s - %s [%s]", d.locationKey.c_str(), friendlyName.c_str(),
                                d.descriptorRevision.c_str(), d.busText.c_str())
                         .str();
  else
    d.displayTitle = FormatText("%s : %s [%s]", d.locationKey.c_str(), friendlyName.c_str(), d.busText.c_str()).str();
  d.channelUiNumberFlag = d.channelUiNumber = 0;
  d.legacyPortsFlag = 0;
  d.commandBlockBase = d.controlBlockBase = 0;
  d.controlBlockLength = 0;
  d.memoryRangeFlag = 0;
  d.memoryBase = d.memoryLength = 0;
  DetectIdeChannel(d, controller);
  std::memset(d.registersOut, 0, sizeof d.registersOut);

  if (!IdentifyHardDrive(d, busWord, controller)) return;
  InsertHardDrive(d);
}

void DiskEnumerator::ReadDiskAddress(HARD_DRIVE& d) {
  GetScsiAddress(d.devicePath, d.scsiAddress, d.portNumber, d.targetId, d.lun, d.pathId);
  d.scsiAddressCopy = d.scsiAddress;
  d.locationKey = d.locationKeyCopy =
      FormatText("%u-%u-%u-%u", unsigned{d.portNumber}, unsigned{d.targetId}, unsigned{d.lun}, unsigned{d.pathId})
          .str();
}
