// A disk that answers the storage pass-through requests from a script, for testing the transports
// without the simulated machine. Install a ScriptedBackend: every CreateFile returns its disk. Each
// DeviceIoControl is recorded (code, input bytes, outgoing data of the direct forms) and answered
// by the next IOCTL_ANSWER of the script, or by `fallback` once the script is empty.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/backend.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"

namespace testing_support {

using Image = std::array<std::uint8_t, 8>;

// One request as the disk received it.
struct IOCTL_RECORD {
  DWORD code = 0;
  DWORD inSize = 0;
  DWORD outSize = 0;
  std::vector<std::uint8_t> in;       // the input block as sent
  std::uintptr_t inAddress = 0;       // where the input block lay
  std::vector<std::uint8_t> dataOut;  // direct forms: the outgoing bytes the request points at
};

// How the disk answers one request.
struct IOCTL_ANSWER {
  DWORD error = 0;               // not 0: the call fails with this error number, nothing returned
  std::function<void()> raise;   // when set, called inside the call (throws)
  double seconds = 0.0;          // time the command takes
  // Register requests (IDE, ATA, "CMD_IDE "): the returned current image is the one sent with
  // the error and status bytes below, unless `current` gives it whole; `previous` likewise.
  std::uint8_t errorRegister = 0x00;
  std::uint8_t status = 0x50;
  std::optional<Image> current;
  std::optional<Image> previous;
  // SCSI requests (SCSI pass-through, "LSILOGIC"): the status byte and the sense bytes.
  std::uint8_t scsiStatus = 0;
  std::vector<std::uint8_t> sense;
  // Incoming data written to the request's data area (cut to it); absent: the area is untouched.
  std::optional<std::vector<std::uint8_t>> data;
  // The returned byte count; absent: the output size.
  std::optional<DWORD> returned;
};

class ScriptedDisk : public win32::KernelObject {
 public:
  std::deque<IOCTL_ANSWER> script;
  IOCTL_ANSWER fallback;
  std::vector<IOCTL_RECORD> requests;

  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) override {
    IOCTL_RECORD record;
    record.code = code;
    record.inSize = inSize;
    record.outSize = outSize;
    record.inAddress = reinterpret_cast<std::uintptr_t>(in);
    if (in) record.in.assign(static_cast<std::uint8_t*>(in), static_cast<std::uint8_t*>(in) + inSize);
    record.dataOut = DirectDataOut(code, in, inSize);
    requests.push_back(std::move(record));

    IOCTL_ANSWER answer = fallback;
    if (!script.empty()) {
      answer = std::move(script.front());
      script.pop_front();
    }
    if (answer.seconds > 0) win32::CurrentClock().Spend(answer.seconds);
    if (answer.raise) answer.raise();
    if (returned) *returned = 0;
    if (answer.error != 0) {
      SetLastError(answer.error);
      return FALSE;
    }
    auto* block = static_cast<std::uint8_t*>(out);
    if (block) Answer(code, block, outSize, answer);
    if (returned) *returned = answer.returned.value_or(outSize);
    SetLastError(0);
    return TRUE;
  }

  const IOCTL_RECORD& last() const { return requests.back(); }

 private:
  template <class T>
  static T* As(std::uint8_t* block, DWORD size) {
    return size >= sizeof(T) ? reinterpret_cast<T*>(block) : nullptr;
  }

  static void Put(std::uint8_t* to, std::size_t room, const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = std::min(room, bytes.size());
    if (n) std::memcpy(to, bytes.data(), n);
  }

  static void ReturnImage(std::uint8_t* image, const std::optional<Image>& whole,
                          const IOCTL_ANSWER& a, bool current) {
    if (whole) {
      std::memcpy(image, whole->data(), 8);
    } else if (current) {
      image[0] = a.errorRegister;
      image[6] = a.status;
    }
  }

