// DiskAccess: the test thread. Execute picks the runner of the parameter record's test kind from
// one table; a runner is one call of its test entry with the arguments TestArguments gathers.
#include "app/DiskAccessThread.h"

#include "device/CommandRunner.h"

namespace {

// What every test entry takes from the drive record and the parameter record besides the fields
// it passes as they are, gathered once per run: texts as copies owned by the run, LBAs widened
// with their sign, the drive's values and its bus flags.
struct TestArguments {
  TestArguments(HARD_DRIVE& drive, const PARAM_LIST& p)
      : devicePath(drive.devicePath),
        deviceInstanceId(drive.deviceInstanceId),
        testFileName(p.testFileName.str()),
        previousRegisters(drive.previousRegistersOut),
        currentRegisters(drive.registersOut),
        startLba(static_cast<std::uint64_t>(std::int64_t{p.startLba})),  // widened with the sign
        endLba(static_cast<std::uint64_t>(std::int64_t{p.endLba})),
        legacyPort1(static_cast<std::int32_t>(drive.commandBlockBase)),
        legacyPort2(static_cast<std::int32_t>(drive.controlBlockBase)),
        scsiAddress(&drive.scsiAddress) {}
  std::string devicePath;
  std::string deviceInstanceId;
  std::string testFileName;
  std::uint8_t* previousRegisters;
  std::uint8_t* currentRegisters;
  std::uint64_t startLba;
  std::uint64_t endLba;
  std::int32_t legacyPort1;
  std::int32_t legacyPort2;
  SCSI_ADDRESS* scsiAddress;
  std::uint8_t busIsScsi = 0;
  std::uint8_t busIsUsbOrSas = 0;
  std::uint8_t busIsRaid = 0;
};

// The runner of each test kind.
struct RunnerRow {
  std::int32_t testKind;
  void (DiskAccess::*run)();
};
constexpr RunnerRow kRunners[] = {
    {1, &DiskAccess::RunSeqRead},
    {2, &DiskAccess::RunSeqWrite},
    {3, &DiskAccess::RunRandomRead},
    {4, &DiskAccess::RunRandomWrite},
};

}  // namespace

DiskAccess::DiskAccess(HARD_DRIVE* drive, DiskDevice* device, PARAM_LIST* params, REPLY_LIST* reply)
    : drive(drive), device(device), params(params), reply(reply) {
  FreeOnTerminate = true;
  OnTerminate = [this](TThread* sender) { AccessTerminated(sender); };
  if (device)
    device->SetSynchronizeHook([this](const std::function<void()>& procedure) { Synchronize(procedure); });
  Resume();
}

void DiskAccess::Execute() {
  SetThreadName();
  for (const auto& row : kRunners)
    if (row.testKind == params->testKind) return (this->*row.run)();
  // Any other kind runs nothing: the result keeps what the caller left in it.
}

void DiskAccess::StopAccess() {
  if (!device) return;
  try {
    // Held until the run has ended: the entry and the engine clear the plain flag at their start,
    // which would lose a request made before or while they set up.
    device->HoldStop();
  } catch (...) {
  }
}

void DiskAccess::AccessTerminated(TThread*) {
  // The hook names this thread, which is freed after this handler: the device gets it back first
  // (the completion may start the next pass, whose thread lends its own). A stop request held for
  // this run goes with it.
  if (device) {
    device->SetSynchronizeHook(nullptr);
    device->ReleaseStop();
  }
  try {
    if (reply->onComplete) reply->onComplete();
  } catch (...) {
  }
}

void DiskAccess::GetBusFlags(std::uint8_t& busIsScsi, std::uint8_t& busIsUsbOrSas, std::uint8_t& busIsRaid) {
  busIsScsi = busIsUsbOrSas = busIsRaid = 0;
  const std::string& bus = drive->busText;
  if (bus == "SCSI")
    busIsScsi = 1;
  else if (bus == "USB" || bus == "SAS")
    busIsUsbOrSas = 1;
  else if (bus == "RAID")
    busIsRaid = 1;
}

