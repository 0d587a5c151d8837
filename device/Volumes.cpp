// DiskDevice: geometry and capacity class, free space of volumes, the physical drive behind a
// handle and the drive-letter map.
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/win32/win32.h"

namespace {

// Prefix of the physical-drive path; the storage device number is appended, so device number 2
// gives \\.\PhysicalDrive2.
const char kPhysicalDrive[] = "\\\\.\\PhysicalDrive";

struct CapacityRow {
  std::int32_t gigabytes;  // the class; it spans [N, N + 1] x 10^9 bytes, both bounds included
};
// Rows are tried in this order and the first whose range holds the total wins; a
// 500,107,862,016-byte drive falls in no range and gets class -1.
constexpr CapacityRow kCapacityClasses[] = {{64}, {120}, {128}, {250}, {256}, {512}, {768}, {1024}};

// "<C:>": the first two characters of a root in angle brackets.
std::string LetterTag(const std::string& root) { return "<" + root.substr(0, 2) + ">"; }

// Mb and Gb are whole binary units, cut toward zero: 5,368,709,121 bytes print as 5120 Mb and 5
// Gb.
AnsiString FreeLine(const AnsiString& letters, std::uint64_t bytes) {
  return FormatText("Disk %s free size = %I64d (Bytes) : %I64d (Mb) : %I64d (Gb)", letters.c_str(),
                    static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(bytes / 1048576),
                    static_cast<std::int64_t>(bytes / 1073741824));
}

}  // namespace

// Opens the path, asks for its storage device number and closes the handle before testing the
// answer, so the handle is released on both outcomes; physicalDrivePath is written only on
// success.
bool PhysicalDrivePathOf(const std::string& path, std::string& physicalDrivePath) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                  &returned, nullptr);
  CloseHandle(h);
  if (!ok) return false;
  physicalDrivePath = FormatText("%s%d", kPhysicalDrive, static_cast<int>(number.DeviceNumber)).str();
  return true;
}

// On success copies the geometry into the members and multiplies them out; a product of zero
// counts as failure, and every failure leaves all five members at 0 rather than part-filled.
bool DiskDevice::QueryGeometry(HANDLE handle, DISK_GEOMETRY* geometry) {
  DWORD returned = 0;
  if (DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, geometry, sizeof(DISK_GEOMETRY),
                      &returned, nullptr)) {
    cylinders_ = static_cast<std::uint64_t>(geometry->Cylinders.QuadPart);
    tracksPerCylinder_ = geometry->TracksPerCylinder;
    sectorsPerTrack_ = geometry->SectorsPerTrack;
    bytesPerSector_ = geometry->BytesPerSector;
    // Example: 30401 cylinders x 255 tracks x 63 sectors x 512 bytes = 250,056,737,280 bytes.
    totalBytes_ = cylinders_ * tracksPerCylinder_ * sectorsPerTrack_ * bytesPerSector_;
    if (totalBytes_ != 0) return true;
  }
  cylinders_ = tracksPerCylinder_ = sectorsPerTrack_ = bytesPerSector_ = totalBytes_ = 0;
  return false;
}

