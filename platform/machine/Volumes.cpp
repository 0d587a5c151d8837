// Logical drives: the volume table, drive types and free space, Windows paths mapped to host
// files, and the volume handle "\\.\X:".
#include "platform/machine/Volumes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "platform/machine/DescriptionValues.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/volumes.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// "X:\" or "X:" (either separator): the letter; 0 for anything else.
char RootLetter(const std::string& root) {
  // The letter comes back upper case whatever case was written; "C:\dir" fails on its length and
  // "1:" on the letter test.
  if (root.size() < 2 || root.size() > 3 || !IsLetter(root[0]) || root[1] != ':') return 0;
  if (root.size() == 3 && !IsSeparator(root[2])) return 0;
  return Upper(root[0]);
}

// "\\.\X:" or "\\?\X:": the volume's letter; 0 for anything else.
char VolumeDeviceLetter(const std::string& path) {
  // Exactly six characters, so "\\.\C:\" (seven, the root directory through the device namespace)
  // is no volume device here and goes through ResolvePath as a file path instead.
  if (path.size() != 6 || path[0] != '\\' || path[1] != '\\' || (path[2] != '.' && path[2] != '?') ||
      path[3] != '\\')
    return 0;
  return RootLetter(path.substr(4));
}

// A name Windows refuses to create or open.
bool IsBadComponent(const std::string& name) {
  // Checked per component after separators are split off, so a colon anywhere but the leading
  // drive, as in "C:\a\D:b", makes the whole path an invalid name.
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return true;
  return false;
}

// Case-blind comparison used when matching host directory entries to Windows names in ResolvePath.
bool SameNoCase(const std::string& a, const std::string& b) { return SameName(a, b); }

// An open volume: IOCTL_STORAGE_GET_DEVICE_NUMBER names the disk and partition; every other
// request goes down to the disk behind it, as the volume stack passes it on.
class VolumeObject : public win32::KernelObject {
 public:
  // Each handle is counted under the volume mutex for its whole lifetime; Lock reads this count to
  // refuse a lock while a second volume handle is open.
  VolumeObject(Machine& machine, std::shared_ptr<Volume> volume) : machine_(machine), volume_(std::move(volume)) {
    std::lock_guard<std::mutex> lock(volume_->mutex);
    ++volume_->volumeHandles;
  }
  ~VolumeObject() override {
    // The decrement and the lock release happen under one hold of the mutex, so Lock never sees a
    // holder pointer to a handle that is already gone.
    std::lock_guard<std::mutex> lock(volume_->mutex);
    --volume_->volumeHandles;
    if (volume_->lockedBy == this) volume_->lockedBy = nullptr;  // closing the handle releases its lock
  }

