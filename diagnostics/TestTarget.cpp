#include "diagnostics/TestTarget.h"

#include <cctype>
#include <cstring>
#include <new>

#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "diagnostics/TransferRange.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {

constexpr std::int32_t kOpenRetries = 3;
constexpr std::uint32_t kMarkSignatureBytes = 32;  // the part of the mark that is compared
const char kMarkSignature[] = "SORVANTA TEST FILE";  // bytes 0-17, then the area's size at byte 24
constexpr int kTemporaryNames = 100;                 // "<name>.~0" .. "<name>.~99"

// The mark's size: one whole sector of the volume, which lies on the tested drive and so has its
// sector size (at least 512 bytes).
std::uint32_t MarkBytes(std::uint32_t bytesPerSector) { return bytesPerSector > 512 ? bytesPerSector : 512; }

// The mark's place: the last whole sector of a file of `size` bytes; 0 when the file holds less
// than two sectors (no room for an area and a mark).
std::uint64_t MarkOffset(std::uint64_t size, std::uint32_t sector) {
  const std::uint64_t whole = size / sector * sector;
  return whole >= 2 * std::uint64_t{sector} ? whole - sector : 0;
}

// A sector-sized buffer aligned as unbuffered transfers want it.
struct SectorBuffer {
  explicit SectorBuffer(std::uint32_t bytes)
      : size(bytes), data(static_cast<std::uint8_t*>(::operator new(bytes, std::align_val_t{4096}))) {
    std::memset(data, 0, size);
  }
  ~SectorBuffer() { ::operator delete(data, std::align_val_t{4096}); }
  SectorBuffer(const SectorBuffer&) = delete;
  SectorBuffer& operator=(const SectorBuffer&) = delete;
  std::uint32_t size;
  std::uint8_t* data;
};

void BuildMark(std::uint8_t* mark, std::uint32_t bytes, std::uint64_t area) {
  std::memset(mark, 0, bytes);
  std::memcpy(mark, kMarkSignature, sizeof kMarkSignature - 1);
  for (int i = 0; i < 8; ++i) mark[24 + i] = static_cast<std::uint8_t>(area >> (8 * i));
}

// Moves the buffer at `offset`; false when it failed, with its cause in `cause`: the system's error
// line, or how far a transfer that stopped short got.
bool TransferAt(HANDLE handle, std::uint64_t offset, SectorBuffer& buffer, bool write, AnsiString& cause) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER at{};
  DWORD moved = 0;
  const bool ok = SetFilePointerEx(handle, to, &at, FILE_BEGIN) && at.QuadPart == to.QuadPart &&
                  (write ? WriteFile(handle, buffer.data, buffer.size, &moved, nullptr)
                         : ReadFile(handle, buffer.data, buffer.size, &moved, nullptr));
  if (!ok) {
    cause = SystemErrorLine();
    return false;
  }
  if (moved == buffer.size) return true;
  cause = AnsiString("the ") + (write ? "write" : "read") + " stopped short : " + IntToStr(static_cast<int>(moved)) +
          " of " + IntToStr(static_cast<int>(buffer.size)) + " bytes " + (write ? "written" : "read");
  return false;
}

std::uint64_t SizeOf(HANDLE handle) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Writes the mark into the file's last whole sector; the area before it is returned in `area`, the
// cause of a failed write in `cause`.
bool WriteMark(HANDLE handle, std::uint64_t size, std::uint32_t sector, std::uint64_t& area, AnsiString& cause) {
  area = MarkOffset(size, sector);
  if (area == 0) {
    cause = SystemErrorLine();
    return false;
  }
  SectorBuffer mark(sector);
  BuildMark(mark.data, sector, area);
  return TransferAt(handle, area, mark, true, cause);
}

// What an existing file is to this program: empty, marked as its test file, or anything else
// (data of its own, or a file that does not open).
enum class Kept { Other, Empty, Marked };

Kept Inspect(const AnsiString& path, std::uint32_t sector) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Kept::Other;
  LARGE_INTEGER size{};
  const bool sized = GetFileSizeEx(h, &size);
  const std::uint64_t area = MarkOffset(static_cast<std::uint64_t>(size.QuadPart), sector);
  SectorBuffer found(sector);
  SectorBuffer expected(sector);
  BuildMark(expected.data, sector, area);
  AnsiString unread;
  const Kept kept = !sized                ? Kept::Other
                    : size.QuadPart == 0 ? Kept::Empty
                    : area != 0 && TransferAt(h, area, found, false, unread) &&
                            std::memcmp(found.data, expected.data, kMarkSignatureBytes) == 0
                        ? Kept::Marked
                        : Kept::Other;
  CloseHandle(h);
  return kept;
}

