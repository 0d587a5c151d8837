#include "diagnostics/TestTarget.h"

#include <cctype>
#include <cstring>

#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {

constexpr std::int32_t kOpenRetries = 3;
constexpr std::uint32_t kMarkBytes = 512;
const char kMarkSignature[] = "SORVANTA TEST FILE";  // bytes 0-17, then the area's size at byte 24

// The mark's place: the last whole sector of a file of `size` bytes; 0 when the file holds less
// than two sectors (no room for an area and a mark).
std::uint64_t MarkOffset(std::uint64_t size) {
  const std::uint64_t whole = size / kMarkBytes * kMarkBytes;
  return whole >= 2 * kMarkBytes ? whole - kMarkBytes : 0;
}

void BuildMark(std::uint8_t (&mark)[kMarkBytes], std::uint64_t area) {
  std::memset(mark, 0, sizeof mark);
  std::memcpy(mark, kMarkSignature, sizeof kMarkSignature - 1);
  for (int i = 0; i < 8; ++i) mark[24 + i] = static_cast<std::uint8_t>(area >> (8 * i));
}

bool TransferAt(HANDLE handle, std::uint64_t offset, std::uint8_t* data, bool write) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(handle, to, &at, FILE_BEGIN) || at.QuadPart != to.QuadPart) return false;
  DWORD moved = 0;
  const BOOL ok = write ? WriteFile(handle, data, kMarkBytes, &moved, nullptr)
                        : ReadFile(handle, data, kMarkBytes, &moved, nullptr);
  return ok && moved == kMarkBytes;
}

std::uint64_t SizeOf(HANDLE handle) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Writes the mark into the file's last whole sector; the area before it is returned in `area`.
bool WriteMark(HANDLE handle, std::uint64_t size, std::uint64_t& area) {
  area = MarkOffset(size);
  if (area == 0) return false;
  alignas(4096) std::uint8_t mark[kMarkBytes];
  BuildMark(mark, area);
  return TransferAt(handle, area, mark, true);
}

// True when the existing file carries this program's mark.
bool CarriesMark(const AnsiString& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::uint64_t area = MarkOffset(SizeOf(h));
  alignas(4096) std::uint8_t found[kMarkBytes];
  std::uint8_t expected[kMarkBytes];
  BuildMark(expected, area);
  const bool marked = area != 0 && TransferAt(h, area, found, false) && std::memcmp(found, expected, 32) == 0;
  CloseHandle(h);
  return marked;
}

AnsiString RootOf(const AnsiString& path) {
  return AnsiString(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path.str()[0])))) +
                    ":\\");
}

class Entry {
 public:
  Entry(DiskDevice& device, ReplyList& replies, const TARGET_REQUEST& request)
      : device_(device), replies_(replies), r_(request), prefix_(AnsiString("CommandRunner-") + request.command) {}

  std::uint8_t Run(const ATA_ADDRESSING& address, const TargetEngine& engine);

 private:
  void Red(const AnsiString& text) { replies_.push_back({prefix_ + " " + text, clRed}); }
  std::uint8_t Resolve();
  // A held stop request (the window's cancel) ends the run before the next step touches the
  // target: no test file is created, marked or written after it. One red line.
  bool Cancelled();
  std::uint8_t OpenFile(OPEN_TARGET& target);
  void CloseAll();

  DiskDevice& device_;
  ReplyList& replies_;
  const TARGET_REQUEST& r_;
  AnsiString prefix_;
  AnsiString filePath_;  // empty for the raw drive
  HANDLE drive_ = INVALID_HANDLE_VALUE;
  HANDLE data_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;   // the test file is this program's: deleted at the end
};