  // Order of checks: a configured fault for this code wins over everything, lock and unlock are
  // served even for a volume without a disk, a diskless volume refuses every other code, the
  // device number is answered from the volume's own fields, and anything else is forwarded to the
  // matching disk.
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (returned) *returned = 0;
    {
      std::lock_guard<std::mutex> lock(volume_->mutex);
      // The mutex is held only for the fault lookup and released before forwarding, so DiskIoctl
      // runs without the volume mutex held.
      if (auto f = volume_->ioctlFaults.find(code); f != volume_->ioctlFaults.end() && f->second.Hit()) {
        SetLastError(f->second.error);
        return FALSE;
      }
    }
    if (code == FSCTL_LOCK_VOLUME || code == FSCTL_UNLOCK_VOLUME) return Lock(code == FSCTL_LOCK_VOLUME);
    if (volume_->disk < 0) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
      if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      STORAGE_DEVICE_NUMBER number{};
      // Only DRIVE_CDROM volumes report a CD-ROM device type; every other drive type, removable
      // included, reports a disk.
      number.DeviceType = volume_->type == DRIVE_CDROM ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
      number.DeviceNumber = static_cast<DWORD>(volume_->disk);
      number.PartitionNumber = volume_->partition;
      std::memcpy(out, &number, sizeof number);
      if (returned) *returned = sizeof number;
      return TRUE;
    }
    // If no disk in the machine's list carries the volume's number, the request fails with
    // ERROR_INVALID_FUNCTION.
    for (auto& disk : machine_.Disks())
      if (disk.number == volume_->disk) return machine_.DiskIoctl(disk, code, in, inSize, out, outSize, returned);
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }

  // Flushing a volume handle reports success without doing anything.
  BOOL FlushFileBuffers() override { return TRUE; }

 private:
  // A lock is refused while a file of the volume or another handle on the volume itself is open
  // (so also while another handle holds the lock).
  BOOL Lock(bool lock) {
    std::lock_guard<std::mutex> guard(volume_->mutex);
    if (lock) {
      // Locking again through the holding handle succeeds without change.
      if (volume_->lockedBy == this) return TRUE;
      // volumeHandles counts this handle too, so a count above one means another handle is open on
      // the volume.
      if (volume_->lockedBy || !volume_->openFiles.empty() || volume_->volumeHandles > 1) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      volume_->lockedBy = this;
      return TRUE;
    }
    // Only the holding handle may unlock; an unlocked volume or one locked by another handle gives
    // ERROR_NOT_LOCKED.
    if (volume_->lockedBy != this) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    volume_->lockedBy = nullptr;
    return TRUE;
  }

  Machine& machine_;
  std::shared_ptr<Volume> volume_;
};

}  // namespace

// The host query runs before the mutex is taken. Its error, like a configured size or free space,
// decides each figure separately.
void Volume::Space(ULONGLONG& total, ULONGLONG& freeBytes) {
  std::error_code ec;
  const fs::space_info host = fs::space(folder, ec);
  std::lock_guard<std::mutex> lock(mutex);
  // A configured size wins; otherwise the host file system's capacity is used, or 0 if the host
  // query failed.
  total = size ? *size : (ec ? 0 : host.capacity);
  if (free) {
    // Configured free space moves opposite to what files grew through the machine and never goes
    // negative. With free 1000, grown 1500 gives 0 and grown -200 gives 1200.
    const std::int64_t now = static_cast<std::int64_t>(*free) - grown;
    freeBytes = now > 0 ? static_cast<ULONGLONG>(now) : 0;
  } else {
    freeBytes = ec ? 0 : host.available;
  }
  // Free space is capped by the total, e.g. a configured size of 100 over a host with 500
  // available reports 100 free.
  if (freeBytes > total) freeBytes = total;
}

// Same arithmetic as the free figure of Space but without locking, for callers already holding the
// mutex; nullopt means writes are bounded only by the host.
std::optional<ULONGLONG> Volume::RoomLocked() const {
  if (!free) return std::nullopt;
  const std::int64_t now = static_cast<std::int64_t>(*free) - grown;
  return now > 0 ? static_cast<ULONGLONG>(now) : 0;
}

