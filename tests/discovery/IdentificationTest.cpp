// The drive-list builder's identification of each disk through the enumerator's device: IDENTIFY,
// firmware name, maker codes, EEPROM identity, title, summary line and capacity, on small machines
// of one disk whose drive records every command it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/clock.h"
#include "tests/device/VendorFixtures.h"
#include "tests/discovery/DriveFixtures.h"
#include "tests/support/TempMachine.h"

using namespace discovery_tests;
using testing_support::TempMachine;

namespace {

// Prefix of the storage device's driver key; OnUsb appends the instance number "0005" to it.
const std::string kUsbDriver = "{36fc9e60-c465-11cf-8056-444553540000}\\";

// A drive of the supported lines (its device path names the brand) with every vendor answer; its
// firmware name's characters 4 and 5 give the maker code 37.
json SupportedDrive() {
  // The "vendor" object holds the answers the emulated drive gives to vendor commands: firmware
  // name, board, and the EEPROM's serial and PCBA number. Cases patch single keys of it through
  // With.
  return {{"model", "VANTREL QX480"},
          {"serial", "VQX4800000001234"},
          {"firmware", "1.02"},
          {"sectors", 500118192},  // 256 GB
          {"wwn", "5002538E40A1B2C3"},
          {"vendor",
           {{"firmwareName", "QXM37A02"},
            {"board", "BRELLIX S10"},
            {"eeprom", {{"serial", "VQX4800000001234"}, {"pcba", "PCBA-QX480-R1C"}}}}}};
}

// Another maker's spinning disk; its firmware revision decodes to a maker code.
json OtherMakersDisk() {
  // This disk has no "vendor" object, so its vendor commands get no answer. The expectations show
  // its rotation rate of 7200 as solid state 0, and a patched rate of 1 as solid state 1.
  return {{"model", "ORLIN HD1000-7K"},
          {"serial", "OR1K7K0000099887"},
          {"firmware", "CC45"},
          {"sectors", 1953525168},
          {"rotationRate", 7200}};
}

// Returns a patched copy. merge_patch merges nested objects key by key and deletes a key whose
// patch value is null. So {"vendor", {{"firmwareName", "qxm37a02"}}} replaces only the firmware
// name and keeps the board and EEPROM answers, while {"wwn", nullptr} removes the world wide name.
// The first argument is taken by value, so the caller's JSON is not changed.
json With(json a, const json& b) {
  a.merge_patch(b);
  return a;
}

// Builds a patch that makes the drive fail `command` with error 4. When `features` is given, only
// that features value fails: Fault("0xE4", "0x01") fails E4/01 while E4/FE still succeeds in the
// trace.
json Fault(const char* command, const char* features = nullptr) {
  json f = {{"command", command}, {"error", 4}};
  if (features) f["features"] = features;
  return {{"faults", {{"error", f}}}};
}

// Device instance identifiers: the first names the supported brand's line, the second another
// maker's disk.
constexpr const char* kSupportedId = "IDE\\DiskVANTREL_QX480\\5&1&0&0.0.0";
constexpr const char* kPlainId = "IDE\\DiskORLIN_HD1000\\5&1&0&0.0.0";

// One disk on an ATA channel whose controller runs `service`; the descriptor says SATA, revision
// "R9".
json OnChannel(const char* id, const json& drive, const char* service = "atapi", const json& disk = json::object()) {
  // The channel carries the given service and one disk child with UI number 0, which appears as P0
  // in the expected summaries.
  json channel =
      Node("PCIIDE\\IDECHANNEL\\4&2&0",
           {{"class", "hdc"}, {"service", service}, {"classGuid", kHdcGuid}, {"deviceDesc", "ATA Channel 0"}},
           {DiskNode(id, "DISK FRIENDLY", "IDE", {{"uiNumber", 0}})});
  // The entry's defaults (bus Sata, revision R9) are patched with `disk` last, so a case can
  // override them or add faults; drive C: is placed on disk 0.
  return MachineWith({channel}, {DiskEntry(0, id, With({{"bus", "Sata"}, {"revision", "R9"}, {"drive", drive}}, disk))},
                     {{{"root", "C:\\"}, {"disk", 0}}});
}

// One disk on the primary channel of a legacy IDE controller, which owns ports 0x1F0 and 0x3F6.
json OnLegacyChannel(const char* id, const json& drive) {
  // The first I/O range starts at 0x1F0; the expected summary shows it as command block 01F0, with
  // the disk as master A0.
  json channel = Node("PCIIDE\\IDECHANNEL\\4&2&0",
                      {{"class", "hdc"},
                       {"service", "atapi"},
                       {"classGuid", kHdcGuid},
                       {"deviceDesc", "Primary IDE Channel"},
                       {"address", 0}},
                      {DiskNode(id, "DISK FRIENDLY", "IDE", {{"uiNumber", 0}})},
                      {{{"io", {"0x1F0", "0x1F7"}}}, {{"io", {"0x3F6", "0x3F6"}}}});
  // The descriptor gives bus Ata and no revision.
  return MachineWith({channel}, {DiskEntry(0, id, {{"bus", "Ata"}, {"drive", drive}})},
                     {{{"root", "C:\\"}, {"disk", 0}}});
}

// One USB mass-storage disk behind a SCSI ATA translation, on no port of the USB tree.
json OnUsb(const json& drive) {
  const char* id = "USBSTOR\\Disk&Ven_TRAVEL&Prod_TD500&Rev_0100\\77&0";
  // The USB device node runs USBSTOR and carries a driver key; the disk hangs under it with no UI
  // number, and the expected title's location reads 9-9-9-9.
  json storage =
      Node("USB\\VID_2F1D&PID_0500\\77",
           {{"class", "USB"}, {"service", "USBSTOR"}, {"classGuid", kUsbGuid}, {"driver", kUsbDriver + "0005"}},
           {DiskNode(id, "TRAVEL TD500 USB Device", "USBSTOR")});
  // The entry gives transport "sat" instead of a bus; the drive is still asked for IDENTIFY, as
  // the trace "EC/00" shows.
  return MachineWith({storage}, {DiskEntry(0, id, {{"transport", "sat"}, {"revision", "0100"}, {"drive", drive}})},
                     {{{"root", "C:\\"}, {"disk", 0}}});
}

// One scenario: the emulated machine, whether the recognition filter stays on (false makes the
// test clear it), the expected identity lines and the expected command trace.
struct IdentCase {
  const char* name;
  json machine;
  bool skipUnrecognised;
  // Expected: the record's identification, or nothing when the disk is not listed; the commands
  // the drive received (command/features, "!" for a failure).
  std::vector<std::string> identity;
  std::string commands;
};

// The identification of a record, one field a line. The 40-character model is shown trimmed.
std::vector<std::string> Identity(const HARD_DRIVE& d) {
  // Only the model is trimmed; the serial and firmware keep their padding. The expectations
  // therefore show a serial of 20 characters and a firmware revision of 8, such as "1.02" followed
  // by four blanks.
  return {"model " + AnsiString(d.model).Trim().str(),
          "serial " + d.serialNumber,
          "vendor/product " + d.modelVendor + "/" + d.modelProduct,
          "firmware " + d.firmwareRevision,
          "additional id " + d.additionalProductId,
          "firmware name " + d.firmwareName,
          "maker code " + std::to_string(d.makerCode),
          "solid state " + std::to_string(d.isSolidState) + ", brand " + std::to_string(d.brandFlag),
          "capacity class " + std::to_string(d.capacityClass) + ", bytes " + std::to_string(d.capacityBytes),
          "bus " + d.busText,
          "title " + d.displayTitle,
          "summary " + d.summaryLine,
          "eeprom " + d.eepromSerialNumber + " / " + d.pcbaNumber + " / " + d.worldWideName};
}

// The emulated drive pads words 170-173 with blanks when it has no additional product identifier,
// as drives do: such an identifier names no firmware, and the vendor read is made.
const std::string kBlankId = "additional id " + std::string(8, ' ');

// Across the cases, a failing IDENTIFY is tried four times under atapi and eight under msahci, and
// the EEPROM pair E4/FE E4/01 is tried four times. A refused firmware-name read is tried once and
// gives NA. After a failed IDENTIFY the identification texts read NA, and the title and summary
// take the friendly name and revision R9. The summary pads the bus to four characters and brackets
// kind and port; the title joins a four-number key, model, firmware and bus.
std::vector<IdentCase> Cases() {
  // Under storahci the bus text reads ATA although the descriptor says Sata. When the additional
  // product identifier names the firmware, it is padded to eight characters and reused as the
  // firmware name, so only the board and EEPROM reads follow.
  return {
      {"supported drive with all vendor answers behind an AHCI service",
       OnChannel(kSupportedId, SupportedDrive(), "storahci"),
       true,
       {"model VANTREL QX480", "serial VQX4800000001234    ", "vendor/product VANTREL/QX480", "firmware 1.02    ",
        kBlankId, "firmware name QXM37A02", "maker code 37", "solid state 1, brand 1",
        "capacity class 256, bytes 256052966400", "bus ATA", "title 0-0-0-0 : VANTREL QX480 - 1.02 [ATA]",
        "summary ATA  [AHCI/P0] VANTREL QX480 1.02", "eeprom VQX4800000001234 / PCBA-QX480-R1C / 5002538E40A1B2C3"},
       // IDENTIFY behind the AHCI service, IDENTIFY, firmware name, board, EEPROM
       "EC/00 EC/00 FF/FC FF/FD FF/FC FF/FD E4/FE E4/01"},
      {"additional product identifier names the firmware: no vendor read for it",
       OnChannel(kSupportedId, With(SupportedDrive(), {{"additionalProductId", "QXM37A"}})),
       true,
       {"model VANTREL QX480", "serial VQX4800000001234    ", "vendor/product VANTREL/QX480", "firmware 1.02    ",
        "additional id QXM37A  ", "firmware name QXM37A  ", "maker code 37", "solid state 1, brand 1",
        "capacity class 256, bytes 256052966400", "bus SATA", "title 0-0-0-0 : VANTREL QX480 - 1.02 [SATA]",
        "summary SATA [AHCI/P0] VANTREL QX480 1.02", "eeprom VQX4800000001234 / PCBA-QX480-R1C / 5002538E40A1B2C3"},
       "EC/00 FF/FC FF/FD E4/FE E4/01"},
      {"other maker's disk: not solid state, no vendor command; its revision's maker code lists it",
       OnChannel(kPlainId, OtherMakersDisk()),
       true,
       {"model ORLIN HD1000-7K", "serial OR1K7K0000099887    ", "vendor/product ORLIN/HD1000-7K", "firmware CC45    ",
        kBlankId, "firmware name NA", "maker code 255", "solid state 0, brand 0",
        "capacity class -1, bytes 1000202273280", "bus SATA", "title 0-0-0-0 : ORLIN HD1000-7K - CC45 [SATA]",
        "summary SATA [AHCI/P0] ORLIN HD1000-7K CC45", "eeprom  /  / "},
       "EC/00"},
      {"other maker's SSD whose revision decodes: the refused vendor read gives NA",
       OnChannel(kPlainId, With(OtherMakersDisk(), {{"rotationRate", 1}})),
       true,
       {"model ORLIN HD1000-7K", "serial OR1K7K0000099887    ", "vendor/product ORLIN/HD1000-7K", "firmware CC45    ",
        kBlankId, "firmware name NA", "maker code 255", "solid state 1, brand 0",
        "capacity class -1, bytes 1000202273280", "bus SATA", "title 0-0-0-0 : ORLIN HD1000-7K - CC45 [SATA]",
        "summary SATA [AHCI/P0] ORLIN HD1000-7K CC45", "eeprom  /  / "},
       "EC/00 FF/FC!"},
      {"IDENTIFY fails, no brand: NA, summary from the friendly name and the descriptor",
       OnChannel(kPlainId, With(OtherMakersDisk(), Fault("0xEC"))),
       false,
       {"model NA", "serial NA", "vendor/product NA/NA", "firmware NA", "additional id NA", "firmware name NA",
        "maker code 255", "solid state 1, brand 0", "capacity class -1, bytes 1000202273280", "bus SATA",
        "title 0-0-0-0 : DISK FRIENDLY - R9 [SATA]", "summary SATA [AHCI/P0] DISK FRIENDLY R9", "eeprom  /  / "},
       "EC/00! EC/00! EC/00! EC/00!"},
      {"IDENTIFY fails behind an AHCI service: the bus stays SATA",
       OnChannel(kPlainId, With(OtherMakersDisk(), Fault("0xEC")), "msahci"),
       false,
       {"model NA", "serial NA", "vendor/product NA/NA", "firmware NA", "additional id NA", "firmware name NA",
        "maker code 255", "solid state 1, brand 0", "capacity class -1, bytes 1000202273280", "bus SATA",
        "title 0-0-0-0 : DISK FRIENDLY - R9 [SATA]", "summary SATA [AHCI/P0] DISK FRIENDLY R9", "eeprom  /  / "},
       "EC/00! EC/00! EC/00! EC/00! EC/00! EC/00! EC/00! EC/00!"},
      {"IDENTIFY fails on a brand's drive: the vendor read still names it",
       OnChannel(kSupportedId, With(SupportedDrive(), Fault("0xEC"))),
       true,
       {"model NA", "serial NA", "vendor/product NA/NA", "firmware NA", "additional id NA", "firmware name QXM37A02",
        "maker code 37", "solid state 1, brand 1", "capacity class 256, bytes 256052966400", "bus SATA",
        "title 0-0-0-0 : DISK FRIENDLY - R9 [SATA]", "summary SATA [AHCI/P0] DISK FRIENDLY R9",
        "eeprom VQX4800000001234 / PCBA-QX480-R1C / 5002538E40A1B2C3"},
       "EC/00! EC/00! EC/00! EC/00! FF/FC FF/FD FF/FC FF/FD E4/FE E4/01"},
      {"EEPROM read fails: the three EEPROM fields stay empty",
       OnChannel(kSupportedId, With(SupportedDrive(), Fault("0xE4", "0x01"))),
       true,
       {"model VANTREL QX480", "serial VQX4800000001234    ", "vendor/product VANTREL/QX480", "firmware 1.02    ",
        kBlankId, "firmware name QXM37A02", "maker code 37", "solid state 1, brand 1",
        "capacity class 256, bytes 256052966400", "bus SATA", "title 0-0-0-0 : VANTREL QX480 - 1.02 [SATA]",
        "summary SATA [AHCI/P0] VANTREL QX480 1.02", "eeprom  /  / "},
       "EC/00 FF/FC FF/FD FF/FC FF/FD E4/FE E4/01! E4/FE E4/01! E4/FE E4/01! E4/FE E4/01!"},
      {"an EEPROM world wide name of zero bytes is empty",
       OnChannel(kSupportedId, With(SupportedDrive(), {{"wwn", nullptr}})),
       true,
       {"model VANTREL QX480", "serial VQX4800000001234    ", "vendor/product VANTREL/QX480", "firmware 1.02    ",
        kBlankId, "firmware name QXM37A02", "maker code 37", "solid state 1, brand 1",
        "capacity class 256, bytes 256052966400", "bus SATA", "title 0-0-0-0 : VANTREL QX480 - 1.02 [SATA]",
        "summary SATA [AHCI/P0] VANTREL QX480 1.02", "eeprom VQX4800000001234 / PCBA-QX480-R1C / "},
       "EC/00 FF/FC FF/FD FF/FC FF/FD E4/FE E4/01"},
      {"unrecognised maker code, skip-unrecognised off: listed without an EEPROM read",
       OnChannel(kSupportedId, With(SupportedDrive(), {{"vendor", {{"firmwareName", "qxm37a02"}}}})),
       false,
       {"model VANTREL QX480", "serial VQX4800000001234    ", "vendor/product VANTREL/QX480", "firmware 1.02    ",
        kBlankId, "firmware name qxm37a02", "maker code 255", "solid state 1, brand 1",
        "capacity class 256, bytes 256052966400", "bus SATA", "title 0-0-0-0 : VANTREL QX480 - 1.02 [SATA]",
        "summary SATA [AHCI/P0] VANTREL QX480 1.02", "eeprom  /  / "},
       "EC/00 FF/FC FF/FD"},
      {"unrecognised maker code, skip-unrecognised on: not listed",
       OnChannel(kSupportedId, With(SupportedDrive(), {{"vendor", {{"firmwareName", "qxm37a02"}}}})),
       true,
       {},
       "EC/00 FF/FC FF/FD"},
      {"geometry unreadable: capacity 0",
       OnChannel(kPlainId, OtherMakersDisk(), "atapi",
                 {{"faults", {{"ioctl", {{{"code", "0x70000"}, {"error", 1}}}}}}}),
       true,
       {"model ORLIN HD1000-7K", "serial OR1K7K0000099887    ", "vendor/product ORLIN/HD1000-7K", "firmware CC45    ",
        kBlankId, "firmware name NA", "maker code 255", "solid state 0, brand 0", "capacity class -1, bytes 0",
        "bus SATA", "title 0-0-0-0 : ORLIN HD1000-7K - CC45 [SATA]", "summary SATA [AHCI/P0] ORLIN HD1000-7K CC45",
        "eeprom  /  / "},
       "EC/00"},
      {"legacy ports: the summary names the command block and the master",
       OnLegacyChannel(kPlainId, OtherMakersDisk()),
       true,
       {"model ORLIN HD1000-7K", "serial OR1K7K0000099887    ", "vendor/product ORLIN/HD1000-7K", "firmware CC45    ",
        kBlankId, "firmware name NA", "maker code 255", "solid state 0, brand 0",
        "capacity class -1, bytes 1000202273280", "bus ATA", "title 0-0-0-0 : ORLIN HD1000-7K - CC45 [ATA]",
        "summary ATA  [01F0/A0] ORLIN HD1000-7K CC45", "eeprom  /  / "},
       "EC/00"},
      {"USB disk: identified through SCSI ATA translation, bus padded to four characters",
       OnUsb(
           {{"model", "TRAVEL TD500 SSD"}, {"serial", "TD500000000001"}, {"firmware", "T1.3"}, {"sectors", 250069680}}),
       false,
       {"model TRAVEL TD500 SSD", "serial TD500000000001      ", "vendor/product TRAVEL/TD500 SSD", "firmware T1.3    ",
        kBlankId, "firmware name NA", "maker code 255", "solid state 1, brand 0",
        "capacity class 128, bytes 128034708480", "bus USB", "title 9-9-9-9 : TRAVEL TD500 SSD - T1.3 [USB]",
        "summary USB  [----/--] TRAVEL TD500 SSD T1.3", "eeprom  /  / "},
       "EC/00"},
  };
}

}  // namespace

