/*
 * Loads a machine from a folder's machine.json and answers the win32 layer's file and device calls
 * for it. Open checks the description before construction, and the constructor turns it into
 * records: disks, volumes, modules, settings, decoders and registry writes. CreateFile sends a
 * path first to the USB devices, then to the disks (a DiskObject), and otherwise to the volumes. A
 * DiskObject keeps its own position and passes each read, write and control request to the
 * machine, whose mutex guards the disks. Injected faults count their hits down, so a fault fires
 * on as many calls as its description says.
 */
#include "platform/machine/Machine.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/drive/Description.h"
#include "platform/drive/Factory.h"
#include "platform/drive/Io.h"
#include "platform/machine/Decoders.h"
#include "platform/machine/DescriptionCheck.h"
#include "platform/machine/DescriptionValues.h"
#include "platform/machine/Volumes.h"
#include "platform/win32/errors.h"

namespace machine {

// Byte-by-byte comparison with ASCII case folding; the cast to unsigned char keeps bytes above
// 0x7F valid for tolower. Strings of different length never match, so "PhysicalDrive0" equals
// "physicaldrive0" but not "PhysicalDrive00".
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A fault with neither an error nor an amount, or with times 0, never fires. `after` lets the
// first calls pass: with after 2 and times 1, calls 1 and 2 miss, call 3 hits and sets times to 0,
// and later calls miss. A negative times is never counted down, so every call after the skipped
// ones hits.
bool FileFault::Hit() {
  if ((error == 0 && amount == 0) || times == 0) return false;
  if (after > 0) {
    --after;
    return false;
  }
  if (times > 0) --times;
  return true;
}

namespace {

// A "times" of 0 hits no call.
void CheckTimes(const nlohmann::json& j, const std::string& at) {
  // Only an explicit 0 is refused; an absent "times" becomes -1 in the readers, which means every
  // call.
  if (j.contains("times") && j["times"] == 0)
    throw DescriptionError(PointerTo(at, "times"), "is 0: the fault would never fire (-1: every call)");
}

}  // namespace

// The error is bounded to 32 bits and defaults to 0, which is refused because Fault::Hit never
// fires without an error. The problem points at "error" when the key was given and at the fault
// itself when it was left out.
Fault ReadFault(const nlohmann::json& j, const std::string& at) {
  Fault f;
  f.error = static_cast<DWORD>(DescriptionNumber(j.value("error", nlohmann::json(0)), PointerTo(at, "error"), 0xFFFFFFFF));
  f.times = j.value("times", -1);
  if (f.error == 0)
    throw DescriptionError(j.contains("error") ? PointerTo(at, "error") : at,
                           "names no error: the fault would never fire");
  CheckTimes(j, at);
  return f;
}

// amountKey may be null, and then no amount is read. A file fault may fire with an amount alone,
// such as a short transfer or a shifted seek. It is refused only when both error and amount are 0,
// pointing at the amount key when that key was given as 0.
FileFault ReadFileFault(const nlohmann::json& j, const std::string& at, const char* amountKey) {
  FileFault f;
  f.error = static_cast<DWORD>(DescriptionNumber(j.value("error", nlohmann::json(0)), PointerTo(at, "error"), 0xFFFFFFFF));
  if (amountKey && j.contains(amountKey)) f.amount = j[amountKey].get<std::int64_t>();
  f.times = j.value("times", -1);
  f.after = j.value("after", 0);
  if (f.error == 0 && f.amount == 0) {
    if (amountKey && j.contains(amountKey))
      throw DescriptionError(PointerTo(at, amountKey),
                             std::string("is 0 and the fault names no error: it would never fire (give \"") + amountKey +
                                 "\" other than 0, or an error)");
    throw DescriptionError(j.contains("error") ? PointerTo(at, "error") : at,
                           amountKey ? std::string("names no error and no \"") + amountKey + "\": the fault would never fire"
                                     : std::string("names no error: the fault would never fire"));
  }
  CheckTimes(j, at);
  return f;
}

// Faults are keyed by control code, so a later entry for the same code replaces an earlier one;
// each entry's problems point at its index in the list.
void ReadIoctlFaults(const nlohmann::json& list, const std::string& at, std::map<DWORD, Fault>& faults) {
  std::size_t i = 0;
  for (const auto& fault : list) {
    const std::string faultAt = PointerTo(at, i++);
    faults[static_cast<DWORD>(DescriptionNumber(fault.at("code"), PointerTo(faultAt, "code"), 0xFFFFFFFF))] =
        ReadFault(fault, faultAt);
  }
}

// Unlike FileFault there is no `after`: the first call already hits, and a negative times hits
// every call.
bool Fault::Hit() {
  if (error == 0 || times == 0) return false;
  if (times > 0) --times;
  return true;
}

namespace {

// An open disk: every request goes to the machine's decoders; reads and writes go to the drive's
// sectors at the handle's own position, unbuffered when the handle was opened so.
class DiskObject : public win32::KernelObject {
 public:
  DiskObject(Machine& machine, Disk& disk, DWORD flags)
      : machine_(machine), disk_(disk), unbuffered_((flags & FILE_FLAG_NO_BUFFERING) != 0) {}
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return machine_.DiskIoctl(disk_, code, in, inSize, out, outSize, returned);
  }
  // The position moves by whatever DiskRead reported in *read, whether or not the call succeeded.
  BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read) override {
    const BOOL ok = machine_.DiskRead(disk_, static_cast<std::uint64_t>(position_), buffer, toRead, read, unbuffered_);
    position_ += *read;
    return ok;
  }
  BOOL WriteFile(const void* buffer, DWORD toWrite, DWORD* written) override {
    const BOOL ok = machine_.DiskWrite(disk_, static_cast<std::uint64_t>(position_), buffer, toWrite, written,
                                       unbuffered_);
    position_ += *written;
    return ok;
  }
  BOOL SetFilePointerEx(LONGLONG distance, LONGLONG* newPosition, DWORD method) override {
    // Only FILE_BEGIN and FILE_CURRENT are taken. A result below 0 fails with ERROR_NEGATIVE_SEEK
    // and leaves the position as it was.
    if (method != FILE_BEGIN && method != FILE_CURRENT) {  // a disk has no end a handle can seek from
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const LONGLONG base = method == FILE_BEGIN ? 0 : position_;
    if (distance < 0 && base + distance < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return FALSE;
    }
    position_ = base + distance;
    // Unlike the file object, a null newPosition is allowed here.
    if (newPosition) *newPosition = position_;
    return TRUE;
  }

 private:
  Machine& machine_;
  Disk& disk_;
  bool unbuffered_;
  LONGLONG position_ = 0;
};

}  // namespace

