// The hardware-information block of the maker's drives: the vendor read, the parse of its text
// fields into the kept information, the drive type of the board, and the copy for the windows.
#include <algorithm>
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/vcl/StrToNumber.h"

namespace {

constexpr std::size_t kFieldBytes = 16;
constexpr std::size_t kBoardField = 0;
constexpr std::size_t kVersionField = 16;
constexpr std::size_t kFirstPair = 32;  // label, then value, 32 bytes a pair

constexpr const char* kExpectedLabels[kHardwarePairs] = {"AGING",           "SUBTRACK",         "BLOCKNO",
                                                          "1ST ECTABLESIZE", "1ST VACTABLESIZE", "USEBLOCKPAIRNO"};

// A 16-byte field as text: up to its first NUL (all 16 bytes when there is none), trimmed.
AnsiString FieldText(const std::uint8_t* field) {
  const char* text = reinterpret_cast<const char*>(field);
  return AnsiString(text, static_cast<int>(strnlen(text, kFieldBytes))).Trim();
}

// The hardware version and the "AGING" value are written with a decimal point whatever the user's
// regional settings say.
bool ToDouble(const AnsiString& text, double& value) {
  return TryStrToFloat(text, value, InvariantFormatSettings());
}

}  // namespace

std::uint8_t DiskDevice::ReadHardwareModel(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  HARDWARE_INFO_KEPT& info = hardwareInfo_;
  // 1. values of the last read go; the board name and the labels stay until they are parsed again
  info.versionText = "";
  info.version = 0.0;
  info.driveType = -1;
  info.value1 = 0.0;
  for (auto& text : info.valueTexts) text = "";
  for (auto& value : info.values) value = 0;

  // 2. the vendor read
  replies.clear();
  const std::uint8_t read = VU(handle, replies, address, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512);
  replies.clear();
  if (read != kResultPass) return kResultHardwareModelFailed;

  // 3. the kept bytes of the answer (no more than the drive returned)
  std::memset(info.block, 0, sizeof info.block);
  if (readBuffer_) std::memcpy(info.block, readBuffer_, std::min<std::uint32_t>(readLength_, kHardwareBlockBytes));

  // 4. the six label / value pairs
  for (int i = 0; i < kHardwarePairs; ++i) {
    const std::uint8_t* label = info.block + kFirstPair + 2 * kFieldBytes * i;
    const std::uint8_t* value = label + kFieldBytes;
    info.labels[i] = FieldText(label);
    AnsiString text = value[0] == 0 ? AnsiString("0") : FieldText(value);
    if (info.labels[i].UpperCase().Pos(kExpectedLabels[i]) > 0) {
      const bool converted = i == 0 ? ToDouble(text, info.value1) : TryStrToInt(text, info.values[i - 1]);
      if (!converted) text = "";
    } else {
      text = "";
    }
    info.valueTexts[i] = text;
  }

  // 5. board name and hardware version
  info.boardName = FieldText(info.block + kBoardField);
  info.versionText = info.block[kVersionField] == 0 ? AnsiString("0") : FieldText(info.block + kVersionField);

  // 6-8. the board decides the drive type
  const AnsiString board = info.boardName.UpperCase();
  const bool brellix = board.Pos("BRELLIX") > 0;
  if (!brellix && board.Pos("QUIRA") == 0) {
    info.versionText = "";
    return kResultHardwareModelFailed;
  }
  if (!ToDouble(info.versionText, info.version)) info.versionText = "";
  if (!brellix) {
    info.driveType = kDriveTypeQuira;
    return kHardwareModelQuira;
  }
  info.driveType = info.versionText == "2.0" ? kDriveTypeBrellix20 : kDriveTypeBrellix;
  return kHardwareModelBrellix;
}

std::uint8_t DiskDevice::GetHardwareModel(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  try {
    return ReadHardwareModel(handle, replies, address);
  } catch (...) {
    replies.clear();
    return kResultHardwareModelFailed;
  }
}

std::uint8_t DiskDevice::GetHardwareModel(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address) {
  return CallOnDevicePath(kGetHardwareModelPath, path, replies,
                          [&](HANDLE handle) { return GetHardwareModel(handle, replies, address); });
}

std::uint8_t DiskDevice::GetHardwareInfo(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                         SSD_HARDWARE_INFO& info) {
  const std::uint8_t model = GetHardwareModel(path, replies, address);
  if (model != kHardwareModelBrellix && model != kHardwareModelQuira) return kResultHardwareModelFailed;
  try {
    const HARDWARE_INFO_KEPT& kept = hardwareInfo_;
    info.boardName = kept.boardName;
    info.hardwareVersion = kept.version;
    info.driveType = kept.driveType;
    info.label1 = kept.labels[0];
    info.aging = kept.value1;
    info.label2 = kept.labels[1];
    info.subtrack = kept.values[0];
    info.label3 = kept.labels[2];
    info.blockNo = kept.values[1];
    info.label4 = kept.labels[3];
    info.ecTableSize = kept.values[2];
    info.label5 = kept.labels[4];
    info.vacTableSize = kept.values[3];
    info.label6 = kept.labels[5];
    info.useBlockPairNo = kept.values[4] != 0 ? kept.values[4] : kept.values[1];
  } catch (...) {
    return kResultFail;
  }
  return kResultPass;
}
