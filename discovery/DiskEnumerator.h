// The drive scanner: walks the device tree, the USB topology and the logical drives and builds one
// record per disk.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "discovery/DeviceNode.h"
#include "discovery/UsbDevice.h"
#include "platform/vcl/AnsiString.h"
#include "platform/win32/storage.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/setupapi.h"

class DiskEnumerator {
 public:
  DiskEnumerator();
  ~DiskEnumerator();
  DiskEnumerator(const DiskEnumerator&) = delete;
  DiskEnumerator& operator=(const DiskEnumerator&) = delete;

  // --- device tree and device properties ---
  // Receives each disk of the walk: its controller node and its position among the controller's
  // children. The drive-list builder (AddHardDrive) is the handler of a rescan.
  using DiskHandler = std::function<bool(DEVICE_NODE& controller, std::int32_t childIndex)>;
  void SetDiskHandler(DiskHandler handler) { diskHandler_ = std::move(handler); }

  // Reads the whole device tree into the root node (reset first) and hands every disk to the disk
  // handler once its controller's subtree is read. A machine connection that fails leaves the tree
  // empty. Exceptions are not caught here.
  void ScanDeviceTree();
  // The tree of the last walk.
  const DEVICE_NODE& RootNode() const { return rootNode_; }
  // Builds the class image list that gives the nodes their image indexes (construction, step 7)
  // and releases it (destruction, step 1). Without the list every node has the index -1.
  bool OpenClassImageList();
  void CloseClassImageList();

  // Allocated I/O port ranges of a device from its log configuration of `kind` (ALLOC_LOG_CONF):
  // up to eight 8-port command ranges each with its 1- to 4-port control range, and a memory range
  // of whole kilobytes. True when a command range was found.
  bool ReadIoPorts(DEVINST devInst, ULONG kind, IO_PORT_RANGES& ranges);
  // The legacy IDE probe: fills the channel's bus service, description, UI number, legacy port,
  // memory-range and master fields from the controller, its ancestors and their I/O ports.
  void DetectIdeChannel(IDE_CHANNEL& channel, const DEVICE_NODE& controller);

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
  // Rebuilds the USB device list and the port-chain names from a host-controller list; an empty
  // list keeps those of the previous rescan.
  void BuildUsbDeviceList(const std::vector<HC>& controllers);
  // Appends the connected, configured, non-hub entries of `list` (and of their children) with
  // their port chains: prefix + "-" + position from 1.
  void CollectUsbDevices(std::vector<USBDEVICE> list, const AnsiString& prefix);
  const std::vector<USBDEVICE>& UsbDeviceList() const { return usbDevices_; }
  const std::vector<AnsiString>& PortChainNames() const { return portChainNames_; }

  // --- drive records, rescan and drive list ---
  // Reads a maker code from fixed positions of an identification text: writes the maker-code
  // member (255 not recognised, 254 recognised layout without a value) and *format (0, 1, 2 or 3:
  // the layout whose rule was entered last).
  void DecodeFirmwareMakerCode(const AnsiString& text, std::int32_t* format);
  std::int32_t MakerCode() const { return makerCode_; }

 private:
  // --- device tree and device properties ---
  void ResetDeviceNode(DEVICE_NODE& node);
  void WalkDeviceNodes(DEVINST parentDevInst, DEVINST firstChild, DEVICE_NODE* parentNode,
                       std::vector<DEVICE_NODE>& children);
  std::string GetDeviceName(DEVINST devInst);
  void ReadDeviceProperties(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties);
  void ReadDefaultProperties(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties);
  void ReadIdAndStatus(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties);
  std::string ReadRegistryPropertyText(DEVINST devInst, ULONG property, std::uint8_t* retrieved);
  std::int32_t ClassImageIndex(DEVINST devInst, bool* hasClass);

  HMACHINE machine_ = nullptr;           // valid only during a walk
  DEVICE_NODE rootNode_;
  char machineName_[2 + 258] = {};       // "\\" + computer name
  SP_CLASSIMAGELIST_DATA classImageList_{};
  DiskHandler diskHandler_;

  // --- device paths and storage queries ---
  std::vector<DRIVE_NAME_LETTER> driveLetters_;  // the drive-letter list

  // --- USB topology ---
  std::unique_ptr<UsbDevice> usbDevice_;       // the USB walker
  std::vector<USBDEVICE> usbDevices_;          // connected, configured devices that are not hubs
  std::vector<AnsiString> portChainNames_;     // one per entry of usbDevices_, same order

  // --- drive records, rescan and drive list ---
  AnsiString makerCodeText_;
  std::int32_t makerCode_ = 0;
  std::int32_t makerCodeFormat_ = 0;
};
