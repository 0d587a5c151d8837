// The EEPROM of the maker's drives: the READ BUFFER sequence in the drive's vendor mode after the
// board check, and the parse of the identity texts.
#include <cstdio>
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr std::int32_t kReadBuffer = 0xE4;
constexpr std::int32_t kPrepareFeatures = 0xFE;
constexpr std::int32_t kEepromBytes = 512;
constexpr int kMaxRetries = 3;
constexpr double kBoardSettleMs = 200.0;
constexpr double kReadPauseMs = 10.0;

// The EEPROM's access code in the drive's vendor mode: LBA low, mid and high.
constexpr std::int32_t kSignature[3] = {'E', 'P', 'R'};

// Identity fields of the EEPROM data.
constexpr std::size_t kWwnOffset = 184;
constexpr std::size_t kWwnBytes = 8;
constexpr std::size_t kSerialOffset = 192;
constexpr std::size_t kPcbaOffset = 224;
constexpr std::size_t kTextBytes = 32;

// A text field of the EEPROM: blanks, 0x00 and 0xFF become 0x00 in `data`; the text runs to the
// first 0x00 and is trimmed.
AnsiString EepromText(std::uint8_t* field) {
  for (std::size_t i = 0; i < kTextBytes; ++i)
    if (field[i] == 0x00 || field[i] == 0x20 || field[i] == 0xFF) field[i] = 0x00;
  const char* text = reinterpret_cast<const char*>(field);
  return AnsiString(text, static_cast<int>(strnlen(text, kTextBytes))).Trim();
}

AnsiString HexText(const std::uint8_t* bytes, std::size_t n) {
  AnsiString text;
  for (std::size_t i = 0; i < n; ++i) text.cat_sprintf("%02X", bytes[i]);
  return text;
}

}  // namespace

std::uint8_t DiskDevice::ReadEEPROM(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                    std::int32_t features, std::int32_t count) {
  std::uint8_t model = kResultFail;
  try {
    model = GetHardwareModel(handle, replies, address);
    HiTimer settle;
    settle.WaitMs(kBoardSettleMs);
  } catch (...) {
    AppendException(replies, "DiskDevice-ReadEEPROM(GetHardwareModel)", true);
    return kResultException;
  }
  if (model != kHardwareModelBrellix && model != kHardwareModelQuira) return kResultHardwareModelFailed;

  try {
    ATA_ADDRESSING a = address;
    a.timeoutSeconds = 0;
    a.bufferedIoctl = 0;
    HiTimer pause;
    int retries = 0;
    // A failure of either read counts against one budget; the next attempt starts again with the
    // preparatory read.
    auto retry = [&] {
      if (++retries > kMaxRetries) return false;
      replies.push_back({"Switch To NTPort Driver ...", clWhite});
      replies.push_back({"Retry Count :" + IntToStr(retries), clWhite});
      return true;
    };
    for (;;) {
      replies.clear();
      std::uint8_t result = ATA(handle, replies, a, kReadBuffer, kPrepareFeatures, 0, kSignature[0], kSignature[1],
                                kSignature[2], 0, kEepromBytes, 0, 0, 0, 0, 0, 0, 0, 0);
      if (result != kResultPass) {
        if (!retry()) return result;
        continue;
      }
      pause.WaitMs(kReadPauseMs);
      replies.clear();
      result = ATA(handle, replies, a, kReadBuffer, features, count, kSignature[0], kSignature[1], kSignature[2], 0,
                   kEepromBytes, 0, 0, 0, 0, 0, 0, 0, 0);
      if (result != kResultPass) {
        if (!retry()) return result;
        continue;
      }
      replies.clear();
      return kResultPass;
    }
  } catch (...) {
    AppendException(replies, "DiskDevice-ReadEEPROM", true);
    return kResultException;
  }
}

std::uint8_t DiskDevice::ReadEEPROM(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                    std::int32_t features, std::int32_t count) {
  return CallOnDevicePath(kReadEepromPath, path, replies,
                          [&](HANDLE handle) { return ReadEEPROM(handle, replies, address, features, count); });
}

std::uint8_t DiskDevice::ParseEEPROM(std::int32_t driveType, std::uint8_t* data, M2S_EEPROM_TABLE& table) {
  try {
    if (driveType != kDriveTypeBrellix20 && driveType != kDriveTypeBrellix && driveType != kDriveTypeQuira)
      return kResultPass;
    if (!data) return kResultFail;
    // the read buffer is the one block whose size is known here: it must hold the whole EEPROM data
    if (data == readBuffer_ && readCapacity_ < static_cast<std::uint32_t>(kEepromBytes)) return kResultFail;
    const AnsiString serial = EepromText(data + kSerialOffset);
    const AnsiString pcba = EepromText(data + kPcbaOffset);
    const AnsiString wwn = HexText(data + kWwnOffset, kWwnBytes);
    table.worldWideName = wwn;
    table.driveSerialNumber = serial;
    table.pcbaNumber = pcba;
  } catch (...) {
    return kResultFail;
  }
  return kResultPass;
}