namespace {

// The host folder of a volume: a relative folder lies inside the machine folder and may not lead
// out of it, by ".." or through a link; an absolute one is taken as it stands. Created (with its
// parents) when the volume has a medium. Throws DescriptionError naming `at`.
fs::path VolumeFolder(const fs::path& described, const fs::path& machineFolder, bool create, const std::string& at);

// The host folder as VolumeFolder makes it; a folder the host refuses to make or resolve is
// refused naming `at`.
fs::path MadeVolumeFolder(const fs::path& described, const fs::path& machineFolder, bool create,
                          const std::string& at) {
  // Host failures while creating or canonicalising the folder surface as description errors tied
  // to the volume's JSON pointer.
  try {
    return VolumeFolder(described, machineFolder, create, at);
  } catch (const fs::filesystem_error& e) {
    throw DescriptionError(at, "cannot be made on the host (" + e.code().message() + ")");
  }
}

fs::path VolumeFolder(const fs::path& described, const fs::path& machineFolder, bool create, const std::string& at) {
  // An absolute folder is not checked against the machine folder; without a medium it is returned
  // as written, not made canonical.
  if (described.is_absolute()) {
    if (!create) return described;
    fs::create_directories(described);
    return fs::canonical(described);
  }
  const fs::path base = fs::weakly_canonical(machineFolder);
  // Inside means strictly below base. With base /m, /m/a passes, while /m itself ("."), /x
  // ("../x") and a path on another root (empty relative path) fail.
  auto inside = [&base](const fs::path& p) {
    const fs::path rest = p.lexically_relative(base);
    return !rest.empty() && rest != "." && *rest.begin() != "..";  // the machine folder itself is no volume
  };
  // The lexical check runs first, so "../x" or "a/../.." are refused before the host file system
  // is touched.
  const fs::path folder = (base / described).lexically_normal();
  if (!inside(folder)) throw DescriptionError(at, "leads out of the machine folder");
  // Links among the parts that exist already: resolved before anything is created through them.
  if (!inside(fs::weakly_canonical(folder))) throw DescriptionError(at, "leads out of the machine folder through a link");
  // Without a medium the folder is neither created nor resolved, so the returned path is
  // normalized but not canonical.
  if (!create) return folder;
  fs::create_directories(folder);
  // Checked again after creation, because canonical resolves links along the whole path only once
  // every part exists.
  const fs::path real = fs::canonical(folder);
  if (!inside(real)) throw DescriptionError(at, "leads out of the machine folder through a link");
  return real;
}

}  // namespace

