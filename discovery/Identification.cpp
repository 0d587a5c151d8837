// DiskEnumerator: the drive-list builder asks the disk itself, through the enumerator's device, for
// its capacity, identification, firmware name and EEPROM identity, decodes its maker code twice
// and composes the title and the summary line the drive selector shows.
#include <cstdint>
#include <string>

#include "discovery/DiskEnumerator.h"

namespace {

constexpr std::int32_t kIdentifyTimeoutSeconds = 60;
constexpr std::int32_t kVendorTimeoutSeconds = 10;
constexpr std::int32_t kEepromFeatures = 1;  // the identity page
constexpr std::int32_t kEepromCount = 0;
constexpr std::int32_t kEepromDriveType = kDriveTypeBrellix20;  // the layout the EEPROM identity is parsed with
constexpr std::int32_t kUnrecognised = 255;    // maker code of a text no rule recognises

const std::string kNotAvailable = "NA";
const char* const kNoSummary = "XXXX  [----/--]  Unknown Unknown";
const char* const kNoWorldWideName = "0000000000000000";

// Brands whose name in the device path marks a drive worth a vendor read, in the order searched.
constexpr const char* kBrands[] = {"KORAMI",  "AD-Link",  "A-DATA",    "DELL",   "PQI",     "Intel",
                                   "Hynix",   "Inspur",   "Corsair",   "LENOVO", "VANTREL", "RiData",
                                   "Dawning", "AxisPlus", "MicroSoft", "ASUS",   "Zelvo"};

std::string Trimmed(const std::string& text) { return AnsiString(text).Trim().str(); }
std::string UpperTrimmed(const std::string& text) { return AnsiString(text).UpperCase().Trim().str(); }

bool NamesBrand(const std::string& devicePath) {
  const AnsiString path = AnsiString(devicePath).Trim().UpperCase();
  for (const char* brand : kBrands)
    if (path.Pos(AnsiString(brand).Trim().UpperCase()) > 0) return true;
  return false;
}

// The bus flags of a device call: "USB" and "SAS" go through SCSI ATA PASS-THROUGH, a bus word
// "SCSI" or "iSCSI" through the "CMD_IDE " miniport, "RAID" through the "LSILOGIC" miniport.
struct BusFlags {
  std::int32_t isScsi = 0;
  std::int32_t isUsbSas = 0;
  std::int32_t isRaid = 0;
};

BusFlags BusFlagsOf(const HARD_DRIVE& drive, const std::string& busWord) {
  BusFlags flags;
  const std::string word = Trimmed(busWord);
  if (drive.busText == "USB" || drive.busText == "SAS")
    flags.isUsbSas = 1;
  else if (word == "SCSI" || word == "iSCSI")
    flags.isScsi = 1;
  else if (drive.busText == "RAID")
    flags.isRaid = 1;
  return flags;
}

// The addressing of a device call, from the record: its register images, legacy ports, SCSI
// address and Windows code. Never buffered, never the direct-port path.
ATA_ADDRESSING AddressingOf(HARD_DRIVE& drive, const BusFlags& flags, std::int32_t timeoutSeconds) {
  ATA_ADDRESSING a;
  a.previousRegistersOut = drive.previousRegistersOut;
  a.registersOut = drive.registersOut;
  a.legacyPortBase2 = static_cast<std::uint32_t>(drive.controlBlockBase);
  a.legacyPortBase = static_cast<std::uint32_t>(drive.commandBlockBase);
  a.legacyPortFlag = drive.masterFlag;
  a.timeoutSeconds = timeoutSeconds;
  a.bufferedIoctl = 0;
  a.isScsi = flags.isScsi;
  a.directPortRequest = 0;
  a.scsiAddress = &drive.scsiAddress;
  a.osCode = drive.osCode;
  a.isUsbSas = flags.isUsbSas;
  a.isRaid = flags.isRaid;
  return a;
}

}  // namespace

