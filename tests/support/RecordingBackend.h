// A backend in front of another one (the simulated machine): every call is passed on, and the file
// and device traffic is recorded - each CreateFile, DeleteFile and MoveFile and each request on an
// object opened through it (seeks included), in order, with the path and the thread. `onCall` may
// act at each recorded call (on the calling thread, after the call is recorded and before it is
// passed on), so a test can do something at an exact moment of another thread's work.
//
// The backend knows which of the objects opened through it still have their handle (OpenPaths),
// and can break off a run: `failAt` refuses one recorded call, `killAt` stands for the program
// dying at that call (that call and every later one never reach the machine, and the machine lets
// go of every file opened through this backend, as the system does for a process that died).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"
#include "platform/win32/handles.h"

namespace testing_support {

enum class CallKind { Open, Read, Write, Ioctl, SetEnd, Flush, Seek, Delete, Move };

struct FILE_CALL {
  CallKind kind = CallKind::Open;
  std::string path;       // the path opened (a request on an object: the path it was opened by; Move: the old name)
  std::string to;         // Move: the new name
  DWORD disposition = 0;  // Open: the creation disposition
  DWORD code = 0;         // Ioctl: the control code
  std::thread::id thread;
  std::size_t index = 0;  // place in the record

  static FILE_CALL Of(CallKind kind, const std::string& path, DWORD disposition = 0, DWORD code = 0) {
    FILE_CALL call;
    call.kind = kind;
    call.path = path;
    call.disposition = disposition;
    call.code = code;
    return call;
  }
  // A call that puts data on a disk or into a file, or makes or sizes a file.
  bool Writes() const {
    return kind == CallKind::Write || kind == CallKind::SetEnd ||
           (kind == CallKind::Open && disposition != OPEN_EXISTING);
  }
};

class RecordingBackend : public win32::Backend {
 public:
  // Installs itself in front of `inner`, the backend installed now; the destructor puts `inner`
  // back (when this one is still installed).
  explicit RecordingBackend(win32::Backend& inner) : inner_(inner) { win32::InstallBackend(this); }
  ~RecordingBackend() override {
    if (&win32::CurrentBackend() == this) win32::InstallBackend(&inner_);
  }
  RecordingBackend(const RecordingBackend&) = delete;
  RecordingBackend& operator=(const RecordingBackend&) = delete;

  std::function<void(const FILE_CALL&)> onCall;
  // The index of the recorded call that fails (ERROR_IO_DEVICE) without reaching the machine.
  std::size_t failAt = SIZE_MAX;
  // The index of the recorded call at which the program dies (see above). For a test on one thread.
  std::size_t killAt = SIZE_MAX;

  std::vector<FILE_CALL> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

  // The paths of the objects opened through this backend whose handles are still open (a path
  // once per handle), not counting those a kill let go.
  std::vector<std::string> OpenPaths() const {
    std::lock_guard<std::mutex> lock(live_->mutex);
    std::vector<std::string> paths;
    for (const auto& [object, path] : live_->objects)
      if (object->Alive()) paths.push_back(path);
    return paths;
  }

  // Records a call; false when it is not to reach the machine (after SetLastError).
  bool Note(FILE_CALL call) {
    call.thread = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      call.index = calls_.size();
      calls_.push_back(call);
    }
    if (onCall) onCall(call);
    if (call.index == killAt) {
      std::lock_guard<std::mutex> lock(live_->mutex);
      for (const auto& entry : live_->objects) entry.first->LetGo();
    }
    if (call.index != failAt && call.index < killAt) return true;
    SetLastError(ERROR_IO_DEVICE);
    return false;
  }

