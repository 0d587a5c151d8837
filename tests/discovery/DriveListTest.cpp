/*
 * Builds JSON machine descriptions (device tree, disks, volumes), loads each into a TempMachine,
 * runs DiskEnumerator::Enumerate and compares the records, rendered by Describe, with the expected
 * lines in output order. Each ListCase carries a name, a description and those lines; ListCases
 * gathers them, and FixtureMachines loops over them, also checking fields common to every record
 * and that handle counts return to their starting value. Two more tests use the demo description
 * and a disk with overlong descriptor texts. Every test except the buffer test calls
 * ClearRecognitionFilter before Enumerate.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/handles.h"
#include "tests/discovery/DriveFixtures.h"
#include "tests/support/TempMachine.h"

using namespace discovery_tests;
using testing_support::TempMachine;

namespace {

// Equals kUsbGuid followed by a backslash. A four-digit suffix such as "0005" completes a driver
// key, which UsbDisks compares with the driverKey of each port in its "usb" section.
const std::string kUsbDriver = "{36fc9e60-c465-11cf-8056-444553540000}\\";

// classGuid is kUsbGuid only when cls is exactly "USB", since the comparison is case-sensitive;
// every other class gets kHdcGuid. extra is applied with merge_patch, so a null value in it
// removes a property.
json Props(const char* cls, const char* service, const char* description, const json& extra = json::object()) {
  json p = {{"class", cls},
            {"service", service},
            {"deviceDesc", description},
            {"classGuid", std::string(cls) == "USB" ? kUsbGuid : kHdcGuid}};
  p.merge_patch(extra);
  return p;
}

// Type 3 is the default used for mapped volumes. RemovableDisks passes 2 for a removable letter,
// and the CD and network cases give 5 and 4 directly.
json Volume(const char* root, int disk, int type = 3) { return {{"root", root}, {"disk", disk}, {"type", type}}; }

// The four fields make up the location key in the order port-target-lun-path. For example, Scsi(0,
// 0, 1) in LegacyIde yields 0-1-0-0, and Scsi(0, 1) in AhciDesktop yields 0-0-0-1.
json Scsi(int port, int path = 0, int target = 0, int lun = 0) {
  return {{"scsiAddress", {{"port", port}, {"path", path}, {"target", target}, {"lun", lun}}}};
}

// a is taken by value, so the caller's object is unchanged. merge_patch merges nested objects key
// by key, so With(noDescriptor, Scsi(0)) keeps the faults entry and adds scsiAddress.
json With(json a, const json& b) {
  a.merge_patch(b);
  return a;
}

// One fixture: its trace name, the machine description, and the Describe lines expected from
// Enumerate in the order the records come out.
struct ListCase {
  const char* name;
  // A full machine as returned by MachineWith; some cases edit it afterwards, as UsbDisks does by
  // adding "usb".
  json description;
  std::vector<std::string> drives;
};

// An AHCI controller whose UI number names its service for the probe: every disk is on an AHCI
// port; a disk whose instance id names the ATA vendor has the bus ATA, the other SAS (the
// descriptor's SATA behind a disk enumerated by SCSI).
ListCase AhciDesktop() {
  const char* ssd = "SCSI\\Disk&Ven_ATA&Prod_VANTREL_QX480\\4&1&0&000000";
  const char* hdd = "SCSI\\Disk&Ven_&Prod_ORLIN_HD1000\\4&1&0&010000";
  // Both disks report the Sata bus, yet the expected lines show ATA for the Ven_ATA disk and SAS
  // for the other. In this fixture the bus text follows the instance id, not the descriptor.
  json ahci = Node("PCI\\VEN_8086&DEV_2922&SUBSYS_00000000&REV_02\\3&11583659&0&FA",
                   Props("hdc", "storahci", "Standard SATA AHCI Controller", {{"uiNumber", 2}, {"address", 0x1F0002}}),
                   {DiskNode(ssd, "VANTREL QX480", "SCSI", {{"uiNumber", 0}}),
                    DiskNode(hdd, "ORLIN HD1000", "SCSI", {{"uiNumber", 1}})},
                   {{{"memory", {"0xFEB00000", "0xFEB007FF"}}}, {{"irq", 19}}});
  json pci = Node("ACPI\\PNP0A08\\0", {{"deviceDesc", "PCI Express Root Complex"}, {"class", "System"}}, {ahci});
  // E: has type 5 and no disk, so it appears in no record's roots. C: belongs to disk 0, which is
  // the one marked " sys".
  return {"AHCI desktop",
          MachineWith({pci},
                      {DiskEntry(0, ssd, With({{"bus", "Sata"}}, Scsi(0, 0))),
                       DiskEntry(1, hdd, With({{"bus", "Sata"}}, Scsi(0, 1)))},
                      {Volume("C:\\", 0), Volume("D:\\", 1), {{"root", "E:\\"}, {"type", 5}}}),
          {"0-0-0-0 ATA AHCI/P0 PhysicalDrive0 [C:\\] sys SCSI#Disk&Ven_ATA&Prod_VANTREL_QX480#4&1&0&000000 class",
           "0-0-0-1 SAS AHCI/P1 PhysicalDrive1 [D:\\] SCSI#Disk&Ven_&Prod_ORLIN_HD1000#4&1&0&010000 class"}};
}

// A legacy IDE controller: the primary channel owns its ports (master and slave), the secondary
// has none and gets the fixed ports of channel 1.
ListCase LegacyIde() {
  const char* master = "IDE\\DiskVANTREL_QX120\\5&1&0&0.0.0";
  const char* slave = "IDE\\DiskORLIN_HD80\\5&1&0&0.1.0";
  const char* secondaryDisk = "IDE\\DiskORLIN_HD40\\5&2&0&1.0.0";
  // The io range starting at 0x1F0 shows up as the "01F0" port text for both the master and the
  // slave (A0 and B0).
  json primary = Node("PCIIDE\\IDECHANNEL\\4&2&0", Props("hdc", "atapi", "Primary IDE Channel", {{"address", 0}}),
                      {DiskNode(master, "VANTREL QX120", "IDE", {{"uiNumber", 0}}),
                       DiskNode(slave, "ORLIN HD80", "IDE", {{"uiNumber", 1}})},
                      {{{"io", {"0x1F0", "0x1F7"}}}, {{"io", {"0x3F6", "0x3F6"}}}, {{"irq", 14}}});
  // This channel has no resources, so its disk is expected with the fixed "0170" ports. It has no
  // volume either, so its roots are empty.
  json secondary = Node("PCIIDE\\IDECHANNEL\\4&2&1",
                        Props("hdc", "atapi", "Secondary IDE Channel", {{"address", 1}, {"uiNumber", 0}}),
                        {DiskNode(secondaryDisk, "ORLIN HD40", "IDE", {{"uiNumber", 0}})});
  json piix = Node("PCI\\VEN_8086&DEV_7111\\3&1&0&39", Props("hdc", "intelide", "Intel PCI Bus Master IDE Controller"),
                   {primary, secondary});
  return {"legacy IDE",
          MachineWith({piix},
                      {DiskEntry(0, master, With({{"bus", "Ata"}}, Scsi(0, 0, 0))),
                       DiskEntry(1, slave, With({{"bus", "Ata"}}, Scsi(0, 0, 1))),
                       DiskEntry(2, secondaryDisk, With({{"bus", "Ata"}}, Scsi(1, 0, 0)))},
                      {Volume("C:\\", 0), Volume("D:\\", 1)}),
          {"0-0-0-0 ATA 01F0/A0 PhysicalDrive0 [C:\\] sys IDE#DiskVANTREL_QX120#5&1&0&0.0.0 class",
           "0-1-0-0 ATA 01F0/B0 PhysicalDrive1 [D:\\] IDE#DiskORLIN_HD80#5&1&0&0.1.0 class",
           "1-0-0-0 ATA 0170/B0 PhysicalDrive2 [] IDE#DiskORLIN_HD40#5&2&0&1.0.0 class"}};
}

// USB mass-storage disks: one on port 2 of the first controller's root hub, one whose driver key
// no port of the USB tree has, one without a driver key.
ListCase UsbDisks() {
  const char* onPort = "USBSTOR\\Disk&Ven_TRAVEL&Prod_TD500&Rev_0100\\0000000000001234&0";
  const char* unmatched = "USBSTOR\\Disk&Ven_PORTA&Prod_STICK&Rev_1.00\\4C530001&0";
  const char* keylessDisk = "USBSTOR\\Disk&Ven_PORTA&Prod_CARD&Rev_1.00\\88&0";
  // Its driver key ends in 0005, the only key that also appears under a port (port 2) in the "usb"
  // section. That match makes this the one disk keyed 1-1-2.
  json massStorage = Node("USB\\VID_1B1C&PID_1A0E\\0000000000001234",
                          Props("USB", "USBSTOR", "USB Mass Storage Device", {{"driver", kUsbDriver + "0005"}}),
                          {DiskNode(onPort, "TRAVEL TD500 USB Device", "USBSTOR")});
  // Driver key 0009 matches no port. The expected line keys it 9-9-9-9 even though its entry
  // carries Scsi(3).
  json otherStorage = Node("USB\\VID_0BDA&PID_0129\\4C530001",
                           Props("USB", "usbstor", "USB Mass Storage Device", {{"driver", kUsbDriver + "0009"}}),
                           {DiskNode(unmatched, "PORTA STICK USB Device", "USBSTOR")});
  // A mass-storage node without a driver key matches no entry (not the root hub, which has none).
  json keyless = Node("USB\\VID_0BDA&PID_0130\\88", Props("USB", "USBSTOR", "USB Mass Storage Device"),
                      {DiskNode(keylessDisk, "PORTA CARD USB Device", "USBSTOR")});
  // The hub's driver key 0001 also appears in no port entry.
  json rootHub =
      Node("USB\\ROOT_HUB20\\4&2851d18b&0", Props("USB", "usbhub", "USB Root Hub", {{"driver", kUsbDriver + "0001"}}),
           {massStorage, otherStorage, keyless});
  json controller =
      Node("PCI\\VEN_8086&DEV_3A3A\\3&11583659&0&EF",
           Props("USB", "usbehci", "Standard Enhanced PCI to USB Host Controller", {{"driver", kUsbDriver + "0000"}}),
           {rootHub});
  // These entries override the default transport "ata" with "sat". Disks 0 and 2 carry no
  // scsiAddress at all.
  json m = MachineWith(
      {controller},
      {DiskEntry(0, onPort, {{"transport", "sat"}}), DiskEntry(1, unmatched, With({{"transport", "sat"}}, Scsi(3))),
       DiskEntry(2, keylessDisk, {{"transport", "sat"}})},
      {Volume("E:\\", 0), Volume("F:\\", 1)});
  // A single controller whose root hub lists one of its four ports. Only that port's driverKey
  // links a disk to the USB tree.
  m["usb"] = json::parse(R"({"controllers": [{"number": 0,
      "driverKey": "{36fc9e60-c465-11cf-8056-444553540000}\\0000",
      "rootHub": {"name": "USB#ROOT_HUB20#4&2851d18b&0", "portCount": 4,
                  "ports": [{"port": 2, "driverKey": "{36fc9e60-c465-11cf-8056-444553540000}\\0005",
                             "device": {"vendorId": 6940, "productId": 6670, "iSerialNumber": 3},
                             "config": {"interfaces": [{"class": 8, "subClass": 6, "protocol": 80}]},
                             "strings": {"languages": [1033], "3": "0000000000001234"}}]}}]})");
  return {"USB disks with and without a port",
          m,
          {"1-1-2 USB ----/-- PhysicalDrive0 [E:\\] USBSTOR#Disk&Ven_TRAVEL&Prod_TD500&Rev_0100#0000000000001234&0 usb",
           "9-9-9-9 USB ----/-- PhysicalDrive1 [F:\\] USBSTOR#Disk&Ven_PORTA&Prod_STICK&Rev_1.00#4C530001&0 usb",
           "9-9-9-9 USB ----/-- PhysicalDrive2 [] USBSTOR#Disk&Ven_PORTA&Prod_CARD&Rev_1.00#88&0 usb"}};
}

// RAID and SAS controllers: an Intel RAID volume ("Intel" manufacturer) and one of "Intel
// Corporation"; a MegaRAID SAS 2108 reached through its storage port and a SAS 2008 through the
// disk-controller class; an unknown bus behind a SCSI adapter (SAS) and behind a system device
// (not listed); SATA behind an SI3124 (SCSI) and behind another SCSI adapter (SAS); a SAS disk.
// The keys sort as bytes: 10-0-0-0 comes first.
ListCase RaidAndSas() {
  // bus is json so that a row can give a bus name or the number 0, which the two Odd rows use.
  struct Controller {
    const char* id;
    const char* cls;
    const char* service;
    const char* mfg;
    const char* disk;
    json bus;
    int port;
  };
  // Nine controllers give nine disks, but only eight lines are expected. The disk under the
  // "System" class node (PhysicalDrive5) is not listed, while the three differently cased SCSI
  // adapter class names are all listed.
  const std::vector<Controller> controllers = {
      {"PCI\\VEN_8086&DEV_2822\\3&1&0&FA", "SCSIAdapter", "iaStor", "Intel",
       "SCSI\\Disk&Ven_Intel&Prod_Raid_0_Volume\\4&1&0&000100", "RAID", 2},
      {"PCI\\VEN_8086&DEV_2826\\3&1&0&FB", "SCSIAdapter", "iaStorA", "Intel Corporation",
       "SCSI\\Disk&Ven_Intel&Prod_Raid_1_Volume\\4&2&0&000000", "RAID", 3},
      {"PCI\\VEN_1000&DEV_005B&SUBSYS_1F2D1028\\4&2&0&0030", "ScsiAdapter", "megasas2", "LSI",
       "SCSI\\Disk&Ven_LSI&Prod_MR9265-8i\\5&1&0&020000", "RAID", 4},
      {"PCI\\VEN_1000&DEV_0073&SUBSYS_1F4E1028\\4&3&0&0030", "SCSIADAPTER", "megasas", "LSI",
       "SCSI\\Disk&Ven_LSI&Prod_MR9240-4i\\5&2&0&020000", "RAID", 5},
      {"PCI\\VEN_1234&DEV_0001\\3&1&0&10", "SCSIAdapter", "oddsas", "Odd", "SCSI\\Disk&Ven_ODD&Prod_DISK\\5&3&0&000000",
       0, 6},
      {"ROOT\\SYSTEM\\0001", "System", "odd", "Odd", "SCSI\\Disk&Ven_ODD&Prod_GHOST\\5&4&0&000000", 0, 7},
      {"PCI\\VEN_1095&DEV_3124\\3&1&0&20", "SCSIAdapter", "SI3124", "Silicon Image",
       "SCSI\\Disk&Ven_&Prod_ORLIN_HD500\\5&5&0&000000", "Sata", 8},
      {"PCI\\VEN_11AB&DEV_9123\\3&1&0&30", "SCSIAdapter", "mvs91xx", "Marvell",
       "SCSI\\Disk&Ven_&Prod_ORLIN_HD600\\5&6&0&000000", "Sata", 9},
      {"PCI\\VEN_1000&DEV_0072\\3&1&0&40", "SCSIAdapter", "LSI_SAS2", "LSI",
       "SCSI\\Disk&Ven_ORLIN&Prod_SAS15K\\5&7&0&000000", "Sas", 10},
  };
  std::vector<json> nodes;
  std::vector<json> disks;
  // The index i doubles as the disk number, so row i becomes PhysicalDrive i.
  for (size_t i = 0; i < controllers.size(); ++i) {
    const auto& c = controllers[i];
    nodes.push_back(Node(c.id,
                         {{"class", c.cls},
                          {"service", c.service},
                          {"mfg", c.mfg},
                          {"classGuid", kScsiAdapterGuid},
                          {"deviceDesc", std::string(c.mfg) + " controller"}},
                         {DiskNode(c.disk, c.disk, "SCSI")}));
    // Only row 0 gets target 1, which is why the first Intel volume is keyed 2-1-0-0.
    disks.push_back(DiskEntry(static_cast<int>(i), c.disk, With({{"bus", c.bus}}, Scsi(c.port, 0, i == 0 ? 1 : 0))));
  }
  return {
      "RAID and SAS controllers",
      MachineWith(nodes, disks, {Volume("C:\\", 0)}),
      {"10-0-0-0 SAS ----/-- PhysicalDrive8 [] SCSI#Disk&Ven_ORLIN&Prod_SAS15K#5&7&0&000000 class",
       "2-1-0-0 RAID-Intel ----/-- PhysicalDrive0 [C:\\] sys SCSI#Disk&Ven_Intel&Prod_Raid_0_Volume#4&1&0&000100 class",
       "3-0-0-0 RAID ----/-- PhysicalDrive1 [] SCSI#Disk&Ven_Intel&Prod_Raid_1_Volume#4&2&0&000000 class",
       "4-0-0-0 RAID ----/-- PhysicalDrive2 [] SCSI#Disk&Ven_LSI&Prod_MR9265-8i#5&1&0&020000 port",
       "5-0-0-0 RAID ----/-- PhysicalDrive3 [] SCSI#Disk&Ven_LSI&Prod_MR9240-4i#5&2&0&020000 class",
       "6-0-0-0 SAS ----/-- PhysicalDrive4 [] SCSI#Disk&Ven_ODD&Prod_DISK#5&3&0&000000 class",
       "8-0-0-0 SCSI ----/-- PhysicalDrive6 [] SCSI#Disk&Ven_&Prod_ORLIN_HD500#5&5&0&000000 class",
       "9-0-0-0 SAS ----/-- PhysicalDrive7 [] SCSI#Disk&Ven_&Prod_ORLIN_HD600#5&6&0&000000 class"}};
}

// Removable disks are left out: one whose descriptor says removable media, one whose letter is of
// the removable type. A disk without any letter is listed with no roots.
ListCase RemovableDisks() {
  std::vector<json> disks, entries;
  const char* ids[] = {"IDE\\DiskVANTREL_QX240\\5&1&0&0.0.0", "IDE\\DiskCARD_READER\\5&1&0&1.0.0",
                       "IDE\\DiskFLASH\\5&1&0&2.0.0", "IDE\\DiskORLIN_HD2000\\5&1&0&3.0.0"};
  // Four disks on one controller: disk 1 reports removable, and disk 2's only letter, F:, has type
  // 2. Both are expected to be dropped. Disk 3 has no volume and stays with empty roots.
  for (int i = 0; i < 4; ++i) {
    disks.push_back(DiskNode(ids[i], ids[i], "IDE", {{"uiNumber", i}}));
    entries.push_back(DiskEntry(i, ids[i], With({{"bus", "Sata"}, {"removable", i == 1}}, Scsi(i))));
  }
  // json::array keeps the single-entry resource list an array. A braced list holding one
  // key/value-shaped element could otherwise be read by nlohmann::json as an object.
  json ahci =
      Node("PCI\\VEN_8086&DEV_3B22\\3&1&0&FA", Props("hdc", "msahci", "Standard AHCI 1.0 Serial ATA Controller"), disks,
           json::array({{{"memory", {"0xF7E06000", "0xF7E067FF"}}}}));
  return {"removable disks",
          MachineWith({ahci}, entries, {Volume("C:\\", 0), Volume("E:\\", 1), Volume("F:\\", 2, 2)}),
          {"0-0-0-0 SATA AHCI/P0 PhysicalDrive0 [C:\\] sys IDE#DiskVANTREL_QX240#5&1&0&0.0.0 class",
           "3-0-0-0 SATA AHCI/P3 PhysicalDrive3 [] IDE#DiskORLIN_HD2000#5&1&0&3.0.0 class"}};
}

// Disks whose storage descriptor query fails: on an IDE channel the bus stays empty (the key comes
// from the SCSI address), behind an AHCI class controller with a disk enumerated by SCSI it is SAS,
// and a USB disk without a port keeps the key of its SCSI address. A disk whose SCSI address
// request fails has the key 9-9-9-9.
ListCase FailingQueries() {
  // Each fault targets one request code on one disk entry, with error 1. The names and the case
  // comment above tell which request each one breaks.
  const json noDescriptor = {{"faults", {{"ioctl", {{{"code", "0x2D1400"}, {"error", 1}}}}}}};
  const json noAddress = {{"faults", {{"ioctl", {{{"code", "0x41018"}, {"error", 1}}}}}}};
  const char* ide = "IDE\\DiskVANTREL_QX60\\5&1&0&0.0.0";
  const char* unaddressed = "IDE\\DiskORLIN_HD20\\5&1&0&0.1.0";
  const char* sas = "SCSI\\Disk&Ven_&Prod_ORLIN\\4&1&0&010000";
  const char* usb = "USBSTOR\\Disk&Ven_TRAVEL&Prod_TD64&Rev_0100\\77&0";
  json channel = Node("PCIIDE\\IDECHANNEL\\4&2&0", Props("hdc", "atapi", "Primary IDE Channel", {{"address", 0}}),
                      {DiskNode(ide, "VANTREL QX60", "IDE", {{"uiNumber", 0}}),
                       DiskNode(unaddressed, "ORLIN HD20", "IDE", {{"uiNumber", 1}})},
                      {{{"io", {"0x1F0", "0x1F7"}}}, {{"io", {"0x3F6", "0x3F6"}}}});
  json ahci = Node("PCI\\VEN_8086&DEV_2922\\3&1&0&FA", Props("hdc", "storahci", "Standard SATA AHCI Controller"),
                   {DiskNode(sas, "ORLIN", "SCSI")});
  json massStorage = Node("USB\\VID_1B1C&PID_1A0F\\77",
                          Props("USB", "USBSTOR", "USB Mass Storage Device", {{"driver", kUsbDriver + "0007"}}),
                          {DiskNode(usb, "TRAVEL TD64 USB Device", "USBSTOR")});
  // The IDE disk's bus text is empty, which is why its line has two spaces after the key. The
  // unaddressed disk sorts last under 9-9-9-9 even though it is disk 1.
  return {"descriptor query and address request fail",
          MachineWith({channel, ahci, massStorage},
                      {DiskEntry(0, ide, With(noDescriptor, Scsi(0))),
                       DiskEntry(1, unaddressed, With(noAddress, {{"bus", "Ata"}})),
                       DiskEntry(2, sas, With(noDescriptor, Scsi(1))),
                       DiskEntry(3, usb, With(noDescriptor, With({{"transport", "sat"}}, Scsi(4))))},
                      {Volume("C:\\", 0)}),
          {"0-0-0-0  01F0/A0 PhysicalDrive0 [C:\\] sys IDE#DiskVANTREL_QX60#5&1&0&0.0.0 class",
           "1-0-0-0 SAS ----/-- PhysicalDrive2 [] SCSI#Disk&Ven_&Prod_ORLIN#4&1&0&010000 class",
           "4-0-0-0 USB ----/-- PhysicalDrive3 [] USBSTOR#Disk&Ven_TRAVEL&Prod_TD64&Rev_0100#77&0 usb",
           "9-9-9-9 ATA 01F0/B0 PhysicalDrive1 [] IDE#DiskORLIN_HD20#5&1&0&0.1.0 class"}};
}

// The same disk node reached under two controllers: listed once.
ListCase DiskMetTwice() {
  const char* id = "IDE\\DiskVANTREL_QX480\\5&1&0&0.0.0";
  // Both channels hold a disk node with the same instance id, and there is only one DiskEntry. The
  // expected list has that disk once.
  auto channel = [&](const char* channelId) {
    return Node(channelId, Props("hdc", "atapi", "ATA Channel"), {DiskNode(id, "VANTREL QX480", "IDE")});
  };
  return {"disk met twice",
          MachineWith({channel("PCIIDE\\IDECHANNEL\\4&2&0"), channel("PCIIDE\\IDECHANNEL\\4&2&1")},
                      {DiskEntry(0, id, {{"bus", "Sata"}})}, {Volume("C:\\", 0)}),
          {"0-0-0-0 SATA AHCI/P0 PhysicalDrive0 [C:\\] sys IDE#DiskVANTREL_QX480#5&1&0&0.0.0 class"}};
}

// Keys 2-0-0-0, 1-0-0-0 and 10-0-0-0 built in this order end up as bytes sort them.
ListCase KeyOrder() {
  std::vector<json> nodes, disks;
  // Disks 0, 1 and 2 get ports 2, 1 and 10. Sorted as bytes, the keys come out 1, 10, 2, so the
  // PhysicalDrive numbers appear in the order 1, 2, 0.
  const int ports[] = {2, 1, 10};
  for (int i = 0; i < 3; ++i) {
    // Distinct instance ids give three separate disk nodes, so none of them is merged the way
    // DiskMetTwice's repeated node is.
    const std::string id = "SCSI\\Disk&Ven_ORLIN&Prod_SAS\\5&" + std::to_string(i) + "&0&000000";
    nodes.push_back(Node("PCI\\VEN_1000&DEV_0072\\3&" + std::to_string(i),
                         {{"class", "SCSIAdapter"}, {"service", "LSI_SAS2"}, {"classGuid", kScsiAdapterGuid}},
                         {DiskNode(id, "ORLIN SAS", "SCSI")}));
    disks.push_back(DiskEntry(i, id, With({{"bus", "Sas"}}, Scsi(ports[i]))));
  }
  return {"order by location key",
          MachineWith(nodes, disks, {Volume("C:\\", 0)}),
          {"1-0-0-0 SAS ----/-- PhysicalDrive1 [] SCSI#Disk&Ven_ORLIN&Prod_SAS#5&1&0&000000 class",
           "10-0-0-0 SAS ----/-- PhysicalDrive2 [] SCSI#Disk&Ven_ORLIN&Prod_SAS#5&2&0&000000 class",
           "2-0-0-0 SAS ----/-- PhysicalDrive0 [C:\\] sys SCSI#Disk&Ven_ORLIN&Prod_SAS#5&0&0&000000 class"}};
}

// A disk whose record cannot be built (its UI number is no number) is left out; the others stay.
ListCase OneDiskThrows() {
  const char* bad = "IDE\\DiskBROKEN\\5&1&0&0.0.0";
  const char* good = "IDE\\DiskVANTREL_QX480\\5&1&0&1.0.0";
  json channel = Node("PCIIDE\\IDECHANNEL\\4&2&0", Props("hdc", "atapi", "ATA Channel 0"),
                      {DiskNode(bad, "BROKEN", "IDE", {{"uiNumber", "abc"}}), DiskNode(good, "VANTREL QX480", "IDE")});
  return {"a disk that throws",
          MachineWith({channel},
                      {DiskEntry(0, bad, {{"bus", "Sata"}}), DiskEntry(1, good, With({{"bus", "Sata"}}, Scsi(1)))},
                      {Volume("C:\\", 0), Volume("D:\\", 1)}),
          {"1-0-0-0 SATA AHCI/P0 PhysicalDrive1 [D:\\] IDE#DiskVANTREL_QX480#5&1&0&1.0.0 class"}};
}

std::vector<ListCase> ListCases() {
  std::vector<ListCase> cases = {AhciDesktop(),    LegacyIde(),    UsbDisks(), RaidAndSas(),   RemovableDisks(),
                                 FailingQueries(), DiskMetTwice(), KeyOrder(), OneDiskThrows()};
  // No nodes, disks or volumes: the expected list is empty.
  cases.push_back({"empty machine", MachineWith({}, {}, {}), {}});
  // Disks exist, but the only logical drives are a CD and a network drive: nothing maps.
  const char* id = "IDE\\DiskVANTREL_QX480\\5&1&0&0.0.0";
  cases.push_back(
      {"only CD and network drives",
       MachineWith({Node("PCIIDE\\IDECHANNEL\\4&2&0", Props("hdc", "atapi", "ATA Channel 0"),
                         {DiskNode(id, "VANTREL QX480", "IDE")})},
                   {DiskEntry(0, id)}, {{{"root", "D:\\"}, {"type", 5}}, {{"root", "N:\\"}, {"type", 4}, {"disk", 0}}}),
       {}});
  return cases;
}

}  // namespace

TEST(DriveList, FixtureMachines) {
  for (const auto& c : ListCases()) {
    SCOPED_TRACE(c.name);
    // Taken outside the inner block, so the count compared at the end includes the TempMachine and
    // the enumerator being destroyed.
    const size_t handles = win32::OpenHandleCount();
    {
      TempMachine m(c.description);
      DiskEnumerator e;
      e.ClearRecognitionFilter();
      // Starts with two default records, so the expected lines check that Enumerate replaces the
      // vector's contents rather than appending to them.
      std::vector<HARD_DRIVE> drives(2);  // what a caller's vector held before
      // ASSERT_TRUE returns from the whole test, so a failure here skips the remaining cases.
      ASSERT_TRUE(e.Enumerate(drives));
      EXPECT_EQ(Describe(drives), c.drives);
      for (const auto& d : drives) {
        EXPECT_EQ(d.present, 1);
        EXPECT_EQ(d.locationKeyCopy, d.locationKey);
        EXPECT_EQ(d.osCode, 11);
        EXPECT_EQ(d.architectureText, "x64");
        // Every case built with MachineWith describes the same 6.1 build 7601 x64 system, so every
        // record carries the same text.
        EXPECT_EQ(d.windowsText, "Windows 7 Ultimate Edition SP1 [6.1 Build 7601] (x64)");
        EXPECT_EQ(d.devicePath, DiskEnumerator::DiskInterfacePath(d.deviceInstanceId));
      }
      // Checked while the TempMachine and enumerator are still alive: no configuration handle may
      // outlive Enumerate.
      EXPECT_EQ(win32::OpenConfigurationHandleCount(), 0u);
    }
    EXPECT_EQ(win32::OpenHandleCount(), handles);
  }
}

TEST(DriveList, DemoMachineListsItsFourDisks) {
  TempMachine m(json::parse(machine::Machine::DemoDescription()));
  DiskEnumerator e;
  e.ClearRecognitionFilter();
  std::vector<HARD_DRIVE> drives;
  ASSERT_TRUE(e.Enumerate(drives));
  EXPECT_EQ(
      Describe(drives),
      (std::vector<std::string>{
          "0-0-0-0 SATA AHCI/P0 PhysicalDrive0 [C:\\] sys "
          "IDE#DiskVANTREL_QX480_________________________1.02____#5&1a2b3c4d&0&0.0.0 class",
          "1-0-0-0 SATA AHCI/P1 PhysicalDrive1 [D:\\] "
          "IDE#DiskZelvo_ZS256___________________________2.10____#5&2b3c4d5e&0&1.0.0 class",
          "1-1-3 USB ----/-- PhysicalDrive3 [F:\\] USBSTOR#Disk&Ven_TRAVEL&Prod_TD500&Rev_0100#TD500000000001&0 usb",
          "2-0-0-0 SATA AHCI/P2 PhysicalDrive2 [E:\\] "
          "IDE#DiskORLIN_HD1000-7K_______________________CC45____#5&3c4d5e6f&0&2.0.0 class"}));
  // Asserted so that the indexing below, up to drives[2], stays within the four records.
  ASSERT_EQ(drives.size(), 4u);
  std::vector<std::string> titles;
  for (const auto& d : drives) titles.push_back(d.displayTitle + " | " + d.controllerName);
  EXPECT_EQ(titles, (std::vector<std::string>{"0-0-0-0 : VANTREL QX480 - 1.02 [SATA] | ATA Channel 0",
                                              "1-0-0-0 : Zelvo ZS256 - 2.10 [SATA] | ATA Channel 1",
                                              "1-1-3 : TRAVEL TD500 USB Device - 0100 [USB] | USB Mass Storage Device",
                                              "2-0-0-0 : ORLIN HD1000-7K - CC45 [SATA] | ATA Channel 2"}));
  // Every record opens its own disk.
  for (const auto& d : drives) {
    // Looks the disk up by the record's device path. A null result means the record names a disk
    // the machine does not have.
    machine::Disk* disk = m->FindDisk(d.devicePath);
    ASSERT_NE(disk, nullptr) << d.devicePath;
    EXPECT_EQ(disk->PhysicalDrivePath(), d.physicalDrivePath);
  }
  EXPECT_EQ(drives[0].osCode, 11);
  // The demo description reports a different edition from MachineWith's machine, but the same
  // version and build.
  EXPECT_EQ(drives[0].windowsText, "Windows 7 Home Premium Edition SP1 [6.1 Build 7601] (x64)");
  // In key order, drives[2] is the USB record keyed 1-1-3.
  EXPECT_EQ(drives[2].usbDevice.description, "USB Mass Storage Device");
}

// The descriptor's texts are read inside its 256-byte buffer: a revision that runs past the end is
// cut there, a serial number that starts beyond it is empty.
TEST(DriveList, DescriptorTextsStayInsideTheirBuffer) {
  const char* id = "IDE\\DiskLONG\\5&1&0&0.0.0";
  // Sized so that the vendor alone pushes the later texts close to the 256-byte limit.
  const std::string vendor(150, 'V'), revision(80, 'R');
  TempMachine m(MachineWith(
      {Node("PCIIDE\\IDECHANNEL\\4&2&0", Props("hdc", "atapi", "ATA Channel 0"), {DiskNode(id, "LONG", "IDE")})},
      {DiskEntry(0, id, {{"vendor", vendor}, {"product", "P"}, {"revision", "  " + revision}, {"serial", "S123"}})},
      {Volume("C:\\", 0)}));
  // The recognition filter is left on here.
  DiskEnumerator e;
  std::vector<HARD_DRIVE> drives;
  ASSERT_TRUE(e.Enumerate(drives));
  ASSERT_EQ(drives.size(), 1u);
  // 40 header bytes, the vendor and its zero, "P" and its zero: the revision starts at 193.
  EXPECT_EQ(drives[0].descriptorRevision, std::string(256 - 193 - 2, 'R'));
  // The serial would start after the revision, beyond byte 256, so it comes back empty.
  EXPECT_EQ(drives[0].descriptorSerialNumber, "");
  // The title shows the cut revision without its leading spaces.
  EXPECT_EQ(drives[0].displayTitle, "0-0-0-0 : LONG - " + std::string(61, 'R') + " [SATA]");
}
