// CommandRunner::RadnomRead: the entry of the random read test. It resolves the target (the raw
// drive, or a test file on one of the drive's volumes), sizes it, opens the handles, runs the
// engine, closes the handles and removes the test file.
#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::int32_t kOpenRetries = 3;
const char kCommand[] = "RadnomRead";

// A test-file name stays on the volume it is put on: no step up (".."), no further drive or
// stream (":" anywhere but after a leading drive letter) and no network or device path ("\\").
bool StaysOnItsVolume(const AnsiString& name) {
  const std::string& text = name.str();
  const bool withDrive = name.Pos(":") == 2;
  if (text.find(':', withDrive ? 2 : 0) != std::string::npos) return false;
  if (!withDrive && (text.rfind("\\\\", 0) == 0 || text.rfind("//", 0) == 0)) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\\/", start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::uint8_t CommandRunner::RadnomRead(
    DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, std::string devicePath,
    std::string deviceInstanceId, std::string testFileName, std::uint64_t testFileSizeKB, ReplyList& replies,
    ReplyList& secondaryReplies, std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
    std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag, TTextTarget* lbaControl,
    TTextTarget* percentControl, TTextTarget* loopControl, std::uint32_t transferKB, std::int32_t passCount,
    std::uint32_t timeLimitSec, std::uint32_t commandsPerPass, std::uint64_t startLba, std::uint64_t endLba,
    std::uint32_t amountMB, std::uint32_t transferSectors, std::int32_t rateUpperKBps, std::int32_t rateLowerKBps,
    std::uint8_t continueOnError, std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs,
    std::uint8_t randomLength, std::uint8_t useAtaDma, std::int32_t ataTimeoutSec,
    std::uint8_t bufferedAtaPassThrough, std::uint8_t followUpCommand, std::uint8_t useChecksum,
    std::uint32_t maxRandomSectors, std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
    std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi,
    SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode,
    std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
    std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag, std::int32_t* rescueMode,
    std::int32_t* rescueCount, double replayFactor, std::uint32_t readLimitMB, std::uint8_t senseRetry,
    std::int32_t spare1, std::int32_t spare2, std::int32_t spare3, std::int32_t spare4, std::uint64_t* currentLba,
    double* progressPercent, std::int32_t* passNumber) {
  const AnsiString path = devicePath;
  AnsiString name = AnsiString(testFileName).Trim();
  AnsiString filePath;  // the test file's full path; empty for the raw drive

  if (!name.IsEmpty() && !StaysOnItsVolume(name)) {
    replies.push_back({"CommandRunner-RadnomRead Test File Name Error : " + name, clRed});
    return kResultParameterListError;
  }

  // 1. target resolution: a name without a drive goes onto the drive's first volume
  if (!name.IsEmpty() && name.Pos(":") != 2) {
    HANDLE drive = INVALID_HANDLE_VALUE;
    if (OpenDeviceWithRetry(device, replies, drive, path, kOpenRetries, kCommand) != kResultPass) return kResultFail;
    std::string physical;
    const bool known = device.GetPhysicalDrivePath(drive, physical);
    CloseHandle(drive);
    if (!known) return kResultFail;
    device.CollectLettersOfDrive(physical);
    if (device.TestDriveLetters().empty())
      name = AnsiString();  // no volume: the raw drive is read
    else
      filePath = AnsiString(device.TestDriveLetters().front()) + name;
  } else if (!name.IsEmpty()) {
    filePath = name;
  }

  ATA_ADDRESSING address;
  address.previousRegistersOut = previousRegisters;
  address.registersOut = currentRegisters;
  address.legacyPortBase2 = static_cast<std::uint32_t>(legacyPort1);
  address.legacyPortBase = static_cast<std::uint32_t>(legacyPort2);
  address.legacyPortFlag = legacyPortFlag;
  address.timeoutSeconds = ataTimeoutSec;
  address.isScsi = isScsi;
  address.scsiAddress = scsiAddress;
  address.osCode = osCode;
  address.isUsbSas = isUsbSas;
  address.isRaid = isRaid;

  // 2. the raw drive's size from IDENTIFY
  std::uint64_t targetBytes = 0;
  if (filePath.IsEmpty()) {
    IDENTIFY& record = device.IdentifyRecord();
    if (device.Identify(path, replies, address, 0, 0, 0, record) == kResultPass && record.valid == 1) {
      targetBytes = (record.supports48Bit == 1 ? record.maxLba48 : record.maxLba28) * 512;
      replies.push_back({"  ", clWhite});
    } else {
      replies.push_back({"Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.", clYellow});
      replies.push_back({"  ", clWhite});
    }
  }

  // 3. opening and the run
  HANDLE drive = INVALID_HANDLE_VALUE;
  HANDLE data = INVALID_HANDLE_VALUE;
  std::uint8_t result = kResultException;
  try {
    result = OpenDeviceWithRetry(device, replies, drive, path, kOpenRetries, kCommand);
    DISK_GEOMETRY geometry{};
    if (result == kResultPass && !device.QueryGeometry(drive, &geometry)) result = kResultGeometryFailed;
    if (result == kResultPass) {
      if (!filePath.IsEmpty()) {
        std::uint64_t size = testFileSizeKB;
        result = OpenTestFileWithRetry(device, replies, data, filePath, size, 0, kOpenRetries, kCommand);
        if (result == kResultPass) targetBytes = size;
      } else {
        if (targetBytes == 0)
          targetBytes = static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder *
                        geometry.SectorsPerTrack * geometry.BytesPerSector;
        data = drive;
      }
    }
    if (result == kResultPass) {
      replies.push_back({"  ", clWhite});
      result = device.RandomRead(
          data, drive, devicePath, deviceInstanceId, dumpLock, rescueLock, replies, secondaryReplies,
          previousRegisters, currentRegisters, legacyPort1, legacyPort2, legacyPortFlag, lbaControl, percentControl,
          loopControl, transferKB, passCount, timeLimitSec, targetBytes, geometry.BytesPerSector, commandsPerPass,
          startLba, endLba, amountMB, transferSectors, rateUpperKBps, rateLowerKBps, continueOnError,
          accessTimeUpperMs, accessTimeLowerMs, randomLength, useAtaDma, ataTimeoutSec, bufferedAtaPassThrough,
          followUpCommand, useChecksum, maxRandomSectors, verifyLbaTag, addToTotals, totals, replayHistory, history,
          isScsi, scsiAddress, saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, verifyTimeStamp, powerOff,
          powerOffPort, powerOffValue, rescueFlag, rescueMode, rescueCount, replayFactor, readLimitMB, senseRetry,
          spare1, spare2, spare3, spare4, currentLba, progressPercent, passNumber);
    }
  } catch (...) {
    AppendExceptionLines(replies, "CommandRunner-RadnomRead", true);
    result = kResultException;
  }

  // 4. the end, whatever happened above
  if (drive != INVALID_HANDLE_VALUE) CloseHandle(drive);
  if (data != INVALID_HANDLE_VALUE && data != drive) CloseHandle(data);
  if (!filePath.IsEmpty()) DeleteFileA(filePath.c_str());
  return result;
}