// A file, not a link or a folder (which are never followed, used or deleted).
bool PlainFile(const AnsiString& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Deletes a temporary test file that is this program's: empty or marked. A kill leaves nothing
// else of a creation (the mark is a new size's first write), so a file of that name holding data
// of its own is someone else's and stays, as does a link or a folder.
void Reclaim(const AnsiString& temporary, std::uint32_t sector) {
  if (PlainFile(temporary) && Inspect(temporary, sector) != Kept::Other) DeleteFileA(temporary.c_str());
}

AnsiString RootOf(const AnsiString& path) {
  return AnsiString(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path.str()[0])))) +
                    ":\\");
}

// The requested size in KB raised to whole sectors of `sector` bytes (0 stays 0: the free space).
std::uint64_t WholeSectorsKb(std::uint64_t kb, std::uint32_t sector) {
  const std::uint64_t perSector = sector / 1024;
  if (perSector <= 1 || kb == 0) return kb;
  return (kb + perSector - 1) / perSector * perSector;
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
  std::uint8_t OpenFile(OPEN_TARGET& target, std::uint32_t sector);
  std::uint8_t CreateMarked(std::uint64_t& sizeKb, std::uint32_t sector);
  CommandRunner::SizingStep MarkFirst(ReplyList& lines, std::uint32_t sector);
  std::uint8_t Refused(const AnsiString& path);
  void CloseAll();

  DiskDevice& device_;
  ReplyList& replies_;
  const TARGET_REQUEST& r_;
  AnsiString prefix_;
  AnsiString filePath_;  // empty for the raw drive
  AnsiString tempPath_;  // the test file while it is created, until it is marked and renamed
  HANDLE drive_ = INVALID_HANDLE_VALUE;
  HANDLE data_ = INVALID_HANDLE_VALUE;
  HANDLE temp_ = INVALID_HANDLE_VALUE;  // the temporary file's, while it is created
  bool owned_ = false;      // the test file is this program's (created by this run or marked): deleted at the end
  bool tempOwned_ = false;  // the temporary name was taken by this run and not yet renamed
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
  // ATA commands address the drive itself: on a test file they would read or write the drive's
  // sectors at the file's offsets, over the file system. Refused before anything is created.
  if (r_.ataCommands && !filePath_.IsEmpty()) {
    Red("Parameter List Error : ATA commands on the test file " + filePath_ +
        " ; the file and the drive are left as they are");
    return kResultParameterListError;
  }
  return kResultPass;
}

std::uint8_t Entry::Refused(const AnsiString& path) {
  Red("Test File Error : " + path + " exists and is not a test file of this program ; it is left as it is");
  return kResultParameterListError;
}

// The mark goes into the file before it is sized, at its place in a file of the new size (the
// write makes the file that size): a file this program sizes is empty or marked at every moment,
// also when the sizing fails or a kill ends the run half-way. A file too small for its mark is
// refused (8) before it is sized.
CommandRunner::SizingStep Entry::MarkFirst(ReplyList& lines, std::uint32_t sector) {
  return [this, &lines, sector](HANDLE handle, std::uint64_t size) -> std::uint8_t {
    std::uint64_t area = 0;
    AnsiString cause;
    if (WriteMark(handle, size, sector, area, cause)) return kResultPass;
    lines.push_back({prefix_ + " Test File Error : " + filePath_ + " cannot be marked as a test file (" +
                         IntToStr(static_cast<int>(sector)) + "-byte sectors , " + cause + ")",
                     clRed});
    return MarkOffset(size, sector) == 0 ? kResultParameterListError : kResultFail;
  };
}

// Creates the test file already marked: it is made and marked under a temporary name of its own
// ("<name>.~N", a name no file has yet) and then renamed, so that the test file's name never holds
// an unmarked file of this program, whatever interrupts the run. What earlier runs left of their
// creations (every "<name>.~N" that is empty or marked) is deleted first, so that their leftovers
// never use up the names. The lines of the creation name the test file. `sizeKb` returns the
// file's size in bytes.
std::uint8_t Entry::CreateMarked(std::uint64_t& sizeKb, std::uint32_t sector) {
  for (int n = 0; n < kTemporaryNames; ++n) Reclaim(filePath_ + ".~" + IntToStr(n), sector);
  for (int n = 0; n < kTemporaryNames && tempPath_.IsEmpty(); ++n) {
    const AnsiString candidate = filePath_ + ".~" + IntToStr(n);
    // CREATE_NEW: an existing file or link of that name is never opened; the probe is ours.
    HANDLE probe = CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    CloseHandle(probe);
    DeleteFileA(candidate.c_str());
    tempPath_ = candidate;
    tempOwned_ = true;
  }
  if (tempPath_.IsEmpty()) {
    Red("Test File Error : no temporary name for " + filePath_ + " can be created , " + SystemErrorLine());
    return kResultFail;
  }
  ReplyList lines;
  const std::uint8_t opened = CommandRunner::OpenTestFileWithRetry(
      device_, lines, temp_, tempPath_, sizeKb, r_.randomAccess, kOpenRetries, r_.command, MarkFirst(lines, sector));
  // Whatever the result: a handle the open left is closed, so that the file can go (CloseAll).
  if (temp_ != INVALID_HANDLE_VALUE) CloseHandle(temp_);
  temp_ = INVALID_HANDLE_VALUE;
  for (auto line : lines) {
    std::string text = line.text.str();
    for (std::size_t at; (at = text.find(tempPath_.str())) != std::string::npos;)
      text.replace(at, tempPath_.str().size(), filePath_.str());
    line.text = AnsiString(text);
    replies_.push_back(line);
  }
  if (opened != kResultPass) return opened;
  if (!MoveFileA(tempPath_.c_str(), filePath_.c_str())) {
    // Something of that name appeared (or is a link, which FileExists does not open): never replaced.
    if (GetLastError() == ERROR_ALREADY_EXISTS) return Refused(filePath_);
    Red("Test File Error : " + filePath_ + " cannot be created , " + SystemErrorLine());
    return kResultFail;
  }
  tempOwned_ = false;
  owned_ = true;
  return kResultPass;
}

