// DiskDevice: the IDENTIFY DEVICE block parsed into the IDENTIFY record and its log lines, the
// texts of the last parse and the firmware name of a vendor read.
#include <cstring>
#include <stdexcept>
#include <string>

#include "device/ByteHelpers.h"
#include "device/DiskDevice.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::uint32_t kIdentifyBytes = 512;

// Byte offsets of the fields in the block (word n is bytes 2n, 2n+1, low half first).
constexpr int kSerial = 20, kSerialLength = 20;          // words 10-19
constexpr int kFirmware = 46, kFirmwareLength = 8;       // words 23-26
constexpr int kModel = 54, kModelLength = 40;            // words 27-46
constexpr int kLba28 = 120;                              // words 60-61
constexpr int kLba48 = 200;                              // words 100-103
constexpr int kWorldWideName = 216, kWorldWideNameLength = 8;  // words 108-111
constexpr int kProductId = 340, kProductIdLength = 8;    // words 170-173
constexpr int kCommandSet82 = 82, kCommandSet83 = 83, kCommandSet85 = 85, kSecurity128 = 128,
              kRotation217 = 217;

std::uint16_t Word(const std::uint8_t* data, int word) { return LoadUInt16(data + 2 * word, 2); }
std::uint8_t Bit(const std::uint8_t* data, int word, int bit) { return (Word(data, word) >> bit) & 1; }

