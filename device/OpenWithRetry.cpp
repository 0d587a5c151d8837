// Opening a test target: attempts 3 s apart, every attempt logged, a stop request honoured.
#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr double kRetryWaitSeconds = 3.0;

// The open loop shared by the device and the file target. Returns 1, 2 or 10.
std::uint8_t OpenLoop(DiskDevice& device, ReplyList& replies, HANDLE& handle, const AnsiString& path,
                      const AnsiString& firstFailureLine, DWORD disposition, DWORD flags, std::int32_t maxRetries,
                      const AnsiString& commandName) {
  std::int32_t retry = 0;
  for (;;) {
    handle = INVALID_HANDLE_VALUE;
    handle = CreateFileA(path.c_str(), kReadWrite, kShareReadWrite, nullptr, disposition, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (retry > 0) replies.push_back({"Total CreateFile Retry Count : " + IntToStr(retry), clYellow});
      return kResultPass;
    }
    if (retry == 0) replies.push_back({firstFailureLine, clRed});
    replies.push_back({commandName + " - CreateFile Error Code : " + device.GetLastErrorText(), clRed});
    if (retry == 0) replies.push_back({"Starting Retry ...", clYellow});
    if (retry >= maxRetries) {
      replies.push_back({"Total CreateFile Retry Count : " + IntToStr(retry), clRed});
      return kResultOpenDeviceFailed;
    }
    auto stopped = [&] {
      if (device.StopFlag() != 1) return false;
      if (retry > 0) replies.push_back({"CreateFile Retry Count : " + IntToStr(retry), clRed});
      return true;
    };
    if (stopped()) return kResultUserCancel;
    HiTimer wait;
    wait.Wait(kRetryWaitSeconds);
    if (stopped()) return kResultUserCancel;
    ++retry;
    replies.push_back({"Retry [" + IntToStr(retry) + "] .. ", clYellow});
  }
}

}  // namespace

std::uint8_t CommandRunner::OpenDeviceWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                                const AnsiString& devicePath, std::int32_t maxRetries,
                                                const AnsiString& commandName) {
  std::uint8_t result = kResultException;
  GuardPhase(replies, "CommandRunner-" + commandName + "(CreateFile)", true, [&] {
    result = OpenLoop(device, replies, handle, devicePath, "Device Path : " + devicePath, OPEN_EXISTING, 0,
                      maxRetries, commandName);
  });
  return result;
}