std::uint8_t Entry::OpenFile(OPEN_TARGET& target, std::uint32_t sector) {
  const AnsiString root = RootOf(filePath_);
  ULARGE_INTEGER toCaller{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(root.c_str(), &toCaller, &total, &free)) {
    Red("Test File Volume Error : " + root + " is not ready , " + SystemErrorLine());
    return kResultOpenDeviceFailed;
  }
  std::uint64_t size = WholeSectorsKb(r_.testFileSizeKb, sector);
  bool fresh = false;  // created by this run
  // A link (or a folder) of that name is never followed, used or deleted.
  const DWORD attributes = GetFileAttributesA(filePath_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return Refused(filePath_);
  if (FileExists(filePath_)) {
    if (Inspect(filePath_, sector) != Kept::Marked) return Refused(filePath_);
    replies_.push_back({"Test file of an earlier run : " + filePath_, clAqua});
    owned_ = true;  // marked by an earlier run
  } else {
    const std::uint8_t created = CreateMarked(size, sector);
    if (created != kResultPass) return created;
    size = WholeSectorsKb(r_.testFileSizeKb, sector);
    fresh = true;
  }
  // An earlier run's file that is sized anew takes its mark at its new last sector first.
  ReplyList lines;
  const std::uint8_t opened = CommandRunner::OpenTestFileWithRetry(
      device_, lines, data_, filePath_, size, r_.randomAccess, kOpenRetries, r_.command, MarkFirst(lines, sector));
  // A file this run has just created and marked opens as it is: its lines were the creation's.
  if (!fresh || opened != kResultPass)
    for (const auto& line : lines) replies_.push_back(line);
  if (opened != kResultPass) return opened;
  if (Cancelled()) return kResultUserCancel;  // the file goes again unwritten
  target.data = data_;
  target.isFile = true;
  // The mark is in the file's last whole sector already: written by this run before the file was
  // sized, or by the earlier run that left the file at this size.
  target.totalBytes = MarkOffset(size, sector);
  return kResultPass;
}

void Entry::CloseAll() {
  if (drive_ != INVALID_HANDLE_VALUE) CloseHandle(drive_);
  if (data_ != INVALID_HANDLE_VALUE && data_ != drive_) CloseHandle(data_);
  if (temp_ != INVALID_HANDLE_VALUE) CloseHandle(temp_);
  drive_ = data_ = temp_ = INVALID_HANDLE_VALUE;
  // Only what this program created or marked is deleted; a link is never ours. The temporary name
  // was taken by this run (a name no file had): whatever a failed creation left in it goes.
  if (!filePath_.IsEmpty() && owned_) DeleteFileA(filePath_.c_str());
  if (tempOwned_ && PlainFile(tempPath_)) DeleteFileA(tempPath_.c_str());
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
        result = OpenFile(target, MarkBytes(geometry.BytesPerSector));
      } else {
        target.data = data_ = drive_;
        const std::uint64_t measured = identifyBytes != 0 ? identifyBytes
                                                          : static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) *
                                                                geometry.TracksPerCylinder * geometry.SectorsPerTrack *
                                                                geometry.BytesPerSector;
        // The geometry's rounding made good, never past the drive's own end (IDENTIFY).
        target.totalBytes = FullTargetBytes(measured, identifyBytes);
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

bool MarkAsTestFile(const std::string& windowsPath, std::uint32_t bytesPerSector) {
  HANDLE h = CreateFileA(windowsPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::uint64_t area = 0;
  AnsiString cause;
  const bool marked = WriteMark(h, SizeOf(h), MarkBytes(bytesPerSector), area, cause);
  CloseHandle(h);
  return marked;
}

}  // namespace diagnostics