std::uint8_t Entry::Resolve() {
  AnsiString name = AnsiString(r_.testFileName).Trim();
  if (name.IsEmpty()) return kResultPass;
  if (!StaysOnItsVolume(name)) {
    Red("Test File Name Error : " + name);
    return kResultParameterListError;
  }
  HANDLE drive = INVALID_HANDLE_VALUE;
  if (CommandRunner::OpenDeviceWithRetry(device_, replies_, drive, r_.devicePath, kOpenRetries, r_.command) !=
      kResultPass)
    return kResultFail;
  std::string physical;
  const bool known = device_.GetPhysicalDrivePath(drive, physical);
  CloseHandle(drive);
  if (!known) {
    Red("Test File Error : the disk's number cannot be read (" + SystemErrorLine() + ") ; no volume for " + name);
    return kResultFail;
  }
  device_.CollectLettersOfDrive(physical);
  const auto& roots = device_.TestDriveLetters();
  if (name.Pos(":") == 2) {
    const AnsiString root = RootOf(name);
    bool onDisk = false;
    for (const auto& r : roots) onDisk = onDisk || AnsiString(r).UpperCase() == root;
    if (!onDisk) {
      Red("Test File Drive Error : " + name + " is not on the tested disk");
      return kResultParameterListError;
    }
    filePath_ = name;
  } else if (roots.empty()) {
    if (!r_.rawWithoutVolume) {
      Red("Test File Drive Error : the tested disk has no drive letter for " + name);
      return kResultFail;
    }
  } else {
    filePath_ = AnsiString(roots.front()) + name;
  }
  return kResultPass;
}

std::uint8_t Entry::OpenFile(OPEN_TARGET& target) {
  const AnsiString root = RootOf(filePath_);
  ULARGE_INTEGER toCaller{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(root.c_str(), &toCaller, &total, &free)) {
    Red("Test File Volume Error : " + root + " is not ready , " + SystemErrorLine());
    return kResultOpenDeviceFailed;
  }
  if (FileExists(filePath_)) {
    if (!CarriesMark(filePath_)) {
      Red("Test File Error : " + filePath_ + " exists and is not a test file of this program ; it is left as it is");
      return kResultParameterListError;
    }
    replies_.push_back({"Test file of an earlier run : " + filePath_, clAqua});
  }
  owned_ = true;  // created by this run, or marked by an earlier one
  std::uint64_t size = r_.testFileSizeKb;
  const std::uint8_t opened = CommandRunner::OpenTestFileWithRetry(device_, replies_, data_, filePath_, size,
                                                                   r_.randomAccess, kOpenRetries, r_.command);
  if (opened != kResultPass) return opened;
  if (Cancelled()) return kResultUserCancel;  // the file goes again unmarked and unwritten
  target.data = data_;
  target.isFile = true;
  std::uint64_t area = 0;
  if (MarkOffset(size) == 0) {
    target.totalBytes = size;  // too small to carry the mark; the engine refuses it anyway
  } else if (!WriteMark(data_, size, area)) {
    Red("Test File Error : " + filePath_ + " cannot be marked as a test file , " + SystemErrorLine());
    return kResultFail;
  } else {
    target.totalBytes = area;
  }
  return kResultPass;
}

void Entry::CloseAll() {
  if (drive_ != INVALID_HANDLE_VALUE) CloseHandle(drive_);
  if (data_ != INVALID_HANDLE_VALUE && data_ != drive_) CloseHandle(data_);
  drive_ = data_ = INVALID_HANDLE_VALUE;
  if (!filePath_.IsEmpty() && owned_) DeleteFileA(filePath_.c_str());
}

bool Entry::Cancelled() {
  if (!device_.StopHeld()) return false;
  Red("User Cancel : the run stops before it touches the " + AnsiString(filePath_.IsEmpty() ? "disk" : "test file"));
  return true;
}