// Result codes: kResultOpenDeviceFailed straight from a failed open, with no handle to close;
// otherwise pass or fail from QueryGeometry, or kResultException if anything throws, and in these
// cases the handle is closed after the try.
std::uint8_t DiskDevice::OpenAndQueryGeometry(const AnsiString& devicePath, DISK_GEOMETRY* geometry) {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::uint8_t result = kResultFail;
  try {
    h = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kResultOpenDeviceFailed;
    result = QueryGeometry(h, geometry) ? kResultPass : kResultFail;
  } catch (...) {
    result = kResultException;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return result;
}

std::uint8_t DiskDevice::GetCapacityClass(const AnsiString& devicePath, DISK_GEOMETRY* geometry,
                                          std::int32_t& capacityClass) {
  try {
    const std::uint8_t opened = OpenAndQueryGeometry(devicePath, geometry);
    // A failed open or query hands its own code back, with the class set to -1.
    if (opened != kResultPass) {
      capacityClass = -1;
      return opened;
    }
    // The total is worked out again from the caller's geometry record. With the geometry above,
    // 250,056,737,280 lies in [250, 251] x 10^9, so the class is 250.
    const std::uint64_t total = static_cast<std::uint64_t>(geometry->Cylinders.QuadPart) *
                                geometry->TracksPerCylinder * geometry->SectorsPerTrack * geometry->BytesPerSector;
    capacityClass = -1;
    for (const auto& row : kCapacityClasses) {
      const std::uint64_t from = static_cast<std::uint64_t>(row.gigabytes) * 1000000000ULL;
      if (total >= from && total <= from + 1000000000ULL) {
        capacityClass = row.gigabytes;
        break;
      }
    }
    // Pass is returned even when no row matched and the class stays -1.
    return kResultPass;
  } catch (...) {
    return kResultException;
  }
}

// The grand total adds the total free bytes GetDiskFreeSpaceExA reports for each root, not the
// bytes free to the caller; a root whose query fails gets no line and adds nothing, though its tag
// stays in the header and total lines.
std::uint8_t DiskDevice::GetFreeSpace(ReplyList& replies, const std::vector<std::string>& roots,
                                      std::uint64_t& freeBytes) {
  try {
    freeBytes = 0;
    if (roots.empty()) {
      replies.push_back({"No logical drives", clRed});
      return kResultNoPrimaryOrLogicalDrive;
    }
    AnsiString letters;
    for (const auto& root : roots) letters += LetterTag(root) + " ";
    // Trim drops the trailing space, leaving for example "<C:> <D:>".
    letters = letters.Trim();
    replies.push_back({"Hard Drive Letter : " + letters, clAqua});
    for (const auto& root : roots) {
      ULARGE_INTEGER caller{}, total{}, free{};
      if (!GetDiskFreeSpaceExA(root.c_str(), &caller, &total, &free)) continue;
      freeBytes += free.QuadPart;
      replies.push_back({FreeLine(LetterTag(root), free.QuadPart), clWhite});
    }
    replies.push_back({FreeLine(letters, freeBytes), clAqua});
    return kResultPass;
  } catch (...) {
    return kResultFail;
  }
}

// Gives the same answer as PhysicalDrivePathOf for a handle the caller already holds; the handle
// is not closed here.
bool DiskDevice::GetPhysicalDrivePath(HANDLE handle, std::string& path) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                       nullptr))
    return false;
  path = FormatText("%s%d", kPhysicalDrive, static_cast<int>(number.DeviceNumber)).str();
  return true;
}

bool DiskDevice::MapLetterToPhysicalDrive(const std::string& root) {
  std::string physical;
  if (!PhysicalDrivePathOf("\\\\.\\" + root.substr(0, 2), physical)) return false;
  driveLetterEntry_ = DRIVE_NAME_LETTER{physical, root, 0};
  driveLetterMap_.push_back(driveLetterEntry_);
  return true;
}

bool DiskDevice::MapDriveLetters() {
  // Asking with a zero-size buffer returns the size the list needs; the map is cleared only after
  // the block is allocated, so an early false leaves the previous map.
  const DWORD size = GetLogicalDriveStringsA(0, nullptr);
  if (size == 0) return false;
  char* block = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!block) return false;
  GetLogicalDriveStringsA(size, block);
  driveLetterMap_.clear();
  // The roots follow one another, each ending with a NUL; an empty one ends the list. A list that
  // grew between the two calls was not copied and reads as empty.
  for (DWORD at = 0; at < size && block[at];) {
    const std::string root(block + at, strnlen(block + at, size - at));
    at += static_cast<DWORD>(root.size()) + 1;
    const UINT type = GetDriveTypeA(root.c_str());
    // Only fixed, removable and RAM disks are mapped, and a failed mapping is skipped; the result
    // is true even when nothing was mapped.
    if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK) MapLetterToPhysicalDrive(root);
  }
  HeapFree(GetProcessHeap(), 0, block);
  return true;
}

void DiskDevice::CollectLettersOfDrive(const std::string& physicalDrivePath) {
  // The map is rebuilt first, but its result is ignored, so a failed rebuild leaves the previous
  // map in use. Matching compares whole strings, so the path must be in the \\.\PhysicalDriveN
  // form built above.
  MapDriveLetters();
  testDriveLetters_.clear();
  for (const auto& entry : driveLetterMap_)
    if (entry.physicalDrivePath == physicalDrivePath) testDriveLetters_.push_back(entry.root);
}

std::int64_t DiskDevice::Seek64(HANDLE handle, std::int64_t distance, std::uint32_t method) {
  LARGE_INTEGER move{};
  LARGE_INTEGER position{};
  move.QuadPart = distance;
  // Returns the new position, or -1 when SetFilePointerEx fails.
  if (!SetFilePointerEx(handle, move, &position, method)) return -1;
  return position.QuadPart;
}
