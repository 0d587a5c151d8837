// DiskDevice: the secure erase through the ATA security feature set (SET PASSWORD, ERASE PREPARE,
// ERASE UNIT), its security commands and the hexadecimal password text.
//
// The user password comes from the program's settings (win32::kSecureErasePasswordSetting); it
// travels only in the data block of the commands and never reaches a reply line. When a step after
// SET PASSWORD fails, the password is removed again (DISABLE PASSWORD), so the drive does not lock
// at its next power-up with a password its user never chose.
#include <cstring>
#include <string>

#include "device/DiskDevice.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/settings.h"

namespace {

constexpr std::int32_t kSetPassword = 0xF1;
constexpr std::int32_t kErasePrepare = 0xF3;
constexpr std::int32_t kEraseUnit = 0xF4;
constexpr std::int32_t kDisablePassword = 0xF6;

constexpr std::int32_t kSecurityDataBytes = 512;
constexpr std::int32_t kPasswordBytes = 32;
constexpr int kPasswordOffset = 2;
constexpr int kMasterIdentifierOffset = 34;
constexpr std::int32_t kEraseUnitTimeoutSeconds = 120;
constexpr int kSecurityAttempts = 2;

// Control word bits.
constexpr std::uint16_t kControlMaster = 0x0001;        // identifier: master password
constexpr std::uint16_t kControlEnhanced = 0x0002;      // ERASE UNIT: enhanced erase
constexpr std::uint16_t kControlLevelMaximum = 0x0100;  // SET PASSWORD: security level maximum

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void DiskDevice::HexTextToBytes(const AnsiString& text, std::uint8_t* destination, std::int32_t maxBytes) {
  if (destination == nullptr) return;
  std::string digits;
  for (char c : text.str())
    if (c != ' ') digits += c;
  if (digits.size() % 2) digits += '0';
  for (std::size_t i = 0; i < digits.size() / 2 && static_cast<std::int64_t>(i) < maxBytes; ++i) {
    const int high = HexDigit(digits[2 * i]);
    const int low = HexDigit(digits[2 * i + 1]);
    destination[i] = high < 0 || low < 0 ? 0 : static_cast<std::uint8_t>(high << 4 | low);  // invalid pair: 0
  }
}

void DiskDevice::BuildSecurityBlock(std::uint16_t control, const AnsiString& hexPassword, const AnsiString& password,
                                    std::uint16_t masterIdentifier) {
  std::memset(securityBlock_, 0, sizeof securityBlock_);
  securityBlock_[0] = static_cast<std::uint8_t>(control);
  securityBlock_[1] = static_cast<std::uint8_t>(control >> 8);
  if (!password.Trim().IsEmpty()) {
    const int n = password.Length() < kPasswordBytes ? password.Length() : kPasswordBytes;
    std::memcpy(securityBlock_ + kPasswordOffset, password.c_str(), n);
  } else if (!hexPassword.Trim().IsEmpty()) {
    HexTextToBytes(hexPassword, securityBlock_ + kPasswordOffset, kPasswordBytes);
  }
  securityBlock_[kMasterIdentifierOffset] = static_cast<std::uint8_t>(masterIdentifier);
  securityBlock_[kMasterIdentifierOffset + 1] = static_cast<std::uint8_t>(masterIdentifier >> 8);
}

std::uint8_t DiskDevice::SendSecurityBlock(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                           std::int32_t command) {
  if (!ResizeSlotBuffers(kSecurityDataBytes)) return kResultAllocateWriteBuffer;
  // The reserved bytes 36-511 go as zeros; the password is wiped after the command, success or
  // failure, from the block, the write buffer and every request block a transport copied the data
  // into (the buffered ATA, IDE and miniport requests, the buffered SCSI block), so no later buffer
  // dump can write it to a file.
  std::memset(writeBuffer_, 0, kSecurityDataBytes);
  std::memcpy(writeBuffer_, securityBlock_, sizeof securityBlock_);
  struct Wipe {
    DiskDevice& d;
    ~Wipe() {
      if (d.writeBuffer_ && d.writeCapacity_ >= sizeof d.securityBlock_)
        std::memset(d.writeBuffer_, 0, sizeof d.securityBlock_);
      std::memset(d.securityBlock_, 0, sizeof d.securityBlock_);
      if (d.requestBuffer_) std::memset(d.requestBuffer_, 0, d.requestCapacity_);
      std::memset(d.transport_.scsiBuffered.DataBuf, 0, sizeof d.transport_.scsiBuffered.DataBuf);
    }
  } wipe{*this};
  return ATA(handle, replies, address, command, 0, 0, 0, 0, 0, 0, 0, kSecurityDataBytes, 0, 0, 0, 0, 0, 0, 0);
}

std::uint8_t DiskDevice::SecuritySetPassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                             std::uint8_t high, std::uint8_t maximum, std::uint8_t master,
                                             std::uint8_t user, const AnsiString& hexPassword,
                                             const AnsiString& password, std::uint16_t masterIdentifier) {
  try {
    std::uint8_t result = kResultFail;
    for (int attempt = 0; attempt < kSecurityAttempts; ++attempt) {
      std::uint16_t control = 0;
      if (maximum == 1 && high != 1) control |= kControlLevelMaximum;
      if (master == 1 && user != 1) control |= kControlMaster;
      BuildSecurityBlock(control, hexPassword, password, masterIdentifier);
      result = SendSecurityBlock(handle, replies, address, kSetPassword);
      if (result == kResultPass) {
        replies.clear();
        return kResultPass;
      }
    }
    return result;
  } catch (...) {
    AppendExceptionLine(replies, "DiskDevice-SecuritySetPassword Exception Error : ");
    return kResultException;
  }
}

