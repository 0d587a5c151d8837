// Result codes: every operation of the library and every drive test returns a row number of this
// table. 1 is the only success.
#pragma once
#include <cstdint>

struct ERROR_TABLE_ROW {
  std::int32_t index;
  char message[256];
  char code[8];
};

constexpr int kErrorTableRows = 207;
extern const ERROR_TABLE_ROW ErrorTable[kErrorTableRows];

// Result codes used across the system.
constexpr std::uint8_t kResultFail = 0;
constexpr std::uint8_t kResultPass = 1;
constexpr std::uint8_t kResultUserCancel = 2;
constexpr std::uint8_t kResultOpenDeviceFailed = 10;
constexpr std::uint8_t kResultException = 119;

// The row's texts; a code without a row (207 and above) reads "Unknown Result <n>" and "????".
const char* ResultMessage(unsigned result);
const char* ResultCode(unsigned result);
