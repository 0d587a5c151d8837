/*
 * Checks the disk record HARD_DRIVE and three DiskEnumerator helpers: resetting a record, deciding
 * its controller kind and port text, and inserting a record into the ordered drive list. Filled
 * moves each listed field off its default. The reset test can then see which fields are cleared,
 * which get fixed non-zero values and which are kept. Other tests compare a fresh record with a
 * reset one, check that copies own their lists and arrays, run a table through the controller-kind
 * decision, and read back the enumerator's list after eight insertions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"

namespace {

// A record with something other than its default in every field.
HARD_DRIVE Filled() {
  HARD_DRIVE d;
  // Chained assignment gives each of these fields 7, which differs from every value the reset test
  // expects (0, 1, 255 and -1), so a field the reset skips fails its check.
  d.spareFlag = d.isAhci = d.isSolidState = d.controllerUiNumberFlag = d.controllerAddressFlag = 7;
  d.osCode = d.makerCode = d.controllerUiNumber = d.controllerAddress = d.diskAddress = d.diskUiNumber = 7;
  d.capacityClass = 7;
  d.controllerDevInst = d.diskDevInst = 7;
  d.controllerPortNumber = d.controllerPathId = d.controllerTargetId = d.controllerLun = 7;
  d.portNumber = d.pathId = d.targetId = d.lun = 7;
  d.removable = d.diskAddressFlag = d.diskUiNumberFlag = d.channelNumber = d.channelUiNumberFlag = 7;
  d.channelUiNumber = d.legacyPortsFlag = d.controlBlockLength = d.memoryRangeFlag = d.masterFlag = 7;
  d.isSystemDisk = d.brandFlag = d.present = d.builtFlag0 = d.builtFlag1 = d.builtFlag2 = 7;
  d.commandBlockBase = d.controlBlockBase = d.memoryBase = d.memoryLength = d.capacityBytes = 7;
  // Each text is written through a pointer in one braced list; "x" lets the reset test tell a
  // cleared text ("") from a kept one ("x").
  for (std::string* t : {&d.windowsText,
                         &d.windowsShortText,
                         &d.architectureText,
                         &d.controllerName,
                         &d.controllerInstanceId,
                         &d.controllerInterfacePath,
                         &d.controllerService,
                         &d.controllerClass,
                         &d.controllerEnumerator,
                         &d.controllerLocation,
                         &d.controllerDescription,
                         &d.diskName,
                         &d.deviceInstanceId,
                         &d.devicePath,
                         &d.diskEnumerator,
                         &d.physicalDrivePath,
                         &d.spareText1,
                         &d.spareText2,
                         &d.busText,
                         &d.friendlyName,
                         &d.model,
                         &d.serialNumber,
                         &d.modelVendor,
                         &d.modelProduct,
                         &d.firmwareRevision,
                         &d.additionalProductId,
                         &d.firmwareName,
                         &d.descriptorRevision,
                         &d.descriptorSerialNumber,
                         &d.worldWideName,
                         &d.busService,
                         &d.spareText3,
                         &d.channelDescription,
                         &d.paddedBusText,
                         &d.controllerKind,
                         &d.portText,
                         &d.diskLocation,
                         &d.diskDescription,
                         &d.eepromSerialNumber,
                         &d.pcbaNumber,
                         &d.locationKey,
                         &d.locationKeyCopy,
                         &d.displayTitle,
                         &d.summaryLine})
    *t = "x";
  // One entry per list, so the reset test sees the lists emptied and the copy test can change the
  // copy's entry and find the source's entry still reading "v".
  d.controllerProperties = d.diskProperties = {{"Label: ", "v", 1}};
  d.driveRoots = {"C:\\"};
  d.controllerScsiAddress = d.scsiAddress = d.scsiAddressCopy = SCSI_ADDRESS{8, 1, 2, 3, 4};
  // The three arrays decay to pointers and each gets eight bytes of 0x55, the value the copy test
  // expects to survive in the source's registersOut.
  for (auto* bytes : {d.spare8, d.registersOut, d.previousRegistersOut})
    for (int i = 0; i < 8; ++i) bytes[i] = 0x55;
  d.usbDevice.connected = d.usbDevice.rootHub = d.usbDevice.hub = d.usbDevice.unconfigured = 1;
  d.usbDevice.driverKey = d.usbDevice.label = d.usbDevice.hubName = "x";
  d.usbDevice.imageIndex = 7;
  // Two default children: the reset test expects none, and the copy test expects the source to
  // keep two after the copy's are cleared.
  d.usbDevice.children.resize(2);
  IDENTIFY& id = d.identify;
  id.valid = id.securityFeatureSupported = id.securitySupported = id.securityFeatureEnabled = id.securityEnabled =
      id.securityLocked = id.securityFrozen = id.securityCountExpired = id.securityLevelMaximum = 1;
  id.serialNumber = id.firmwareRevision = id.modelNumber = id.modelVendor = id.modelProduct = id.worldWideName = "x";
  // The additional product identifier and capacity differ from the other identification values, so
  // the reset test can show that these two survive while the other identification texts are
  // cleared.
  id.additionalProductId = "QX480A";
  id.maxLba28 = id.maxLba48 = 7;
  id.supports48Bit = id.isSolidState = 1;
  id.capacityGB = 480;
  return d;
}

bool AllZero(const std::uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace

TEST(HardDrive, ResetClearsAllButTheTextsItKeeps) {
  HARD_DRIVE d = Filled();
  DiskEnumerator::ResetHardDrive(d);
  // The reset sets these three to fixed non-zero values (255, 1 and -1) rather than to zero.
  EXPECT_EQ(d.makerCode, 255);
  EXPECT_EQ(d.isSolidState, 1);
  EXPECT_EQ(d.capacityClass, -1);
  // Fields of several integer types are widened to std::int64_t so that one list can hold them;
  // the unsigned ones need static_cast because brace initialisation rejects a narrowing
  // conversion.
  for (std::int64_t n : {std::int64_t{d.spareFlag},
                         std::int64_t{d.isAhci},
                         std::int64_t{d.osCode},
                         std::int64_t{d.controllerDevInst},
                         std::int64_t{d.controllerUiNumber},
                         std::int64_t{d.controllerAddress},
                         std::int64_t{d.controllerPortNumber},
                         std::int64_t{d.controllerLun},
                         std::int64_t{d.diskDevInst},
                         std::int64_t{d.portNumber},
                         std::int64_t{d.pathId},
                         std::int64_t{d.targetId},
                         std::int64_t{d.lun},
                         std::int64_t{d.removable},
                         std::int64_t{d.diskUiNumber},
                         std::int64_t{d.channelNumber},
                         std::int64_t{d.legacyPortsFlag},
                         static_cast<std::int64_t>(d.commandBlockBase),
                         static_cast<std::int64_t>(d.memoryLength),
                         std::int64_t{d.masterFlag},
                         std::int64_t{d.isSystemDisk},
                         static_cast<std::int64_t>(d.capacityBytes),
                         std::int64_t{d.brandFlag},
                         std::int64_t{d.present},
                         std::int64_t{d.builtFlag1}})
    EXPECT_EQ(n, 0);
  for (const std::string& t : {d.controllerName, d.devicePath, d.physicalDrivePath, d.busText, d.model, d.firmwareName,
                               d.worldWideName, d.busService, d.locationKey, d.displayTitle, d.summaryLine})
    EXPECT_EQ(t, "");
  EXPECT_TRUE(d.controllerProperties.empty());
  EXPECT_TRUE(d.diskProperties.empty());
  EXPECT_TRUE(d.driveRoots.empty());
  // The addresses are checked as raw bytes, so the check does not depend on SCSI_ADDRESS having an
  // equality operator.
  EXPECT_TRUE(AllZero(reinterpret_cast<const std::uint8_t*>(&d.scsiAddress), sizeof d.scsiAddress));
  EXPECT_TRUE(AllZero(reinterpret_cast<const std::uint8_t*>(&d.controllerScsiAddress), sizeof d.scsiAddress));
  EXPECT_TRUE(AllZero(d.registersOut, 8));
  EXPECT_TRUE(AllZero(d.previousRegistersOut, 8));
  EXPECT_TRUE(AllZero(d.spare8, 8));
  // The USB device: flags, texts and numbers 0 or empty.
  EXPECT_EQ(d.usbDevice.connected + d.usbDevice.rootHub + d.usbDevice.hub + d.usbDevice.unconfigured, 0);
  EXPECT_EQ(d.usbDevice.driverKey + d.usbDevice.label + d.usbDevice.hubName, "");
  EXPECT_EQ(d.usbDevice.imageIndex, 0);
  EXPECT_TRUE(d.usbDevice.children.empty());
  // Filled never sets this pointer, so this check shows only that it is null after the reset, not
  // that the reset changed it.
  EXPECT_EQ(d.usbDevice.connectionInformation, nullptr);
  // Kept as they are.
  for (const std::string& t : {d.windowsText, d.windowsShortText, d.architectureText, d.locationKeyCopy,
                               d.paddedBusText, d.controllerKind, d.portText})
    EXPECT_EQ(t, "x");
  // The identification: valid flag, six texts and eight security flags cleared; its numbers and
  // additional product identifier stay.
  const IDENTIFY& id = d.identify;
  EXPECT_EQ(id.valid, 0);
  EXPECT_EQ(
      (id.serialNumber + id.firmwareRevision + id.modelNumber + id.modelVendor + id.modelProduct + id.worldWideName)
          .str(),
      "");
  EXPECT_EQ(id.securityFeatureSupported + id.securitySupported + id.securityFeatureEnabled + id.securityEnabled +
                id.securityLocked + id.securityFrozen + id.securityCountExpired + id.securityLevelMaximum,
            0);
  EXPECT_EQ(id.additionalProductId, "QX480A");
  EXPECT_EQ(id.capacityGB, 480);
  EXPECT_EQ(id.maxLba48, 7u);
}

TEST(HardDrive, AFreshRecordIsAResetOne) {
  HARD_DRIVE fresh;
  HARD_DRIVE reset = Filled();
  // The reset keeps these seven texts, so they are blanked by hand to match the empty texts of a
  // fresh record.
  reset.windowsText = reset.windowsShortText = reset.architectureText = reset.locationKeyCopy = reset.paddedBusText =
      reset.controllerKind = reset.portText = "";
  // The reset also keeps the identification's numbers and additional identifier, so the whole
  // identification is replaced by a default one.
  reset.identify = IDENTIFY{};
  DiskEnumerator::ResetHardDrive(reset);
  EXPECT_EQ(fresh.makerCode, reset.makerCode);
  EXPECT_EQ(fresh.isSolidState, reset.isSolidState);
  EXPECT_EQ(fresh.capacityClass, reset.capacityClass);
  EXPECT_EQ(fresh.usbDevice.imageIndex, reset.usbDevice.imageIndex);
  EXPECT_EQ(fresh.present, reset.present);
  EXPECT_EQ(fresh.busText, reset.busText);
}

// A copy must hold its own lists, USB children, identification and byte arrays; after each change
// to the copy, the source is checked against what Filled built.
TEST(HardDrive, CopiesOwnTheirListsAndRecords) {
  const HARD_DRIVE source = Filled();
  HARD_DRIVE copy = source;
  copy.controllerProperties[0].value = "changed";
  copy.diskProperties.push_back({});
  copy.driveRoots.push_back("D:\\");
  copy.usbDevice.children.clear();
  copy.identify.modelNumber = "changed";
  copy.registersOut[0] = 0;
  EXPECT_EQ(source.controllerProperties[0].value, "v");
  EXPECT_EQ(source.diskProperties.size(), 1u);
  EXPECT_EQ(source.driveRoots, std::vector<std::string>{"C:\\"});
  EXPECT_EQ(source.usbDevice.children.size(), 2u);
  EXPECT_EQ(source.identify.modelNumber, "x");
  EXPECT_EQ(source.registersOut[0], 0x55);
}

TEST(HardDrive, ControllerKindAndPortText) {
  // Per the table, legacy ports decide first: the kind is the command block base in upper-case hex
  // of at least four digits (0x170 gives 0170, 0x1F000 keeps all five), and the port is A0 for a
  // master and B0 otherwise. Without legacy ports, any of three things gives AHCI with P followed
  // by diskUiNumber: an AHCI service (trimmed, any case), AHCI in the channel description, or the
  // exact bus word ATA or SATA. Anything else gives ----/-- and isAhci 0.
  struct Case {
    const char* name;
    std::uint8_t legacy;
    std::uint64_t commandBlock;
    std::uint8_t master;
    const char* busService;
    const char* channelDescription;
    const char* busWord;
    const char* expected;  // kind/port ahci
  } cases[] = {
      {"legacy primary master on SATA", 1, 0x1F0, 1, "atapi", "Primary IDE Channel", "SATA", "01F0/A0 1"},
      {"legacy secondary slave on ATA", 1, 0x170, 0, "atapi", "Secondary IDE Channel", "ATA", "0170/B0 0"},
      {"legacy ports win over an AHCI service", 1, 0xCC00, 1, "msahci", "", "SAS", "CC00/A0 1"},
      {"a port above 0xFFFF keeps its digits", 1, 0x1F000, 0, "", "", "", "1F000/B0 0"},
      {"AHCI service, any case and blanks", 0, 0, 0, " MsAhci ", "", "USB", "AHCI/P3 1"},
      {"AHCI in the channel description", 0, 0, 0, "atapi", "Standard AHCI 1.0 Serial ATA Controller", "", "AHCI/P3 1"},
      {"ATA bus word", 0, 0, 0, "", "", "ATA", "AHCI/P3 1"},
      {"SATA bus word", 0, 0, 0, "", "", "SATA", "AHCI/P3 1"},
      {"SAS bus word", 0, 0, 0, "", "", "SAS", "----/-- 0"},
      {"USB bus word", 0, 0, 0, "", "", "USB", "----/-- 0"},
      {"bus word compared exactly", 0, 0, 0, "", "", "sata", "----/-- 0"},
  };
  for (const auto& c : cases) {
    HARD_DRIVE d;
    // isAhci starts at 1 in every case, so a row expecting 0 shows the decision clearing it.
    d.isAhci = 1;
    d.legacyPortsFlag = c.legacy;
    d.commandBlockBase = c.commandBlock;
    d.masterFlag = c.master;
    d.busService = c.busService;
    d.channelDescription = c.channelDescription;
    // This supplies the 3 in the expected P3 port text.
    d.diskUiNumber = 3;
    DiskEnumerator::DecideControllerKind(d, c.busWord);
    EXPECT_EQ(d.controllerKind + "/" + d.portText + " " + std::to_string(d.isAhci), c.expected) << c.name;
  }
}

// Records inserted in a scattered order must come out sorted by the raw bytes of locationKey, and
// records with equal keys stay in insertion order.
TEST(HardDrive, InsertionOrdersByLocationKeyBytes) {
  DiskEnumerator e;
  // The order is by bytes, not numbers. "" comes first. "1-0-0-0" precedes "1-0-0-00" because it
  // is its prefix, and "1-0-0-00" precedes "1-1-3" because '0' is below '1' at the third byte.
  // "1-1-3" precedes "10-0-0-0" because '-' is below '0', and "10-0-0-0" precedes "2-0-0-0". The
  // two "1-0-0-0" records, b then f, keep the order they were inserted in.
  const std::vector<std::pair<const char*, const char*>> built = {
      {"2-0-0-0", "a"}, {"1-0-0-0", "b"}, {"10-0-0-0", "c"}, {"1-1-3", "d"},
      {"9-9-9-9", "e"}, {"1-0-0-0", "f"}, {"1-0-0-00", "g"}, {"", "h"}};
  for (const auto& [key, name] : built) {
    HARD_DRIVE d;
    d.locationKey = key;
    d.friendlyName = name;
    e.InsertHardDrive(d);
  }
  std::vector<std::string> order;
  // Each record is shown as its key and name, so the expected list checks both the order and which
  // of the equal-key records came first.
  for (const auto& d : e.DriveList()) order.push_back(d.locationKey + " " + d.friendlyName);
  EXPECT_EQ(order, (std::vector<std::string>{" h", "1-0-0-0 b", "1-0-0-0 f", "1-0-0-00 g", "1-1-3 d", "10-0-0-0 c",
                                             "2-0-0-0 a", "9-9-9-9 e"}));
}
