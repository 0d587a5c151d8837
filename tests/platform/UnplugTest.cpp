// Unplugging and replugging a disk of the machine, and the volume lock of the file system.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/cfgmgr.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// One frozen drive behind an IDE channel, with volume E:, and a second disk with F:.
json TwoDisks() {
  // The IDE\\DiskOne node below the IDE channel is the node the test expects to vanish with disk
  // 0.
  return json::parse(R"({
    "disks": [{"number": 0, "path": "\\\\?\\ide#diskone#5&1&0&0.0.0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
               "drive": {"serial": "ONE", "sectors": 4096, "security": {"frozen": true}}},
              {"number": 1, "drive": {"serial": "TWO", "sectors": 4096}}],
    "volumes": [{"root": "E:\\", "disk": 0}, {"root": "F:\\", "disk": 1}],
    "devices": {"root": {"id": "HTREE\\ROOT\\0", "children": [
      {"id": "PCIIDE\\IDECHANNEL\\4&1&0", "children": [{"id": "IDE\\DiskOne\\5&1&0&0.0.0"}]}]}}})");
}

// GetLogicalDriveStringsA writes each root followed by a zero and ends with an empty string. The
// loop joins the roots without separators, so both volumes read "E:\\F:\\".
std::string Roots() {
  char block[64] = {};
  GetLogicalDriveStringsA(sizeof block, block);
  std::string text;
  for (const char* p = block; *p; p += std::strlen(p) + 1) text += p;
  return text;
}

// IDENTIFY word 128 through the storage stack.
std::uint16_t SecurityWord(HANDLE disk) {
  // The ATA request and its 512 data bytes share one block, and DataBufferOffset points the answer
  // past the header. Bytes 256 and 257 are word 128, read little-endian.
  struct {
    ATA_PASS_THROUGH_EX header;
    std::uint8_t data[512];
  } block{};
  block.header.Length = sizeof block.header;
  block.header.AtaFlags = ATA_FLAGS_DATA_IN | ATA_FLAGS_DRDY_REQUIRED;
  block.header.DataTransferLength = 512;
  block.header.TimeOutValue = 10;
  block.header.DataBufferOffset = offsetof(decltype(block), data);
  block.header.CurrentTaskFile[6] = 0xEC;
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(disk, IOCTL_ATA_PASS_THROUGH, &block, sizeof block, &block, sizeof block, &returned,
                              nullptr));
  return static_cast<std::uint16_t>(block.data[256] | block.data[257] << 8);
}

HANDLE Open(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

}  // namespace

TEST(Unplug, ADiskGoesWithItsNodeAndVolumesAndComesBackThawed) {
  TempMachine m(TwoDisks());
  HANDLE before = Open("\\\\.\\PhysicalDrive0");
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  // Bit 0x0008 of that word is the one the test treats as frozen, set from "frozen": true.
  EXPECT_EQ(SecurityWord(before) & 0x0008, 0x0008) << "frozen at power-on";
  DEVINST node = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&node, const_cast<char*>("IDE\\DiskOne\\5&1&0&0.0.0"), 0), CR_SUCCESS);

  // Unplugging removes disk 0's volume E:, its device path and its node, while F: on disk 1 stays.
  ASSERT_TRUE(m->UnplugDisk(0));
  EXPECT_EQ(Roots(), "F:\\");
  EXPECT_EQ(Open("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("\\\\.\\E:"), INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  DISK_GEOMETRY geometry{};
  // A handle opened before the unplug fails with ERROR_DEVICE_NOT_CONNECTED rather than
  // file-not-found.
  EXPECT_FALSE(DeviceIoControl(before, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED) << "a handle from before the unplug";
  EXPECT_NE(CM_Locate_DevNodeA(&node, const_cast<char*>("IDE\\DiskOne\\5&1&0&0.0.0"), 0), CR_SUCCESS);
  DEVINST channel = 0, child = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&channel, const_cast<char*>("PCIIDE\\IDECHANNEL\\4&1&0"), 0), CR_SUCCESS);
  EXPECT_EQ(CM_Get_Child(&child, channel, 0), CR_NO_SUCH_DEVNODE);
  // Replugging a disk that is present and unplugging an unknown disk number both return false.
  EXPECT_FALSE(m->ReplugDisk(1)) << "plugged in already";
  EXPECT_FALSE(m->UnplugDisk(7));

  // Replugging brings back the volume, the child node of the channel and the disk path, and the
  // new drive reads as not frozen.
  ASSERT_TRUE(m->ReplugDisk(0));
  EXPECT_EQ(Roots(), "E:\\F:\\");
  EXPECT_EQ(CM_Get_Child(&child, channel, 0), CR_SUCCESS);
  HANDLE after = Open("\\\\.\\PhysicalDrive0");
  ASSERT_NE(after, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SecurityWord(after) & 0x0008, 0) << "the power-up thaws the drive";
  CloseHandle(after);
  CloseHandle(before);
}

TEST(VolumeLock, GrantedOnlyWithoutOpenFilesAndKeepsFilesOutUntilReleased) {
  TempMachine m(TwoDisks());
  // Share mode 0 keeps the file open on E: while the lock is asked for.
  HANDLE file = CreateFileA("E:\\open.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE volume = Open("\\\\.\\E:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a file is open";
  CloseHandle(file);

  // Once the file is closed the lock is granted, and files on E: can then be neither opened nor
  // deleted.
  ASSERT_TRUE(DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(CreateFileA("E:\\open.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("E:\\open.txt"));
  HANDLE other = Open("\\\\.\\E:");
  // A second handle to the same volume can neither take the held lock nor release it, and its
  // unlock fails with ERROR_NOT_LOCKED.
  EXPECT_FALSE(DeviceIoControl(other, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_FALSE(DeviceIoControl(other, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  HANDLE elsewhere = CreateFileA("F:\\free.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(elsewhere, INVALID_HANDLE_VALUE) << "the lock holds one volume only";
  CloseHandle(elsewhere);

  // Closing the locking handle releases the lock.
  CloseHandle(volume);
  // With the locking handle closed, the file opens again and the second handle may lock and unlock
  // E: in turn.
  file = CreateFileA("E:\\open.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_TRUE(DeviceIoControl(other, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  ASSERT_TRUE(DeviceIoControl(other, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  CloseHandle(other);
}
