// Result codes: every operation of the library and every drive test returns a row number of this
// table. 1 is the only success.
#pragma once
#include <cstdint>

// One row of ErrorTable: the result number the row stands for, its message and its short code,
// held in fixed char arrays of 256 and 8 bytes.
struct ERROR_TABLE_ROW {
  std::int32_t index;
  char message[256];
  char code[8];
};

// The rows cover the codes 0 to 206. A uint8_t result can still be 207 to 255, and ResultMessage
// and ResultCode give those their fallback texts.
constexpr int kErrorTableRows = 207;
extern const ERROR_TABLE_ROW ErrorTable[kErrorTableRows];

// Result codes: the row numbers the code names. Every file takes them from here; none declares its
// own.
constexpr std::uint8_t kResultFail = 0;
// Callers test for exactly this value. ReadEEPROM and Identify retry while a result differs from
// it, and any other code counts as a failure.
constexpr std::uint8_t kResultPass = 1;
constexpr std::uint8_t kResultUserCancel = 2;
constexpr std::uint8_t kResultSyntaxError = 4;
constexpr std::uint8_t kResultParameterListError = 8;
constexpr std::uint8_t kResultOpenDeviceFailed = 10;
constexpr std::uint8_t kResultGeometryFailed = 11;
constexpr std::uint8_t kResultReadFailed = 12;
constexpr std::uint8_t kResultWriteFailed = 13;
constexpr std::uint8_t kResultDataCompareError = 14;
constexpr std::uint8_t kResultAllocateReadBuffer = 15;
constexpr std::uint8_t kResultAllocateWriteBuffer = 16;
constexpr std::uint8_t kResultSeekFailed = 17;
// Numbers are not contiguous, because only the rows the code names get constants. The table still
// has rows for the gaps, such as 18 to 28.
constexpr std::uint8_t kResultIdePassThrough = 29;
constexpr std::uint8_t kResultIdeIoctl = 30;
constexpr std::uint8_t kResultIdeAta = 31;
constexpr std::uint8_t kResultIdeMissing = 32;
constexpr std::uint8_t kResultAtaIoctl = 34;
constexpr std::uint8_t kResultAtaAta = 35;
constexpr std::uint8_t kResultAtaMissing = 36;
constexpr std::uint8_t kResultAtaTimeout = 38;
constexpr std::uint8_t kResultAtaDirectIoctl = 39;
constexpr std::uint8_t kResultAtaDirectAta = 40;
constexpr std::uint8_t kResultAtaDirectMissing = 41;
constexpr std::uint8_t kResultAtaDirectTimeout = 43;
constexpr std::uint8_t kResultTransferRateLow = 49;
constexpr std::uint8_t kResultTransferRateHigh = 50;
constexpr std::uint8_t kResultAccessTimeLow = 51;
constexpr std::uint8_t kResultAccessTimeHigh = 52;
constexpr std::uint8_t kResultChecksumError = 67;
constexpr std::uint8_t kResultSaveBufferOpenFailed = 70;
constexpr std::uint8_t kResultSaveWriteBuffer = 71;
constexpr std::uint8_t kResultSaveReadBuffer = 72;
constexpr std::uint8_t kResultLbaError = 73;
constexpr std::uint8_t kResultHistoryEmpty = 97;
constexpr std::uint8_t kResultMiniportIoctl = 98;
constexpr std::uint8_t kResultMiniportAta = 99;
constexpr std::uint8_t kResultMiniportMissing = 100;
constexpr std::uint8_t kResultMiniportTimeout = 102;
constexpr std::uint8_t kResultAllocateBuffer = 105;
constexpr std::uint8_t kResultReadTimeout = 107;
constexpr std::uint8_t kResultWriteTimeout = 108;
// Returned when an operation catches an exception, as in ReadEEPROM and Identify, and the default
// failResult of GuardPhase.
constexpr std::uint8_t kResultException = 119;
constexpr std::uint8_t kResultTimeStampError = 121;
constexpr std::uint8_t kResultElapsedTimeLow = 127;
constexpr std::uint8_t kResultElapsedTimeHigh = 128;
constexpr std::uint8_t kResultNoPrimaryOrLogicalDrive = 132;
constexpr std::uint8_t kResultDiskSizeNotEnough = 133;
constexpr std::uint8_t kResultAllocateTempBuffer = 137;
constexpr std::uint8_t kResultScsiIoctl = 153;
constexpr std::uint8_t kResultScsiMissing = 155;
constexpr std::uint8_t kResultScsiTimeout = 157;
constexpr std::uint8_t kResultScsiStatus = 158;
constexpr std::uint8_t kResultScsiPassThrough = 162;
constexpr std::uint8_t kResultScsiDirectIoctl = 165;
constexpr std::uint8_t kResultScsiDirectMissing = 167;
constexpr std::uint8_t kResultScsiDirectTimeout = 169;
constexpr std::uint8_t kResultScsiDirectStatus = 170;
constexpr std::uint8_t kResultValueOutOfRange = 172;
// GetHardwareModel returns this when the vendor read fails, throws, or the board name holds
// neither BRELLIX nor QUIRA. ReadEEPROM and GetHardwareInfo pass it on for any other model.
constexpr std::uint8_t kResultHardwareModelFailed = 178;

// The row's texts; a code without a row (207 and above) reads "Unknown Result <n>" and "????".
const char* ResultMessage(unsigned result);
// Identify joins both texts into its retry line as "message - Error Code = code".
const char* ResultCode(unsigned result);
