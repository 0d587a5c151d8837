// DiskDevice: the three SMART commands and the attribute list built from READ DATA and READ
// ATTRIBUTE THRESHOLDS, with its table in the reply list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "device/DiskDevice.h"
#include "device/SmartNames.h"
#include "platform/vcl/StrToNumber.h"
#include "platform/vcl/SysUtils.h"

namespace {

// The command code is sent with one of the feature codes below, which chooses the SMART operation.
constexpr std::int32_t kSmartCommand = 0xB0;
constexpr std::int32_t kSmartLbaMid = 0x4F;  // the SMART signature in LBA mid and high
constexpr std::int32_t kSmartLbaHigh = 0xC2;
constexpr std::int32_t kReadData = 0xD0;
constexpr std::int32_t kReadThresholds = 0xD1;
constexpr std::int32_t kEnableOperations = 0xD8;
// The length of each SMART read, and the least buffer capacity GetSmartAttributeData accepts
// before reading entries.
constexpr std::uint32_t kSmartBlockBytes = 512;

// Both blocks hold 30 entries of 12 bytes from byte 2.
constexpr int kEntries = 30;
constexpr int kEntryBytes = 12;
// Entry i starts at byte 2 + 12 * i, so entry 29 ends at byte 361, inside the 512-byte block.
const std::uint8_t* Entry(const std::uint8_t* block, int i) { return block + 2 + kEntryBytes * i; }

// These widths pad BuildRow's texts. RowLine later cuts the description to 40 characters.
constexpr int kDescriptionWidth = 63;
constexpr int kNormalizedWidth = 10;
constexpr int kRawWidth = 12;

// Opens and closes the table, with the heading placed between two rules.
const char* const kRule = "=============================================================================";
const char* const kHeading = "ID  Description                               Raw       Normalized  Threshold";

// The list's own path settings: as IDENTIFY's, with 10 seconds between the open attempts.
constexpr DEVICE_PATH_MEMBER kGetSmartAttributeDataPath{
    10.0, kResultOpenDeviceFailed, true, "DiskDevice-GetSmartAttributeData(CreateFile) Error Code : ",
    "DiskDevice-GetSmartAttributeData(GetSmartAttributeData) Exception Error : ", kResultException};

AnsiString PadRight(AnsiString text, int width) {
  while (text.Length() < width) text += ' ';
  return text;
}

// A size in megabytes: "640 MB", "31.25 GB", "1.22 TB".
AnsiString MegabyteText(std::uint64_t v) {
  // Below 1024 the whole number is shown. From 1024 up, the value is divided once or twice by 1024
  // and shown with two decimals, so 32000 gives "31.25 GB".
  if (v < 1024) return AnsiString(v) + " MB";
  if (v < 1048576) return FloatToStrF(static_cast<double>(v) / 1024.0, ffFixed, 14, 2) + " GB";
  return FloatToStrF(static_cast<double>(v) / 1024.0 / 1024.0, ffFixed, 14, 2) + " TB";
}

// 0xF1 (total LBA written) counts 32 MB units, except on drive type 22 outside table 8, where
// the unit follows the capacity class.
std::uint64_t WrittenMegabytes(std::uint64_t r, std::int32_t tableSelector, std::int32_t capacityClass,
                               std::int32_t driveTypeCode) {
  // r = 100 gives 3200 MB. On drive type 22 with capacity class 128 it gives 100 * 64 / 1024 = 6,
  // since the integer division drops the rest.
  if (driveTypeCode != 22 || tableSelector == 8) return r * 32;
  const std::uint64_t m = capacityClass == 128 ? 64 : capacityClass == 256 ? 256 : 32;
  return r * m / 1024;
}

const char* GcStatus(std::uint64_t v) {
  // Any value other than the three listed gives an empty text.
  switch (v) {
    case 0xFE: return "Forced GC/WL is in progess";
    case 0xFD: return "Background GC/WL is in progress";
    case 0xFF: return "No GC/WL is in progess";
    default: return "";
  }
}

SMART_ATTRIBUTE_DATA BuildRow(const std::uint8_t* e, std::int32_t tableSelector, std::int32_t capacityClass,
                              std::int32_t driveTypeCode) {
  SMART_ATTRIBUTE_DATA row;
  const std::uint8_t id = e[0];
  // Each row starts as listed (1). Only the threshold pass in GetSmartAttributeData can change it
  // to 2.
  row.status = 1;
  row.idText = FormatText("%02X", id);
  // The first row with a matching ID names the attribute. An ID absent from the table leaves the
  // description empty, which RowLine replaces with blanks.
  for (const auto& name : SmartAttributeNameTable(tableSelector))
    if (name.id == id) {
      row.description = PadRight(AnsiString(name.name), kDescriptionWidth);
      break;
    }
  row.normalizedValue = e[3];
  row.normalizedText = PadRight(AnsiString(static_cast<unsigned>(e[3])), kNormalizedWidth);

  std::uint64_t r = 0;
  // Bytes 5 to 10 of 10 27 00 00 00 00 give r = 0x2710 = 10000.
  for (int k = 5; k >= 0; --k) r = (r << 8) | e[5 + k];  // bytes 5-10, 48-bit little-endian
  AnsiString text;
  std::uint64_t v = r;
  // These IDs count 32 MB units, so r = 1000 becomes 32000 MB and prints as "31.25 GB". rawValue
  // keeps the scaled megabytes.
  if (id == 0xE1 || id == 0xF2) {
    v = r * 32;
    text = MegabyteText(v);
  } else if (id == 0xF1) {
    v = WrittenMegabytes(r, tableSelector, capacityClass, driveTypeCode);
    text = MegabyteText(v);
  } else {
    text = AnsiString(v);
    if (id == 0xE9) row.gcStatusText = GcStatus(v);
  }
  row.rawValue = v;
  row.rawText = PadRight(text, kRawWidth);

  // The flags word is bytes 1 and 2, low byte first.
  row.flagsText = AnsiString(static_cast<unsigned>(e[1] | e[2] << 8));
  row.reservedText = AnsiString(static_cast<unsigned>(e[11]));
  row.worstValue = e[4];
  row.worstText = AnsiString(static_cast<unsigned>(e[4]));
  return row;
}

// One white line of the table. The raw column is 12 characters; a longer raw text is printed
// whole rather than cut to a wrong number.
MESSAGE_REPLY RowLine(const SMART_ATTRIBUTE_DATA& row) {
  static const AnsiString kNoDescription(std::string(40, ' '));
  // A row without a name gets 40 blanks so the later columns stay aligned.
  const AnsiString& description = row.description.Trim().IsEmpty() ? kNoDescription : row.description;
  // The raw text is printed whole and takes at least 12 characters.
  const int rawWidth = row.rawText.Length() > kRawWidth ? row.rawText.Length() : kRawWidth;
  return {FormatText("%.2s  %.40s  %.*s  %.10s  %.10s", row.idText.c_str(), description.c_str(), rawWidth,
                     row.rawText.c_str(), row.normalizedText.c_str(), row.thresholdText.c_str()),
          clWhite};
}

void AppendHeading(ReplyList& replies) {
  replies.push_back({kRule, clYellow});
  replies.push_back({kHeading, clYellow});
  replies.push_back({kRule, clYellow});
}

}  // namespace