VolumeTable::VolumeTable(const nlohmann::json& description, const fs::path& machineFolder,
                         const std::vector<Disk>& disks) {
  // Volumes are appended in description order and sorted by letter afterwards; a description
  // without "volumes" leaves the table empty.
  if (description.contains("volumes")) {
    std::size_t index = 0;
    for (const auto& v : description.at("volumes")) {
      const std::string at = PointerTo("/volumes", index++);
      auto volume = std::make_shared<Volume>();
      const std::string root = v.at("root").get<std::string>();
      volume->letter = RootLetter(root);
      if (!volume->letter) throw DescriptionError(PointerTo(at, "root"), "\"" + root + "\" is not of the form X:\\");
      // Find sees only the volumes already read. A fresh volume is present and not erased, so it
      // counts as listed and a repeated letter is caught.
      if (Find(volume->letter))
        throw DescriptionError(PointerTo(at, "root"), "names drive " + std::string(1, volume->letter) + ": a second time");
      volume->root = std::string(1, volume->letter) + ":\\";
      volume->type = v.value("type", DRIVE_FIXED);
      volume->disk = v.value("disk", -1);
      volume->partition = v.value("partition", 1u);
      volume->medium = v.value("medium", true);
      // Sizes are limited to the signed 64-bit range, which keeps the casts to int64 in Space and
      // RoomLocked from wrapping.
      constexpr std::uint64_t kLongLongMax = std::numeric_limits<LONGLONG>::max();
      if (v.contains("size")) volume->size = DescriptionNumber(v.at("size"), PointerTo(at, "size"), kLongLongMax);
      if (v.contains("free")) volume->free = DescriptionNumber(v.at("free"), PointerTo(at, "free"), kLongLongMax);
      // Sector size precedence: 512, then the bytesPerSector of the disk with the volume's number,
      // then the entry's own sectorSize. A zero from either source falls back to 512.
      volume->sectorSize = 512;
      for (const auto& d : disks)
        if (d.number == volume->disk) {
          volume->sectorSize = d.storage.bytesPerSector;
          volume->drive = d.drive;
          volume->pace = d.pace;
        }
      volume->sectorSize = v.value("sectorSize", volume->sectorSize);
      if (volume->sectorSize == 0) volume->sectorSize = 512;
      volume->directIo = v.value("directIo", true);
      if (v.contains("faults")) {
        const auto& f = v.at("faults");
        const std::string faultsAt = PointerTo(at, "faults");
        // Absent fault kinds stay default-constructed FileFault values; "short" is the amount key
        // for read and write, "shift" for seek, and flush has none.
        if (f.contains("open")) volume->openFault = ReadFault(f.at("open"), PointerTo(faultsAt, "open"));
        auto fileFault = [&](const char* name, const char* amountKey) {
          return f.contains(name) ? ReadFileFault(f.at(name), PointerTo(faultsAt, name), amountKey) : FileFault{};
        };
        volume->readFault = fileFault("read", "short");
        volume->writeFault = fileFault("write", "short");
        volume->seekFault = fileFault("seek", "shift");
        volume->flushFault = fileFault("flush", nullptr);
        if (f.contains("ioctl")) ReadIoctlFaults(f.at("ioctl"), PointerTo(faultsAt, "ioctl"), volume->ioctlFaults);
      }
      // The folder is created only when the volume has a medium; the default name is "volume-"
      // followed by the upper-case letter.
      volume->folder = MadeVolumeFolder(v.value("folder", std::string("volume-") + volume->letter), machineFolder,
                                    volume->medium, PointerTo(at, "folder"));
      volumes_.push_back(std::move(volume));
    }
  }
  // Sorting by letter gives All, LogicalDriveRoots and the fixed-drive search below their letter
  // order.
  std::sort(volumes_.begin(), volumes_.end(), [](const auto& a, const auto& b) { return a->letter < b->letter; });

  // A "windows" entry whose "directory" is missing or not a string falls back to the default.
  if (description.contains("windows") && description["windows"].contains("directory") &&
      description["windows"]["directory"].is_string())
    windowsDirectory_ = description["windows"]["directory"].get<std::string>();
  else
    windowsDirectory_ = "C:\\Windows";
  currentDirectory_ = description.value("currentDirectory", std::string());
  // The default current directory is the root of the lowest-lettered fixed drive, else of the
  // lowest-lettered volume, else "C:\" even when no such volume exists.
  if (currentDirectory_.empty()) {
    for (const auto& v : volumes_)
      if (v->type == DRIVE_FIXED) {
        currentDirectory_ = v->root;
        break;
      }
    if (currentDirectory_.empty()) currentDirectory_ = volumes_.empty() ? "C:\\" : volumes_.front()->root;
  }
}

std::shared_ptr<Volume> VolumeTable::Find(char letter) const {
  for (const auto& v : volumes_)
    if (v->letter == Upper(letter)) return v->Listed() ? v : nullptr;
  return nullptr;
}

std::vector<std::string> VolumeTable::SetDiskPresent(int disk, bool present) {
  std::vector<std::string> roots;
  for (const auto& v : volumes_)
    if (v->disk >= 0 && v->disk == disk) {
      v->present = present;
      if (!v->erased) roots.push_back(v->root);  // an erased volume neither goes nor comes
    }
  return roots;
}

std::vector<std::string> VolumeTable::EraseDiskVolumes(int disk) {
  std::vector<std::string> roots;
  for (const auto& v : volumes_)
    if (v->disk >= 0 && v->disk == disk && v->Listed()) {
      v->erased = true;
      roots.push_back(v->root);
    }
  return roots;
}

