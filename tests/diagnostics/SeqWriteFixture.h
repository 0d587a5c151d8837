// A small machine for the sequential write test: one SATA disk with an emulated drive of 8 MB
// (its sector size in the geometry chosen by the test), a volume D:\ on it, the virtual clock,
// the scripted vendor sense answers of the random read fixture, a disk that can drop the writes
// to chosen byte ranges (they report success and store nothing), and the test thread's runner
// that unpacks PARAM_LIST and REPLY_LIST into the entry's arguments.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/ByteHelpers.h"
#include "device/CommandRunner.h"
#include "tests/diagnostics/RandomReadFixture.h"

namespace sw_test {

using nlohmann::json;
using rr_test::kDevicePath;
using rr_test::kSectors;

// DiskAccess::RunSeqWrite: the bus flags from the bus text, the parameter record's fields and the
// result record's members in the entry's argument order; the result stored in the record.
inline std::uint8_t RunSeqWrite(DiskDevice& device, rr_test::DRIVE_VALUES& drive, PARAM_LIST& p, REPLY_LIST& r) {
  const std::uint8_t isScsi = drive.busType == "SCSI";
  const std::uint8_t isUsbSas = !isScsi && (drive.busType == "USB" || drive.busType == "SAS");
  const std::uint8_t isRaid = !isScsi && !isUsbSas && drive.busType == "RAID";
  r.result = CommandRunner::SeqWrite(
      device, p.bufferLock, p.replyLock, drive.devicePath, drive.deviceInstanceId, p.testFileName.str(),
      p.testFileSizeKb, r.replies, r.sideReplies, drive.registerImages + 8, drive.registerImages, drive.legacyPort1,
      drive.legacyPort2, drive.legacyPortFlag, nullptr, nullptr, nullptr, p.transferKb, p.passCount, p.timeLimitSec,
      p.startLba, p.endLba, p.writeOnly, p.amountMb, p.transferSectors, p.maxRateKbps, p.minRateKbps,
      p.continueOnError, p.maxAccessMs, p.minAccessMs, p.randomData, p.writeLbaTag, p.flushEachWrite, p.checksum,
      p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough, p.directPortFollowUp, p.flushByAta,
      p.forceUnitAccess, p.accumulateTotals, &r.totals, p.randomLength, p.maxRandomSectors, p.recordHistory,
      r.seqWriteHistory, p.resume, &r.resumeOffset, &r.resumeLength, isScsi, &drive.scsiAddress, p.saveLog,
      p.logFilePath, drive.osCode, isUsbSas, isRaid, p.delayMs, p.randomPattern, p.writeTag, p.tagValue,
      p.writeTimeStamp, p.powerOff, p.powerOffPort, p.powerOffData, p.statusOverride, &r.statusCode, &r.statusCount,
      p.readLimitMb, p.writeLimitMb, p.senseRetry, p.spare1, p.spare2, p.spare3, p.spare4, &r.currentLba,
      &r.progress, &r.passNumber);
  return r.result;
}

// A short run on the raw drive: LBA 0-255 in 64 KB transfers, one pass, every stamp, the history
// recorded, read-back on, totals accumulated.
inline PARAM_LIST ShortParams() {
  PARAM_LIST p;
  p.testKind = 2;
  p.startLba = 0;
  p.endLba = 255;
  p.transferKb = 64;
  p.passCount = 1;
  p.randomData = 1;
  p.writeLbaTag = 1;
  p.writeTimeStamp = 1;
  p.checksum = 1;
  p.recordHistory = 1;
  p.accumulateTotals = 1;
  return p;
}

// Writes through the disk that fall into a dropped byte range report success and store nothing.
// It wraps the disk of the sense-answering backend; every other request goes on to that disk.
class DroppingDisk : public rr_test::SenseAnsweringDisk {
 public:
  DroppingDisk(std::shared_ptr<win32::KernelObject> inner,
               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& dropped)
      : SenseAnsweringDisk(inner, noAnswers_), inner_(std::move(inner)), dropped_(dropped) {}
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
  }
  BOOL SetFilePointerEx(LONGLONG d, LONGLONG* p, DWORD m) override {
    LONGLONG at = 0;
    const BOOL ok = inner_->SetFilePointerEx(d, &at, m);
    if (ok) position_ = static_cast<std::uint64_t>(at);
    if (p) *p = at;
    return ok;
  }
  BOOL ReadFile(void* b, DWORD n, DWORD* done) override {
    const BOOL ok = inner_->ReadFile(b, n, done);
    if (ok && done) position_ += *done;
    return ok;
  }
  BOOL WriteFile(const void* b, DWORD n, DWORD* done) override {
    const std::uint64_t at = position_;
    for (const auto& [from, to] : dropped_)
      if (at < to && from < at + n) {
        LONGLONG skipped = 0;
        inner_->SetFilePointerEx(static_cast<LONGLONG>(at + n), &skipped, FILE_BEGIN);
        position_ = at + n;
        if (done) *done = n;
        SetLastError(0);
        return TRUE;
      }
    const BOOL ok = inner_->WriteFile(b, n, done);
    if (ok && done) position_ += *done;
    return ok;
  }

