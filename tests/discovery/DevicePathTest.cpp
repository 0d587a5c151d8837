/*
 * Tests DiskEnumerator against a simulated machine described by JSON. A TempMachine is always
 * built before the DiskEnumerator, so the disks, volumes and per-disk ioctl faults of Machine()
 * are in place when the enumerator queries them. The tests cover building interface paths from
 * device ids, resolving such a path to a `\\.\PhysicalDriveN` name, reading SCSI addresses and
 * storage descriptors, mapping drive letters to physical drives, and padding text. Several tests
 * also compare the open handle count before and after, so each query must close what it opens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// kDiskPath is kDiskId with its backslashes turned into `#`, prefixed with `\\?\` and followed by
// the disk interface GUID. The first builder case checks exactly this pair.
const char kDiskId[] = "IDE\\DiskVANTREL_QX480________________________1.02____\\5&1a2b3c4d&0&0.0.0";
const char kDiskPath[] =
    "\\\\?\\IDE#DiskVANTREL_QX480________________________1.02____#5&1a2b3c4d&0&0.0.0"
    "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Disk 1 answers a full SCSI address and is a removable USB disk. Disk 2's address has Length 0.
// Disk 3 fails three ioctls. Volume D: has no disk at all.
json Machine() {
  json d = json::parse(R"({
    "disks": [{"number": 0, "bus": "Sata"},
              {"number": 1, "path": "\\\\?\\usbstor#disk1", "bus": "Usb", "removable": true,
               "scsiAddress": {"port": 3, "path": 1, "target": 2, "lun": 4}},
              {"number": 2, "path": "\\\\?\\scsi#disk2", "scsiAddress": {"length": 0, "port": 5}},
              {"number": 3, "path": "\\\\?\\scsi#disk3",
               "faults": {"ioctl": [{"code": "0x41018", "error": 1}, {"code": "0x2D1400", "error": 50},
                                    {"code": "0x2D1080", "error": 1}]}}],
    "volumes": [{"root": "C:\\", "disk": 0}, {"root": "D:\\", "type": 5}, {"root": "E:\\", "type": 2, "disk": 1},
                {"root": "N:\\", "type": 4, "disk": 2}, {"root": "R:\\", "type": 6, "disk": 2}]})");
  // The path is set after parsing so that disk 0's path is the very constant that
  // PhysicalDriveOfPath is later asked to resolve.
  d["disks"][0]["path"] = kDiskPath;
  return d;
}

}  // namespace

TEST(DevicePaths, BuildersTurnSeparatorsIntoHashesAndAppendTheirGuid) {
  struct Case {
    // A plain function pointer lets the four static builders share one table of cases.
    std::string (*build)(const std::string&);
    const char* id;
    const char* path;
  } cases[] = {
      {DiskEnumerator::DiskInterfacePath, kDiskId, kDiskPath},
      {DiskEnumerator::UsbInterfacePath, "USB\\VID_0781&PID_5567\\4C530001",
       "\\\\?\\USB#VID_0781&PID_5567#4C530001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
      {DiskEnumerator::StoragePortInterfacePath, "PCI\\VEN_1000&DEV_0079/SUB\\3&2411e6fe&0&10",
       "\\\\?\\PCI#VEN_1000&DEV_0079#SUB#3&2411e6fe&0&10#{2accfe60-c130-11d2-b082-00a0c91efb8b}"},
      {DiskEnumerator::ControllerClassPath, "PCI/VEN_8086\\a/b\\c",
       "\\\\?\\PCI#VEN_8086#a#b#c#{4d36e96a-e325-11ce-bfc1-08002be10318}"},
      {DiskEnumerator::DiskInterfacePath, "", "\\\\?\\#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
      // a separator in the first position is left, and so are those behind it
      {DiskEnumerator::DiskInterfacePath, "\\A\\B/C", "\\\\?\\\\A\\B#C#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
  };
  // Example: "PCI/VEN_8086\a/b\c" has both kinds of separator, and each one becomes `#` before the
  // controller class GUID is appended.
  for (const auto& c : cases) EXPECT_EQ(c.build(c.id), c.path) << c.id;
}

TEST(DevicePaths, ADiskInterfacePathOpensTheDiskItNames) {
  TempMachine m(Machine());
  DiskEnumerator e;
  // The output is seeded with "junk" before each call. This shows that success writes the physical
  // drive name and failure clears the output to empty, rather than leaving it as it was.
  std::string physical = "junk";
  EXPECT_TRUE(e.PhysicalDriveOfPath(physical, DiskEnumerator::DiskInterfacePath(kDiskId)));
  EXPECT_EQ(physical, "\\\\.\\PhysicalDrive0");
  physical = "junk";
  EXPECT_FALSE(e.PhysicalDriveOfPath(physical, DiskEnumerator::DiskInterfacePath("IDE\\Other\\1")));
  EXPECT_EQ(physical, "");
  physical = "junk";
  // Disk 3 opens, but its ioctl faults leave no device number to build a PhysicalDrive name from.
  EXPECT_FALSE(e.PhysicalDriveOfPath(physical, "\\\\?\\scsi#disk3"));  // no device number
  EXPECT_EQ(physical, "");
}

TEST(DevicePaths, ScsiAddressAnsweredMissingEmptyOrUnopenable) {
  TempMachine m(Machine());
  DiskEnumerator e;
  const size_t handles = win32::OpenHandleCount();
  struct Case {
    const char* path;
    bool result;
    // The outputs are given in the order port, target, lun, path. The output record's bytes, by
    // contrast, are listed as port, path, target, lun.
    std::uint16_t port, target, lun, pathNumber;  // 7: left as they were
    UCHAR bytes[4];                               // port, path, target, lun of the output record
  } cases[] = {
      {"\\\\?\\usbstor#disk1", true, 3, 2, 4, 1, {3, 1, 2, 4}},
      {"\\\\?\\scsi#disk3", true, 9, 9, 9, 9, {9, 9, 9, 9}},          // the device does not answer
      {"\\\\?\\scsi#disk2", false, 7, 7, 7, 7, {7, 7, 7, 7}},         // an answer of Length 0
      {"\\\\?\\nothing#here", false, 9, 9, 9, 9, {9, 9, 9, 9}},       // cannot be opened
  };
  for (const auto& c : cases) {
    SCSI_ADDRESS a{};
    // Length 77 and the sevens seed every field, so each case can tell a field that was written
    // from one that was left alone.
    a.Length = 77;
    a.PortNumber = a.PathId = a.TargetId = a.Lun = 7;
    std::uint16_t port = 7, target = 7, lun = 7, pathNumber = 7;
    EXPECT_EQ(e.GetScsiAddress(c.path, a, port, target, lun, pathNumber), c.result) << c.path;
    EXPECT_EQ(port, c.port) << c.path;
    EXPECT_EQ(target, c.target) << c.path;
    EXPECT_EQ(lun, c.lun) << c.path;
    EXPECT_EQ(pathNumber, c.pathNumber) << c.path;
    const UCHAR bytes[4] = {a.PortNumber, a.PathId, a.TargetId, a.Lun};
    EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0) << c.path;
  }
  EXPECT_EQ(win32::OpenHandleCount(), handles);
}

TEST(DevicePaths, StorageDescriptorIsZeroedFirstAndFilledWhenTheDeviceAnswers) {
  TempMachine m(Machine());
  DiskEnumerator e;
  std::vector<std::uint8_t> buffer(256, 0xAB);
  HANDLE h = CreateFileA("\\\\?\\usbstor#disk1", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  // Disk 1 is declared with bus Usb and removable media, which the descriptor must report.
  ASSERT_TRUE(e.QueryStorageDescriptor(h, buffer.data()));
  STORAGE_DEVICE_DESCRIPTOR d;
  std::memcpy(&d, buffer.data(), sizeof d);
  EXPECT_EQ(d.BusType, BusTypeUsb);
  EXPECT_EQ(d.RemovableMedia, 1);
  // The 0xAB fill would survive in byte 255 if the method wrote only the descriptor. A 0 there
  // shows it cleared the whole 256 bytes first.
  EXPECT_EQ(buffer[255], 0);  // nothing of the old content is left
  CloseHandle(h);

  std::fill(buffer.begin(), buffer.end(), 0xAB);
  h = CreateFileA("\\\\?\\scsi#disk3", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  // On disk 3 the query fails, yet the buffer is still fully cleared rather than keeping the 0xAB
  // fill.
  EXPECT_FALSE(e.QueryStorageDescriptor(h, buffer.data()));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 256);  // every offset reads 0
  CloseHandle(h);
}

TEST(DevicePaths, DriveLetterListKeepsTheDriveTypes) {
  TempMachine m(Machine());
  DiskEnumerator e;
  ASSERT_TRUE(e.MapDriveLetters());
  std::vector<std::string> list;
  // Each entry is rendered as root=physical path/drive type, so one vector comparison checks all
  // three fields and their order.
  for (const auto& l : e.DriveLetters())
    list.push_back(l.root + "=" + l.physicalDrivePath + "/" + std::to_string(l.driveType));
  // D: (CD) and N: (network) are not mapped
  EXPECT_EQ(list, (std::vector<std::string>{"C:\\=\\\\.\\PhysicalDrive0/3", "E:\\=\\\\.\\PhysicalDrive1/2",
                                            "R:\\=\\\\.\\PhysicalDrive2/6"}));
  // A second mapping yields three entries again, not six, so MapDriveLetters replaces its list
  // instead of appending to it.
  ASSERT_TRUE(e.MapDriveLetters());
  EXPECT_EQ(e.DriveLetters().size(), 3u);
}

TEST(DevicePaths, NoLogicalDrivesGivesFalse) {
  // An empty machine has no logical drives. The call must return false and leave the letter list
  // empty.
  TempMachine m(json::object());
  DiskEnumerator e;
  EXPECT_FALSE(e.MapDriveLetters());
  EXPECT_TRUE(e.DriveLetters().empty());
}

TEST(DevicePaths, PadTextFillsToTheWidthOnly) {
  struct Case {
    const char* text;
    std::uint32_t width;
    char pad;
    const char* padded;
  } cases[] = {{"AB", 4, ' ', "AB  "}, {"ABCDE", 4, ' ', "ABCDE"}, {"ABCD", 4, '*', "ABCD"},
               {"", 3, '-', "---"},    {"SATA", 0, ' ', "SATA"}};
  for (const auto& c : cases) {
    AnsiString text = c.text;
    DiskEnumerator::PadText(text, c.width, c.pad);
    EXPECT_EQ(text, c.padded) << c.text;
  }
}