// Resolution runs in three stages. First the path is reduced to a drive letter and a rest, then
// the rest is split and normalized into components. Finally the host folder is walked, matching
// existing names case-blind, and a check makes sure the result, links followed, stays in the
// volume's folder.
DWORD ResolvePath(const VolumeTable& table, const std::string& path, ResolvedPath& out) {
  std::string p = path;
  // The long-path and device namespaces in front of a drive path.
  if (p.size() >= 6 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\' &&
      IsLetter(p[4]) && p[5] == ':')
    p.erase(0, 4);

  char letter = 0;
  std::string rest;
  const std::string& current = table.CurrentDirectory();
  if (p.size() >= 2 && IsLetter(p[0]) && p[1] == ':') {
    letter = p[0];
    rest = p.substr(2);  // "X:name" counts from the root: the process keeps no other folder there
  } else if (!p.empty() && IsSeparator(p[0])) {
    if (p.size() > 1 && IsSeparator(p[1])) return ERROR_FILE_NOT_FOUND;  // another device or a share
    letter = current.empty() ? 'C' : current[0];
    rest = p;
  } else {
    letter = current.empty() ? 'C' : current[0];
    // A relative path is appended to the current directory after its "X:". Current "D:\work" with
    // "a.txt" gives drive D and "\work\a.txt"; current "C:\" gives "\\a.txt", whose empty
    // component take skips.
    rest = (current.size() > 2 ? current.substr(2) : std::string()) + "\\" + p;
  }

  auto volume = table.Find(letter);
  if (!volume) return ERROR_PATH_NOT_FOUND;
  if (!volume->medium) return ERROR_NOT_READY;

  std::vector<std::string> parts;
  std::string part;
  // Called at each separator and once at the end. Empty components from doubled separators and "."
  // are dropped, and ".." removes the previously kept component.
  auto take = [&]() -> DWORD {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (parts.empty()) return ERROR_ACCESS_DENIED;  // above the root of the volume
      parts.pop_back();
    } else {
      if (IsBadComponent(part)) return ERROR_INVALID_NAME;
      parts.push_back(part);
    }
    part.clear();
    return 0;
  };
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (DWORD e = take()) return e;
    } else {
      part += c;
    }
  }
  if (DWORD e = take()) return e;

  // Existing names are matched without regard to case; the rest is taken as written.
  std::error_code ec;
  fs::path host = volume->folder;
  bool existing = true;
  // An exact host match is taken first; through symlink_status a dangling link counts as existing.
  // Otherwise the directory is scanned for a case-blind match. Once a component matches nothing,
  // it and every later component are appended as written without further scans.
  for (const auto& name : parts) {
    if (existing) {
      const fs::path exact = host / name;
      if (fs::exists(fs::symlink_status(exact, ec))) {
        host = exact;
        continue;
      }
      bool found = false;
      if (fs::is_directory(host, ec))
        for (const auto& entry : fs::directory_iterator(host, ec))
          if (SameNoCase(entry.path().filename().string(), name)) {
            host = entry.path();
            found = true;
            break;
          }
      if (found) continue;
      existing = false;
    }
    host /= name;
  }

  // The link flag is read on the unresolved path so it describes the last component itself, before
  // weakly_canonical follows it.
  const bool link = fs::is_symlink(fs::symlink_status(host, ec));
  // A link may not lead out of the volume's folder.
  const fs::path real = fs::weakly_canonical(host, ec);
  // A resolution error is treated as leaving the volume.
  if (ec) return ERROR_ACCESS_DENIED;
  const fs::path inside = real.lexically_relative(volume->folder);
  // An empty relative path (another root) or one starting with ".." lies outside the folder; "."
  // is the root itself, as recorded below.
  if (inside.empty() || *inside.begin() == "..") return ERROR_ACCESS_DENIED;

  out.volume = std::move(volume);
  out.host = real;
  out.root = inside == ".";
  out.link = link;
  return 0;
}

// --- the machine's answers ---

std::shared_ptr<win32::KernelObject> Machine::OpenOnVolume(const std::string& path, DWORD access, DWORD share,
                                                           DWORD disposition, DWORD flags) {
  // Only an unknown or unlisted letter and a configured open fault refuse a volume handle.
  if (const char letter = VolumeDeviceLetter(path)) {
    auto volume = volumes_->Find(letter);
    if (!volume) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(volume->mutex);
      if (volume->openFault.Hit()) {
        SetLastError(volume->openFault.error);
        return nullptr;
      }
    }
    return std::make_shared<VolumeObject>(*this, std::move(volume));
  }
  ResolvedPath resolved;
  if (const DWORD error = ResolvePath(*volumes_, path, resolved)) {
    SetLastError(error);
    return nullptr;
  }
  return OpenFileOnVolume(resolved, access, share, disposition, flags);
}