void DiskAccess::SetThreadName() { vcl::NameCurrentThread("DiskAccess"); }

void DiskAccess::RunRandomRead() {
  TestArguments a(*drive, *params);
  GetBusFlags(a.busIsScsi, a.busIsUsbOrSas, a.busIsRaid);
  PARAM_LIST& p = *params;
  REPLY_LIST& r = *reply;
  r.result = CommandRunner::RadnomRead(
      *device, p.bufferLock, p.replyLock, a.devicePath, a.deviceInstanceId, a.testFileName, p.testFileSizeKb,
      r.replies, r.sideReplies, a.previousRegisters, a.currentRegisters, a.legacyPort1, a.legacyPort2, drive->legacyPortsFlag, nullptr, nullptr, nullptr,
      static_cast<std::uint32_t>(p.transferKb), p.passCount, static_cast<std::uint32_t>(p.timeLimitSec),
      static_cast<std::uint32_t>(p.commandsPerPass), a.startLba, a.endLba, static_cast<std::uint32_t>(p.amountMb),
      static_cast<std::uint32_t>(p.transferSectors), p.maxRateKbps, p.minRateKbps, p.continueOnError,
      p.maxAccessMs, p.minAccessMs, p.randomLength, p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough,
      p.directPortFollowUp, p.checksum, static_cast<std::uint32_t>(p.maxRandomSectors), p.verifyLbaTag,
      p.accumulateTotals, &r.totals, p.replayHistory, r.randomWriteHistory, a.busIsScsi, a.scsiAddress, p.saveLog,
      p.logFilePath, drive->osCode, a.busIsUsbOrSas, a.busIsRaid, p.delayMs, p.verifyTimeStamp, p.powerOff,
      p.powerOffPort, p.powerOffData, p.statusOverride, &r.statusCode, &r.statusCount, p.replayFactor,
      static_cast<std::uint32_t>(p.readLimitMb), p.senseRetry, p.spare1, p.spare2, p.spare3, p.spare4,
      &r.currentLba, &r.progress, &r.passNumber);
}

void DiskAccess::RunRandomWrite() {
  TestArguments a(*drive, *params);
  GetBusFlags(a.busIsScsi, a.busIsUsbOrSas, a.busIsRaid);
  PARAM_LIST& p = *params;
  REPLY_LIST& r = *reply;
  r.result = CommandRunner::RandomWrite(
      *device, p.bufferLock, p.replyLock, a.devicePath, a.deviceInstanceId, a.testFileName, p.testFileSizeKb,
      r.replies, r.sideReplies, a.previousRegisters, a.currentRegisters, a.legacyPort1, a.legacyPort2,
      drive->legacyPortsFlag, nullptr, nullptr, nullptr, p.transferKb, p.passCount, p.timeLimitSec,
      p.commandsPerPass, a.startLba, a.endLba, p.writeOnly, p.amountMb, p.transferSectors, p.maxRateKbps,
      p.minRateKbps, p.continueOnError, p.maxAccessMs, p.minAccessMs, p.randomData, p.writeLbaTag, p.randomLength,
      p.flushEachWrite, p.checksum, p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough, p.directPortFollowUp,
      p.flushByAta, p.maxRandomSectors, p.forceUnitAccess, p.accumulateTotals, &r.totals, p.recordHistory,
      r.randomWriteHistory, a.busIsScsi, a.scsiAddress, p.saveLog, p.logFilePath, drive->osCode, a.busIsUsbOrSas,
      a.busIsRaid, p.delayMs, p.randomPattern, p.writeTag, p.tagValue, p.writeTimeStamp, p.powerOff,
      p.powerOffPort, p.powerOffData, p.statusOverride, &r.statusCode, &r.statusCount, p.readLimitMb,
      p.writeLimitMb, p.senseRetry, p.spare1, p.spare2, p.spare3, p.spare4, &r.currentLba, &r.progress,
      &r.passNumber);
}

