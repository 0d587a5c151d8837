// The packing of the arguments every drive test entry takes.
#include "diagnostics/TestArgs.h"

#include "diagnostics/TestTarget.h"

namespace diagnostics {

// Fills every field of `a` from the arguments. The reply lists are held by address and the other
// pointers are stored as given, so the caller and the engine that reads `a` work on the same
// lists, locks, display targets, totals and counters, and these must live as long as `a` is used.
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
                  std::uint64_t* currentLba, double* progressPercent, std::int32_t* passNumber) {
  a.deviceHandle = deviceHandle;
  a.dumpLock = dumpLock;
  a.rescueLock = rescueLock;
  a.replies = &replies;
  a.secondaryReplies = &secondaryReplies;
  // The whole addressing record is replaced here, so any addressing field set on `a` before this
  // line is lost.
  a.address = EntryAddress(previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag,
                           ataTimeoutSec, isScsi, scsiAddress, osCode, isUsbSas, isRaid);
  // The buffered pass-through flag is not among EntryAddress's arguments, so it is set after the
  // record is built.
  a.address.bufferedIoctl = bufferedPassThrough;
  a.lbaControl = lbaControl;
  a.percentControl = percentControl;
  a.loopControl = loopControl;
  a.transferKB = transferKB;
  a.passCount = passCount;
  a.timeLimitSec = timeLimitSec;
  a.targetBytes = targetBytes;
  a.bytesPerSector = bytesPerSector;
  a.amountMB = amountMB;
  a.transferSectors = transferSectors;
  a.continueOnError = continueOnError;
  // The engine adds to the caller's run totals through this pointer.
  a.totals = totals;
  a.saveLog = saveLog;
  a.logPath = logPath;
  a.delayMs = delayMs;
  a.powerOff = powerOff;
  a.powerOffPort = powerOffPort;
  a.powerOffValue = powerOffValue;
  // The rescue mode and count, like the current LBA, progress percent and pass number below, are
  // reached through the caller's variables. Engines update them there and the caller reads them
  // back.
  a.rescueMode = rescueMode;
  a.rescueCount = rescueCount;
  a.readLimitMB = readLimitMB;
  a.currentLba = currentLba;
  a.progressPercent = progressPercent;
  a.passNumber = passNumber;
}

}  // namespace diagnostics
