// The arguments every drive test engine takes beside its own settings, by the names the engines
// give them. Each engine's argument record extends this one with what is its own.
#pragma once
#include <cstdint>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/Records.h"

struct TEST_ARGS {
  HANDLE deviceHandle = nullptr;  // the drive: ATA commands and the sense request
  CRITICAL_SECTION* dumpLock = nullptr;
  CRITICAL_SECTION* rescueLock = nullptr;
  ReplyList* replies = nullptr;
  ReplyList* secondaryReplies = nullptr;
  ATA_ADDRESSING address;  // the transport data, the bus flags, osCode and ataTimeoutSec as given
  TTextTarget* lbaControl = nullptr;
  TTextTarget* percentControl = nullptr;
  TTextTarget* loopControl = nullptr;
  std::uint32_t transferKB = 0;
  std::int32_t passCount = 0;
  std::uint32_t timeLimitSec = 0;
  std::uint64_t targetBytes = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t amountMB = 0;
  std::uint32_t transferSectors = 0;
  std::uint8_t continueOnError = 0;
  RUN_TOTALS* totals = nullptr;
  std::uint8_t saveLog = 0;
  AnsiString logPath;
  double delayMs = 0.0;
  std::uint8_t powerOff = 0;
  std::uint16_t powerOffPort = 0;
  std::int32_t powerOffValue = 0;
  std::int32_t* rescueMode = nullptr;
  std::int32_t* rescueCount = nullptr;
  std::uint32_t readLimitMB = 0;
  std::uint64_t* currentLba = nullptr;
  double* progressPercent = nullptr;
  std::int32_t* passNumber = nullptr;
};

namespace diagnostics {

// The arguments every test entry takes, into `a`: the addressing as diagnostics::EntryAddress
// builds it, with the buffered pass-through flag.
void PackTestArgs(TEST_ARGS& a, HANDLE deviceHandle, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock,
                  ReplyList& replies, ReplyList& secondaryReplies, std::uint8_t* previousRegisters,
                  std::uint8_t* currentRegisters, std::int32_t legacyPort1, std::int32_t legacyPort2,
                  std::uint8_t legacyPortFlag, std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough,
                  std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::int32_t osCode, std::uint8_t isUsbSas,
                  std::uint8_t isRaid, TTextTarget* lbaControl, TTextTarget* percentControl,
                  TTextTarget* loopControl, std::uint32_t transferKB, std::int32_t passCount,
                  std::uint32_t timeLimitSec, std::uint64_t targetBytes, std::uint32_t bytesPerSector,
                  std::uint32_t amountMB, std::uint32_t transferSectors, std::uint8_t continueOnError,
                  RUN_TOTALS* totals, std::uint8_t saveLog, const AnsiString& logPath, double delayMs,
                  std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue,
                  std::int32_t* rescueMode, std::int32_t* rescueCount, std::uint32_t readLimitMB,
                  std::uint64_t* currentLba, double* progressPercent, std::int32_t* passNumber);

}  // namespace diagnostics
