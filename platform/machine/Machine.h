// The simulated PC: a folder holding machine.json (the description) and the state the machine
// keeps (drive images, registry, files on volumes). It is the backend of platform/win32.
//
// machine.json, top level:
//   "windows":  version answers (major, minor, build, platformId, csd, productType, ...) and
//               "languageId" (the user's default language identifier)
//   "modules":  {"missing": ["fmifs.dll"], "missingProcs": {"fmifs.dll": ["FormatEx"]}}
//   "disks":    [{"number": 0, "path": "<device interface path>", "transport": "ata" | "ide" | "sat"
//                 | "cmd-ide" | "lsilogic", "drive": {...emulated drive...},
//                 "faults": {"open": {"error": 5, "times": 2},
//                            "ioctl": [{"code": "0x4D02C", "error": 31, "times": -1}],
//                            "read": {"error": 121, "times": 1}, "write": {"error": 5}}}]
//               A disk handle also reads and writes the drive's sectors (ReadFile, WriteFile at the
//               SetFilePointerEx position, whole sectors only); "read" and "write" fail those calls
//               before the drive sees them (DiskFile.cpp).
//   "volumes":  logical drives and the host folders of their files (Volumes.h)
//   "devices" (device tree, DeviceTree.h), "usb" (USB tree, Usb.h), "windows" and "registry"
//   (Version.h).
//   "settings": the program's settings, by name ({"secureErasePassword": "..."}); texts only
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/drive/AtaDrive.h"
#include "platform/machine/DeviceTree.h"
#include "platform/machine/Usb.h"
#include "platform/machine/Version.h"
#include "platform/win32/backend.h"
#include "platform/win32/clock.h"
#include "platform/win32/handles.h"

namespace machine {

struct Disk;
class Machine;
class VolumeTable;

// One DeviceIoControl on a disk handle, as the decoders see it.
struct IoctlCall {
  Machine& machine;
  Disk& disk;
  DWORD code;
  void* in;
  DWORD inSize;
  void* out;
  DWORD outSize;
  DWORD* returned;
};
// Returns the call's BOOL after SetLastError on failure.
using IoctlDecoder = std::function<BOOL(IoctlCall&)>;

struct Fault {
  DWORD error = 0;
  int times = -1;  // how many calls it hits; -1: every call
  bool Hit();      // true when this call fails (and counts it)
};

// A fault object of the description ({"error": 5, "times": 2}) at JSON pointer `at`. Throws
// DescriptionError for a fault that would never fire (no error, or "times": 0).
Fault ReadFault(const nlohmann::json& fault, const std::string& at);
// A list of IOCTL faults ([{"code": "0x70000", "error": 1, "times": 1}]) at JSON pointer `at`, by code.
// Throws DescriptionError for a code that is no 32-bit number, or a fault that would never fire.
void ReadIoctlFaults(const nlohmann::json& list, const std::string& at, std::map<DWORD, Fault>& faults);

// A fault of a file request: fail with `error`, or (error 0) succeed with `amount` changing the
// outcome (a read or write that moves only `amount` bytes, a seek that lands `amount` bytes off).
struct FileFault {
  DWORD error = 0;
  std::int64_t amount = 0;
  int times = -1;
  int after = 0;  // calls that pass before the fault begins
  bool Hit();
};

// A file fault object ({"error": 5} or {"short": 512, "times": 1}) at JSON pointer `at`, its amount
// under `amountKey` (nullptr: a fault that takes none). Throws DescriptionError for a fault that
// would never fire (neither an error nor an amount other than 0, or "times": 0).
FileFault ReadFileFault(const nlohmann::json& fault, const std::string& at, const char* amountKey);

// What the storage queries answer of a disk (StorageQueries.cpp), read when the machine opens.
struct DiskStorage {
  std::optional<DWORD> busType;  // absent: Usb behind "sat", else Sata
  bool removable = false;
  // The descriptor's texts; absent: none. product, revision and serial fall back to the drive's
  // model, firmware and serial when the drive names them.
  std::optional<std::string> vendor, product, revision, serial;
  std::optional<UCHAR> scsiPort;  // absent: the disk number
  UCHAR scsiPath = 0, scsiTarget = 0, scsiLun = 0;
  std::optional<ULONG> scsiLength;
  std::optional<LONGLONG> cylinders;  // absent: driveSectors over one cylinder
  DWORD tracksPerCylinder = 255, sectorsPerTrack = 63, bytesPerSector = 512;
  std::optional<DWORD> mediaType;     // absent: by "removable"
  std::uint64_t driveSectors = 0;     // the drive's "sectors" as described (0 when it names none)
};

// The pace of one disk's drive on the platform's clock: its commands (and the transfers of files on
// its volumes) run one after another, each done its modelled time after it began, which is when it
// came or, when the drive was still busy, when the one before it was done. A wait that woke late
// (the host's sleep ends after its deadline) lends that lateness to the drive's next work, which then
// counts as come that much earlier (never before the work before it was done): the emulation's own
// oversleep is no time of the drive's, and the drive's deadlines do not drift by it. Thread-safe.
class DrivePace {
 public:
  // The start, in counter ticks of `clock`, of work that came at `arrived` and takes `seconds`;
  // the drive is busy until its end.
  LONGLONG Begin(win32::Clock& clock, LONGLONG arrived, double seconds);
  // Lets the time of work begun at `start` pass: returns at its end, and notes how late it woke.
  void WaitFor(win32::Clock& clock, LONGLONG start, double seconds);
  // Begin, then WaitFor (on `clock`, now).
  void Spend(win32::Clock& clock, LONGLONG arrived, double seconds);