std::uint64_t LittleEndian(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// An ATA text field in reading order (the two characters of each word swapped).
std::string AtaText(const std::uint8_t* data, int offset, int length) {
  std::string text(reinterpret_cast<const char*>(data + offset), length);
  SwapBytePairs(text.data(), length);
  return text;
}

// Bytes outside printable ASCII become '?'.
std::string Printable(std::string text) {
  MaskUnprintable(text.data(), text.size());
  return text;
}

// The text up to its first zero byte.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

bool IsAsciiAlnum(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::int32_t kIdentifyDevice = 0xEC;
constexpr int kLastIdentifyAttempt = 3;  // attempts 0 to 3

// The device-path form: 3 s between the open attempts, the list emptied once the drive is open.
constexpr DEVICE_PATH_MEMBER kIdentifyPath{3.0, kResultOpenDeviceFailed, true,
                                           "DiskDevice-Identify(CreateFile) Exception Error : ",
                                           "DiscDevice-Identify(Identify) Exception Error : ", kResultException};

}  // namespace

std::uint8_t DiskDevice::Identify(const AnsiString& devicePath, ReplyList& replies, const ATA_ADDRESSING& address,
                                  std::int32_t directPortOption, std::int32_t patternFill, std::int32_t force48Bit,
                                  IDENTIFY& record) {
  return CallOnDevicePath(kIdentifyPath, devicePath, replies, [&](HANDLE handle) {
    return Identify(handle, replies, address, directPortOption, patternFill, force48Bit, record);
  });
}

std::uint8_t DiskDevice::Identify(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                  std::int32_t directPortOption, std::int32_t patternFill, std::int32_t force48Bit,
                                  IDENTIFY& record) {
  try {
    for (int attempt = 0;; ++attempt) {
      const std::uint8_t result = ATA(handle, replies, address, kIdentifyDevice, 0, 0, 0, 0, 0, 0, kIdentifyBytes, 0,
                                      0, 0, directPortOption, patternFill, force48Bit, 0, 0);
      if (attempt > 0) {
        if (result != kResultPass)
          replies.push_back({AnsiString(ResultMessage(result)) + " - " + "Error Code = " + ResultCode(result), clRed});
        replies.push_back({"", clYellow});
      }
      if (result == kResultPass) return IdentifyTable(replies, record);
      if (attempt == kLastIdentifyAttempt) return result;
      replies.push_back({"Identify Retry Count : " + IntToAnsiString(attempt + 1), clYellow});
    }
  } catch (...) {
    AppendException(replies, "DiskDevice-Identify", false);
    return kResultException;
  }
}

std::uint8_t DiskDevice::IdentifyTable(ReplyList& replies, IDENTIFY& record) {
  try {
    // 1. The device keeps its own copy: the read buffer may be grown (and moved) by a later command.
    if (!readBuffer_ || readCapacity_ < kIdentifyBytes) throw std::runtime_error("no IDENTIFY data");
    std::memcpy(identifyCopy_, readBuffer_, kIdentifyBytes);
    identifyData_ = identifyCopy_;
    const std::uint8_t* data = identifyCopy_;
    record.isSolidState = Word(data, kRotation217) == 1 ? 1 : 0;
    modelVendor_ = "";
    modelProduct_ = "";

    // 2. Serial number, only when its second and fourth characters are letters or digits.
    if (IsAsciiAlnum(data[kSerial]) && IsAsciiAlnum(data[kSerial + 2]))
      serialNumber_ = Printable(AtaText(data, kSerial, kSerialLength));
    else
      serialNumber_ = "";
    // 3, 4. Firmware revision and additional product identifier, up to the first zero byte.
    firmwareRevision_ = UpToZero(AtaText(data, kFirmware, kFirmwareLength));
    productId_ = UpToZero(AtaText(data, kProductId, kProductIdLength));
    // 5. Model number, all 40 characters.
    modelNumber_ = Printable(AtaText(data, kModel, kModelLength));
    // 6. Vendor part before the first blank, product part after it.
    if (!modelNumber_.Trim().IsEmpty()) {
      const int blank = modelNumber_.Pos(" ");
      if (blank > 0) {
        modelVendor_ = modelNumber_.SubString(1, blank).Trim();
        modelProduct_ = modelNumber_.SubString(blank + 1, modelNumber_.Length() - blank).Trim();
      } else {
        modelProduct_ = modelNumber_.Trim();
      }
    }
    // 7. World wide name: bytes 216-223 in the order received.
    AnsiString wwn;
    for (int i = 0; i < kWorldWideNameLength; ++i) wwn.cat_sprintf("%02X", data[kWorldWideName + i]);
    worldWideName_ = wwn;

    // 8. The record.
    record.valid = 0;
    record.serialNumber = serialNumber_;
    record.firmwareRevision = firmwareRevision_;
    record.modelNumber = modelNumber_;
    record.modelVendor = modelVendor_;
    record.modelProduct = modelProduct_;
    record.worldWideName = worldWideName_;
    record.additionalProductId = productId_;
    record.securityFeatureSupported = Bit(data, kCommandSet82, 1);
    record.securitySupported = Bit(data, kSecurity128, 0);
    record.securityFeatureEnabled = Bit(data, kCommandSet85, 1);
    record.securityEnabled = Bit(data, kSecurity128, 1);
    record.securityLocked = Bit(data, kSecurity128, 2);
    record.securityFrozen = Bit(data, kSecurity128, 3);
    record.securityCountExpired = Bit(data, kSecurity128, 4);
    record.securityLevelMaximum = Bit(data, kSecurity128, 8);
    record.valid = 1;
    record.maxLba28 = LittleEndian(data + kLba28, 4);
    record.maxLba48 = LittleEndian(data + kLba48, 8);
    record.supports48Bit = Bit(data, kCommandSet83, 10);

    // 9. Capacity in decimal gigabytes.
    const std::uint64_t sectors = record.supports48Bit == 1 ? record.maxLba48 : record.maxLba28;
    const std::uint64_t gigabytes = sectors * 512 / 1000000000ULL;
    record.capacityGB = static_cast<std::int32_t>(static_cast<std::uint32_t>(gigabytes));

    // 10. Lines.
    const AnsiString lines[] = {
        "Serial Number     : " + serialNumber_,
        "Firmware Revision : " + firmwareRevision_,
        "Model Number      : " + modelNumber_,
        "  World Wide Name : " + worldWideName_,
        FormatText("  28-bit Command Max Lba : 0x%08I64X", record.maxLba28),
        record.supports48Bit == 1 ? "48-bit Command Supported : Yes" : "48-bit Command Supported : No",
        FormatText("  48-bit Command Max Lba : 0x%016I64X", record.maxLba48),
        FormatText("                Disk Qty : %I64u GB", gigabytes),
    };
    for (const auto& line : lines) replies.push_back({line, clAqua});
    return kResultPass;
  } catch (...) {
    AppendException(replies, "DiskDevice-IdentifyTable", false);
    return kResultException;
  }
}

AnsiString DiskDevice::GetModelNumber() { return modelNumber_; }
AnsiString DiskDevice::GetFirmwareRevision() { return firmwareRevision_; }
AnsiString DiskDevice::GetModelVendor() { return modelVendor_; }
AnsiString DiskDevice::GetModelProduct() { return modelProduct_; }

AnsiString DiskDevice::GetFirmwareName() {
  if (!readBuffer_ || readCapacity_ < 8) {
    firmwareName_ = "";
    return firmwareName_;
  }
  for (int i = 0; i < 8; ++i)
    if (readBuffer_[i] >= 0x80) readBuffer_[i] = 0;
  if (readBuffer_[0] == 0)
    firmwareName_ = "";
  else
    firmwareName_ = std::string(reinterpret_cast<const char*>(readBuffer_), strnlen(reinterpret_cast<const char*>(readBuffer_), 8));
  return firmwareName_;
}