 private:
  std::deque<std::optional<std::uint16_t>> noAnswers_;  // the inner disk answers the sense requests
  std::shared_ptr<win32::KernelObject> inner_;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& dropped_;
  std::uint64_t position_ = 0;
};

// The random read fixture's backend (scripted sense answers), its disks wrapped in a DroppingDisk.
class SeqWriteBackend : public rr_test::SenseBackend {
 public:
  SeqWriteBackend(machine::Machine& m, std::deque<std::optional<std::uint16_t>>& answers,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& dropped)
      : SenseBackend(m, answers), dropped_(dropped) {}

  std::shared_ptr<win32::KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD flags) override {
    auto object = SenseBackend::CreateFile(path, access, share, disposition, flags);
    if (dynamic_cast<rr_test::SenseAnsweringDisk*>(object.get()))
      return std::make_shared<DroppingDisk>(object, dropped_);
    return object;
  }

 private:
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& dropped_;
};

struct MACHINE_OPTIONS {
  json driveFaults = json::object();
  json diskFaults = json::object();
  json volumeFaults = json::object();
  std::uint32_t bytesPerSector = 512;  // the geometry's
};

// The random read test's machine with the options above, a sequential write run as its Run, and a
// second backend layer over the sense-answering one that drops the writes to chosen byte ranges.
class SeqWriteMachine : public rr_test::RandomReadMachine {
 public:
  explicit SeqWriteMachine(const MACHINE_OPTIONS& o = {})
      : RandomReadMachine(o.driveFaults, o.diskFaults, true, kSectors, o.volumeFaults, json::object(),
                          json::object(),
                          {{"geometry", {{"bytesPerSector", o.bytesPerSector}, {"sectorsPerTrack", 63},
                                         {"tracksPerCylinder", 255}}}}),
        dropping_(SimulatedMachine(), senseAnswers, droppedWrites) {
    params = ShortParams();
  }

  std::uint8_t Run() { return RunSeqWrite(device, drive, params, reply); }

  // Fills the whole drive with `value`.
  void FillDrive(std::uint8_t value) { WriteRaw(0, std::vector<std::uint8_t>(kSectors * 512, value)); }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> droppedWrites;  // [from, to) byte ranges

 private:
  SeqWriteBackend dropping_;  // gone before the base's backend: the machine is installed again
};

// What a write history says must be on the target: every whole sector of every entry carries its
// LBA (offset / bytesPerSector + its index), the entry's time stamp and a valid word sum. The
// first sector that does not is described; an empty text means all of them do.
inline std::string CheckHistory(SeqWriteMachine& m, const std::vector<ACCESS_STEP>& history,
                                std::uint32_t bytesPerSector) {
  for (const ACCESS_STEP& entry : history) {
    const auto bytes = m.ReadRaw(entry.offset, entry.length);
    for (std::uint32_t s = 0; s < entry.length / bytesPerSector; ++s) {
      const std::uint8_t* sector = bytes.data() + std::size_t{s} * bytesPerSector;
      std::uint64_t lba = 0;
      std::memcpy(&lba, sector, 8);
      ReverseBytes(&lba, 8);
      const std::uint64_t want = entry.offset / bytesPerSector + s;
      const std::string stamp(reinterpret_cast<const char*>(sector + 12), 13);
      if (lba != want || stamp != entry.timeStamp.str() ||
          DiskDevice::WordSum(sector, bytesPerSector - 2) != LoadUInt16(sector + bytesPerSector - 2, 2))
        return "sector at LBA " + std::to_string(want) + " of the entry at " + std::to_string(entry.offset);
    }
  }
  return "";
}

// The value of a summary line "<label> : <value>" (the text after the first " : " or " = ").
inline std::string SummaryValue(const ReplyList& replies, const std::string& label) {
  for (const auto& r : replies) {
    const std::string& t = r.text.str();
    if (t.rfind(label, 0) == 0) return t.substr(label.size());
  }
  return "<none>";
}

}  // namespace sw_test
