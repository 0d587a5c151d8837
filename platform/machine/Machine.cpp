#include "platform/machine/Machine.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <cstdlib>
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

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool FileFault::Hit() {
  if ((error == 0 && amount == 0) || times == 0) return false;
  if (after > 0) {
    --after;
    return false;
  }
  if (times > 0) --times;
  return true;
}

Fault ReadFault(const nlohmann::json& j) {
  Fault f;
  f.error = j.value("error", 0u);
  f.times = j.value("times", -1);
  return f;
}

void ReadIoctlFaults(const nlohmann::json& list, const std::string& at, std::map<DWORD, Fault>& faults) {
  std::size_t i = 0;
  for (const auto& fault : list) {
    const std::string codeAt = PointerTo(PointerTo(at, i++), "code");
    faults[static_cast<DWORD>(DescriptionNumber(fault.at("code"), codeAt, 0xFFFFFFFF))] = ReadFault(fault);
  }
}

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

// "line 3, column 7" of a byte offset in the text.
std::string Place(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string Located(const std::string& pointer) { return pointer.empty() ? "(the whole file)" : pointer; }

}  // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& folder) {
  const auto file = folder / "machine.json";
  const std::string name = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(name + ": cannot be read (" + std::strerror(errno) + ")");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw std::runtime_error(name + ": the file is empty; it must hold the machine's description (a JSON object)");
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    std::string why = e.what();
    if (const auto at = why.find("syntax error"); at != std::string::npos) why = why.substr(at);
    throw std::runtime_error(name + ": " + Place(text, e.byte ? e.byte - 1 : 0) + ": not valid JSON (" + why + ")");
  }
  try {
    CheckDescription(description);
    return std::unique_ptr<Machine>(new Machine(folder, std::move(description)));
  } catch (const DescriptionError& e) {
    throw std::runtime_error(name + ": " + Located(e.Pointer()) + ": " + e.Problem());
  } catch (const std::exception& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
}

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

constexpr const char* kBusNames[] = {"Unknown", "Scsi", "Atapi", "Ata", "1394", "Ssa", "Fibre",
                                     "Usb", "RAID", "iScsi", "Sas", "Sata", "Sd", "Mmc"};  // by STORAGE_BUS_TYPE

std::optional<std::string> TextAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The storage keys of a disk description at `at` (its drive's texts and size included).
DiskStorage ReadStorage(const nlohmann::json& d, const std::string& at) {
  DiskStorage s;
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
  if (!s.product) s.product = TextAt(drive, "model");
  if (!s.revision) s.revision = TextAt(drive, "firmware");
  if (!s.serial) s.serial = TextAt(drive, "serial");
  if (drive.contains("sectors"))
    s.driveSectors = DescriptionNumber(drive["sectors"], PointerTo(PointerTo(at, "drive"), "sectors"), 0xFFFF'FFFF'FFFFull);
  const nlohmann::json a = d.value("scsiAddress", nlohmann::json::object());
  if (a.contains("port")) s.scsiPort = a["port"].get<UCHAR>();
  s.scsiPath = a.value("path", UCHAR{0});
  s.scsiTarget = a.value("target", UCHAR{0});
  s.scsiLun = a.value("lun", UCHAR{0});
  if (a.contains("length")) s.scsiLength = a["length"].get<ULONG>();
  const nlohmann::json g = d.value("geometry", nlohmann::json::object());
  if (g.contains("cylinders")) s.cylinders = g["cylinders"].get<LONGLONG>();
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
      if (f.contains("open")) disk.openFault = ReadFault(f.at("open"));
      if (f.contains("ioctl")) ReadIoctlFaults(f.at("ioctl"), PointerTo(faultsAt, "ioctl"), disk.ioctlFaults);
      if (f.contains("read")) disk.readFault = ReadFault(f.at("read"));
      if (f.contains("write")) disk.writeFault = ReadFault(f.at("write"));
    }
    try {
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
  for (const auto& m : modules.value("missing", nlohmann::json::array())) missingModules_.push_back(m.get<std::string>());
  for (const nlohmann::json procs = modules.value("missingProcs", nlohmann::json::object());
       const auto& [module, names] : procs.items())
    for (const auto& p : names) missingProcs_[module].push_back(p.get<std::string>());
  for (const nlohmann::json settings = description_.value("settings", nlohmann::json::object());
       const auto& [name, value] : settings.items())
    settings_[name] = value.get<std::string>();
}

Disk* Machine::FindDisk(const std::string& path) {
  for (auto& d : disks_)
    if (SameName(path, d.PhysicalDrivePath()) || (!d.path.empty() && SameName(path, d.path))) return &d;
  return nullptr;
}

BOOL Machine::DiskIoctl(Disk& disk, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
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
    const DWORD error = GetLastError();
    for (const auto& root : erased) AnnounceVolumeChange(false, root);
    SetLastError(error);
  }
  return ok;
}

bool Machine::ModuleExists(const std::string& module) {
  for (const auto& m : missingModules_)
    if (SameName(m, module)) return false;
  return true;
}

bool Machine::ProcExists(const std::string& module, const std::string& proc) {
  for (const auto& [name, procs] : missingProcs_)
    if (SameName(name, module))
      for (const auto& p : procs)
        if (p == proc) return false;
  return true;
}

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

ScopedMachine::ScopedMachine(std::unique_ptr<Machine> machine) : machine_(std::move(machine)) {
  win32::InstallBackend(machine_.get());
}

ScopedMachine::~ScopedMachine() { win32::InstallBackend(nullptr); }

}  // namespace machine