  std::shared_ptr<win32::KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD flags) override {
    if (!Note(FILE_CALL::Of(CallKind::Open, path, disposition))) return nullptr;
    auto object = inner_.CreateFile(path, access, share, disposition, flags);
    return object ? std::make_shared<Recorded>(std::move(object), *this, path) : nullptr;
  }
  BOOL DeleteFile(const std::string& path) override {
    return Note(FILE_CALL::Of(CallKind::Delete, path)) ? inner_.DeleteFile(path) : FALSE;
  }
  BOOL MoveFile(const std::string& from, const std::string& to) override {
    FILE_CALL call = FILE_CALL::Of(CallKind::Move, from);
    call.to = to;
    return Note(call) ? inner_.MoveFile(from, to) : FALSE;
  }

  // --- everything else is passed on as it is ---
  bool ModuleExists(const std::string& module) override { return inner_.ModuleExists(module); }
  bool ProcExists(const std::string& module, const std::string& proc) override {
    return inner_.ProcExists(module, proc);
  }
  std::vector<std::string> LogicalDriveRoots() override { return inner_.LogicalDriveRoots(); }
  UINT DriveType(const std::string& root) override { return inner_.DriveType(root); }
  BOOL DiskFreeSpace(const std::string& directory, ULONGLONG* freeToCaller, ULONGLONG* total,
                     ULONGLONG* totalFree) override {
    return inner_.DiskFreeSpace(directory, freeToCaller, total, totalFree);
  }
  DWORD FileAttributes(const std::string& path) override { return inner_.FileAttributes(path); }
  DWORD ConnectMachine(const std::string& machineName) override { return inner_.ConnectMachine(machineName); }
  DWORD LocateDevNode(const std::string& deviceId, DWORD* devInst) override {
    return inner_.LocateDevNode(deviceId, devInst);
  }
  DWORD RelatedDevNode(DWORD devInst, DevNodeRelation relation, DWORD* related) override {
    return inner_.RelatedDevNode(devInst, relation, related);
  }
  DWORD DevNodeId(DWORD devInst, std::string* id) override { return inner_.DevNodeId(devInst, id); }
  DWORD DevNodeStatus(DWORD devInst, DWORD* status, DWORD* problem) override {
    return inner_.DevNodeStatus(devInst, status, problem);
  }
  DWORD DevNodeProperty(DWORD devInst, DWORD property, DWORD* type, std::string* bytes) override {
    return inner_.DevNodeProperty(devInst, property, type, bytes);
  }
  DWORD ReenumerateDevNode(DWORD devInst) override { return inner_.ReenumerateDevNode(devInst); }
  DWORD DevNodeLogConf(DWORD devInst, DWORD kind) override { return inner_.DevNodeLogConf(devInst, kind); }
  DWORD DevNodeResource(DWORD devInst, DWORD kind, DWORD index, DeviceResource* resource) override {
    return inner_.DevNodeResource(devInst, kind, index, resource);
  }
  DWORD ClassImageListError() override { return inner_.ClassImageListError(); }
  bool ClassImageIndex(const std::string& classGuid, int* index) override {
    return inner_.ClassImageIndex(classGuid, index);
  }
  std::optional<std::string> Setting(const std::string& name) override { return inner_.Setting(name); }
  std::shared_ptr<win32::KernelObject> OpenNamedMutex(const std::string& name, bool* existed) override {
    return inner_.OpenNamedMutex(name, existed);
  }
  std::string HostPathFor(const std::string& windowsPath) override { return inner_.HostPathFor(windowsPath); }
  bool QueryVersion(WindowsVersion* version) override { return inner_.QueryVersion(version); }
  bool QueryProductInfo(DWORD* productType) override { return inner_.QueryProductInfo(productType); }
  WORD ProcessorArchitecture() override { return inner_.ProcessorArchitecture(); }
  int SystemMetric(int index) override { return inner_.SystemMetric(index); }
  bool ComputerName(std::string* name) override { return inner_.ComputerName(name); }
  bool WindowsDirectory(std::string* directory) override { return inner_.WindowsDirectory(directory); }
  bool FileVersion(const std::string& path, FileVersionResource* resource) override {
    return inner_.FileVersion(path, resource);
  }
  bool RegistryKeyExists(const std::string& key) override { return inner_.RegistryKeyExists(key); }
  bool RegistryValue(const std::string& key, const std::string& name, DWORD* type, std::string* bytes) override {
    return inner_.RegistryValue(key, name, type, bytes);
  }
  DWORD SetRegistryValue(const std::string& key, const std::string& name, DWORD type,
                         const std::string& bytes) override {
    return inner_.SetRegistryValue(key, name, type, bytes);
  }
  DWORD DeleteRegistryValue(const std::string& key, const std::string& name) override {
    return inner_.DeleteRegistryValue(key, name);
  }
  bool UserDefaultLanguage(WORD* languageId) override { return inner_.UserDefaultLanguage(languageId); }
  bool InternetConnection(DWORD* flags) override { return inner_.InternetConnection(flags); }

 private:
  class Recorded;
  // The objects opened through this backend whose handles are open; shared with them, so that an
  // object that outlives the backend still finds it.
  struct Live {
    std::mutex mutex;
    std::map<Recorded*, std::string> objects;
  };

  class Recorded : public win32::KernelObject {
   public:
    Recorded(std::shared_ptr<win32::KernelObject> inner, RecordingBackend& backend, std::string path)
        : inner_(std::move(inner)), backend_(backend), live_(backend.live_), path_(std::move(path)) {
      std::lock_guard<std::mutex> lock(live_->mutex);
      live_->objects[this] = path_;
    }
    ~Recorded() override {
      std::lock_guard<std::mutex> lock(live_->mutex);
      live_->objects.erase(this);
    }
    bool Alive() const { return inner_ != nullptr; }
    void LetGo() { inner_.reset(); }

    BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
      if (!Pass(CallKind::Ioctl, code)) return FALSE;
      return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
    }
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read) override {
      *read = 0;
      return Pass(CallKind::Read) ? inner_->ReadFile(buffer, toRead, read) : FALSE;
    }
    BOOL WriteFile(const void* buffer, DWORD toWrite, DWORD* written) override {
      *written = 0;
      return Pass(CallKind::Write) ? inner_->WriteFile(buffer, toWrite, written) : FALSE;
    }
    BOOL SetFilePointerEx(LONGLONG distance, LONGLONG* newPosition, DWORD method) override {
      return Pass(CallKind::Seek) ? inner_->SetFilePointerEx(distance, newPosition, method) : FALSE;
    }
    BOOL SetEndOfFile() override { return Pass(CallKind::SetEnd) ? inner_->SetEndOfFile() : FALSE; }
    BOOL FlushFileBuffers() override { return Pass(CallKind::Flush) ? inner_->FlushFileBuffers() : FALSE; }
    BOOL GetFileSizeEx(LONGLONG* size) override {
      if (!inner_) return Gone();
      return inner_->GetFileSizeEx(size);
    }

   private:
    // Records the call; false when it does not reach the machine.
    bool Pass(CallKind kind, DWORD code = 0) {
      if (!inner_) return Gone();
      return backend_.Note(FILE_CALL::Of(kind, path_, 0, code)) && inner_;
    }
    static bool Gone() {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }

    std::shared_ptr<win32::KernelObject> inner_;
    RecordingBackend& backend_;
    std::shared_ptr<Live> live_;
    std::string path_;
  };

  win32::Backend& inner_;
  mutable std::mutex mutex_;
  std::vector<FILE_CALL> calls_;
  std::shared_ptr<Live> live_ = std::make_shared<Live>();
};

}  // namespace testing_support