bool DiskEnumerator::IdentifyHardDrive(HARD_DRIVE& d, std::string& busWord, const DEVICE_NODE&) {
  const AnsiString path(d.devicePath);
  // Without a device (its creation failed) every question to the disk goes unanswered.
  DiskDevice* const device = device_.get();

  // 16. Capacity from the drive geometry.
  try {
    DISK_GEOMETRY geometry{};
    if (device && device->GetCapacityClass(path, &geometry, d.capacityClass) == kResultPass)
      d.capacityBytes = static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder *
                        geometry.SectorsPerTrack * geometry.BytesPerSector;
    else
      d.capacityBytes = 0;
  } catch (...) {
  }

  // 17. Brand named in the device path.
  d.brandFlag = NamesBrand(d.devicePath) ? 1 : 0;

  // 18. The controller's service in the log; the reply list of this disk's device calls.
  WriteBusServiceLine(d);
  ReplyList replies;
  const auto identify = [&](const BusFlags& flags) {
    try {
      return device && device->Identify(path, replies, AddressingOf(d, flags, kIdentifyTimeoutSeconds), 0, 0, 0,
                                        d.identify) == kResultPass;
    } catch (...) {
      return false;
    }
  };

  // 19. A disk that answers IDENTIFY behind an AHCI service is an ATA disk, whatever its descriptor
  // said.
  const std::string service = UpperTrimmed(d.controllerService);
  if ((service == "STORAHCI" || service == "MSAHCI") && identify(BusFlags{})) busWord = d.busText = "ATA";

  // 20. Identification.
  if (identify(BusFlagsOf(d, busWord))) {
    d.isSolidState = d.identify.isSolidState;
    d.model = device->GetModelNumber().str();
    d.modelVendor = device->GetModelVendor().str();
    d.modelProduct = device->GetModelProduct().str();
    d.firmwareRevision = device->GetFirmwareRevision().str();
    d.serialNumber = d.identify.serialNumber.str();
    d.additionalProductId = d.identify.additionalProductId.str();
  } else {
    d.model = d.modelVendor = d.modelProduct = d.firmwareRevision = d.serialNumber = d.additionalProductId =
        kNotAvailable;
  }

  // 21. First maker-code decoding, of the firmware revision.
  int unrecognised = 0;
  makerCodeText_ = d.firmwareRevision == kNotAvailable ? AnsiString() : AnsiString(d.firmwareRevision);
  DecodeFirmwareMakerCode(makerCodeText_.Trim(), &makerCodeFormat_);
  if (makerCode_ == kUnrecognised) unrecognised = 1;

  // 22. Firmware name: an additional product identifier that is not the firmware revision names
  // it; a solid-state drive of a recognised maker or of a listed brand is asked for it. An
  // identifier of blanks only names nothing.
  const std::string additionalId = Trimmed(d.additionalProductId);
  if (d.additionalProductId != kNotAvailable && !additionalId.empty() && additionalId != Trimmed(d.firmwareRevision)) {
    d.firmwareName = d.additionalProductId;
  } else if (d.isSolidState != 1 || (unrecognised == 1 && d.brandFlag == 0) || !device) {
    d.firmwareName = kNotAvailable;
  } else {
    AnsiString name;
    const std::uint8_t read =
        device->ReadFirmwareName(path, replies, AddressingOf(d, BusFlagsOf(d, busWord), kVendorTimeoutSeconds), name);
    const std::string trimmed = name.Trim().str();
    d.firmwareName = read == kResultPass && !trimmed.empty() ? trimmed : kNotAvailable;
  }

  // 23. Display title from the identification.
  if (d.model != kNotAvailable)
    d.displayTitle = FormatText("%s : %s - %s [%s]", d.locationKey.c_str(), Trimmed(d.model).c_str(),
                                Trimmed(d.firmwareRevision).c_str(), d.busText.c_str())
                         .str();

  // 24. Controller kind and port text on the final bus.
  DecideControllerKind(d, busWord);

  // 25. Summary line: bus, controller kind and port cut to 4, 4 and 2 characters, model and
  // firmware (the descriptor's when the identification failed).
  try {
    AnsiString paddedBus(d.busText);
    PadText(paddedBus, 4, ' ');
    const std::string& model = d.model == kNotAvailable ? d.friendlyName : d.model;
    const std::string& firmware = d.firmwareRevision == kNotAvailable ? d.descriptorRevision : d.firmwareRevision;
    d.paddedBusText = paddedBus.str();
    d.summaryLine = FormatText("%.4s [%.4s/%.2s] %s %s", d.paddedBusText.c_str(), d.controllerKind.c_str(),
                               d.portText.c_str(), Trimmed(model).c_str(), Trimmed(firmware).c_str())
                        .str();
  } catch (...) {
    d.summaryLine = kNoSummary;
  }

  // 26. Second maker-code decoding, of the firmware name: the record's maker code.
  makerCodeText_ = d.firmwareName == kNotAvailable ? AnsiString() : AnsiString(d.firmwareName);
  DecodeFirmwareMakerCode(makerCodeText_.Trim(), &makerCodeFormat_);
  if (makerCode_ == kUnrecognised) ++unrecognised;
  d.makerCode = makerCode_;

  // 27-28. The identification in the log; a disk of no recognised maker is left out while the
  // skip-unrecognised option is on.
  WriteIdentificationLines(d);
  if (skipUnrecognised_ == 1 && unrecognised == 2) return false;

  // 29. EEPROM identity of a drive with a recognised maker code.
  try {
    if (makerCode_ != kUnrecognised && device &&
        device->ReadEEPROM(path, replies, AddressingOf(d, BusFlagsOf(d, busWord), 0), kEepromFeatures, kEepromCount) ==
            kResultPass) {
      M2S_EEPROM_TABLE table;
      if (device->ParseEEPROM(kEepromDriveType, device->GetReadBuffer(), table) == kResultPass) {
        d.worldWideName = table.worldWideName == kNoWorldWideName ? std::string() : table.worldWideName.str();
        d.eepromSerialNumber = table.driveSerialNumber.str();
        d.pcbaNumber = table.pcbaNumber.str();
      }
    }
  } catch (...) {
  }

  // 30. The EEPROM identity in the log.
  WriteEepromLines(d);
  return true;
}
