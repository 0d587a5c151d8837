/*
 * Tests the volume and geometry side of DiskDevice on emulated machines: the capacity class
 * derived from a disk's total bytes, clearing of geometry after a failed query, summed free space
 * and its lines, the map from drive roots to physical-drive paths, the letters on one physical
 * drive, and 64-bit seeks. Machines come from JSON loaded by TempMachine, except one test that
 * installs its own win32 backend for free-space figures. Several tests compare the open-handle
 * count before and after to show that failing paths close what they opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// A disk whose geometry totals exactly `bytes`.
json DiskOfBytes(int number, std::uint64_t bytes) {
  // Cylinders carry the whole size and every other factor is 1, so the geometry multiplies out to
  // exactly bytes.
  return {{"number", number},
          {"geometry",
           {{"cylinders", bytes}, {"tracksPerCylinder", 1}, {"sectorsPerTrack", 1}, {"bytesPerSector", 1}}}};
}

// Two disks with volumes, a USB stick, a card reader without a card, a CD, a network drive and a
// RAM disk.
json Workstation() {
  // G: sits on disk 3 with no medium, S: has an open fault with error 5, and disks 3 and 4 have no
  // entry under "disks".
  return json::parse(R"({
    "disks": [{"number": 0, "drive": {"sectors": 937703088}},
              {"number": 1, "drive": {"sectors": 500118192}},
              {"number": 2, "transport": "sat", "removable": true}],
    "volumes": [
      {"root": "C:\\", "disk": 0, "size": 400000000000, "free": 100000000000},
      {"root": "D:\\", "disk": 0, "partition": 2, "size": 80000000000, "free": 5000000000},
      {"root": "E:\\", "disk": 1, "size": 256000000000, "free": 200000000000},
      {"root": "F:\\", "type": 2, "disk": 2, "size": 16000000000, "free": 8000000000},
      {"root": "G:\\", "type": 2, "disk": 3, "medium": false},
      {"root": "H:\\", "type": 5},
      {"root": "R:\\", "type": 6, "disk": 4, "size": 1000000, "free": 1000000},
      {"root": "S:\\", "type": 3, "disk": 1, "faults": {"open": {"error": 5}}},
      {"root": "Z:\\", "type": 4}]})");
}

// Reply texts alone, so a whole list can be compared in one check.
std::vector<std::string> Texts(const ReplyList& replies) {
  std::vector<std::string> t;
  for (const auto& r : replies) t.push_back(r.text.str());
  return t;
}

}  // namespace

// Bounds are inclusive: 64000000000 and 65000000000 both give 64, while 63999999999 and
// 65000000001 give -1; a size between classes, such as 480103981056, also gives -1.
TEST(VolumeOperations, CapacityClassesIncludeBothBounds) {
  struct Case {
    std::uint64_t bytes;
    std::int32_t capacityClass;
  } cases[] = {
      {64000000000, 64},     {65000000000, 64},     {65000000001, -1},     {63999999999, -1},
      {120000000000, 120},   {121000000000, 120},   {128000000000, 128},   {250059350016, 250},
      {251000000000, 250},   {256060514304, 256},   {512110190592, 512},   {768000000000, 768},
      {1024209543168, 1024}, {1025000000001, -1},   {480103981056, -1},
  };
  json d;
  // One disk per case, numbered by its index, so case i is opened as PhysicalDrive i.
  for (size_t i = 0; i < std::size(cases); ++i) d["disks"].push_back(DiskOfBytes(static_cast<int>(i), cases[i].bytes));
  TempMachine m(d);
  DiskDevice device;
  for (size_t i = 0; i < std::size(cases); ++i) {
    DISK_GEOMETRY g{};
    std::int32_t capacityClass = 0;
    const AnsiString path = "\\\\.\\PhysicalDrive" + std::to_string(i);
    // Each lookup also leaves that disk's total bytes in the device.
    EXPECT_EQ(device.GetCapacityClass(path, &g, capacityClass), kResultPass);
    EXPECT_EQ(capacityClass, cases[i].capacityClass) << cases[i].bytes;
    EXPECT_EQ(device.TotalBytes(), cases[i].bytes);
  }
}

TEST(VolumeOperations, CapacityClassOfADiskThatCannotBeOpenedOrQueried) {
  json d;
  d["disks"].push_back(DiskOfBytes(0, 0));  // a total of 0
  d["disks"].push_back(DiskOfBytes(1, 64000000000));
  // A fault on IOCTL code 0x70000 makes disk 1 fail after it has opened, so the result is a plain
  // failure rather than an open failure.
  d["disks"][1]["faults"] = json::parse(R"({"ioctl": [{"code": "0x70000", "error": 1117}]})");
  TempMachine m(d);
  DiskDevice device;
  const size_t handles = win32::OpenHandleCount();
  struct Case {
    const char* path;
    std::uint8_t result;
  } cases[] = {{"\\\\.\\PhysicalDrive7", kResultOpenDeviceFailed},
               {"\\\\.\\PhysicalDrive0", kResultFail},
               {"\\\\.\\PhysicalDrive1", kResultFail}};
  for (const auto& c : cases) {
    DISK_GEOMETRY g{};
    std::int32_t capacityClass = 123;
    EXPECT_EQ(device.GetCapacityClass(c.path, &g, capacityClass), c.result) << c.path;
    // Every failure forces the class to -1, overwriting the 123 set before.
    EXPECT_EQ(capacityClass, -1);
  }
  // No handle stays open after a failed open or a failed query.
  EXPECT_EQ(win32::OpenHandleCount(), handles);
}

TEST(VolumeOperations, AFailedGeometryQueryClearsEveryGeometryMember) {
  json d;
  d["disks"].push_back(DiskOfBytes(0, 128000000000));
  // The fault fires only once, so the third query of disk 0 passes.
  d["disks"][0]["faults"] = json::parse(R"({"ioctl": [{"code": "0x70000", "error": 31, "times": 1}]})");
  d["disks"].push_back(DiskOfBytes(1, 250000000000));
  TempMachine m(d);
  DiskDevice device;
  DISK_GEOMETRY g{};
  EXPECT_EQ(device.OpenAndQueryGeometry("\\\\.\\PhysicalDrive1", &g), kResultPass);
  EXPECT_EQ(device.TotalBytes(), 250000000000u);
  // The failed query must zero every member rather than keep disk 1's values from the previous
  // call.
  EXPECT_EQ(device.OpenAndQueryGeometry("\\\\.\\PhysicalDrive0", &g), kResultFail);
  EXPECT_EQ(device.Cylinders(), 0u);
  EXPECT_EQ(device.TracksPerCylinder(), 0u);
  EXPECT_EQ(device.SectorsPerTrack(), 0u);
  EXPECT_EQ(device.BytesPerSector(), 0u);
  EXPECT_EQ(device.TotalBytes(), 0u);
  EXPECT_EQ(device.OpenAndQueryGeometry("\\\\.\\PhysicalDrive0", &g), kResultPass);
  EXPECT_EQ(device.BytesPerSector(), 1u);
}

TEST(VolumeOperations, FreeSpaceSumsTheVolumesThatAnswer) {
  TempMachine m(Workstation());
  DiskDevice device;
  ReplyList replies;
  std::uint64_t free = 99;
  // G: has no medium and adds nothing: 100000000000 for C: plus 5000000000 for D: gives
  // 105000000000.
  EXPECT_EQ(device.GetFreeSpace(replies, {"C:\\", "G:\\", "D:\\"}, free), kResultPass);
  EXPECT_EQ(free, 105000000000u);
  // Mb and Gb divide by 1048576 and 1073741824 and drop the fraction: 100000000000 gives 95367 and
  // 93, the sum 100135 and 97. G: gets no line of its own but stays in the header and total lines.
  const std::vector<std::string> expected = {
      "Hard Drive Letter : <C:> <G:> <D:>",
      "Disk <C:> free size = 100000000000 (Bytes) : 95367 (Mb) : 93 (Gb)",
      "Disk <D:> free size = 5000000000 (Bytes) : 4768 (Mb) : 4 (Gb)",
      "Disk <C:> <G:> <D:> free size = 105000000000 (Bytes) : 100135 (Mb) : 97 (Gb)",
  };
  EXPECT_EQ(Texts(replies), expected);
  EXPECT_EQ(replies[0].colour, clAqua);
  EXPECT_EQ(replies[1].colour, clWhite);
  EXPECT_EQ(replies[2].colour, clWhite);
  EXPECT_EQ(replies[3].colour, clAqua);

  replies.clear();
  free = 99;
  // An empty root list returns 132, sets free to 0 and leaves one red line.
  EXPECT_EQ(device.GetFreeSpace(replies, {}, free), 132);
  EXPECT_EQ(free, 0u);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "No logical drives");
  EXPECT_EQ(replies[0].colour, clRed);
}

namespace {
// Volumes whose free space for the caller, size and total free space all differ (a quota).
class QuotaVolumes : public win32::Backend {
 public:
  BOOL DiskFreeSpace(const std::string& directory, ULONGLONG* freeToCaller, ULONGLONG* total,
                     ULONGLONG* totalFree) override {
    // C: reports 1000000000, 9000000000 and 2000000000; every other root reports three times
    // those.
    const ULONGLONG scale = directory == "C:\\" ? 1 : 3;
    *freeToCaller = 1000000000 * scale;
    *total = 9000000000 * scale;
    *totalFree = 2000000000 * scale;
    return TRUE;
  }
};
}  // namespace

TEST(VolumeOperations, FreeSpaceCountsTheTotalFreeBytesNotTheCallersShareOrTheSize) {
  QuotaVolumes backend;
  // Installed before the device is built and removed before the checks, so a failing ASSERT cannot
  // leave it in place for later tests.
  win32::InstallBackend(&backend);
  DiskDevice device;
  ReplyList replies;
  std::uint64_t free = 0;
  const std::uint8_t result = device.GetFreeSpace(replies, {"C:\\", "D:\\"}, free);
  win32::InstallBackend(nullptr);
  EXPECT_EQ(result, kResultPass);
  // Only the third figure counts: 2000000000 for C: plus 6000000000 for D:; 2000000000 / 1048576
  // truncates to 1907 Mb.
  EXPECT_EQ(free, 8000000000u);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[1].text, "Disk <C:> free size = 2000000000 (Bytes) : 1907 (Mb) : 1 (Gb)");
  EXPECT_EQ(replies[2].text, "Disk <D:> free size = 6000000000 (Bytes) : 5722 (Mb) : 5 (Gb)");
  EXPECT_EQ(replies[3].text, "Disk <C:> <D:> free size = 8000000000 (Bytes) : 7629 (Mb) : 7 (Gb)");
}

TEST(VolumeOperations, DriveLetterMapHoldsRemovableFixedAndRamDrivesThatAnswer) {
  TempMachine m(Workstation());
  DiskDevice device;
  ASSERT_TRUE(device.MapDriveLetters());
  std::vector<std::string> map;
  for (const auto& e : device.DriveLetterMap()) map.push_back(e.root + "=" + e.physicalDrivePath);
  // H: (CD) and Z: (network) are not mapped; S: cannot be opened and is left out
  EXPECT_EQ(map, (std::vector<std::string>{"C:\\=\\\\.\\PhysicalDrive0", "D:\\=\\\\.\\PhysicalDrive0",
                                           "E:\\=\\\\.\\PhysicalDrive1", "F:\\=\\\\.\\PhysicalDrive2",
                                           "G:\\=\\\\.\\PhysicalDrive3", "R:\\=\\\\.\\PhysicalDrive4"}));
  // mapping again rebuilds the map rather than adding to it
  ASSERT_TRUE(device.MapDriveLetters());
  // Six again, not twelve.
  EXPECT_EQ(device.DriveLetterMap().size(), 6u);
}

TEST(VolumeOperations, LettersOfTheTestedDriveAreThoseOnItsPhysicalDrive) {
  TempMachine m(Workstation());
  DiskDevice device;
  struct Case {
    const char* physicalDrive;
    std::vector<std::string> letters;
  } cases[] = {
      {"\\\\.\\PhysicalDrive0", {"C:\\", "D:\\"}},
      {"\\\\.\\PhysicalDrive1", {"E:\\"}},
      {"\\\\.\\physicaldrive0", {}},  // compared exactly
      {"\\\\.\\PhysicalDrive9", {}},
  };
  for (const auto& c : cases) {
    // Each call replaces the previous letters: after PhysicalDrive0 gave C: and D:, PhysicalDrive1
    // yields only E:.
    device.CollectLettersOfDrive(c.physicalDrive);
    EXPECT_EQ(device.TestDriveLetters(), c.letters) << c.physicalDrive;
  }
}

TEST(VolumeOperations, PhysicalDrivePathOfAnOpenHandle) {
  TempMachine m(Workstation());
  DiskDevice device;
  HANDLE h = CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  std::string path = "unchanged";
  ASSERT_TRUE(device.GetPhysicalDrivePath(h, path));
  EXPECT_EQ(path, "\\\\.\\PhysicalDrive1");
  CloseHandle(h);
  path = "unchanged";
  // A closed handle makes the lookup fail and the out parameter keeps its value.
  EXPECT_FALSE(device.GetPhysicalDrivePath(h, path));
  EXPECT_EQ(path, "unchanged");
  // The map starts empty here; only the successful F: lookup adds an entry, while the failed
  // lookups and GetPhysicalDrivePath add none.
  EXPECT_TRUE(device.MapLetterToPhysicalDrive("F:\\"));
  EXPECT_FALSE(device.MapLetterToPhysicalDrive("H:\\"));  // a CD without a disk
  EXPECT_FALSE(device.MapLetterToPhysicalDrive("Q:\\"));
  ASSERT_EQ(device.DriveLetterMap().size(), 1u);
  EXPECT_EQ(device.DriveLetterMap()[0].root, "F:\\");
}

TEST(VolumeOperations, Seek64ReturnsTheNewPosition) {
  TempMachine m(Workstation());
  DiskDevice device;
  HANDLE h = CreateFileA("C:\\seek.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 5368709120 is 5 * 2^30, so the position needs 64 bits; FILE_CURRENT then adds 10 to give
  // 5368709130.
  EXPECT_EQ(device.Seek64(h, 5368709120LL, FILE_BEGIN), 5368709120LL);  // beyond 32 bits
  EXPECT_EQ(device.Seek64(h, 10, FILE_CURRENT), 5368709130LL);
  // The file was just created empty, so its end is 0.
  EXPECT_EQ(device.Seek64(h, 0, FILE_END), 0);
  // A negative target gives -1, as does a closed handle below.
  EXPECT_EQ(device.Seek64(h, -1, FILE_BEGIN), -1);
  CloseHandle(h);
  EXPECT_EQ(device.Seek64(h, 0, FILE_BEGIN), -1);
}
