// The drive scanner: walks the device tree, the USB topology and the logical drives and builds one
// record per disk.
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "discovery/DeviceNode.h"
#include "discovery/HardDrive.h"
#include "discovery/OS.h"
#include "discovery/UsbBufferCopy.h"
#include "discovery/UsbDevice.h"
#include "platform/vcl/AnsiString.h"
#include "platform/win32/storage.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/setupapi.h"

class DiskEnumerator {
 public:
  // Builds every member: the options (skip unrecognised, skip removable and keep sorted on, skip
  // USB off), the system drive root ("C:\" when the Windows directory cannot be read), the Windows
  // texts and code, the USB walker, the device, the class image list and the drive event log
  // "DevEventLog.log" in the folder "Log" beside the program (created or truncated; a log that
  // cannot be made is left closed and nothing is reported). When the USB walker or the device
  // cannot be created the constructor stops there: no image list, no log.
  DiskEnumerator();
  // The same with the event log under another file name in "Log" (a second program beside the
  // first keeps its own log, so neither truncates the other's).
  explicit DiskEnumerator(std::string eventLogName);
  // Releases the image list (when it was built), the USB walker and the device, and closes the log.
  ~DiskEnumerator();
  DiskEnumerator(const DiskEnumerator&) = delete;
  DiskEnumerator& operator=(const DiskEnumerator&) = delete;

  // --- drive records, rescan and drive list ---
  // Rescans the machine: re-enumerates the device tree, rebuilds the USB device list (a failure
  // there is ignored), walks the device tree adding one record per disk, and copies the drive list
  // into `drives` (emptied first). True when no exception escaped; false otherwise, `drives` then
  // empty. A disk whose record cannot be built is left out (with a line in the log), the others are
  // listed.
  bool Enumerate(std::vector<HARD_DRIVE>& drives);
  // Sets the skip-unrecognised option to 0 (callers do so before every rescan).
  void ClearRecognitionFilter() { skipUnrecognised_ = 0; }
  // Rebuilds the USB device list and the port chains from a fresh USB topology; any exception is
  // swallowed and the rescan goes on with what was built.
  void RefreshUsbDevices();
  // The drive-list builder, called by the walk for every disk: builds the record of the disk at
  // `childIndex` among the controller's children and inserts it into the drive list by location
  // key. Always true. A disk node met a second time marks the first record present again and adds
  // a duplicate line to the log. Left out: every disk when no logical drive maps to a physical
  // drive, a disk without a physical-drive number, a removable one, one of an unknown bus, one in
  // whose firmware revision and firmware name no maker code is found while the skip-unrecognised
  // option is on, and one whose record cannot be built (an exception: its lines go to the log).
  bool AddHardDrive(DEVICE_NODE& controller, std::int32_t childIndex);
  // Empties every text and list of the record and of its USB device, zeroes its numbers, flags,
  // addresses and register images, sets the maker code to 255, the solid-state flag to 1 and the
  // capacity class to -1, and clears the identification's valid flag, six texts and security
  // flags. Keeps the Windows texts, the location key copy, the padded bus text, the controller kind
  // and the port text.
  static void ResetHardDrive(HARD_DRIVE& drive);
  // The controller kind and port text of a record, from its legacy ports, bus service, channel
  // description and the working bus word: "hhhh"/"A0"|"B0", "AHCI"/"P<disk UI number>" or
  // "----"/"--"; sets the AHCI flag with them.
  static void DecideControllerKind(HARD_DRIVE& drive, const std::string& busWord);
  // Inserts a copy of the record into the drive list: before the first record whose location key
  // is greater (byte-wise) when the keep-sorted option is 1, else at the end. Equal keys keep
  // their building order.
  void InsertHardDrive(const HARD_DRIVE& drive);
  // Reads a maker code from fixed positions of an identification text: writes the maker-code
  // member (255 not recognised, 254 recognised layout without a value) and *format (0, 1, 2 or 3:
  // the layout whose rule was entered last).
  void DecodeFirmwareMakerCode(const AnsiString& text, std::int32_t* format);
  std::int32_t MakerCode() const { return makerCode_; }

  const std::vector<HARD_DRIVE>& DriveList() const { return driveList_; }
  const std::string& SystemDriveRoot() const { return systemDriveRoot_; }
  std::int32_t OsCode() const { return osCode_; }
  const std::string& WindowsText() const { return windowsText_; }
  const std::string& ArchitectureText() const { return architectureText_; }
  bool EventLogOpen() const { return eventLog_.is_open(); }

  // --- device tree and device properties ---
  // Receives each disk of the walk: its controller node and its position among the controller's
  // children. The drive-list builder (AddHardDrive) is the handler of a rescan.
  using DiskHandler = std::function<bool(DEVICE_NODE& controller, std::int32_t childIndex)>;
  void SetDiskHandler(DiskHandler handler) { diskHandler_ = std::move(handler); }