std::uint8_t Entry::Run(const ATA_ADDRESSING& address, const TargetEngine& engine) {
  if (Cancelled()) return kResultUserCancel;
  if (const std::uint8_t resolved = Resolve(); resolved != kResultPass) return resolved;

  // The raw drive's size from IDENTIFY (sector count x 512), else later from the geometry.
  std::uint64_t identifyBytes = 0;
  if (filePath_.IsEmpty()) {
    IDENTIFY& record = device_.IdentifyRecord();
    if (device_.Identify(AnsiString(r_.devicePath), replies_, address, 0, 0, 0, record) == kResultPass &&
        record.valid == 1) {
      identifyBytes = (record.supports48Bit == 1 ? record.maxLba48 : record.maxLba28) * 512;
    } else {
      replies_.push_back({"Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.", clYellow});
    }
    replies_.push_back({"  ", clWhite});
  }

  std::uint8_t result = kResultException;
  try {
    result = CommandRunner::OpenDeviceWithRetry(device_, replies_, drive_, r_.devicePath, kOpenRetries, r_.command);
    DISK_GEOMETRY geometry{};
    if (result == kResultPass && !device_.QueryGeometry(drive_, &geometry)) {
      Red("Get Disk Geometry Failed : " + SystemErrorLine());
      result = kResultGeometryFailed;
    }
    OPEN_TARGET target;
    target.drive = drive_;
    if (result == kResultPass && Cancelled()) result = kResultUserCancel;
    if (result == kResultPass) {
      if (!filePath_.IsEmpty()) {
        result = OpenFile(target);
      } else {
        target.data = data_ = drive_;
        target.totalBytes = identifyBytes != 0 ? identifyBytes
                                               : static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) *
                                                     geometry.TracksPerCylinder * geometry.SectorsPerTrack *
                                                     geometry.BytesPerSector;
      }
    }
    if (result == kResultPass) {
      target.bytesPerSector = geometry.BytesPerSector;
      replies_.push_back({"  ", clWhite});
      result = engine(target);
    }
  } catch (...) {
    AppendExceptionLines(replies_, prefix_, true);
    result = kResultException;
  }
  CloseAll();
  return result;
}

}  // namespace

bool StaysOnItsVolume(const AnsiString& name) {
  const std::string& text = name.str();
  const bool withDrive = name.Pos(":") == 2;
  if (text.find(':', withDrive ? 2 : 0) != std::string::npos) return false;
  if (!withDrive && (text.rfind("\\\\", 0) == 0 || text.rfind("//", 0) == 0)) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\\/", start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

std::uint8_t RunOnTarget(DiskDevice& device, ReplyList& replies, const TARGET_REQUEST& request,
                         const ATA_ADDRESSING& address, const TargetEngine& engine) {
  return Entry(device, replies, request).Run(address, engine);
}

ATA_ADDRESSING EntryAddress(std::uint8_t* previousRegisters, std::uint8_t* currentRegisters, std::int32_t legacyPort1,
                            std::int32_t legacyPort2, std::uint8_t legacyPortFlag, std::int32_t ataTimeoutSec,
                            std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::int32_t osCode,
                            std::uint8_t isUsbSas, std::uint8_t isRaid) {
  ATA_ADDRESSING address;
  address.previousRegistersOut = previousRegisters;
  address.registersOut = currentRegisters;
  address.legacyPortBase2 = static_cast<std::uint32_t>(legacyPort1);
  address.legacyPortBase = static_cast<std::uint32_t>(legacyPort2);
  address.legacyPortFlag = legacyPortFlag;
  address.timeoutSeconds = ataTimeoutSec;
  address.isScsi = isScsi;
  address.scsiAddress = scsiAddress;
  address.osCode = osCode;
  address.isUsbSas = isUsbSas;
  address.isRaid = isRaid;
  return address;
}

bool MarkAsTestFile(const std::string& windowsPath) {
  HANDLE h = CreateFileA(windowsPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::uint64_t area = 0;
  const bool marked = WriteMark(h, SizeOf(h), area);
  CloseHandle(h);
  return marked;
}

}  // namespace diagnostics
