// The entries of the drive tests and the operations that open their targets.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "platform/win32/types.h"

class CommandRunner {
 public:
  // Opens a drive by its device path for reading and writing, with up to maxRetries further
  // attempts 3 s apart. 1 opened; 10 every attempt failed; 2 the device's stop flag was found set;
  // 119 after an exception. `handle` is INVALID_HANDLE_VALUE unless the result is 1.
  static std::uint8_t OpenDeviceWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                          const AnsiString& devicePath, std::int32_t maxRetries,
                                          const AnsiString& commandName);
  // A step of the caller's that a test file takes right before it is sized, with the open handle
  // and the size it is given: 1 lets the sizing go on, any other result ends the open with it.
  using SizingStep = std::function<std::uint8_t(HANDLE handle, std::uint64_t size)>;
  // Opens (or creates) a test file on a drive letter and sizes it. `testFileSize` holds the
  // requested size in KB on entry (0: none) and the file's size in bytes on return. 1 opened and
  // sized; 0 no drive letter or a failed resize; 133 not enough free space; 2, 10, 119 as above.
  // `beforeSizing`, when given, runs when the file is to be sized, after the stop check; a stop
  // request held after it leaves the file unsized (2). The handle may be open whatever the result:
  // the caller closes it.
  static std::uint8_t OpenTestFileWithRetry(DiskDevice& device, ReplyList& replies, HANDLE& handle,
                                            const AnsiString& filePath, std::uint64_t& testFileSize,
                                            std::uint8_t randomAccess, std::int32_t maxRetries,
                                            const AnsiString& commandName, const SizingStep& beforeSizing = {});

  // The random read test (diagnostics/): resolves the target (the raw drive, or testFileName on the
  // drive's first volume unless it names its own drive), sizes it from IDENTIFY, the geometry or the
  // test file, opens it, runs DiskDevice::RandomRead with the arguments from secondaryReplies on,
  // closes the handles and deletes the test file. Returns the engine's result; 0 when the drive's
  // volumes cannot be looked up; 8 for a test-file name that leaves its volume; 11 no geometry;
  // the open helpers' results when the drive or the file does not open; 119 after an exception.
  static std::uint8_t RadnomRead(DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock,
                                 std::string devicePath, std::string deviceInstanceId, std::string testFileName,
                                 std::uint64_t testFileSizeKB, ReplyList& replies, ReplyList& secondaryReplies,
                                 std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
                                 std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
                                 TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl,
                                 std::uint32_t transferKB, std::int32_t passCount, std::uint32_t timeLimitSec,
                                 std::uint32_t commandsPerPass, std::uint64_t startLba, std::uint64_t endLba,
                                 std::uint32_t amountMB, std::uint32_t transferSectors, std::int32_t rateUpperKBps,
                                 std::int32_t rateLowerKBps, std::uint8_t continueOnError,
                                 std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs,
                                 std::uint8_t randomLength, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
                                 std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand,
                                 std::uint8_t useChecksum, std::uint32_t maxRandomSectors, std::uint8_t verifyLbaTag,
                                 std::uint8_t addToTotals, RUN_TOTALS* totals, std::uint8_t replayHistory,
                                 const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
                                 SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath,
                                 std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs,
                                 std::uint8_t verifyTimeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort,
                                 std::int32_t powerOffValue, std::uint8_t rescueFlag, std::int32_t* rescueMode,
                                 std::int32_t* rescueCount, double replayFactor, std::uint32_t readLimitMB,
                                 std::uint8_t senseRetry, std::int32_t spare1, std::int32_t spare2,
                                 std::int32_t spare3, std::int32_t spare4, std::uint64_t* currentLba,
                                 double* progressPercent, std::int32_t* passNumber);

  // The sequential write test (diagnostics/): resolves the target (the raw drive when testFileName
  // is blank, else the test file on one of the drive's own volumes), sizes it from IDENTIFY, the
  // geometry or the test file, opens it, runs DiskDevice::SeqWrite, closes the handles and deletes
  // a test file this run created. Returns the engine's result; 0 when the drive has no volume for a
  // test file or its volumes cannot be looked up; 8 for a test-file name that leaves the drive's
  // volumes; 11 no geometry; the open helpers' results; 119 after an exception.
  static std::uint8_t SeqWrite(DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock,
                               std::string diskPath, std::string instanceId, std::string testFileName,
                               std::uint64_t testFileSizeKB, ReplyList& replies, ReplyList& secondaryReplies,
                               std::uint8_t* outRegs2, std::uint8_t* outRegs1, std::int32_t idePortBase1,
                               std::int32_t idePortBase2, std::uint8_t ideChannelFlag, TTextTarget* lbaViewControl,
                               TTextTarget* percentViewControl, TTextTarget* loopViewControl, std::int32_t transferKB,
                               std::int32_t passCount, std::int32_t timeLimitSec, std::int64_t startLba,
                               std::int64_t endLba, std::uint8_t writeOnly, std::int32_t amountMB,
                               std::int32_t transferSectors, std::int32_t maxRateKBps, std::int32_t minRateKBps,
                               std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs,
                               std::uint8_t randomData, std::uint8_t lbaStamp, std::uint8_t flushInWriteOnly,
                               std::uint8_t checksumStamp, std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec,
                               std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
                               std::uint8_t flushByAtaCommand, std::uint8_t fuaWrites, std::uint8_t accumulateTotals,
                               RUN_TOTALS* replyStats, std::uint8_t randomLength, std::int32_t maxRandomSectors,
                               std::uint8_t recordHistory, std::vector<ACCESS_STEP>& seqWriteHistory,
                               std::uint8_t resumeLast, std::uint64_t* resumeOffsetOut,
                               std::uint32_t* resumeLengthOut, std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress,
                               std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas,
                               std::uint8_t isRaid, double delayMs, std::uint8_t sectorPattern,
                               std::uint8_t tagStamp, std::int32_t tagValue, std::uint8_t timeStamp,
                               std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue,
                               std::uint8_t rescue, std::int32_t* rescueMode, std::int32_t* rescueCount,
                               std::int32_t readLimitMB, std::int32_t writeLimitMB, std::uint8_t senseKeyRetry,
                               std::int32_t reservedParam1, std::int32_t reservedParam2, std::int32_t reservedParam3,
                               std::int32_t reservedParam4, std::uint64_t* currentLbaOut, double* progressOut,
                               std::int32_t* passOut);

  // The sequential read test (diagnostics/): the target as for RadnomRead (a drive without a
  // volume is read raw), then DiskDevice::SeqRead with the arguments from secondaryReplies on;
  // the handles closed and the test file deleted afterwards. Returns the engine's result; 0 when
  // the drive's volumes cannot be looked up; 8 for a test-file name that leaves its volume; 11 no
  // geometry; the open helpers' results; 119 after an exception.
  static std::uint8_t SeqRead(DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock,
                              std::string devicePath, std::string deviceInstanceId, std::string testFileName,
                              std::uint64_t testFileSizeKB, ReplyList& replies, ReplyList& secondaryReplies,
                              std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
                              std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
                              TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl,
                              std::uint32_t transferKB, std::int32_t passCount, std::uint32_t timeLimitSec,
                              std::int64_t startLba, std::int64_t endLba, std::uint32_t amountMB,
                              std::uint32_t transferSectors, std::int32_t rateUpperKBps, std::int32_t rateLowerKBps,
                              std::uint8_t continueOnError, std::int32_t accessTimeUpperMs,
                              std::int32_t accessTimeLowerMs, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
                              std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand,
                              std::uint8_t useChecksum, std::uint8_t verifyLbaTag, std::uint8_t addToTotals,
                              RUN_TOTALS* totals, std::uint8_t randomLength, std::uint32_t maxRandomSectors,
                              std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history,
                              std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog,
                              AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid,
                              double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
                              std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag,
                              std::int32_t* rescueMode, std::int32_t* rescueCount, double replayFactor,
                              std::uint32_t readLimitMB, std::uint8_t senseRetry, std::int32_t spare1,
                              std::int32_t spare2, std::int32_t spare3, std::int32_t spare4,
                              std::uint64_t* currentLba, double* progressPercent, std::int32_t* passNumber);

  // The random write test (diagnostics/): resolves the target (the raw drive, or testFileName on the
  // drive's first volume unless it names its own drive; a drive without volumes has no test file),
  // sizes it from IDENTIFY, the geometry or the test file, opens it, runs DiskDevice::RandomWrite
  // with the arguments from replies on, closes the handles and deletes the test file it created.
  // Returns the engine's result; 0 when the drive's volumes cannot be looked up or it has none for
  // a test file; 8 for a test-file name that leaves its volume, names another disk's drive letter
  // or a file this program did not create; 10 a volume that is not ready; 11 no geometry; the open
  // helpers' results when the drive or the file does not open; 119 after an exception.
  static std::uint8_t RandomWrite(
      DiskDevice& device, CRITICAL_SECTION* bufferLock, CRITICAL_SECTION* replyLock, std::string devicePath,
      std::string deviceInstanceId, std::string testFileName, std::uint64_t testFileSizeKb, ReplyList& replies,
      ReplyList& sideReplies, std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
      std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaView,
      TTextTarget* percentView, TTextTarget* loopView, std::int32_t transferKb, std::int32_t passCount,
      std::int32_t timeLimitSec, std::int32_t commandsPerPass, std::int64_t startLba, std::int64_t endLba,
      std::uint8_t writeOnly, std::int32_t amountMb, std::int32_t transferSectors, std::int32_t maxRateKbps,
      std::int32_t minRateKbps, std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs,
      std::uint8_t randomData, std::uint8_t writeLbaTag, std::uint8_t randomLength, std::uint8_t flushEachWrite,
      std::uint8_t checksum, std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec,
      std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp, std::uint8_t flushByAta,
      std::int32_t maxRandomSectors, std::uint8_t forceUnitAccess, std::uint8_t accumulateTotals,
      RUN_TOTALS* totals, std::uint8_t recordHistory, std::vector<ACCESS_STEP>& randomWriteHistory,
      std::uint8_t busIsScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logFilePath,
      std::int32_t osCode, std::uint8_t busIsUsbOrSas, std::uint8_t busIsRaid, double delayMs,
      std::uint8_t randomPattern, std::uint8_t writeTag, std::int32_t tagValue, std::uint8_t writeTimeStamp,
      std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffData, std::uint8_t statusOverride,
      std::int32_t* statusCode, std::int32_t* statusCount, std::int32_t readLimitMb, std::int32_t writeLimitMb,
      std::uint8_t senseRetry, std::int32_t spare1, std::int32_t spare2, std::int32_t spare3, std::int32_t spare4,
      std::uint64_t* currentLba, double* progress, std::int32_t* passNumber);
};