  static std::vector<std::uint8_t> DirectDataOut(DWORD code, void* in, DWORD inSize) {
    auto* block = static_cast<std::uint8_t*>(in);
    if (!block) return {};
    if (code == IOCTL_ATA_PASS_THROUGH_DIRECT) {
      auto* r = As<ATA_PASS_THROUGH_DIRECT>(block, inSize);
      if (r && (r->AtaFlags & ATA_FLAGS_DATA_OUT) && r->DataBuffer) {
        auto* p = static_cast<std::uint8_t*>(r->DataBuffer);
        return {p, p + r->DataTransferLength};
      }
    }
    if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      auto* r = As<SCSI_PASS_THROUGH_DIRECT>(block, inSize);
      if (r && r->DataIn == SCSI_IOCTL_DATA_OUT && r->DataBuffer) {
        auto* p = static_cast<std::uint8_t*>(r->DataBuffer);
        return {p, p + r->DataTransferLength};
      }
    }
    return {};
  }

  static void Answer(DWORD code, std::uint8_t* block, DWORD size, const IOCTL_ANSWER& a) {
    switch (code) {
      case IOCTL_IDE_PASS_THROUGH:
        if (auto* r = As<IDE_PASS_THROUGH_HEADER>(block, size)) {
          ReturnImage(reinterpret_cast<std::uint8_t*>(&r->IdeReg), a.current, a, true);
          if (a.data) Put(block + sizeof *r, size - sizeof *r, *a.data);
        }
        break;
      case IOCTL_ATA_PASS_THROUGH:
        if (auto* r = As<ATA_PASS_THROUGH_EX>(block, size)) {
          ReturnImage(r->CurrentTaskFile, a.current, a, true);
          ReturnImage(r->PreviousTaskFile, a.previous, a, false);
          if (a.data && r->DataBufferOffset <= size)
            Put(block + r->DataBufferOffset, size - r->DataBufferOffset, *a.data);
        }
        break;
      case IOCTL_ATA_PASS_THROUGH_DIRECT:
        if (auto* r = As<ATA_PASS_THROUGH_DIRECT>(block, size)) {
          ReturnImage(r->CurrentTaskFile, a.current, a, true);
          ReturnImage(r->PreviousTaskFile, a.previous, a, false);
          if (a.data && r->DataBuffer)
            Put(static_cast<std::uint8_t*>(r->DataBuffer), r->DataTransferLength, *a.data);
        }
        break;
      case IOCTL_SCSI_PASS_THROUGH:
        if (auto* r = As<SCSI_PASS_THROUGH>(block, size)) {
          r->ScsiStatus = a.scsiStatus;
          if (r->SenseInfoOffset + r->SenseInfoLength <= size)
            Put(block + r->SenseInfoOffset, r->SenseInfoLength, a.sense);
          if (a.data && r->DataBufferOffset <= size)
            Put(block + r->DataBufferOffset,
                std::min<std::size_t>(r->DataTransferLength, size - r->DataBufferOffset), *a.data);
        }
        break;
      case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        if (auto* r = As<SCSI_PASS_THROUGH_DIRECT>(block, size)) {
          r->ScsiStatus = a.scsiStatus;
          if (r->SenseInfoOffset + r->SenseInfoLength <= size)
            Put(block + r->SenseInfoOffset, r->SenseInfoLength, a.sense);
          if (a.data && r->DataBuffer)
            Put(static_cast<std::uint8_t*>(r->DataBuffer), r->DataTransferLength, *a.data);
        }
        break;
      case IOCTL_SCSI_MINIPORT:
        AnswerMiniport(block, size, a);
        break;
      default:
        break;
    }
  }

  static void AnswerMiniport(std::uint8_t* block, DWORD size, const IOCTL_ANSWER& a) {
    auto* srb = As<SRB_IO_CONTROL>(block, size);
    if (!srb) return;
    const std::string signature(reinterpret_cast<const char*>(srb->Signature), 8);
    if (signature == "CMD_IDE ") {
      auto* r = As<CMD_IDE_REQUEST>(block, size);
      if (!r) return;
      Image current{}, previous{};
      std::memcpy(current.data(), r->registers, 7);
      previous = {r->registers[10], r->registers[11], r->registers[7], r->registers[8],
                  r->registers[9], 0, 0, 0};
      ReturnImage(current.data(), a.current, a, true);
      ReturnImage(previous.data(), a.previous, a, false);
      std::memcpy(r->registers, current.data(), 7);
      r->registers[7] = previous[2];
      r->registers[8] = previous[3];
      r->registers[9] = previous[4];
      r->registers[10] = previous[0];
      r->registers[11] = previous[1];
      if (a.data) Put(block + sizeof *r, size - sizeof *r, *a.data);
    } else if (signature == "LSILOGIC") {
      auto* r = As<LSILOGIC_REQUEST>(block, size);
      if (!r) return;
      r->scsiStatus = a.scsiStatus;
      Put(r->sense, sizeof r->sense, a.sense);
      if (a.data) Put(block + sizeof *r, size - sizeof *r, *a.data);
    }
  }
};

