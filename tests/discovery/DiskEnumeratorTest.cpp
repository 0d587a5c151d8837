/*
 * Checks DiskEnumerator's full enumeration over fixture machines built with the DriveFixtures
 * helpers. Tests cover the system drive root taken from the Windows directory, the log file
 * recreated beside the program, and a disk whose record cannot be built. Others check that a
 * broken log, a failing USB controller or a refused reenumeration still leave disks listed, and
 * that repeated scans give equal lists. The last tests check that USB descriptor data copied into
 * records stays readable after the topology walker frees its own blocks and the enumerator is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/clock.h"
#include "tests/discovery/DriveFixtures.h"
#include "tests/discovery/ProgramFolder.h"
#include "tests/support/TempMachine.h"

using namespace discovery_tests;
using testing_support::TempMachine;

namespace {

// The USB node's driver property and port 1's driverKey both use this prefix plus "0005", and the
// USB disk's record carries that key.
const std::string kUsbDriver = "{36fc9e60-c465-11cf-8056-444553540000}\\";

json Channel(const std::string& id, const std::vector<json>& disks) {
  return Node(id, {{"class", "hdc"}, {"service", "atapi"}, {"classGuid", kHdcGuid}, {"deviceDesc", "ATA Channel"}},
              disks);
}

// Two SATA disks on one channel and a USB disk on port 1 of the first controller's root hub.
json SataAndUsb() {
  const char* a = "IDE\\DiskA\\5&1&0&0.0.0";
  const char* b = "IDE\\DiskB\\5&1&0&1.0.0";
  const char* usb = "USBSTOR\\Disk&Ven_TRAVEL&Prod_TD500&Rev_0100\\77&0";
  json storage =
      Node("USB\\VID_2F1D&PID_0500\\77",
           {{"class", "USB"}, {"service", "USBSTOR"}, {"classGuid", kUsbGuid}, {"driver", kUsbDriver + "0005"}},
           {DiskNode(usb, "TRAVEL TD500 USB Device", "USBSTOR")});
  json m = MachineWith(
      {Channel("PCIIDE\\IDECHANNEL\\4&2&0", {DiskNode(a, "A", "IDE"), DiskNode(b, "B", "IDE")}), storage},
      {DiskEntry(0, a, {{"bus", "Sata"}, {"scsiAddress", {{"port", 0}}}}),
       DiskEntry(1, b, {{"bus", "Sata"}, {"scsiAddress", {{"port", 1}}}}), DiskEntry(2, usb, {{"transport", "sat"}})},
      {{{"root", "C:\\"}, {"disk", 0}}});
  // One controller with a root hub whose port 1 holds the USB device. String index 3 holds "77" in
  // language 1033, matching the "77" instance of the USBSTOR node.
  m["usb"] = json::parse(R"({"controllers": [{"number": 0, "rootHub": {"name": "USB#ROOT", "ports": [
      {"port": 1, "driverKey": "{36fc9e60-c465-11cf-8056-444553540000}\\0005",
       "device": {"vendorId": 12061, "productId": 1280, "iSerialNumber": 3},
       "config": {"interfaces": [{"class": 8, "subClass": 6, "protocol": 80}]},
       "strings": {"languages": [1033], "3": "77"}}]}}]})");
  return m;
}

}  // namespace

// The root is the drive part of the Windows directory, "C:\" when no directory is given, and "E:"
// as given when there is no backslash. OsCode and ArchitectureText are expected to be the same in
// every case.
TEST(DiskEnumerator, SystemDriveRootIsTheWindowsDirectorysDrive) {
  struct Case {
    json directory;
    const char* root;
  } cases[] = {{"C:\\Windows", "C:\\"}, {"D:\\WINNT", "D:\\"}, {nullptr, "C:\\"}, {"E:", "E:"}};
  for (const auto& c : cases) {
    json m = MachineWith({}, {}, {});
    m["windows"]["directory"] = c.directory;
    TempMachine machine(m);
    DiskEnumerator e;
    EXPECT_EQ(e.SystemDriveRoot(), c.root) << c.directory;
    EXPECT_EQ(e.OsCode(), 11);
    EXPECT_EQ(e.ArchitectureText(), "x64");
  }
}

TEST(DiskEnumerator, TheLogIsRecreatedBesideTheProgramAndHoldsEveryRescan) {
  ScopedProgramFolder program;
  std::filesystem::create_directories(program.LogFile().parent_path());
  // The leftover text must be gone after construction, which shows the log is recreated and not
  // appended to.
  std::ofstream(program.LogFile()) << "the previous run\r\n";
  const char* id = "IDE\\DiskVANTREL_QX480\\5&1&0&0.0.0";
  // The same disk node under two channels: the second meeting is the duplicate line.
  TempMachine m(MachineWith({Channel("PCIIDE\\IDECHANNEL\\4&2&0", {DiskNode(id, "VANTREL QX480", "IDE")}),
                             Channel("PCIIDE\\IDECHANNEL\\4&2&1", {DiskNode(id, "VANTREL QX480", "IDE")})},
                            {DiskEntry(0, id)}, {{{"root", "C:\\"}, {"disk", 0}}}));
  {
    DiskEnumerator e;
    e.ClearRecognitionFilter();
    ASSERT_TRUE(e.EventLogOpen());
    EXPECT_EQ(ReadFile(program.LogFile()), "");  // truncated by the constructor
    std::vector<HARD_DRIVE> drives;
    for (int rescan = 0; rescan < 2; ++rescan) {
      ASSERT_TRUE(e.Enumerate(drives));
      ASSERT_EQ(drives.size(), 1u);
      EXPECT_EQ(drives[0].present, 1);
    }
  }
  // Each rescan: the disk's thirteen lines, then the duplicate line of its second meeting.
  const auto lines = Lines(ReadFile(program.LogFile()));
  // Each of the two rescans writes 13 lines for the disk plus one duplicate line, so 2 × 14 = 28.
  ASSERT_EQ(lines.size(), 28u);
  const std::regex duplicate(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : \\\\\?\\IDE#DiskVANTREL_QX480#5&1&0&0\.0\.0#\{53f56307-b6bf-11d0-94f2-00a0c91efb8b\})");
  for (size_t at : {0u, 14u}) {
    EXPECT_EQ(lines[at], "BUS Service :atapi");
    EXPECT_TRUE(std::regex_match(lines[at + 13], duplicate)) << lines[at + 13];
  }
}

// The first channel's address is not an integer, so building that disk's record throws. The scan
// logs two error lines, leaves the disk out and continues, giving 2 + 13 = 15 lines.
TEST(DiskEnumerator, ADiskThatThrowsIsLeftOutWithItsLines) {
  ScopedProgramFolder program;
  const char* bad = "IDE\\DiskBROKEN\\5&1&0&0.0.0";
  const char* good = "IDE\\DiskGOOD\\5&1&0&1.0.0";
  // The controller's device address is no number: building the record throws.
  json badChannel = Channel("PCIIDE\\IDECHANNEL\\4&2&0", {DiskNode(bad, "BROKEN", "IDE")});
  badChannel["properties"]["address"] = "channel one";
  TempMachine m(MachineWith({badChannel, Channel("PCIIDE\\IDECHANNEL\\4&2&1", {DiskNode(good, "GOOD", "IDE")})},
                            {DiskEntry(0, bad), DiskEntry(1, good, {{"scsiAddress", {{"port", 1}}}})},
                            {{{"root", "C:\\"}, {"disk", 0}}}));
  std::vector<HARD_DRIVE> drives;
  {
    DiskEnumerator e;
    e.ClearRecognitionFilter();
    ASSERT_TRUE(e.Enumerate(drives));
  }
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].deviceInstanceId, good);
  // The two lines of the disk left out, then the thirteen of the listed one.
  const auto lines = Lines(ReadFile(program.LogFile()));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[2], "BUS Service :atapi");
  // The error lines name the disk by its interface path, built here the same way the enumerator
  // builds it.
  const std::string path = DiskEnumerator::DiskInterfacePath(bad);
  EXPECT_NE(lines[0].find(" : " + path +
                          " : DiskEnumerator-AddHardDrive VCL Exception Error : EConvertError - 'channel one' is not a "
                          "valid integer value"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" : " + path + " : DiskEnumerator-AddHardDrive Exception Error : Error Code : <"),
            std::string::npos)
      << lines[1];
}

TEST(DiskEnumerator, ALogThatCannotBeMadeLeavesTheScanWorking) {
  ScopedProgramFolder program;
  // A file named "Log" blocks creation of the log folder.
  std::ofstream(program.path() / "Log") << "a file where the folder should be";
  TempMachine m(SataAndUsb());
  DiskEnumerator e;
  e.ClearRecognitionFilter();
  EXPECT_FALSE(e.EventLogOpen());
  std::vector<HARD_DRIVE> drives;
  EXPECT_TRUE(e.Enumerate(drives));
  EXPECT_EQ(drives.size(), 3u);
}

// Two Enumerate calls in a row must give identical descriptions, and the enumerator's own
// DriveList must hold the same three drives.
TEST(DiskEnumerator, RescansInARowGiveEqualLists) {
  TempMachine m(SataAndUsb());
  DiskEnumerator e;
  e.ClearRecognitionFilter();
  EXPECT_TRUE(e.RescanDevices());
  std::vector<HARD_DRIVE> first, second;
  ASSERT_TRUE(e.Enumerate(first));
  ASSERT_TRUE(e.Enumerate(second));
  EXPECT_EQ(Describe(first),
            (std::vector<std::string>{
                "0-0-0-0 SATA AHCI/P0 PhysicalDrive0 [C:\\] sys IDE#DiskA#5&1&0&0.0.0 class",
                "1-0-0-0 SATA AHCI/P0 PhysicalDrive1 [] IDE#DiskB#5&1&0&1.0.0 class",
                "1-1-1 USB ----/-- PhysicalDrive2 [] USBSTOR#Disk&Ven_TRAVEL&Prod_TD500&Rev_0100#77&0 usb"}));
  EXPECT_EQ(Describe(second), Describe(first));
  EXPECT_EQ(e.DriveList().size(), 3u);
}

// When the controller cannot be opened, the USB disk stays listed but its location reads 9-9-9-9
// instead of 1-1-1.
TEST(DiskEnumerator, AFailingUsbTopologyLeavesTheOtherDisksListed) {
  json d = SataAndUsb();
  d["usb"]["controllers"][0]["openError"] = 5;
  TempMachine m(d);
  DiskEnumerator e;
  e.ClearRecognitionFilter();
  std::vector<HARD_DRIVE> drives;
  ASSERT_TRUE(e.Enumerate(drives));
  EXPECT_EQ(Describe(drives),
            (std::vector<std::string>{
                "0-0-0-0 SATA AHCI/P0 PhysicalDrive0 [C:\\] sys IDE#DiskA#5&1&0&0.0.0 class",
                "1-0-0-0 SATA AHCI/P0 PhysicalDrive1 [] IDE#DiskB#5&1&0&1.0.0 class",
                "9-9-9-9 USB ----/-- PhysicalDrive2 [] USBSTOR#Disk&Ven_TRAVEL&Prod_TD500&Rev_0100#77&0 usb"}));
}

// A refused reenumeration only makes RescanDevices return false, and the next Enumerate still
// finds all three disks.
TEST(DiskEnumerator, ARefusedReenumerationIsOnlyItsResult) {
  json d = SataAndUsb();
  d["devices"]["reenumerateError"] = CR_ACCESS_DENIED;
  TempMachine m(d);
  DiskEnumerator e;
  e.ClearRecognitionFilter();
  EXPECT_FALSE(e.RescanDevices());
  std::vector<HARD_DRIVE> drives;
  EXPECT_TRUE(e.Enumerate(drives));
  EXPECT_EQ(drives.size(), 3u);
}

// The USB device of a record points into blocks that stay valid after the walker has freed its
// own at a later rescan, and after the enumerator is gone.
TEST(DiskEnumerator, UsbRecordsOutliveTheRescanThatFreesTheTopology) {
  TempMachine m(SataAndUsb());
  std::vector<HARD_DRIVE> kept;
  {
    DiskEnumerator e;
    e.ClearRecognitionFilter();
    ASSERT_TRUE(e.Enumerate(kept));
    std::vector<HARD_DRIVE> again;
    ASSERT_TRUE(e.Enumerate(again));
  }
  ASSERT_EQ(kept.size(), 3u);
  // Copying the record and clearing the vector leaves the copy as the only owner of the USB data.
  const HARD_DRIVE copy = kept[2];
  kept.clear();
  const USBDEVICE& usb = copy.usbDevice;
  EXPECT_EQ(usb.driverKey, kUsbDriver + "0005");
  // The hub handle is not kept open in the record.
  EXPECT_EQ(usb.hubHandle, INVALID_HANDLE_VALUE);
  ASSERT_NE(usb.connectionInformation, nullptr);
  EXPECT_EQ(usb.connectionInformation->ConnectionIndex, 1u);
  EXPECT_EQ(usb.connectionInformation->DeviceDescriptor.idVendor, 12061);
  ASSERT_NE(usb.configurationDescriptor, nullptr);
  EXPECT_EQ(usb.configurationDescriptor->Data[1], 2);  // a configuration descriptor
  // The string chain: the language list, then the serial number "77" in UTF-16.
  ASSERT_NE(usb.stringDescriptors, nullptr);
  const STRING_DESCRIPTOR_NODE* serial = usb.stringDescriptors->next;
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->descriptorIndex, 3);
  // 6 bytes = a 2-byte header + two UTF-16 characters of 2 bytes each, for "77".
  EXPECT_EQ(serial->stringDescriptor.bLength, 6);
  EXPECT_EQ(serial->stringDescriptor.bString[0], u'7');
  EXPECT_EQ(serial->next, nullptr);
}

TEST(DiskEnumerator, AKeptUsbListStaysReadableAfterTheWalkerRescans) {
  TempMachine m(SataAndUsb());
  DiskEnumerator e;
  UsbDevice usb;
  // The list is built from the walker's blocks, which the next walker Enumerate frees.
  e.BuildUsbDeviceList(usb.Enumerate());
  usb.Enumerate();           // frees the blocks the list was built from
  // An empty controller list does not replace the kept list.
  e.BuildUsbDeviceList({});  // no controller: the list of the previous rescan stays
  // Two entries: the root hub at 0 and the device on its port 1 at 1.
  ASSERT_EQ(e.UsbDeviceList().size(), 2u);
  ASSERT_NE(e.UsbDeviceList()[1].connectionInformation, nullptr);
  EXPECT_EQ(e.UsbDeviceList()[1].connectionInformation->DeviceDescriptor.idProduct, 1280);
  ASSERT_NE(e.UsbDeviceList()[0].nodeInformation, nullptr);  // the root hub
  EXPECT_EQ(e.UsbDeviceList()[0].children.at(0).connectionInformation->ConnectionIndex, 1u);
}