TEST(Identification, SmallMachines) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The emulated machine lasts until m goes out of scope at the end of the iteration.
    TempMachine m(c.machine);
    auto& disk = m->Disks().at(0);
    // The disk's drive is wrapped in a recorder, which takes its place before Enumerate runs, so
    // every command sent to the disk lands in the trace compared below.
    auto recorder = std::make_shared<vendor_test::RecordingDrive>(disk.drive);
    disk.drive = recorder;
    // The virtual clock is scoped to the iteration, so each case gets its own.
    win32::ScopedVirtualClock clock;
    DiskEnumerator e;
    // With the filter cleared, a disk whose maker code is not recognised is still listed, as the
    // lower-case firmware name case shows.
    if (!c.skipUnrecognised) e.ClearRecognitionFilter();
    std::vector<HARD_DRIVE> drives;
    // ASSERT returns from the whole test, so a failed Enumerate also stops the remaining cases.
    ASSERT_TRUE(e.Enumerate(drives));
    EXPECT_EQ(recorder->Trace(), c.commands);
    // An empty expected identity means the disk must be left out of the list.
    if (c.identity.empty()) {
      EXPECT_TRUE(drives.empty());
    } else if (drives.size() != 1) {
      // ADD_FAILURE is used rather than ASSERT so that the remaining cases still run.
      ADD_FAILURE() << drives.size() << " drives listed";
    } else {
      const HARD_DRIVE& d = drives[0];
      EXPECT_EQ(Identity(d), c.identity);
      // A model read by IDENTIFY is 40 characters before trimming; NA marks a failed read and goes
      // with an invalid identification below.
      EXPECT_EQ(d.model.size(), d.model == "NA" ? 2u : 40u);
      // The padded bus text is at least four characters: "USB" becomes four, while "RAID-Intel"
      // stays ten.
      EXPECT_EQ(d.paddedBusText.size(), std::max<size_t>(4, d.busText.size()));
      EXPECT_EQ(d.identify.valid, d.model == "NA" ? 0 : 1);
    }
  }
}