void DiskAccess::RunSeqRead() {
  TestArguments a(*drive, *params);
  GetBusFlags(a.busIsScsi, a.busIsUsbOrSas, a.busIsRaid);
  PARAM_LIST& p = *params;
  REPLY_LIST& r = *reply;
  // The sequential read replays the sequential write's history.
  r.result = CommandRunner::SeqRead(
      *device, p.bufferLock, p.replyLock, a.devicePath, a.deviceInstanceId, a.testFileName, p.testFileSizeKb,
      r.replies, r.sideReplies, a.previousRegisters, a.currentRegisters, a.legacyPort1, a.legacyPort2,
      drive->legacyPortsFlag, nullptr, nullptr, nullptr, static_cast<std::uint32_t>(p.transferKb), p.passCount,
      static_cast<std::uint32_t>(p.timeLimitSec), static_cast<std::int64_t>(a.startLba),
      static_cast<std::int64_t>(a.endLba), static_cast<std::uint32_t>(p.amountMb),
      static_cast<std::uint32_t>(p.transferSectors), p.maxRateKbps, p.minRateKbps, p.continueOnError,
      p.maxAccessMs, p.minAccessMs, p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough,
      p.directPortFollowUp, p.checksum, p.verifyLbaTag, p.accumulateTotals, &r.totals, p.randomLength,
      static_cast<std::uint32_t>(p.maxRandomSectors), p.replayHistory, r.seqWriteHistory, a.busIsScsi,
      a.scsiAddress, p.saveLog, p.logFilePath, drive->osCode, a.busIsUsbOrSas, a.busIsRaid, p.delayMs,
      p.verifyTimeStamp, p.powerOff, p.powerOffPort, p.powerOffData, p.statusOverride, &r.statusCode,
      &r.statusCount, p.replayFactor, static_cast<std::uint32_t>(p.readLimitMb), p.senseRetry, p.spare1,
      p.spare2, p.spare3, p.spare4, &r.currentLba, &r.progress, &r.passNumber);
}

void DiskAccess::RunSeqWrite() {
  TestArguments a(*drive, *params);
  GetBusFlags(a.busIsScsi, a.busIsUsbOrSas, a.busIsRaid);
  PARAM_LIST& p = *params;
  REPLY_LIST& r = *reply;
  r.result = CommandRunner::SeqWrite(
      *device, p.bufferLock, p.replyLock, a.devicePath, a.deviceInstanceId, a.testFileName, p.testFileSizeKb,
      r.replies, r.sideReplies, a.previousRegisters, a.currentRegisters, a.legacyPort1, a.legacyPort2,
      drive->legacyPortsFlag, nullptr, nullptr, nullptr, p.transferKb, p.passCount, p.timeLimitSec,
      static_cast<std::int64_t>(a.startLba), static_cast<std::int64_t>(a.endLba), p.writeOnly, p.amountMb,
      p.transferSectors, p.maxRateKbps, p.minRateKbps, p.continueOnError, p.maxAccessMs, p.minAccessMs,
      p.randomData, p.writeLbaTag, p.flushEachWrite, p.checksum, p.useAtaCommands, p.ataTimeoutSec,
      p.bufferedPassThrough, p.directPortFollowUp, p.flushByAta, p.forceUnitAccess, p.accumulateTotals,
      &r.totals, p.randomLength, p.maxRandomSectors, p.recordHistory, r.seqWriteHistory, p.resume,
      &r.resumeOffset, &r.resumeLength, a.busIsScsi, a.scsiAddress, p.saveLog, p.logFilePath, drive->osCode,
      a.busIsUsbOrSas, a.busIsRaid, p.delayMs, p.randomPattern, p.writeTag, p.tagValue, p.writeTimeStamp,
      p.powerOff, p.powerOffPort, p.powerOffData, p.statusOverride, &r.statusCode, &r.statusCount,
      p.readLimitMb, p.writeLimitMb, p.senseRetry, p.spare1, p.spare2, p.spare3, p.spare4, &r.currentLba,
      &r.progress, &r.passNumber);
}
