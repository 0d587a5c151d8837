// The logical drives of the simulated machine and the files on them.
//
// machine.json, "volumes": [{"root": "C:\\", "type": 3, "disk": 0, "partition": 1,
//     "folder": "<host folder; relative to the machine folder unless absolute>",
//     "size": <bytes>, "free": <bytes>, "medium": true, "sectorSize": 512,
//     "faults": {"open": {"error": 5, "times": 1}, "ioctl": [{"code": "0x2D1080", "error": 1}],
//                "read": {"error": 23} | {"short": 512}, "write": {"error": 29} | {"short": 512},
//                "seek": {"error": 25} | {"shift": 4096}, "flush": {"error": 29}}}]
//   (file faults take "times" too, and "after": how many calls pass before the first one it hits;
//    a short read moves only "short" bytes of what was asked, a shifted seek lands "shift" bytes
//    beyond where it was sent)
//   root      the drive's root as Windows lists it; one volume per letter
//   type      GetDriveTypeA's value (2 removable, 3 fixed, 4 remote, 5 CD, 6 RAM disk); default 3
//   disk      the physical drive number behind the volume; absent: none (a CD, a network drive)
//   partition the partition number a volume handle reports; default 1
//   folder    the host folder that holds the volume's files; default "volume-<letter>"
//   size/free total and free bytes; absent: those of the host file system behind the folder.
//             A configured free space shrinks and grows with the files written through the
//             machine, and a write beyond it fails with ERROR_DISK_FULL.
//   medium    false: a removable drive or CD without medium (ERROR_NOT_READY for its files)
//   sectorSize the alignment FILE_FLAG_NO_BUFFERING asks for; default the disk's
//             "geometry"."bytesPerSector", else 512
//   directIo  false: FILE_FLAG_NO_BUFFERING files are read and written through the host's page
//             cache (default true: direct I/O where the host file system takes it)
// A file's read or write takes the time its bytes take the disk's drive ("timing" of its "drive"),
// one after another with the disk's own commands.
// Top level: "currentDirectory" (the process's current directory, for paths without a drive;
// default the root of the first fixed drive), "windows"."directory" (default "C:\Windows").
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine/Machine.h"
#include "platform/win32/handles.h"

namespace machine {

// One handle open on a file: what it may do and what it lets others do.
struct OpenFile {
  std::uint64_t id = 0;
  DWORD access = 0;
  DWORD share = 0;
};

struct Volume {
  char letter = 'C';  // upper case
  std::string root;   // "C:\"
  UINT type = 3;
  int disk = -1;      // physical drive number; -1: none
  DWORD partition = 1;
  bool medium = true;
  std::filesystem::path folder;  // canonical host folder
  std::optional<ULONGLONG> size;
  std::optional<ULONGLONG> free;
  DWORD sectorSize = 512;
  bool directIo = true;  // FILE_FLAG_NO_BUFFERING files bypass the host's page cache
  // The drive of the disk behind the volume and its pace: a file's read or write takes the time the
  // drive takes for its bytes (none without a disk).
  std::shared_ptr<drive::AtaDrive> drive;
  std::shared_ptr<DrivePace> pace;

  // False while the disk behind the volume is unplugged: the letter is not listed and opens nothing.
  std::atomic_bool present{true};
  // True once a SECURITY ERASE UNIT has wiped the disk behind it: the volume has no file system
  // left, so it is gone for good (a replug does not bring it back) until the machine is opened again.
  std::atomic_bool erased{false};
  // Listed and openable: its disk is plugged in and still holds its file system.
  bool Listed() const { return present && !erased; }

  std::mutex mutex;  // guards everything below
  const void* lockedBy = nullptr;  // the volume handle holding FSCTL_LOCK_VOLUME; nullptr: unlocked
  int volumeHandles = 0;           // "\\.\X:" handles open on the volume
  Fault openFault;
  std::map<DWORD, Fault> ioctlFaults;
  FileFault readFault, writeFault, seekFault, flushFault;  // on the volume's files
  std::int64_t grown = 0;  // bytes the files grew through the machine since it was opened
  std::map<std::string, std::vector<OpenFile>> openFiles;  // by canonical host path
  std::uint64_t nextOpenId = 1;

  // Total and free bytes now. Takes the mutex.
  void Space(ULONGLONG& total, ULONGLONG& freeBytes);
  // Bytes a file may still grow by; unlimited when the free space is the host's. Caller holds the mutex.
  std::optional<ULONGLONG> RoomLocked() const;
};

class VolumeTable {
 public:
  // Reads "volumes" of the description; folders are created. Throws std::runtime_error naming
  // the volume when an entry is malformed (bad root, a letter used twice).
  VolumeTable(const nlohmann::json& description, const std::filesystem::path& machineFolder,
              const std::vector<Disk>& disks);
  // By drive letter, either case; nullptr when there is none or its disk is unplugged.
  std::shared_ptr<Volume> Find(char letter) const;
  // Marks the volumes of physical drive `disk` present or not; their roots ("E:\"), in list order,
  // leaving out erased ones.
  std::vector<std::string> SetDiskPresent(int disk, bool present);
  // Marks the listed volumes of physical drive `disk` erased; the roots that went, in list order.
  std::vector<std::string> EraseDiskVolumes(int disk);
  // In the order Windows lists them (by letter).
  const std::vector<std::shared_ptr<Volume>>& All() const { return volumes_; }
  const std::string& CurrentDirectory() const { return currentDirectory_; }
  const std::string& WindowsDirectory() const { return windowsDirectory_; }

 private:
  std::vector<std::shared_ptr<Volume>> volumes_;
  std::string currentDirectory_;
  std::string windowsDirectory_;
};

// A Windows path on a logical drive mapped to its host file.
struct ResolvedPath {
  std::shared_ptr<Volume> volume;
  std::filesystem::path host;  // inside the volume's folder
  bool root = false;           // the path names the volume's root directory
  bool link = false;           // the path's last part is a link (host is where it leads)
};

// Maps "X:\dir\file" (also "X:/...", "\\?\X:\...", "\dir\file" on the current drive and a path
// relative to the current directory) to the host file, matching existing names without regard to
// case as Windows does. Returns 0, or the error Windows gives: ERROR_FILE_NOT_FOUND for a path
// that is no drive path at all (another device), ERROR_PATH_NOT_FOUND for an unknown drive,
// ERROR_NOT_READY for a drive without medium, ERROR_INVALID_NAME for a name with a character
// Windows refuses (< > : " | ? * and control characters; so also a second drive inside the path),
// ERROR_ACCESS_DENIED for a path that climbs above its root or leads out of the folder through
// a link.
DWORD ResolvePath(const VolumeTable& table, const std::string& path, ResolvedPath& out);

// CreateFileA on a resolved file (Files.cpp); nullptr after SetLastError.
std::shared_ptr<win32::KernelObject> OpenFileOnVolume(const ResolvedPath& path, DWORD access, DWORD share,
                                                      DWORD disposition, DWORD flags);
// DeleteFileA on a resolved file (Files.cpp); FALSE after SetLastError.
BOOL DeleteFileOnVolume(const ResolvedPath& path);
// MoveFileA from one resolved file to another (Files.cpp); FALSE after SetLastError.
BOOL MoveFileOnVolume(const ResolvedPath& from, const ResolvedPath& to);

}  // namespace machine