 private:
  std::mutex mutex_;
  const win32::Clock* clock_ = nullptr;  // the clock the ticks below count on
  LONGLONG busyUntil_ = 0;
  LONGLONG lateness_ = 0;  // how late the last wait woke; lent to the next work
};

// Declared before a machine call takes the machine's lock: the drive commands the call runs note
// their time here instead of waiting with the lock held, and the time passes when the object ends,
// after the lock was released (each command to its own end, in order). Inside another one on the
// same thread it leaves the waits to the outer one.
class DriveTime {
 public:
  DriveTime();
  ~DriveTime();
  DriveTime(const DriveTime&) = delete;
  DriveTime& operator=(const DriveTime&) = delete;
  // Lets the command's time pass (DrivePace::WaitFor): noted for the thread's DriveTime, or at
  // once when there is none.
  static void Pass(win32::Clock& clock, DrivePace& pace, LONGLONG start, double seconds);

 private:
  struct Pending {
    win32::Clock* clock;
    DrivePace* pace;
    LONGLONG start;
    double seconds;
  };
  std::vector<Pending> pending_;
  bool outermost_ = false;
};

struct Disk {
  int number = 0;
  std::string path;       // device interface path
  std::string transport;  // "ata", "ide", "sat", "cmd-ide", "lsilogic"
  bool strictBridge = false;  // "bridge": "strict" (SatBridge.h)
  bool gone = false;          // "gone": the disk answers nothing
  DiskStorage storage;
  std::shared_ptr<drive::AtaDrive> drive;
  Fault openFault;
  std::map<DWORD, Fault> ioctlFaults;
  Fault readFault;
  Fault writeFault;
  bool plugged = true;  // false between UnplugDisk and ReplugDisk (under the machine's mutex)
  std::shared_ptr<DrivePace> pace = std::make_shared<DrivePace>();  // shared with its volumes
  bool unitErased = false;  // the request being answered ran a successful SECURITY ERASE UNIT
  std::string PhysicalDrivePath() const { return "\\\\.\\PhysicalDrive" + std::to_string(number); }
};

class Machine : public win32::Backend {
 public:
  // Reads folder/machine.json, checks it against machine.schema.json and reads every section.
  // Throws std::runtime_error "<file>: <JSON pointer of the key>: <what is wrong>" (or "<file>:
  // line L, column C: ..." for a file that is not JSON) when the description cannot stand.
  static std::unique_ptr<Machine> Open(const std::filesystem::path& folder);
  // $SORVANTA_MACHINE when set, otherwise the demo machine's folder (created from the built-in
  // description on first use).
  static std::filesystem::path DefaultFolder();
  // Writes `description` as folder/machine.json (creating the folder) and opens it.
  static std::unique_ptr<Machine> Create(const std::filesystem::path& folder, const nlohmann::json& description);
  static const char* DemoDescription();