// The loaders all read description_, so it is dropped only after every one of them has run; a
// loader's exception ends the construction.
Machine::Machine(std::filesystem::path folder, nlohmann::json description)
    : folder_(std::move(folder)), description_(std::move(description)) {
  LoadDisks();
  LoadVolumes();
  LoadModulesAndSettings();
  RegisterDecoders();
  LoadRegistryWrites();
  description_ = nullptr;  // everything is in the records now
}

namespace {

// DescriptionError's pointer is a JSON pointer, and an empty pointer means the document itself.
std::string Located(const std::string& pointer) { return pointer.empty() ? "(the whole file)" : pointer; }

}  // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& folder) {
  const auto file = folder / "machine.json";
  const std::string name = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(name + ": cannot be read (" + std::strerror(errno) + ")");
  // A larger file than a description can be is refused before it is read.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) throw std::runtime_error(name + ": cannot be read (" + std::strerror(errno) + ")");
  if (static_cast<std::uint64_t>(size) > kMaxDescriptionBytes)
    throw std::runtime_error(name + ": (the whole file): is larger than a machine description can be (" +
                             std::to_string(size) + " bytes; at most " + std::to_string(kMaxDescriptionBytes) + ")");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), size);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw std::runtime_error(name +
                             ": (the whole file): the file is empty; it must hold the machine's description (a JSON object)");
  try {
    nlohmann::json description = ParseDescription(text);
    CheckDescription(description);
    return std::unique_ptr<Machine>(new Machine(folder, std::move(description)));
  } catch (const DescriptionError& e) {
    throw std::runtime_error(name + ": " + Located(e.Pointer()) + ": " + e.Problem());
  } catch (const std::exception& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
}

