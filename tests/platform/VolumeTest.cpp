/*
 * Checks the simulated machine's volume layer against a JSON description: drive roots, drive
 * types, free space, the Windows directory and raw volume handles all come from the "volumes",
 * "disks" and "windows" entries that TempMachine loads. A TempMachine stays active for the rest of
 * its test and each Win32 call goes to it. Free space is tracked as files grow, shrink and are
 * deleted. Faults in the description make a chosen open or device request fail a given number of
 * times before it succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/storage.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Two disks with three volumes, a USB stick, a card reader without a card, a CD, a network drive
// and a RAM disk; listed out of order.
json SeveralVolumes() {
  return json::parse(R"({
    "windows": {"directory": "D:\\WINNT"},
    "disks": [{"number": 0, "drive": {"sectors": 937703088}},
              {"number": 1, "drive": {"sectors": 500118192}},
              {"number": 2, "transport": "sat", "removable": true}],
    "volumes": [
      {"root": "E:\\", "disk": 1, "size": 256000000000, "free": 1000000},
      {"root": "C:\\", "type": 3, "disk": 0, "folder": "c", "size": 400000000000, "free": 100000000000},
      {"root": "D:\\", "type": 3, "disk": 0, "partition": 2, "size": 80000000000, "free": 5000000000},
      {"root": "F:\\", "type": 2, "disk": 2, "size": 16000000000, "free": 8000000000},
      {"root": "G:\\", "type": 2, "disk": 3, "medium": false},
      {"root": "H:\\", "type": 5},
      {"root": "Z:\\", "type": 4},
      {"root": "R:\\", "type": 6, "disk": 4, "size": 1000000, "free": 1000000,
       "faults": {"open": {"error": 5, "times": 1}}}]})");
}

// Calls GetLogicalDriveStringsA twice: first to get the size, then to fill a block and split it
// into roots.
std::vector<std::string> DriveStrings() {
  const DWORD size = GetLogicalDriveStringsA(0, nullptr);
  std::vector<char> block(size, 'x');
  // With enough room the call returns the length without the final NUL, so size - 1. Filling with
  // 'x' means any byte the call fails to write makes the walk below go wrong.
  EXPECT_EQ(GetLogicalDriveStringsA(size, block.data()), size - 1);
  std::vector<std::string> roots;
  // The block is a run of NUL-terminated roots ended by an empty string, so the walk stops at the
  // first NUL that starts an entry.
  for (const char* p = block.data(); *p; p += std::strlen(p) + 1) roots.push_back(p);
  return roots;
}

}  // namespace

TEST(Volumes, DriveStringsListEveryRootByLetterAndSayHowMuchRoomTheyNeed) {
  TempMachine m(SeveralVolumes());
  // 8 roots of 4 chars each ("C:\" plus its NUL), plus the block's closing NUL, gives 8 * 4 + 1 =
  // 33.
  EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 8u * 4 + 1);
  char small[8];
  // A buffer that is too small gets the size it would need, 33, rather than a partial list.
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof small, small), 8u * 4 + 1);
  // The roots come back sorted by letter even though the description lists them out of order.
  EXPECT_EQ(DriveStrings(),
            (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\", "R:\\", "Z:\\"}));
}

TEST(Volumes, AMachineWithoutVolumesHasNoDriveStrings) {
  TempMachine m(json::object());
  EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 0u);
  // An empty description has no volumes, so even C: has no root.
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
}

TEST(Volumes, DriveTypesFollowTheDescription) {
  TempMachine m(SeveralVolumes());
  struct Case {
    const char* root;
    UINT type;
  } cases[] = {{"C:\\", DRIVE_FIXED},     {"c:", DRIVE_FIXED},         {"E:\\", DRIVE_FIXED},
               {"F:\\", DRIVE_REMOVABLE}, {"G:/", DRIVE_REMOVABLE},    {"H:\\", DRIVE_CDROM},
               {"Z:\\", DRIVE_REMOTE},    {"R:\\", DRIVE_RAMDISK},     {"Q:\\", DRIVE_NO_ROOT_DIR},
               {"C:\\c", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR}};
  // Roots are matched regardless of letter case or a missing or forward slash ("c:", "G:/"). A
  // folder below a root ("C:\c") and an empty string are not roots. E: has no "type" entry yet
  // reports fixed.
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
  // A null root means the current directory's volume.
  EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_FIXED);  // the current directory is on C:
}

TEST(Volumes, FreeSpaceOfEachVolumeAndItsFailures) {
  TempMachine m(SeveralVolumes());
  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &caller, &total, &free));
  EXPECT_EQ(total.QuadPart, 400000000000u);
  EXPECT_EQ(free.QuadPart, 100000000000u);
  // The space free to the caller equals the volume's total free space here.
  EXPECT_EQ(caller.QuadPart, 100000000000u);
  ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, nullptr, nullptr, &free));  // the current directory's volume
  EXPECT_EQ(free.QuadPart, 100000000000u);
  // An empty path fails, while a null one (above) falls back to the current directory.
  EXPECT_FALSE(GetDiskFreeSpaceExA("", nullptr, nullptr, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(GetDiskFreeSpaceExA("d:", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 5000000000u);

  // any folder of the volume will do; a missing one will not
  std::filesystem::create_directories(m->Folder() / "c" / "logs");
  // C:'s "folder" entry maps it to m->Folder() / "c". Path lookup ignores case, so "LOGS" finds
  // the "logs" folder made above.
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\LOGS\\", nullptr, nullptr, &free));
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\absent\\", nullptr, nullptr, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // G: describes a card reader with "medium": false, so it reports not ready instead of a size.
  EXPECT_FALSE(GetDiskFreeSpaceExA("G:\\", &caller, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // Q: is in no volume entry.
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &caller, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // without a configured size the host's file system answers
  ASSERT_TRUE(GetDiskFreeSpaceExA("H:\\", &caller, &total, &free));
  // H: has no configured size, so only bounds that hold for any real file system are checked.
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

TEST(Volumes, FreeSpaceFollowsTheFilesWrittenAndDeleted) {
  TempMachine m(SeveralVolumes());
  HANDLE h = CreateFileA("E:\\fill.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> data(600000, 'a');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", nullptr, nullptr, &free));
  // E: starts with 1,000,000 free; writing 600,000 bytes leaves 1,000,000 - 600,000 = 400,000.
  EXPECT_EQ(free.QuadPart, 400000u);
  // the disk is full: nothing is written
  EXPECT_FALSE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  LARGE_INTEGER at{};
  at.QuadPart = 2000000;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  // Extending the file from 600,000 to 2,000,000 bytes would need 1,400,000 bytes, more than the
  // 400,000 left.
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  at.QuadPart = 100000;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  // Cutting the file back to 100,000 bytes returns 500,000 bytes, so 400,000 + 500,000 = 900,000
  // free.
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 900000u);
  // writing inside the file takes no room
  at.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h, data.data(), 100000, &written, nullptr));
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 900000u);
  CloseHandle(h);
  ASSERT_TRUE(DeleteFileA("E:\\fill.bin"));
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", nullptr, nullptr, &free));
  // Deleting the 100,000-byte file restores the volume's full 1,000,000.
  EXPECT_EQ(free.QuadPart, 1000000u);
}

TEST(Volumes, AVolumeHandleNamesItsDiskAndPartitionAndPassesOtherRequestsDown) {
  TempMachine m(SeveralVolumes());
  // "\\.\D:" opens the volume itself, not a file on it.
  HANDLE h = CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                              nullptr));
  EXPECT_EQ(returned, sizeof number);
  EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
  EXPECT_EQ(number.DeviceNumber, 0u);
  // D: is on disk 0 with "partition": 2.
  EXPECT_EQ(number.PartitionNumber, 2u);
  // 8 bytes is smaller than STORAGE_DEVICE_NUMBER's three fields, so nothing is filled in.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  DISK_GEOMETRY g{};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned, nullptr));
  // The geometry is derived from disk 0's sector count: 937703088 / 16065 = 58369 cylinders
  // (integer division).
  EXPECT_EQ(g.Cylinders.QuadPart, 937703088 / (255 * 63));
  CloseHandle(h);

  // a CD without a disk behind it opens but names no disk
  h = CreateFileA("\\\\.\\h:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                               nullptr));
  // H: has no "disk" entry, so the device-number request has nothing to report.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);

  EXPECT_EQ(CreateFileA("\\\\.\\Q:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // the RAM disk's open fault hits once
  EXPECT_EQ(CreateFileA("\\\\.\\R:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  h = CreateFileA("\\\\.\\R:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(Volumes, VolumeRequestFaultsComeFromTheDescription) {
  json d = SeveralVolumes();
  // volumes[1] is the C: entry. Its one-shot ioctl fault is matched by control code, so the first
  // device-number request below fails and the repeat succeeds.
  d["volumes"][1]["faults"] = json::parse(R"({"ioctl": [{"code": "0x2D1080", "error": 1167, "times": 1}]})");
  TempMachine m(d);
  HANDLE h = CreateFileA("\\\\.\\C:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                              nullptr));
  CloseHandle(h);
}

TEST(Volumes, WindowsDirectoryComesFromTheDescription) {
  {
    TempMachine m(SeveralVolumes());
    char buffer[MAX_PATH];
    // The return value is the length without the NUL: "D:\WINNT" has 8 characters.
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "D:\\WINNT");
    char small[8] = "keep";
    // Too small a buffer gets the size needed including the NUL (9) and is left untouched.
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 9u);
    EXPECT_STREQ(small, "keep");
  }
  TempMachine m(json::object());
  char buffer[MAX_PATH];
  // With no "windows" entry the default "C:\Windows" (10 characters) is used.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\Windows");
}

TEST(Volumes, MalformedVolumesAreRefusedWhenTheMachineOpens) {
  // The machine refuses to open for each of these: a root with two letters, the same letter given
  // twice in different forms, and a root whose letter is a digit.
  for (const char* volumes : {R"([{"root": "CC:\\"}])", R"([{"root": "C:\\"}, {"root": "c:"}])",
                              R"([{"root": "1:\\"}])"}) {
    testing_support::TempFolder folder;
    json d;
    d["volumes"] = json::parse(volumes);
    EXPECT_THROW(machine::Machine::Create(folder.path(), d), std::runtime_error) << volumes;
  }
}