// An answer built in place: With([](auto& a) { a.status = 0x51; }).
inline IOCTL_ANSWER With(const std::function<void(IOCTL_ANSWER&)>& edit) {
  IOCTL_ANSWER answer;
  edit(answer);
  return answer;
}

inline std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value) {
  return std::vector<std::uint8_t>(n, value);
}

// A data area as the transports leave it before an incoming transfer: 0xCF x 4, then zeros.
inline std::vector<std::uint8_t> MarkerBlock(std::size_t n) {
  auto block = Filled(n, 0);
  for (std::size_t i = 0; i < 4 && i < n; ++i) block[i] = 0xCF;
  return block;
}

// Installs itself as the platform's backend for its lifetime; every path opens its disk.
class ScriptedBackend : public win32::Backend {
 public:
  ScriptedBackend() { win32::InstallBackend(this); }
  ~ScriptedBackend() override { win32::InstallBackend(nullptr); }
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  std::shared_ptr<win32::KernelObject> CreateFile(const std::string&, DWORD, DWORD, DWORD,
                                                  DWORD) override {
    return disk;
  }

  std::shared_ptr<ScriptedDisk> disk = std::make_shared<ScriptedDisk>();
};

// The backend, a virtual clock (slow commands cost no real time) and an open handle on the disk.
class ScriptedDiskFixture {
 public:
  ScriptedDiskFixture()
      : handle(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~ScriptedDiskFixture() { CloseHandle(handle); }
  ScriptedDiskFixture(const ScriptedDiskFixture&) = delete;
  ScriptedDiskFixture& operator=(const ScriptedDiskFixture&) = delete;

  ScriptedDisk& disk() { return *backend.disk; }

  win32::ScopedVirtualClock clock;
  ScriptedBackend backend;
  HANDLE handle;
};

}  // namespace testing_support

#include "device/Records.h"

namespace testing_support {

// The reply lines of a transport collapsed to the names of their groups: "send" and "return" (a
// register line, with the two further lines of a 48-bit command), "error" (the system error text),
// "status", "sense" (its heading and the decoded lines after it), "checksum", "timeout" (the limit
// and the measured time); any other line stands as its text.
inline std::vector<std::string> ReplyGroups(const ReplyList& replies) {
  auto starts = [](const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; };
  std::vector<std::string> groups;
  bool inSense = false;
  for (const auto& reply : replies) {
    const std::string& t = reply.text.str();
    const char* group = nullptr;
    if (starts(t, "Out :")) group = "send";
    else if (starts(t, " In :")) group = "return";
    else if (starts(t, "Error Code : <")) group = "error";
    else if (starts(t, "SCSI Status : ")) group = "status";
    else if (t == "Sense Information : ") group = "sense";
    else if (starts(t, "Check Sum = ")) group = "checksum";
    else if (starts(t, "Timeout Spec. : ")) group = "timeout";
    if (group) {
      inSense = std::string(group) == "sense";
      groups.push_back(group);
      continue;
    }
    if (inSense || starts(t, "   Previous : ") || starts(t, "    Current : ") ||
        starts(t, "DeviceIoControl Command Time : "))
      continue;
    groups.push_back(t);
  }
  return groups;
}

}  // namespace testing_support