// The description goes through the file and back through Open, so a created machine passes the
// same size and description checks as one that is opened.
std::unique_ptr<Machine> Machine::Create(const std::filesystem::path& folder, const nlohmann::json& description) {
  std::filesystem::create_directories(folder);
  if (!drive::WriteStateFile(folder / "machine.json", description.dump(2)))
    throw std::runtime_error((folder / "machine.json").string() + ": cannot be written (" + std::strerror(errno) + ")");
  return Open(folder);
}

std::filesystem::path Machine::DefaultFolder() {
  if (const char* named = std::getenv("SORVANTA_MACHINE"); named && *named) return named;
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    base = state;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "state";
  else
    base = std::filesystem::temp_directory_path();
  const auto folder = base / "sorvanta" / "demo-machine";
  if (!std::filesystem::exists(folder / "machine.json")) {
    std::filesystem::create_directories(folder);
    drive::WriteStateFile(folder / "machine.json", DemoDescription());  // Open reports a file that is not there
  }
  return folder;
}

namespace {

// The index of each name is its bus type value: "Sata" is at index 11.
constexpr const char* kBusNames[] = {"Unknown", "Scsi", "Atapi", "Ata", "1394", "Ssa", "Fibre",
                                     "Usb", "RAID", "iScsi", "Sas", "Sata", "Sd", "Mmc"};  // by STORAGE_BUS_TYPE

// An absent key and a value that is not a string both give nullopt, so the caller can fall back to
// another key.
std::optional<std::string> TextAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The storage keys of a disk description at `at` (its drive's texts and size included).
DiskStorage ReadStorage(const nlohmann::json& d, const std::string& at) {
  DiskStorage s;
  // A number is taken as the bus type itself. A name is matched without case against kBusNames, so
  // "sata" gives 11; an unknown name gives 0, and without the key the DiskStorage default stays.
  if (const auto bus = d.find("bus"); bus != d.end()) {
    if (bus->is_number()) {
      s.busType = static_cast<DWORD>(DescriptionNumber(*bus, PointerTo(at, "bus"), 0xFFFFFFFF));
    } else {
      s.busType = 0;  // a name the storage stack does not know: BusTypeUnknown
      for (DWORD i = 0; i < std::size(kBusNames); ++i)
        if (SameName(bus->get<std::string>(), kBusNames[i])) s.busType = i;
    }
  }
  s.removable = d.value("removable", false);
  s.vendor = TextAt(d, "vendor");
  s.product = TextAt(d, "product");
  s.revision = TextAt(d, "revision");
  s.serial = TextAt(d, "serial");
  const nlohmann::json drive = d.value("drive", nlohmann::json::object());
  // The disk's own texts come first; the drive's model, firmware and serial fill only those that
  // are missing.
  if (!s.product) s.product = TextAt(drive, "model");
  if (!s.revision) s.revision = TextAt(drive, "firmware");
  if (!s.serial) s.serial = TextAt(drive, "serial");
  // The drive's sector count is bounded to 48 bits.
  if (drive.contains("sectors"))
    s.driveSectors = DescriptionNumber(drive["sectors"], PointerTo(PointerTo(at, "drive"), "sectors"), 0xFFFF'FFFF'FFFFull);
  const nlohmann::json a = d.value("scsiAddress", nlohmann::json::object());
  if (a.contains("port")) s.scsiPort = a["port"].get<UCHAR>();
  s.scsiPath = a.value("path", UCHAR{0});
  s.scsiTarget = a.value("target", UCHAR{0});
  s.scsiLun = a.value("lun", UCHAR{0});
  if (a.contains("length")) s.scsiLength = a["length"].get<ULONG>();
  const nlohmann::json g = d.value("geometry", nlohmann::json::object());
  if (g.contains("cylinders"))
    s.cylinders = static_cast<LONGLONG>(DescriptionNumber(g["cylinders"], PointerTo(PointerTo(at, "geometry"), "cylinders"),
                                                          std::numeric_limits<LONGLONG>::max()));
  // Geometry keys that are left out keep DiskStorage's defaults.
  s.tracksPerCylinder = g.value("tracksPerCylinder", s.tracksPerCylinder);
  s.sectorsPerTrack = g.value("sectorsPerTrack", s.sectorsPerTrack);
  s.bytesPerSector = g.value("bytesPerSector", s.bytesPerSector);
  if (g.contains("mediaType")) s.mediaType = g["mediaType"].get<DWORD>();
  return s;
}

}  // namespace

void Machine::LoadDisks() {
  if (!description_.contains("disks")) return;
  std::size_t i = 0;
  for (const auto& d : description_.at("disks")) {
    const std::string at = PointerTo("/disks", i++);
    Disk disk;
    disk.number = d.at("number").get<int>();
    disk.path = d.value("path", "");
    // Each disk is checked only against the disks read before it, so the problem points at the
    // later duplicate. Paths are compared without case, and an empty path is never compared.
    for (const auto& other : disks_) {
      if (other.number == disk.number)
        throw DescriptionError(PointerTo(at, "number"),
                               "names PhysicalDrive" + std::to_string(disk.number) + " a second time");
      if (!disk.path.empty() && SameName(other.path, disk.path))
        throw DescriptionError(PointerTo(at, "path"), "names the device path of disk " +
                                                          std::to_string(other.number) + " a second time");
    }
    disk.transport = d.value("transport", "ata");
    disk.strictBridge = d.value("bridge", "lenient") == "strict";
    disk.gone = d.value("gone", false);
    disk.storage = ReadStorage(d, at);
    if (d.contains("faults")) {
      const auto& f = d.at("faults");
      const std::string faultsAt = PointerTo(at, "faults");
      if (f.contains("open")) disk.openFault = ReadFault(f.at("open"), PointerTo(faultsAt, "open"));
      if (f.contains("ioctl")) ReadIoctlFaults(f.at("ioctl"), PointerTo(faultsAt, "ioctl"), disk.ioctlFaults);
      if (f.contains("read")) disk.readFault = ReadFault(f.at("read"), PointerTo(faultsAt, "read"));
      if (f.contains("write")) disk.writeFault = ReadFault(f.at("write"), PointerTo(faultsAt, "write"));
    }
    try {
      // The drive's problems are reported under this disk's "drive" pointer, with the drive's own
      // pointer appended.
      disk.drive = drive::MakeDrive(d.value("drive", nlohmann::json::object()), folder_,
                                    "disk" + std::to_string(disk.number));
    } catch (const drive::DescriptionFault& e) {
      throw DescriptionError(PointerTo(at, "drive") + e.Pointer(), e.Problem());
    }
    disks_.push_back(std::move(disk));
  }
}

void Machine::LoadModulesAndSettings() {
  const nlohmann::json modules = description_.value("modules", nlohmann::json::object());
  // Missing modules are a flat list. Missing procedures are grouped by module name, and a name
  // that is repeated adds its procedures to the same list.
  for (const auto& m : modules.value("missing", nlohmann::json::array())) missingModules_.push_back(m.get<std::string>());
  for (const nlohmann::json procs = modules.value("missingProcs", nlohmann::json::object());
       const auto& [module, names] : procs.items())
    for (const auto& p : names) missingProcs_[module].push_back(p.get<std::string>());
  for (const nlohmann::json settings = description_.value("settings", nlohmann::json::object());
       const auto& [name, value] : settings.items())
    settings_[name] = value.get<std::string>();
}

// A disk is found either by its PhysicalDrive path or by its own device path, both without case;
// the first disk that matches is returned.
Disk* Machine::FindDisk(const std::string& path) {
  for (auto& d : disks_)
    if (SameName(path, d.PhysicalDrivePath()) || (!d.path.empty() && SameName(path, d.path))) return &d;
  return nullptr;
}

// Under the machine's mutex the checks run in this order: a pulled drive, then an injected fault
// for the code, then a decoder lookup. A fault on a code that has no decoder still reports the
// fault's error. unitErased is cleared before and after the decoder call, so only an erasure made
// by this request removes the disk's volumes.
BOOL Machine::DiskIoctl(Disk& disk, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
  DriveTime driveTime;  // the commands' time passes after the lock is released
  std::vector<std::string> erased;
  BOOL ok = FALSE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (returned) *returned = 0;
    if (!disk.plugged || (disk.drive && !disk.drive->Present())) {  // a pulled drive answers no request at all
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    if (auto f = disk.ioctlFaults.find(code); f != disk.ioctlFaults.end() && f->second.Hit()) {
      SetLastError(f->second.error);
      return FALSE;
    }
    auto it = ioctls_.find(code);
    if (it == ioctls_.end()) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    IoctlCall call{*this, disk, code, in, inSize, out, outSize, returned};
    disk.unitErased = false;
    ok = it->second(call);
    if (disk.unitErased) erased = volumes_->EraseDiskVolumes(disk.number);
    disk.unitErased = false;
  }
  // The wiped disk's volumes are announced gone after the request has left the machine's lock
  // (the windows that hear it may ask the machine again); the request's own error stays.
  if (!erased.empty()) {
    // The announcements may set the last error, so the request's own error is saved and put back.
    const DWORD error = GetLastError();
    for (const auto& root : erased) AnnounceVolumeChange(false, root);
    SetLastError(error);
  }
  return ok;
}

// Every module exists except those listed as missing, compared without case.
bool Machine::ModuleExists(const std::string& module) {
  for (const auto& m : missingModules_)
    if (SameName(m, module)) return false;
  return true;
}

// Module names are compared without case, procedure names exactly.
bool Machine::ProcExists(const std::string& module, const std::string& proc) {
  for (const auto& [name, procs] : missingProcs_)
    if (SameName(name, module))
      for (const auto& p : procs)
        if (p == proc) return false;
  return true;
}

// The whole call holds the machine's mutex, including the volume open. For a disk, access, share
// and disposition are not used; an unplugged disk reads as absent, and an open fault fails before
// any object is made.
std::shared_ptr<win32::KernelObject> Machine::CreateFile(const std::string& path, DWORD access, DWORD share,
                                                        DWORD disposition, DWORD flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto usb = OpenUsbDevice(path)) return *usb;
  if (Disk* disk = FindDisk(path)) {
    if (!disk->plugged) {  // unplugged: the path names no device now
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (disk->openFault.Hit()) {
      SetLastError(disk->openFault.error);
      return nullptr;
    }
    return std::make_shared<DiskObject>(*this, *disk, flags);
  }
  return OpenOnVolume(path, access, share, disposition, flags);
}

std::optional<std::string> Machine::Setting(const std::string& name) {
  const auto it = settings_.find(name);
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

void Machine::RegisterDecoders() {
  RegisterPassThroughDecoders(*this);
  RegisterStorageQueryDecoders(*this);
}

// Installs the machine as the win32 backend for this object's life; the destructor installs no
// backend, whatever is installed by then.
ScopedMachine::ScopedMachine(std::unique_ptr<Machine> machine) : machine_(std::move(machine)) {
  win32::InstallBackend(machine_.get());
}

ScopedMachine::~ScopedMachine() { win32::InstallBackend(nullptr); }

}  // namespace machine