  // Reads the whole device tree into the root node (reset first) and hands every disk to the disk
  // handler (AddHardDrive unless replaced) once its controller's subtree is read. A machine
  // connection that fails leaves the tree empty. Exceptions are not caught here.
  void ScanDeviceTree();
  // The tree of the last walk.
  const DEVICE_NODE& RootNode() const { return rootNode_; }

  // Allocated I/O port ranges of a device from its log configuration of `kind` (ALLOC_LOG_CONF):
  // up to eight 8-port command ranges each with its 1- to 4-port control range, and a memory range
  // of whole kilobytes. True when a command range was found.
  bool ReadIoPorts(DEVINST devInst, ULONG kind, IO_PORT_RANGES& ranges);
  // The legacy IDE probe: fills the record's bus service, channel description, channel UI number,
  // legacy port, memory-range and master fields from the controller, its ancestors and their I/O
  // ports. Reads the record's controller instance id, disk enumerator, SCSI path id, disk and
  // controller UI numbers and channel number (replaced by the path id for a disk enumerated by
  // "SCSI").
  void DetectIdeChannel(HARD_DRIVE& drive, const DEVICE_NODE& controller);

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
  // Re-enumerates the device tree below its root (CM_Locate_DevNodeA with no id, then
  // CM_Reenumerate_DevNode, both with flags 0); false when either fails.
  bool RescanDevices();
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
  // The class image list that gives the nodes their image indexes: built by the constructor,
  // released by the destructor. Without it every node has the index -1.
  bool OpenClassImageList();
  void CloseClassImageList();

  // --- drive records, rescan and drive list ---
  // The steps of AddHardDrive; an exception leaves them.
  void BuildHardDrive(DEVICE_NODE& controller, std::int32_t childIndex);
  // The steps that follow the paths, bus and key, all through the device on the record's device
  // path: capacity, brand flag, IDENTIFY (bus "ATA" for a disk an AHCI service answers; "NA" in the
  // six identification texts when it fails), firmware name, both maker-code decodings, display
  // title, controller kind, summary line, EEPROM identity and their log lines. `busWord` is the
  // working bus word of the record's build. False when the recognition filter leaves the disk out.
  bool IdentifyHardDrive(HARD_DRIVE& drive, std::string& busWord, const DEVICE_NODE& controller);
  // The disk's SCSI address (and its copy) and the location key built from it.
  void ReadDiskAddress(HARD_DRIVE& drive);

  // --- drive event log ---
  // Creates the folder "Log" beside the program and opens the event log in it, truncated.
  void OpenEventLog();
  // One line and its CR LF when the log is open, flushed at once.
  void WriteLogLine(const std::string& line);
  // The labelled lines of one disk: "BUS Service :" and the controller's service; the nine
  // identification lines from "IDF_ModelName :" to "Monitor_Title :"; the three EEPROM lines. Each
  // block ends at an exception, which is swallowed.
  void WriteBusServiceLine(const HARD_DRIVE& drive);
  void WriteIdentificationLines(const HARD_DRIVE& drive);
  void WriteEepromLines(const HARD_DRIVE& drive);

  // Members in the order of the object's description.
  std::unique_ptr<UsbDevice> usbDevice_;        // the USB walker
  std::vector<USBDEVICE> usbDevices_;           // connected, configured devices that are not hubs
  std::vector<AnsiString> portChainNames_;      // one per entry of usbDevices_, same order
  HMACHINE machine_ = nullptr;                  // valid only during a walk
  DEVICE_NODE rootNode_;
  std::string systemDriveRoot_;                 // "C:\" form
  std::vector<DRIVE_NAME_LETTER> driveLetters_; // the drive-letter list
  std::vector<HARD_DRIVE> driveList_;
  char machineName_[2 + 258] = {};              // "\\" + computer name
  std::uint8_t keepSorted_ = 0;
  SP_CLASSIMAGELIST_DATA classImageList_{};
  std::uint8_t skipUsb_ = 0;                    // no operation sets it: USB disks are listed
  std::uint8_t skipUnrecognised_ = 0;
  std::uint8_t skipRemovable_ = 0;
  std::unique_ptr<DiskDevice> device_;          // identifies every disk of a rescan
  OS os_;
  std::string windowsText_;
  std::string windowsShortText_;
  std::string architectureText_;
  std::int32_t osCode_ = 0;
  AnsiString makerCodeText_;
  std::int32_t makerCode_ = 0;
  std::int32_t makerCodeFormat_ = 0;
  std::ofstream eventLog_;
  std::string eventLogName_ = "DevEventLog.log";

  // Beyond the description: the walk's disk handler, and the owners of the blocks the USB device
  // list points to (one per entry of usbDevices_, same order).
  DiskHandler diskHandler_;
  std::vector<std::shared_ptr<const UsbBufferCopy>> usbDeviceBuffers_;
};