std::uint8_t DiskDevice::SmartCommand(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                      std::int32_t features, std::int32_t inLength, const char* operation) {
  // Any exception from ATA becomes an exception reply naming the operation plus kResultException,
  // so callers only need to compare result codes.
  try {
    return ATA(handle, replies, address, kSmartCommand, features, 0, 0, kSmartLbaMid, kSmartLbaHigh, 0, inLength,
               0, 0, 0, 0, 0, 0, 0, 0);
  } catch (...) {
    AppendException(replies, AnsiString("DiskDevice-") + operation, false);
    return kResultException;
  }
}

std::uint8_t DiskDevice::SmartEnableOperations(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  return SmartCommand(handle, replies, address, kEnableOperations, 0, "SmartEnableOperations");
}

std::uint8_t DiskDevice::SmartReadData(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  return SmartCommand(handle, replies, address, kReadData, kSmartBlockBytes, "SmartReadData");
}

std::uint8_t DiskDevice::SmartReadAttributeThresholds(HANDLE handle, ReplyList& replies,
                                                      const ATA_ADDRESSING& address) {
  return SmartCommand(handle, replies, address, kReadThresholds, kSmartBlockBytes, "SmartReadAttributeThresholds");
}

std::uint8_t DiskDevice::GetSmartAttributeData(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                               std::vector<SMART_ATTRIBUTE_DATA>& attributes,
                                               std::int32_t tableSelector, std::int32_t capacityClass,
                                               std::int32_t driveTypeCode) {
  try {
    // 1, 2. enable SMART and read the attribute data
    replies.clear();
    attributes.clear();
    // A failed enable or read returns its result together with the replies those commands left.
    std::uint8_t result = SmartEnableOperations(handle, replies, address);
    if (result != kResultPass) return result;
    result = SmartReadData(handle, replies, address);
    if (result != kResultPass) return result;
    replies.clear();
    // readBuffer_ holds the data block only until the next command, so the rows are built here
    // before the thresholds are read into the same buffer.
    if (!readBuffer_ || readCapacity_ < kSmartBlockBytes) throw std::runtime_error("no SMART data");

    // 4. one row per entry up to the first ID 0
    for (int i = 0; i < kEntries; ++i) {
      const std::uint8_t* e = Entry(readBuffer_, i);
      // The first entry with ID 0 ends the list, and entries after it are not read.
      if (e[0] == 0) break;
      attributes.push_back(BuildRow(e, tableSelector, capacityClass, driveTypeCode));
    }

    // 5-7. the thresholds, and the table
    result = SmartReadAttributeThresholds(handle, replies, address);
    // Without thresholds the table is still shown, after the failed command's replies. It has
    // empty threshold columns and no closing rule, and the failing result is returned.
    if (result != kResultPass) {
      AppendHeading(replies);
      for (const auto& row : attributes) replies.push_back(RowLine(row));
      return result;
    }
    if (!readBuffer_ || readCapacity_ < kSmartBlockBytes) throw std::runtime_error("no SMART thresholds");
    replies.clear();
    AppendHeading(replies);
    for (auto& row : attributes) {
      // The ID is recovered from its two-digit hexadecimal text and matched against byte 0 of each
      // threshold entry, where byte 1 holds the threshold.
      const auto id = std::strtoul(row.idText.c_str(), nullptr, 16);
      for (int i = 0; i < kEntries; ++i) {
        const std::uint8_t* t = Entry(readBuffer_, i);
        if (t[0] != id) continue;
        row.thresholdText = " " + AnsiString(static_cast<unsigned>(t[1]));
        row.thresholdValue = t[1];
        // The normalized value is read back from its padded text. A negative or unreadable text
        // counts as 0.
        row.normalizedValue = static_cast<std::uint64_t>(std::max(0, row.normalizedText.Trim().ToIntDef(0)));
        // A value equal to the threshold keeps status 1. AtOrBelowThreshold treats that case as
        // failing separately.
        if (row.normalizedValue < row.thresholdValue) row.status = 2;
        break;
      }
      // A row with no matching threshold entry is printed with an empty threshold column.
      replies.push_back(RowLine(row));
    }
    replies.push_back({kRule, clYellow});
    return kResultPass;
  } catch (...) {
    AppendException(replies, "DiskDevice-SmartDisableOperations", false);
    return kResultException;
  }
}

std::uint8_t DiskDevice::GetSmartAttributeData(const AnsiString& devicePath, ReplyList& replies,
                                               const ATA_ADDRESSING& address,
                                               std::vector<SMART_ATTRIBUTE_DATA>& attributes,
                                               std::int32_t tableSelector, std::int32_t capacityClass,
                                               std::int32_t driveTypeCode) {
  // Opens the device with this list's path settings and runs the handle overload on it, filling
  // the same replies and attributes.
  return CallOnDevicePath(kGetSmartAttributeDataPath, devicePath, replies, [&](HANDLE handle) {
    return GetSmartAttributeData(handle, replies, address, attributes, tableSelector, capacityClass, driveTypeCode);
  });
}
