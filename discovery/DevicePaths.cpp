// DiskEnumerator: device interface paths of instance ids, the storage queries on them and the
// drive-letter list.
#include <cstring>

#include "discovery/DiskEnumerator.h"
#include "discovery/ScopeExit.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/win32.h"

namespace {


// Interface and class GUIDs the paths end with.
const char kUsbDeviceInterface[] = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const char kDiskInterface[] = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char kStoragePortInterface[] = "#{2accfe60-c130-11d2-b082-00a0c91efb8b}";
const char kDiskControllerClass[] = "#{4d36e96a-e325-11ce-bfc1-08002be10318}";

// Each search starts again from the beginning of the text; a separator found in the first
// position is left in place and ends the replacement of that character.
void ReplaceSeparator(std::string& text, char separator) {
  // For "USB\VID_1\5" the loop finds the backslash at 3, then at 9, and gives "USB#VID_1#5"; it
  // stops once find reports npos.
  for (size_t at = text.find(separator); at != std::string::npos && at > 0; at = text.find(separator))
    text[at] = '#';
}

// Works on a copy, so the caller's id keeps its separators; the id "USB\VID_1\5" with the suffix
// "#{g}" gives "\\?\USB#VID_1#5#{g}".
std::string InterfacePath(const std::string& instanceId, const char* suffix) {
  std::string id = instanceId;
  ReplaceSeparator(id, '\\');
  ReplaceSeparator(id, '/');
  return "\\\\?\\" + id + suffix;
}

HANDLE OpenDevice(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

std::string DiskEnumerator::UsbInterfacePath(const std::string& instanceId) {
  return InterfacePath(instanceId, kUsbDeviceInterface);
}

std::string DiskEnumerator::DiskInterfacePath(const std::string& instanceId) {
  return InterfacePath(instanceId, kDiskInterface);
}

std::string DiskEnumerator::StoragePortInterfacePath(const std::string& instanceId) {
  return InterfacePath(instanceId, kStoragePortInterface);
}

std::string DiskEnumerator::ControllerClassPath(const std::string& instanceId) {
  return InterfacePath(instanceId, kDiskControllerClass);
}

bool DiskEnumerator::GetScsiAddress(const std::string& devicePath, SCSI_ADDRESS& address, std::uint16_t& port,
                                    std::uint16_t& target, std::uint16_t& lun, std::uint16_t& pathNumber) {
  // Sets every number to 9; ReadDiskAddress formats these four as the location key, so an
  // unreadable address becomes "9-9-9-9".
  auto unknown = [&](SCSI_ADDRESS& a) {
    port = target = lun = pathNumber = 9;
    a.PortNumber = a.PathId = a.TargetId = a.Lun = 9;
  };
  HANDLE h = OpenDevice(devicePath);
  if (h == INVALID_HANDLE_VALUE) {
    unknown(address);
    return false;
  }
  ScopeExit close([h] { CloseHandle(h); });
  SCSI_ADDRESS answer{};
  // One structure is both the input and the output buffer; Length carries its size in and is
  // tested for zero after the call.
  answer.Length = sizeof answer;
  DWORD returned = 0;
  bool result = true;
  if (DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, &answer, sizeof answer, &answer, sizeof answer, &returned,
                      nullptr)) {
    if (answer.Length != 0) {
      port = answer.PortNumber;
      target = answer.TargetId;
      lun = answer.Lun;
      pathNumber = answer.PathId;
      address = answer;
    } else {
      result = false;
    }
  } else {
    // The 9s go into the local answer, which is then copied, so `address` is filled as well as the
    // four numbers, and the result stays true.
    unknown(answer);
    address = answer;
  }
  return result;
}

bool DiskEnumerator::QueryStorageDescriptor(HANDLE handle, std::uint8_t* buffer) {
  constexpr DWORD kBufferBytes = 256;
  // Zeroing first makes bytes the device does not write read as 0, so a short answer gives 0 in
  // the RemovableMedia byte the caller reads; the 256 must match the caller's buffer.
  std::memset(buffer, 0, kBufferBytes);
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, kBufferBytes,
                         &returned, nullptr) != FALSE;
}

bool DiskEnumerator::PhysicalDriveOfPath(std::string& physicalDrivePath, const std::string& devicePath) {
  physicalDrivePath = "";
  return PhysicalDrivePathOf(devicePath, physicalDrivePath);
}

bool DiskEnumerator::MapLetterToPhysicalDrive(const std::string& root, std::int32_t driveType) {
  std::string physical;
  // The volume path keeps only the letter and colon: the root "C:\" opens "\\.\C:".
  if (!PhysicalDrivePathOf("\\\\.\\" + root.substr(0, 2), physical)) return false;
  driveLetters_.push_back({physical, root, driveType});
  return true;
}

bool DiskEnumerator::MapDriveLetters() {
  // With no buffer the call returns the bytes needed, including the final NUL; for the roots "C:\"
  // and "D:\" that is 9.
  const DWORD size = GetLogicalDriveStringsA(0, nullptr);
  if (size == 0) return false;
  HANDLE heap = GetProcessHeap();
  if (!heap) return false;
  char* block = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
  if (!block) return false;
  GetLogicalDriveStringsA(size, block);
  driveLetters_.clear();
  // NUL-terminated roots one after another, an empty one last; a list that grew between the two
  // calls was not copied and reads as empty.
  for (DWORD at = 0; at < size && block[at];) {
    // For "C:\<NUL>D:\<NUL><NUL>" the first pass reads "C:\" and moves at to 4, and the second
    // reads "D:\" and moves it to 8, where the final NUL ends the loop; strnlen keeps each read
    // inside the block.
    const std::string root(block + at, strnlen(block + at, size - at));
    at += static_cast<DWORD>(root.size()) + 1;
    const UINT type = GetDriveTypeA(root.c_str());
    // CD-ROM, remote and other drive types are not mapped, and because the return value is
    // ignored, a letter whose volume yields no physical drive is simply dropped.
    if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_RAMDISK)
      MapLetterToPhysicalDrive(root, static_cast<std::int32_t>(type));
  }
  HeapFree(heap, 0, block);
  return true;
}

void DiskEnumerator::PadText(AnsiString& text, std::uint32_t width, char pad) {
  while (static_cast<std::uint32_t>(text.Length()) < width) text += pad;
}
