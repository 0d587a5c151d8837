// CommandRunner::SeqWrite: the entry of the sequential write test. It resolves the target (the raw
// drive, or a test file on one of the drive's own volumes), sizes it, opens the handles, runs the
// engine, closes the handles and removes a test file that this run created.
#include <algorithm>
#include <cctype>

#include "device/CommandRunner.h"
#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::int32_t kOpenRetries = 3;
const char kCommand[] = "SeqWrite";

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

bool SameRoot(const std::string& root, char letter) {
  return !root.empty() && std::toupper(static_cast<unsigned char>(root[0])) == std::toupper(letter);
}

}  // namespace

std::uint8_t CommandRunner::SeqWrite(
    DiskDevice& device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, std::string diskPath,
    std::string instanceId, std::string testFileName, std::uint64_t testFileSizeKB, ReplyList& replies,
    ReplyList& secondaryReplies, std::uint8_t* outRegs2, std::uint8_t* outRegs1, std::int32_t idePortBase1,
    std::int32_t idePortBase2, std::uint8_t ideChannelFlag, TTextTarget* lbaViewControl,
    TTextTarget* percentViewControl, TTextTarget* loopViewControl, std::int32_t transferKB, std::int32_t passCount,
    std::int32_t timeLimitSec, std::int64_t startLba, std::int64_t endLba, std::uint8_t writeOnly,
    std::int32_t amountMB, std::int32_t transferSectors, std::int32_t maxRateKBps, std::int32_t minRateKBps,
    std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
    std::uint8_t lbaStamp, std::uint8_t flushInWriteOnly, std::uint8_t checksumStamp, std::uint8_t useAtaCommands,
    std::int32_t ataTimeoutSec, std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
    std::uint8_t flushByAtaCommand, std::uint8_t fuaWrites, std::uint8_t accumulateTotals, RUN_TOTALS* replyStats,
    std::uint8_t randomLength, std::int32_t maxRandomSectors, std::uint8_t recordHistory,
    std::vector<ACCESS_STEP>& seqWriteHistory, std::uint8_t resumeLast, std::uint64_t* resumeOffsetOut,
    std::uint32_t* resumeLengthOut, std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog,
    AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs,
    std::uint8_t sectorPattern, std::uint8_t tagStamp, std::int32_t tagValue, std::uint8_t timeStamp,
    std::uint8_t powerOff, std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescue,
    std::int32_t* rescueMode, std::int32_t* rescueCount, std::int32_t readLimitMB, std::int32_t writeLimitMB,
    std::uint8_t senseKeyRetry, std::int32_t reservedParam1, std::int32_t reservedParam2,
    std::int32_t reservedParam3, std::int32_t reservedParam4, std::uint64_t* currentLbaOut, double* progressOut,
    std::int32_t* passOut) {
  const AnsiString path = diskPath;
  const AnsiString name = AnsiString(testFileName).Trim();
  AnsiString filePath;  // the test file's full path; empty for the raw drive
  auto refuseName = [&] {
    replies.push_back({"CommandRunner-SeqWrite Test File Name Error : " + name, clRed});
    return kResultParameterListError;
  };

  // 1. target: a test file lies on one of this drive's own volumes, never on another drive
  if (!name.IsEmpty()) {
    if (!StaysOnItsVolume(name)) return refuseName();
    // WRITE DMA addresses the drive itself: with a test file it would write the drive's sectors at
    // the file's offsets, over the file system.
    if (useAtaCommands == 1) {
      replies.push_back({"CommandRunner-SeqWrite Parameter List Error : ATA commands on a test file", clRed});
      return kResultParameterListError;
    }
    HANDLE drive = INVALID_HANDLE_VALUE;
    if (OpenDeviceWithRetry(device, replies, drive, path, kOpenRetries, kCommand) != kResultPass) return kResultFail;
    std::string physical;
    const bool known = device.GetPhysicalDrivePath(drive, physical);
    CloseHandle(drive);
    if (!known) return kResultFail;
    device.CollectLettersOfDrive(physical);
    const std::vector<std::string>& roots = device.TestDriveLetters();
    if (roots.empty()) return kResultFail;  // never the raw drive in place of the test file
    if (name.Pos(":") == 2) {
      const char letter = name.str()[0];
      if (std::none_of(roots.begin(), roots.end(), [&](const std::string& r) { return SameRoot(r, letter); }))
        return refuseName();
      filePath = name;
    } else {
      filePath = AnsiString(roots.front()) + name;
    }
  }

  // 2. the raw drive's size from IDENTIFY
  std::uint64_t targetBytes = 0;
  if (filePath.IsEmpty()) {
    ATA_ADDRESSING address;
    address.previousRegistersOut = outRegs2;
    address.registersOut = outRegs1;
    address.legacyPortBase2 = static_cast<std::uint32_t>(idePortBase1);
    address.legacyPortBase = static_cast<std::uint32_t>(idePortBase2);
    address.legacyPortFlag = ideChannelFlag;
    address.timeoutSeconds = ataTimeoutSec;
    address.isScsi = isScsi;
    address.scsiAddress = scsiAddress;
    address.osCode = osCode;
    address.isUsbSas = isUsbSas;
    address.isRaid = isRaid;
    IDENTIFY& record = device.IdentifyRecord();
    if (device.Identify(path, replies, address, 0, 0, 0, record) == kResultPass && record.valid == 1) {
      targetBytes = (record.supports48Bit == 1 ? record.maxLba48 : record.maxLba28) * 512;
    } else {
      replies.push_back({"Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.", clYellow});
    }
    replies.push_back({"  ", clWhite});
  }

  // 3. opening and the run
  HANDLE drive = INVALID_HANDLE_VALUE;
  HANDLE data = INVALID_HANDLE_VALUE;
  const bool fileExisted = !filePath.IsEmpty() && FileExists(filePath);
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
      result = device.SeqWrite(
          data, drive, diskPath, instanceId, dumpLock, rescueLock, replies, secondaryReplies, outRegs2, outRegs1,
          idePortBase1, idePortBase2, ideChannelFlag, lbaViewControl, percentViewControl, loopViewControl,
          transferKB, passCount, timeLimitSec, targetBytes, geometry.BytesPerSector, startLba, endLba, writeOnly,
          amountMB, transferSectors, maxRateKBps, minRateKBps, continueOnError, maxAccessMs, minAccessMs,
          randomData, lbaStamp, flushInWriteOnly, checksumStamp, useAtaCommands, ataTimeoutSec,
          bufferedPassThrough, directPortFollowUp, flushByAtaCommand, fuaWrites, accumulateTotals, replyStats,
          randomLength, maxRandomSectors, recordHistory, seqWriteHistory, resumeLast, resumeOffsetOut,
          resumeLengthOut, isScsi, scsiAddress, saveLog, logPath, osCode, isUsbSas, isRaid, delayMs, sectorPattern,
          tagStamp, tagValue, timeStamp, powerOff, powerOffPort, powerOffValue, rescue, rescueMode, rescueCount,
          readLimitMB, writeLimitMB, senseKeyRetry, reservedParam1, reservedParam2, reservedParam3,
          reservedParam4, currentLbaOut, progressOut, passOut);
    }
  } catch (...) {
    AppendExceptionLines(replies, "CommandRunner-SeqWrite", true);
    result = kResultException;
  }

  // 4. the end, whatever happened above; a file that was there before the run stays
  if (drive != INVALID_HANDLE_VALUE) CloseHandle(drive);
  if (data != INVALID_HANDLE_VALUE && data != drive) CloseHandle(data);
  if (!filePath.IsEmpty() && !fileExisted) DeleteFileA(filePath.c_str());
  return result;
}