// The summary cuts the bus text and the controller kind to four characters: a RAID-Intel volume
// shows "RAID". Its IDENTIFY goes through the "LSILOGIC" miniport only for "RAID" itself, so this
// one goes through ATA pass-through and answers.
TEST(Identification, SummaryCutsALongBusText) {
  const char* id = "SCSI\\Disk&Ven_Intel&Prod_Raid_0_Volume\\4&1&0&000100";
  // The disk sits directly under a SCSI adapter, and the descriptor gives its bus as RAID.
  json controller =
      Node("PCI\\VEN_8086&DEV_2822\\3&1&0&FA",
           {{"class", "SCSIAdapter"}, {"service", "iaStor"}, {"mfg", "Intel"}, {"classGuid", kScsiAdapterGuid}},
           {DiskNode(id, "Intel Raid 0 Volume", "SCSI")});
  // The drive answers only model and firmware, and those are what the summary shows.
  TempMachine m(MachineWith(
      {controller}, {DiskEntry(0, id, {{"bus", "RAID"}, {"drive", {{"model", "VOLUME"}, {"firmware", "1.0"}}}})},
      {{{"root", "C:\\"}, {"disk", 0}}}));
  win32::ScopedVirtualClock clock;
  DiskEnumerator e;
  // Cleared so that the listing does not depend on the volume's maker code.
  e.ClearRecognitionFilter();
  std::vector<HARD_DRIVE> drives;
  ASSERT_TRUE(e.Enumerate(drives));
  ASSERT_EQ(drives.size(), 1u);
  // The bus text and its padded form keep all ten characters; only the summary cuts them.
  EXPECT_EQ(drives[0].busText, "RAID-Intel");
  EXPECT_EQ(drives[0].paddedBusText, "RAID-Intel");
  // RAID is the first four characters of RAID-Intel, and ----/-- is the kind and port text given
  // when neither legacy ports nor an AHCI sign is found.
  EXPECT_EQ(drives[0].summaryLine, "RAID [----/--] VOLUME 1.0");
}
