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