  const std::filesystem::path& Folder() const { return folder_; }
  std::vector<Disk>& Disks() { return disks_; }
  Disk* FindDisk(const std::string& path);  // by "\\.\PhysicalDriveN" or interface path

  // Decoders of disk-handle IOCTLs, by control code.
  void AddIoctl(DWORD code, IoctlDecoder decoder) { ioctls_[code] = std::move(decoder); }
  // A request whose SECURITY ERASE UNIT succeeded leaves the disk without file system: its volumes
  // go (Volume::erased) and their removal is announced, as Windows sees the volumes of a wiped disk.
  BOOL DiskIoctl(Disk& disk, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  // ReadFile and WriteFile on a disk handle at byte `offset` (DiskFile.cpp): whole sectors, through
  // the drive's READ DMA EXT and WRITE DMA EXT, so its faults and command times apply. FALSE after
  // SetLastError, with the bytes moved before the failing command in *done. `unbuffered`: the
  // handle was opened with FILE_FLAG_NO_BUFFERING.
  BOOL DiskRead(Disk& disk, std::uint64_t offset, void* buffer, DWORD toRead, DWORD* done, bool unbuffered);
  BOOL DiskWrite(Disk& disk, std::uint64_t offset, const void* buffer, DWORD toWrite, DWORD* done,
                 bool unbuffered);

  // win32::Backend
  bool ModuleExists(const std::string& module) override;
  bool ProcExists(const std::string& module, const std::string& proc) override;
  std::shared_ptr<win32::KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD flags) override;

  // --- volumes, logical drives and files (Volumes.cpp) ---
  std::vector<std::string> LogicalDriveRoots() override;
  UINT DriveType(const std::string& root) override;
  BOOL DiskFreeSpace(const std::string& directory, ULONGLONG* freeToCaller, ULONGLONG* total,
                     ULONGLONG* totalFree) override;
  BOOL DeleteFile(const std::string& path) override;
  BOOL MoveFile(const std::string& from, const std::string& to) override;
  DWORD FileAttributes(const std::string& path) override;

  // --- device tree (DeviceTree.cpp) ---
  DWORD ConnectMachine(const std::string& machineName) override;
  DWORD LocateDevNode(const std::string& deviceId, DWORD* devInst) override;
  DWORD RelatedDevNode(DWORD devInst, DevNodeRelation relation, DWORD* related) override;
  DWORD DevNodeId(DWORD devInst, std::string* id) override;
  DWORD DevNodeStatus(DWORD devInst, DWORD* status, DWORD* problem) override;
  DWORD DevNodeProperty(DWORD devInst, DWORD property, DWORD* type, std::string* bytes) override;
  DWORD ReenumerateDevNode(DWORD devInst) override;
  DWORD DevNodeLogConf(DWORD devInst, DWORD kind) override;
  DWORD DevNodeResource(DWORD devInst, DWORD kind, DWORD index, DeviceResource* resource) override;
  DWORD ClassImageListError() override;
  bool ClassImageIndex(const std::string& classGuid, int* index) override;

  // --- USB host controllers and hubs (Usb.cpp) ---
  // The object behind "\\.\HCDn" or a hub's name; nullopt when the path names neither, a held
  // nullptr (after SetLastError) when it does not open.
  std::optional<std::shared_ptr<win32::KernelObject>> OpenUsbDevice(const std::string& path);

