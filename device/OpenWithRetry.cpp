// Opening a test target: attempts 3 s apart, every attempt logged, a stop request honoured.
#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

// Every open asks for read and write access and shares both with other handles.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr double kRetryWaitSeconds = 3.0;

// The open loop shared by the device and the file target. Returns 1, 2 or 10.
std::uint8_t OpenLoop(DiskDevice& device, ReplyList& replies, HANDLE& handle, const AnsiString& path,
                      const AnsiString& firstFailureLine, DWORD disposition, DWORD flags, std::int32_t maxRetries,
                      const AnsiString& commandName) {
  std::int32_t retry = 0;
  for (;;) {
    // The handle is reset each round, so a cancel or a final failure leaves INVALID_HANDLE_VALUE.
    handle = INVALID_HANDLE_VALUE;
    // A held stop request (the window's cancel) opens nothing more.
    if (device.StopHeld()) {
      replies.push_back({commandName + " - User Cancel before CreateFile : " + path, clRed});
      return kResultUserCancel;
    }
    handle = CreateFileA(path.c_str(), kReadWrite, kShareReadWrite, nullptr, disposition, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (retry > 0) replies.push_back({"Total CreateFile Retry Count : " + IntToStr(retry), clYellow});
      return kResultPass;
    }
    // The path line and "Starting Retry" appear only after the first failure; every failure logs
    // its own error text.
    if (retry == 0) replies.push_back({firstFailureLine, clRed});
    replies.push_back({commandName + " - CreateFile Error Code : " + device.GetLastErrorText(), clRed});
    if (retry == 0) replies.push_back({"Starting Retry ...", clYellow});
    // maxRetries counts retries after the first attempt. With 2 there are three CreateFileA calls
    // and two 3 s waits; with 0 there is a single attempt.
    if (retry >= maxRetries) {
      replies.push_back({"Total CreateFile Retry Count : " + IntToStr(retry), clRed});
      return kResultOpenDeviceFailed;
    }
    // The stop flag is checked both before and after the wait, so a stop during the 3 s pause ends
    // the loop before the next attempt.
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
  // If the guarded body does not complete, result keeps kResultException.
  GuardPhase(replies, "CommandRunner-" + commandName + "(CreateFile)", true, [&] {
    result = OpenLoop(device, replies, handle, devicePath, "Device Path : " + devicePath, OPEN_EXISTING, 0,
                      maxRetries, commandName);
  });
  return result;
}

namespace {

// Steps of the test-file open after the path check; the open loop's result when it is not 1.
std::uint8_t OpenAndSizeTestFile(DiskDevice& device, ReplyList& replies, HANDLE& handle, const AnsiString& path,
                                 std::uint64_t& testFileSize, std::uint8_t randomAccess, std::int32_t maxRetries,
                                 const AnsiString& commandName, const CommandRunner::SizingStep& beforeSizing) {
  // After trimming, the first three characters form the root, e.g. "C:\" from "C:\test\a.bin";
  // OpenTestFileWithRetry has already required the colon at position 2.
  const AnsiString root = path.Trim().SubString(1, 3);
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  // A root whose free space cannot be read counts as having none.
  const std::uint64_t freeBytes =
      GetDiskFreeSpaceExA(root.c_str(), &freeToCaller, &total, &totalFree) ? totalFree.QuadPart : 0;
  replies.push_back({FormatText("Disk %s free size = %I64d (Bytes) : %I64d (Mb)", root.c_str(),
                                static_cast<long long>(freeBytes), static_cast<long long>(freeBytes / 1048576)),
                     clRed});

  const bool exists = FileExists(path);
  const std::uint64_t required = testFileSize * 1024;
  DWORD disposition;
  if (exists) {
    replies.push_back({"File exist ! ", clAqua});
    replies.push_back({"Open File : " + path, clAqua});
    disposition = OPEN_EXISTING;
  } else {
    replies.push_back({"File do not exist ! ", clAqua});
    replies.push_back({"Create File : " + path, clAqua});
    disposition = CREATE_ALWAYS;
    // A size of 0 means the file takes all free space, so no space check applies.
    if (testFileSize != 0 && freeBytes < required) {
      replies.push_back({"Disk size is not enough !", clRed});
      return kResultDiskSizeNotEnough;
    }
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING |
                      (randomAccess == 1 ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN);
  const std::uint8_t opened = OpenLoop(device, replies, handle, path, "File Path : " + path, disposition, flags,
                                       maxRetries, commandName);
  if (opened != kResultPass) return opened;

  std::uint64_t target = 0;
  bool resize = true;
  if (!exists) {
    // A new file gets the requested size, or all free space when the size is 0.
    target = testFileSize != 0 ? required : freeBytes;
  } else {
    LARGE_INTEGER size{};
    const std::uint64_t current = GetFileSizeEx(handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    // An existing file's bytes count as space it can reuse: free 100 MiB plus a 50 MiB file covers
    // a 120 MiB request.
    if (testFileSize != 0 && freeBytes + current < required) {
      replies.push_back({"Disk size is not enough !", clRed});
      return kResultDiskSizeNotEnough;
    }
    if (testFileSize != 0) {
      // An existing file of exactly the requested size returns at once, with no size report and no
      // resize.
      if (current == required) {
        testFileSize = current;
        return kResultPass;
      }
      target = required;
    } else if (current != 0) {
      target = current;
      resize = false;
    } else {
      target = freeBytes;
    }
  }
  testFileSize = target;
  replies.push_back({FormatText("File Size = %I64d (Bytes) : %I64d (Mb) : %I64d (Sectors) : 0x%X (Sectors)",
                                static_cast<long long>(target), static_cast<long long>(target / 1048576),
                                static_cast<long long>(target / 512), static_cast<unsigned>(target / 512)),
                     clAqua});
  // The sizing hook and the resize are skipped when the file keeps its size.
  if (!resize) return kResultPass;
  if (device.StopHeld()) return kResultUserCancel;  // cancelled: the file is not sized
  if (beforeSizing) {
    // A hook result other than kResultPass ends the open with that result, leaving the handle
    // open.
    if (const std::uint8_t done = beforeSizing(handle, target); done != kResultPass) return done;
    if (device.StopHeld()) return kResultUserCancel;
  }
  // The length is set by seeking to the target and truncating or extending there; both steps must
  // succeed.
  if (device.Seek64(handle, static_cast<std::int64_t>(target), FILE_BEGIN) != static_cast<std::int64_t>(target) ||
      !SetEndOfFile(handle)) {
    replies.push_back({"Resize file error !", clRed});
    return kResultFail;
  }
  return kResultPass;
}

}  // namespace

std::uint8_t CommandRunner::OpenTestFileWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                                  const AnsiString& filePath, std::uint64_t& testFileSize,
                                                  std::uint8_t randomAccess, std::int32_t maxRetries,
                                                  const AnsiString& commandName, const SizingStep& beforeSizing) {
  handle = INVALID_HANDLE_VALUE;
  const AnsiString trimmed = filePath.Trim();
  // A path without a drive letter fails before GuardPhase, without any reply line.
  if (trimmed.Pos(":") != 2) return kResultFail;  // the path must begin with a drive letter
  std::uint8_t result = kResultException;
  GuardPhase(replies, "CommandRunner-" + commandName + "(CreateFile)", true, [&] {
    result = OpenAndSizeTestFile(device, replies, handle, filePath, testFileSize, randomAccess, maxRetries,
                                 commandName, beforeSizing);
  });
  return result;
}
