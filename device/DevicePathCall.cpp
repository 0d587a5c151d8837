// The device-path routine shared by the status reads, the hardware information, the EEPROM read
// and the secure erase.
#include "device/DevicePathCall.h"

#include "device/DiskDevice.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

std::uint8_t DiskDevice::CallOnDevicePath(const DEVICE_PATH_MEMBER& member, const AnsiString& path,
                                          ReplyList& replies, const std::function<std::uint8_t(HANDLE)>& call) {
  constexpr int kMaxRetries = 3;
  HANDLE handle = INVALID_HANDLE_VALUE;
  try {
    for (int retry = 0;; ++retry) {
      handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      if (handle != INVALID_HANDLE_VALUE) break;
      replies.push_back({"CreateFile " + GetLastErrorText(), clRed});
      // Attempts run with retry 0 to 3, so the fourth failure ends here with the count line
      // reading 3 and no wait after it.
      if (retry >= kMaxRetries) {
        replies.push_back({"CreateFile Retry Count : " + IntToStr(retry), clRed});
        replies.push_back({"Device Path : " + path, clRed});
        return member.openFailResult;
      }
      HiTimer wait;
      wait.Wait(member.retrySeconds);
    }
  } catch (...) {
    replies.push_back({AnsiString(member.openPhaseText) + GetLastErrorText(), clRed});
    replies.push_back({"Device Path : " + path, clRed});
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    // Only a member whose open result is 178 keeps 178 after an exception; every other member
    // gives kResultException.
    return member.openFailResult == 178 ? 178 : kResultException;
  }

  // The list is emptied only after a successful open, so the open-failure lines above stay for the
  // caller.
  if (member.emptiesList) replies.clear();
  std::uint8_t result;
  try {
    result = call(handle);
  } catch (...) {
    // An exception from the handle form still reaches the CloseHandle below.
    result = member.callFailResult;
    if (member.callPhaseText) {
      AppendExceptionLine(replies, member.callPhaseText);
    }
  }
  CloseHandle(handle);
  return result;
}
