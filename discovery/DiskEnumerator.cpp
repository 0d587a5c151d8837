// DiskEnumerator: construction, destruction and the rescan.
#include "discovery/DiskEnumerator.h"

#include <cstring>
#include <utility>

#include "platform/win32/version.h"

DiskEnumerator::DiskEnumerator() : DiskEnumerator(std::string("DevEventLog.log")) {}

DiskEnumerator::DiskEnumerator(std::string eventLogName) : eventLogName_(std::move(eventLogName)) {
  diskHandler_ = [this](DEVICE_NODE& controller, std::int32_t childIndex) {
    return AddHardDrive(controller, childIndex);
  };
  skipUnrecognised_ = 1;
  skipRemovable_ = 1;
  keepSorted_ = 1;

  // The system drive: the first three characters of the Windows directory ("C:\").
  char directory[256] = {};
  if (GetWindowsDirectoryA(directory, sizeof directory) == 0)
    systemDriveRoot_ = "C:\\";
  else
    systemDriveRoot_.assign(directory, strnlen(directory, 3));

  os_.GetVersionText(windowsText_, windowsShortText_, osCode_, architectureText_);

  try {
    usbDevice_ = std::make_unique<UsbDevice>();
  } catch (...) {
    return;
  }
  try {
    device_ = std::make_unique<DiskDevice>();
  } catch (...) {
    return;
  }
  OpenClassImageList();  // without it every node gets the image index -1
  OpenEventLog();
}

DiskEnumerator::~DiskEnumerator() {
  if (device_) CloseClassImageList();  // built only once the device was created
  try {
    usbDevice_.reset();
  } catch (...) {
  }
  try {
    device_.reset();
  } catch (...) {
  }
  try {
    if (eventLog_.is_open()) eventLog_.close();
  } catch (...) {
  }
}

bool DiskEnumerator::Enumerate(std::vector<HARD_DRIVE>& drives) {
  try {
    drives.clear();
    driveList_.clear();
    RescanDevices();
    RefreshUsbDevices();
    ScanDeviceTree();
    drives = driveList_;
    return true;
  } catch (...) {
    return false;
  }
}

void DiskEnumerator::RefreshUsbDevices() {
  try {
    if (usbDevice_) BuildUsbDeviceList(usbDevice_->Enumerate());
  } catch (...) {
    // the rescan goes on with what was built
  }
}

bool DiskEnumerator::RescanDevices() {
  DEVINST root = 0;
  if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return false;
  return CM_Reenumerate_DevNode(root, 0) == CR_SUCCESS;
}
