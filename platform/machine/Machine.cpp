#include "platform/machine/Machine.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/drive/Factory.h"
#include "platform/machine/Decoders.h"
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
  if (times > 0) --times;
  return true;
}

bool Fault::Hit() {
  if (error == 0 || times == 0) return false;
  if (times > 0) --times;
  return true;
}

namespace {

Fault ReadFault(const nlohmann::json& j) {
  Fault f;
  f.error = j.value("error", 0u);
  f.times = j.value("times", -1);
  return f;
}

DWORD ParseCode(const nlohmann::json& j) {
  if (j.is_number_unsigned() || j.is_number_integer()) return j.get<DWORD>();
  return static_cast<DWORD>(std::stoul(j.get<std::string>(), nullptr, 0));
}

// An open disk: every request goes to the machine's decoders; reads and writes go to the drive's
// sectors at the handle's own position.
class DiskObject : public win32::KernelObject {
 public:
  DiskObject(Machine& machine, Disk& disk) : machine_(machine), disk_(disk) {}
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return machine_.DiskIoctl(disk_, code, in, inSize, out, outSize, returned);
  }
  BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read) override {
    const BOOL ok = machine_.DiskRead(disk_, static_cast<std::uint64_t>(position_), buffer, toRead, read);
    position_ += *read;
    return ok;
  }
  BOOL WriteFile(const void* buffer, DWORD toWrite, DWORD* written) override {
    const BOOL ok = machine_.DiskWrite(disk_, static_cast<std::uint64_t>(position_), buffer, toWrite, written);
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
  LONGLONG position_ = 0;
};

}  // namespace

Machine::Machine(std::filesystem::path folder, nlohmann::json description)
    : folder_(std::move(folder)), description_(std::move(description)) {
  LoadDisks();
  LoadVolumes();
  RegisterDecoders();
}

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& folder) {
  const auto file = folder / "machine.json";
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read the machine description " + file.string());
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("the machine description " + file.string() + " is not valid JSON: " + e.what());
  }
  try {
    return std::unique_ptr<Machine>(new Machine(folder, std::move(description)));
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("the machine description " + file.string() + " is malformed: " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("the machine description " + file.string() + ": " + e.what());
  }
}

std::unique_ptr<Machine> Machine::Create(const std::filesystem::path& folder, const nlohmann::json& description) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "machine.json") << description.dump(2);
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
    std::ofstream(folder / "machine.json") << DemoDescription();
  }
  return folder;
}

void Machine::LoadDisks() {
  if (!description_.contains("disks")) return;
  for (const auto& d : description_.at("disks")) {
    Disk disk;
    disk.number = d.at("number").get<int>();
    disk.path = d.value("path", "");
    disk.transport = d.value("transport", "ata");
    disk.description = d;
    if (d.contains("faults")) {
      const auto& f = d.at("faults");
      if (f.contains("open")) disk.openFault = ReadFault(f.at("open"));
      if (f.contains("ioctl"))
        for (const auto& i : f.at("ioctl")) disk.ioctlFaults[ParseCode(i.at("code"))] = ReadFault(i);
      if (f.contains("read")) disk.readFault = ReadFault(f.at("read"));
      if (f.contains("write")) disk.writeFault = ReadFault(f.at("write"));
    }
    disk.drive = drive::MakeDrive(d.value("drive", nlohmann::json::object()), folder_,
                                  "disk" + std::to_string(disk.number));
    disks_.push_back(std::move(disk));
  }
}

Disk* Machine::FindDisk(const std::string& path) {
  for (auto& d : disks_)
    if (SameName(path, d.PhysicalDrivePath()) || (!d.path.empty() && SameName(path, d.path))) return &d;
  return nullptr;
}

BOOL Machine::DiskIoctl(Disk& disk, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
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
  return it->second(call);
}

bool Machine::ModuleExists(const std::string& module) {
  if (!description_.contains("modules")) return true;
  for (const auto& m : description_["modules"].value("missing", nlohmann::json::array()))
    if (SameName(m.get<std::string>(), module)) return false;
  return true;
}

bool Machine::ProcExists(const std::string& module, const std::string& proc) {
  if (!description_.contains("modules")) return true;
  const auto procs = description_["modules"].value("missingProcs", nlohmann::json::object());
  for (auto it = procs.begin(); it != procs.end(); ++it)
    if (SameName(it.key(), module))
      for (const auto& p : it.value())
        if (p.get<std::string>() == proc) return false;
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
    return std::make_shared<DiskObject>(*this, *disk);
  }
  return OpenOnVolume(path, access, share, disposition, flags);
}

std::optional<std::string> Machine::Setting(const std::string& name) {
  const auto settings = description_.find("settings");
  if (settings == description_.end() || !settings->is_object()) return std::nullopt;
  const auto value = settings->find(name);
  if (value == settings->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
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
