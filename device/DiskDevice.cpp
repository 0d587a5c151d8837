/*
 * Construction, teardown and small shared services of the device object. The constructor allocates
 * the read pair, the five slots, the write-save block and the request block at the default size; a
 * block that fails to allocate stays null with zero length. It then binds the format entry points
 * and reseeds the generator. StopTest and HoldStop raise the stop request and ReleaseStop lowers
 * it, while the exception helpers keep the last error text and reply as scratch.
 */
#include "device/DiskDevice.h"

#include <cstring>

#include "device/Allocator.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

AnsiString IntToAnsiString(std::int32_t value) { return IntToStr(value); }

DiskDevice::DiskDevice() { Initialize(); }

void DiskDevice::Initialize() {
  stopFlag_ = 0;
  stopHeld_ = 0;
  stopResult_ = kResultUserCancel;
  vendorProtocol_ = 1;
  commandHistory_ = nullptr;
  formatExBound_ = shFormatBound_ = 0;
  dumpFolder_ = dumpPreferredFolder_ = dumpBaseName_ = AnsiString();

  // read pair
  readCapacity_ = readLength_ = kDefaultBufferBytes;
  readBuffer_ = static_cast<std::uint8_t*>(device::TryAllocate(kDefaultBufferBytes));
  readBuffer2_ = static_cast<std::uint8_t*>(device::TryAllocate(kDefaultBufferBytes));
  if (!readBuffer_ || !readBuffer2_) {
    // a pair with one half missing is no pair: both go, so that the empty state is consistent
    device::Release(readBuffer_);
    device::Release(readBuffer2_);
    readBuffer_ = readBuffer2_ = nullptr;
    readCapacity_ = readLength_ = 0;
  }

  for (auto& slot : slots_) {
    slot.data = static_cast<std::uint8_t*>(device::TryAllocate(kDefaultBufferBytes));
    // A failed slot stays null with capacity and length 0; the others get 262144 bytes each.
    slot.capacity = slot.length = slot.data ? kDefaultBufferBytes : 0;
  }

  currentSlot_ = 0;
  // The write buffer is slot 0's own block rather than a separate allocation, and its save block
  // is sized from slot 0's capacity.
  writeBuffer_ = slots_[0].data;
  writeCapacity_ = slots_[0].capacity;
  writeLength_ = slots_[0].length;
  writeSaveBuffer_ = static_cast<std::uint8_t*>(device::TryAllocate(writeCapacity_));
  writeSaveCapacity_ = writeSaveLength_ = writeCapacity_;
  // Without a save block the write side is dropped: slot 0 is freed and zeroed, so both the write
  // buffer and its save buffer are null.
  if (!writeSaveBuffer_) {
    device::Release(slots_[0].data);
    slots_[0] = BUFFER_SLOT{};
    writeBuffer_ = nullptr;
    writeCapacity_ = writeLength_ = 0;
    writeSaveCapacity_ = writeSaveLength_ = 0;
  }

  requestCapacity_ = requestLength_ = kDefaultBufferBytes;
  requestBuffer_ = static_cast<std::uint8_t*>(device::TryAllocate(kDefaultBufferBytes));
  if (!requestBuffer_) requestCapacity_ = requestLength_ = 0;

  // A failed binding has already shown its message box and released its module, so only the flag
  // is recorded here.
  formatExBound_ = LoadFormatEx() ? 1 : 0;
  shFormatBound_ = LoadShFormatDrive() ? 1 : 0;

  Reseed();
}

DiskDevice::~DiskDevice() {
  // A module released after a failed binding is null here: FreeLibrary(nullptr) does nothing.
  if (fmifsModule_) FreeLibrary(fmifsModule_);
  if (shell32Module_) FreeLibrary(shell32Module_);
  ReleaseBuffers();
}

void DiskDevice::ReleaseBuffers() {
  device::Release(readBuffer_);
  for (auto& slot : slots_) {
    device::Release(slot.data);
    slot = BUFFER_SLOT{};
  }
  device::Release(readBuffer2_);
  device::Release(writeSaveBuffer_);
  device::Release(requestBuffer_);
  // writeBuffer_ is only nulled, not released, because it points at slot 0's block, which the loop
  // above has freed.
  readBuffer_ = readBuffer2_ = writeBuffer_ = writeSaveBuffer_ = requestBuffer_ = nullptr;
}

void DiskDevice::AppendReplies(ReplyList& replies, std::vector<AnsiString>& lines, std::int32_t colour) {
  for (const auto& line : lines) replies.push_back({line, colour});
  // Each line is appended with the one colour, and the vector is emptied for the next batch.
  lines.clear();
}

AnsiString DiskDevice::GetLastErrorText() { return SystemErrorLine(); }

void DiskDevice::StopTest() {
  stopFlag_ = 1;
  stopResult_ = kResultUserCancel;
  timer_.Abort();
}

void DiskDevice::HoldStop() {
  // The hold is raised before the flag, so a ClearStopFlag running in between re-raises the flag.
  stopHeld_ = 1;
  StopTest();
}

void DiskDevice::ReleaseStop() {
  stopHeld_ = 0;
  stopFlag_ = 0;
}

void DiskDevice::AppendException(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl) {
  lastErrorText_ = AppendExceptionLines(replies, prefix, singleOutVcl);
  // The last appended line becomes the scratch reply.
  exceptionReply_ = replies.back();
}

void DiskDevice::AppendExceptionLine(ReplyList& replies, const AnsiString& text) {
  lastErrorText_ = GetLastErrorText();
  exceptionReply_ = {text + lastErrorText_, clRed};
  replies.push_back(exceptionReply_);
}

namespace {
// Binds `entry` (and `second`, when given, without a message box when it is missing) of `dll`.
// After a failure the module is released and its handle null.
bool BindLibrary(const char* dll, const char* entry, HMODULE& module, FARPROC& proc,
                 const char* second = nullptr, FARPROC* secondProc = nullptr) {
  const AnsiString name = dll;
  module = LoadLibraryA(dll);
  if (!module) {
    MessageBoxA(nullptr, ("LoadLibrary:\n" + name + " not found.").c_str(), "Error FS 002", MB_ICONHAND);
    return false;
  }
  // Each failure after a successful load frees the module and nulls its handle, so the destructor
  // skips it.
  auto release = [&module] {
    FreeLibrary(module);
    module = nullptr;
  };
  if (!GetModuleHandleA(dll)) {
    release();
    MessageBoxA(nullptr, ("GetModuleHandle:\nCan't get module handle of " + name + ".").c_str(),
                "Error FS 002", MB_ICONHAND);
    return false;
  }
  proc = GetProcAddress(module, entry);
  if (!proc) {
    release();
    MessageBoxA(nullptr,
                ("GetFunctionHandle:\nCan't get function handle of " + AnsiString(entry) + ".").c_str(),
                "Error FS 002", MB_ICONHAND);
    return false;
  }
  if (second) {
    *secondProc = GetProcAddress(module, second);
    if (!*secondProc) {
      release();
      return false;
    }
  }
  return true;
}
}  // namespace

bool DiskDevice::LoadFormatEx() {
  return BindLibrary("fmifs.dll", "FormatEx", fmifsModule_, formatEx_, "EnableVolumeCompression",
                     &enableVolumeCompression_);
}

bool DiskDevice::LoadShFormatDrive() {
  return BindLibrary("Shell32.dll", "SHFormatDrive", shell32Module_, shFormatDrive_);
}