// Unplugged and erased volumes are left out, so the list follows presence changes without
// rebuilding the table.
std::vector<std::string> Machine::LogicalDriveRoots() {
  std::vector<std::string> roots;
  for (const auto& v : volumes_->All())
    if (v->Listed()) roots.push_back(v->root);
  return roots;
}

UINT Machine::DriveType(const std::string& root) {
  const std::string& current = volumes_->CurrentDirectory();
  // A lone "\" names the current drive. Any other input must be a bare root, so "C:\dir" gives
  // DRIVE_NO_ROOT_DIR just like an unknown or unplugged letter.
  const char letter = root == "\\" && !current.empty() ? Upper(current[0]) : RootLetter(root);
  if (!letter) return DRIVE_NO_ROOT_DIR;
  auto volume = volumes_->Find(letter);
  return volume ? volume->type : DRIVE_NO_ROOT_DIR;
}

BOOL Machine::DiskFreeSpace(const std::string& directory, ULONGLONG* freeToCaller, ULONGLONG* total,
                            ULONGLONG* totalFree) {
  ResolvedPath resolved;
  // An empty directory is refused here; passed to ResolvePath it would resolve to the current
  // directory.
  if (directory.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (const DWORD error = ResolvePath(*volumes_, directory, resolved)) {
    // A file-not-found from resolution, such as for a device path, is reported as a path error.
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return FALSE;
  }
  std::error_code ec;
  // The root always qualifies; any other path must name an existing host directory.
  if (!resolved.root && !fs::is_directory(resolved.host, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  ULONGLONG size = 0, free = 0;
  resolved.volume->Space(size, free);
  // The caller's free space and the volume's total free space are the same figure.
  if (freeToCaller) *freeToCaller = free;
  if (total) *total = size;
  if (totalFree) *totalFree = free;
  return TRUE;
}

BOOL Machine::DeleteFile(const std::string& path) {
  ResolvedPath resolved;
  if (const DWORD error = ResolvePath(*volumes_, path, resolved)) {
    SetLastError(error);
    return FALSE;
  }
  return DeleteFileOnVolume(resolved);
}

DWORD Machine::FileAttributes(const std::string& path) {
  ResolvedPath resolved;
  if (const DWORD error = ResolvePath(*volumes_, path, resolved)) {
    // A link leading out of the volume is still a link here.
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::error_code ec;
  // Checked before the directory test, so a link to a directory reports as a reparse point rather
  // than a directory.
  if (resolved.link) return FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  if (resolved.root || fs::is_directory(resolved.host, ec)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!fs::exists(fs::symlink_status(resolved.host, ec))) {
    // An existing parent directory makes the miss a missing file; otherwise it is a missing path.
    SetLastError(fs::is_directory(resolved.host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return FILE_ATTRIBUTE_ARCHIVE;
}

BOOL Machine::MoveFile(const std::string& from, const std::string& to) {
  ResolvedPath source, target;
  // Both paths must resolve; when both fail, the source's error is the one reported.
  DWORD error = ResolvePath(*volumes_, from, source);
  if (!error) error = ResolvePath(*volumes_, to, target);
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return MoveFileOnVolume(source, target);
}

// Rebuilding the table drops present and erased marks and starts fault state afresh. Volume
// objects still held by open handles stay alive through their shared pointers but are no longer
// found.
void Machine::LoadVolumes() { volumes_ = std::make_shared<VolumeTable>(description_, folder_, disks_); }

}  // namespace machine