std::uint8_t DiskDevice::SecurityErasePrepare(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  try {
    std::uint8_t result = kResultFail;
    for (int attempt = 0; attempt < kSecurityAttempts; ++attempt) {
      result = ATA(handle, replies, address, kErasePrepare, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      if (result == kResultPass) {
        replies.clear();
        return kResultPass;
      }
    }
    return result;
  } catch (...) {
    AppendExceptionLine(replies, "DiskDevice-SecurityErasePrepare Exception Error : ");
    return kResultException;
  }
}

std::uint8_t DiskDevice::SecurityEraseUnit(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                           std::uint8_t normal, std::uint8_t enhanced, std::uint8_t master,
                                           std::uint8_t user, const AnsiString& hexPassword,
                                           const AnsiString& password) {
  try {
    std::uint8_t result = kResultFail;
    for (int attempt = 0; attempt < kSecurityAttempts; ++attempt) {
      std::uint16_t control = 0;
      if (enhanced == 1 && normal != 1) control |= kControlEnhanced;
      if (master == 1 && user != 1) control |= kControlMaster;
      BuildSecurityBlock(control, hexPassword, password, 0);
      result = SendSecurityBlock(handle, replies, address, kEraseUnit);
      if (result == kResultPass) {
        replies.clear();
        return kResultPass;
      }
    }
    return result;
  } catch (...) {
    AppendExceptionLine(replies, "DiskDevice-SecurityEraseUnit Exception Error : ");
    return kResultException;
  }
}

std::uint8_t DiskDevice::SecurityDisablePassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                                 const AnsiString& password) {
  try {
    std::uint8_t result = kResultFail;
    for (int attempt = 0; attempt < kSecurityAttempts; ++attempt) {
      BuildSecurityBlock(0, "", password, 0);  // user password
      result = SendSecurityBlock(handle, replies, address, kDisablePassword);
      if (result == kResultPass) return kResultPass;
    }
    return result;
  } catch (...) {
    AppendExceptionLine(replies, "DiskDevice-SecurityDisablePassword Exception Error : ");
    return kResultException;
  }
}

void DiskDevice::RemoveErasePassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                     const AnsiString& password) {
  replies.push_back({"Secure erase failed : removing the security password it set", clYellow});
  if (SecurityDisablePassword(handle, replies, address, password) == kResultPass) {
    replies.push_back({"Security password removed : the drive will not lock", clAqua});
    return;
  }
  // Refused: a drive whose erase has run after all (a time-out on the host's side) has no
  // password left; IDENTIFY tells.
  ReplyList check;
  if (Identify(handle, check, address, 0, 0, 0, identify_) == kResultPass && identify_.securityEnabled == 0) {
    replies.push_back({"Security is not enabled : no password is left on the drive", clAqua});
    return;
  }
  replies.push_back({"Security password could not be removed : the drive locks at its next power-up", clRed});
}

std::uint8_t DiskDevice::SecureErase(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address) {
  ATA_ADDRESSING step = address;
  step.bufferedIoctl = 0;
  bool passwordSet = false;
  AnsiString password;
  try {
    // 1, 2. IDENTIFY: a frozen drive takes no security command
    std::uint8_t result = Identify(handle, replies, step, 0, 0, 0, identify_);
    if (result != kResultPass) return result;
    if (identify_.securityFrozen == 1) {
      replies.push_back({"Drive is in the Forzen mode !", clRed});
      return kResultFail;
    }
    // 3. SMART READ DATA
    result = SmartReadData(handle, replies, step);
    if (result != kResultPass) return result;
    // 4. the user password, high security
    password = win32::ReadSetting(win32::kSecureErasePasswordSetting);
    result = SecuritySetPassword(handle, replies, step, 1, 0, 0, 1, "", password, 0);
    if (result != kResultPass) return result;
    passwordSet = true;
    // 5, 6. ERASE PREPARE and, right after it, ERASE UNIT with its own time-out
    result = SecurityErasePrepare(handle, replies, step);
    if (result == kResultPass) {
      ATA_ADDRESSING erase = step;
      erase.timeoutSeconds = kEraseUnitTimeoutSeconds;
      result = SecurityEraseUnit(handle, replies, erase, 1, 0, 0, 1, "", password);
    }
    if (result != kResultPass) RemoveErasePassword(handle, replies, step, password);
    return result;
  } catch (...) {
    AppendExceptionLine(replies, kSecureErasePath.callPhaseText);
    if (passwordSet) {
      try {
        RemoveErasePassword(handle, replies, step, password);
      } catch (...) {
      }
    }
    return kResultException;
  }
}

std::uint8_t DiskDevice::SecureErase(const AnsiString& devicePath, ReplyList& replies, const ATA_ADDRESSING& address) {
  return CallOnDevicePath(kSecureErasePath, devicePath, replies,
                          [&](HANDLE handle) { return SecureErase(handle, replies, address); });
}