  // --- Windows version, registry and system information (Version.cpp) ---
  bool QueryVersion(WindowsVersion* version) override;
  bool QueryProductInfo(DWORD* productType) override;
  WORD ProcessorArchitecture() override;
  int SystemMetric(int index) override;
  bool ComputerName(std::string* name) override;
  bool WindowsDirectory(std::string* directory) override;
  bool FileVersion(const std::string& path, FileVersionResource* resource) override;
  bool RegistryKeyExists(const std::string& key) override;
  bool RegistryValue(const std::string& key, const std::string& name, DWORD* type, std::string* bytes) override;
  // Written values are kept in the machine's folder (registry.json).
  DWORD SetRegistryValue(const std::string& key, const std::string& name, DWORD type, const std::string& bytes) override;
  DWORD DeleteRegistryValue(const std::string& key, const std::string& name) override;
  bool UserDefaultLanguage(WORD* languageId) override;
  bool InternetConnection(DWORD* flags) override;

  // --- named kernel objects (NamedObjects.cpp) ---
  // A named mutex is a lock file "<name>.mutex" in the machine's folder, held while a handle of the
  // creating process is open: every process using this folder sees it, and it goes with the process.
  std::shared_ptr<win32::KernelObject> OpenNamedMutex(const std::string& name, bool* existed) override;

  // --- device-change broadcasts (DeviceChanges.cpp) ---
  // Announces that a logical volume ("E:\" or "E:") arrived or was removed, as Windows does when a
  // disk is plugged or pulled: WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  // and a DEV_BROADCAST_VOLUME header naming the letter, sent to every top-level window
  // (win32::BroadcastSystemMessage). Returns when all of them have handled it. False (nothing sent)
  // when the root names no drive letter. Changing what the machine holds is the caller's part.
  bool AnnounceVolumeChange(bool arrival, const std::string& root);
  // Pulls disk `number` out as a user unplugs it: its device-tree node and volumes go, it opens no
  // more (ERROR_FILE_NOT_FOUND) and handles still open on it fail with ERROR_DEVICE_NOT_CONNECTED;
  // then the removal of each of its volumes is announced. False when there is no such disk.
  bool UnplugDisk(int number);
  // Plugs an unplugged disk in again: the drive goes through its power-up (a frozen security
  // thaws, an enabled password locks it), node and volumes come back, and their arrival is
  // announced. False when there is no such disk or it is plugged in.
  bool ReplugDisk(int number);

  // --- settings of the program ---
  std::optional<std::string> Setting(const std::string& name) override;

 private:
  Machine(std::filesystem::path folder, nlohmann::json description);
  void LoadDisks();
  // The registry values written by earlier runs (Version.cpp).
  void LoadRegistryWrites();
  void SaveRegistryWrites();
  void LoadModulesAndSettings();
  void RegisterDecoders();
  // volumes, logical drives and files (Volumes.cpp)
  void LoadVolumes();
  // A file "X:\..." or a volume "\\.\X:"; nullptr after SetLastError (ERROR_FILE_NOT_FOUND for a
  // path that names neither).
  std::shared_ptr<win32::KernelObject> OpenOnVolume(const std::string& path, DWORD access, DWORD share,
                                                    DWORD disposition, DWORD flags);

  std::filesystem::path folder_;
  nlohmann::json description_;  // read by the constructor only; every request answers from records
  std::vector<Disk> disks_;
  std::vector<std::string> missingModules_;
  std::map<std::string, std::vector<std::string>> missingProcs_;  // by module
  std::map<std::string, std::string> settings_;
  std::map<DWORD, IoctlDecoder> ioctls_;
  std::mutex mutex_;
  std::shared_ptr<VolumeTable> volumes_;

  // Device tree, USB tree and Windows answers: read from the description, then only answered.
  DeviceTreeModel devices_{description_};
  UsbModel usb_{description_};
  WindowsModel windows_{description_};
};

// Installs a machine as the platform's backend for the life of this object.
class ScopedMachine {
 public:
  explicit ScopedMachine(std::unique_ptr<Machine> machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;
  Machine& operator*() { return *machine_; }
  Machine* operator->() { return machine_.get(); }

 private:
  std::unique_ptr<Machine> machine_;
};

// Case-insensitive comparison of two paths or names.
bool SameName(const std::string& a, const std::string& b);

}  // namespace machine
