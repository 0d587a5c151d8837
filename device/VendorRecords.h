// Records of the maker's vendor information: the hardware information a DiskDevice keeps and hands
// to the windows, and the EEPROM identity texts of the drive list.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"

// Bytes of the hardware-information answer a DiskDevice keeps: fourteen 16-byte text fields (board
// name, hardware version, six label / value pairs), then bytes that are kept but not read.
constexpr std::uint32_t kHardwareBlockBytes = 300;
constexpr int kHardwarePairs = 6;

// The board kinds ReadHardwareModel answers, and the drive types of the boards.
constexpr std::uint8_t kHardwareModelBrellix = 2;
constexpr std::uint8_t kHardwareModelQuira = 3;
constexpr std::int32_t kDriveTypeBrellix20 = 22;
constexpr std::int32_t kDriveTypeBrellix = 23;
constexpr std::int32_t kDriveTypeQuira = 31;

// The hardware information of the last read, kept in the DiskDevice and overwritten by each read.
struct HARDWARE_INFO_KEPT {
  std::uint8_t block[kHardwareBlockBytes] = {};
  AnsiString boardName;
  AnsiString versionText;
  double version = 0.0;
  std::int32_t driveType = -1;  // 22, 23 or 31; -1 when the board is not known
  AnsiString labels[kHardwarePairs];
  AnsiString valueTexts[kHardwarePairs];
  double value1 = 0.0;                          // "AGING"
  std::int32_t values[kHardwarePairs - 1] = {}; // pairs 2 to 6
};

// The hardware information handed to a caller (DiskDevice::GetHardwareInfo).
struct SSD_HARDWARE_INFO {
  AnsiString boardName;
  double hardwareVersion = 0.0;
  std::int32_t driveType = 0;  // 22, 23 or 31
  AnsiString label1;
  double aging = 0.0;
  AnsiString label2;
  std::int32_t subtrack = 0;
  AnsiString label3;
  std::int32_t blockNo = 0;
  AnsiString label4;
  std::int32_t ecTableSize = 0;
  AnsiString label5;
  std::int32_t vacTableSize = 0;
  AnsiString label6;
  std::int32_t useBlockPairNo = 0;  // value 3 when the drive reports 0
};

// The EEPROM identity texts of a drive. DiskDevice::ParseEEPROM fills the three texts it reads;
// nothing in the system uses the other members.
struct M2S_EEPROM_TABLE {
  std::int32_t tableKind = 0;
  AnsiString worldWideName;      // 16 upper-case hexadecimal digits
  AnsiString driveSerialNumber;
  AnsiString pcbaNumber;
  AnsiString spare[5];
};
