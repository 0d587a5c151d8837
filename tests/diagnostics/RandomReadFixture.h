// A small machine for the random read test: one SATA disk with an emulated drive of 8 MB whose
// faults a test chooses, a volume D:\ on it, the virtual clock (which can also let a stop request
// in at a chosen command or wait), a disk that answers the vendor sense request from a script, and
// the test thread's runner that unpacks PARAM_LIST and REPLY_LIST into the entry's arguments.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/CommandRunner.h"
#include "device/DiskDevice.h"
#include "diagnostics/SectorStamp.h"
#include "platform/win32/backend.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

namespace rr_test {

using nlohmann::json;

constexpr std::uint64_t kSectors = 16384;  // 8 MB
inline const std::string kDevicePath = "\\\\?\\ide#disk1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// What the test thread takes from the tested drive's HARD_DRIVE record.
struct DRIVE_VALUES {
  std::string devicePath = kDevicePath;
  std::string deviceInstanceId = "IDE\\DISK1\\0";
  std::uint8_t registerImages[16] = {};  // the earlier (current) image, then the later (previous)
  std::int32_t legacyPort1 = 0;
  std::int32_t legacyPort2 = 0;
  std::uint8_t legacyPortFlag = 0;
  SCSI_ADDRESS scsiAddress{};
  std::int32_t osCode = 11;
  std::string busType = "SATA";
};

// DiskAccess::RunRandomRead: the bus flags from the bus text, the parameter record's fields and
// the result record's members in the entry's argument order; the result stored in the record.
inline std::uint8_t RunRandomRead(DiskDevice& device, DRIVE_VALUES& drive, PARAM_LIST& p, REPLY_LIST& r) {
  const std::uint8_t isScsi = drive.busType == "SCSI";
  const std::uint8_t isUsbSas = !isScsi && (drive.busType == "USB" || drive.busType == "SAS");
  const std::uint8_t isRaid = !isScsi && !isUsbSas && drive.busType == "RAID";
  r.result = CommandRunner::RadnomRead(
      device, p.bufferLock, p.replyLock, drive.devicePath, drive.deviceInstanceId, p.testFileName.str(),
      p.testFileSizeKb, r.replies, r.sideReplies, drive.registerImages + 8, drive.registerImages,
      drive.legacyPort1, drive.legacyPort2, drive.legacyPortFlag, nullptr, nullptr, nullptr,
      static_cast<std::uint32_t>(p.transferKb), p.passCount, static_cast<std::uint32_t>(p.timeLimitSec),
      static_cast<std::uint32_t>(p.commandsPerPass), static_cast<std::uint64_t>(std::int64_t{p.startLba}),
      static_cast<std::uint64_t>(std::int64_t{p.endLba}), static_cast<std::uint32_t>(p.amountMb),
      static_cast<std::uint32_t>(p.transferSectors), p.maxRateKbps, p.minRateKbps, p.continueOnError,
      p.maxAccessMs, p.minAccessMs, p.randomLength, p.useAtaCommands, p.ataTimeoutSec, p.bufferedPassThrough,
      p.directPortFollowUp, p.checksum, static_cast<std::uint32_t>(p.maxRandomSectors), p.verifyLbaTag,
      p.accumulateTotals, &r.totals, p.replayHistory, r.randomWriteHistory, isScsi, &drive.scsiAddress, p.saveLog,
      p.logFilePath, drive.osCode, isUsbSas, isRaid, p.delayMs, p.verifyTimeStamp, p.powerOff, p.powerOffPort,
      p.powerOffData, p.statusOverride, &r.statusCode, &r.statusCount, p.replayFactor,
      static_cast<std::uint32_t>(p.readLimitMb), p.senseRetry, p.spare1, p.spare2, p.spare3, p.spare4,
      &r.currentLba, &r.progress, &r.passNumber);
  return r.result;
}

// The main window's read scan: raw drive, 512 KB, 60 s, 300 commands per cycle, 1 pass.
inline PARAM_LIST ReadScanParams() {
  PARAM_LIST p;
  p.testKind = 3;
  p.transferKb = 512;
  p.timeLimitSec = 60;
  p.commandsPerPass = 300;
  p.passCount = 1;
  p.replayFactor = 1.0;
  return p;
}

// A short run: raw drive, 64 KB transfers, 5 commands, 1 pass, totals accumulated.
inline PARAM_LIST ShortParams() {
  PARAM_LIST p;
  p.testKind = 3;
  p.transferKb = 64;
  p.commandsPerPass = 5;
  p.passCount = 1;
  p.replayFactor = 1.0;
  p.accumulateTotals = 1;
  return p;
}

// A virtual clock that can hand the device a stop request: at the start of the n-th slow command
// (a command that spends drive time), or when a wait of at least `waitSeconds` begins.
class StoppingClock : public win32::VirtualClock {
 public:
  DiskDevice* device = nullptr;
  int stopAtCommand = 0;
  double stopAtWait = 0.0;
  int commands = 0;

  void Spend(double seconds) override {
    if (stopAtCommand && ++commands == stopAtCommand && device) device->StopTest();
    VirtualClock::Spend(seconds);
  }
  void Idle(double remaining) override {
    if (stopAtWait > 0 && remaining >= stopAtWait && device) {
      device->StopTest();
      stopAtWait = 0;
    }
    VirtualClock::Idle(remaining);
  }
};

// The disk with the vendor sense request answered from a script: each 0xFF/0xFD command takes the
// next answer (a sense word, or nullopt: the command fails with ABRT). Everything else goes to the
// machine's disk.
class SenseAnsweringDisk : public win32::KernelObject {
 public:
  SenseAnsweringDisk(std::shared_ptr<win32::KernelObject> inner, std::deque<std::optional<std::uint16_t>>& answers)
      : inner_(std::move(inner)), answers_(answers) {}
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (code != IOCTL_ATA_PASS_THROUGH_DIRECT || !in || inSize < sizeof(ATA_PASS_THROUGH_DIRECT) || !out ||
        static_cast<ATA_PASS_THROUGH_DIRECT*>(in)->CurrentTaskFile[6] != 0xFF)
      return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
    const std::uint8_t features = static_cast<ATA_PASS_THROUGH_DIRECT*>(in)->CurrentTaskFile[0];
    if (out != in) std::memcpy(out, in, sizeof(ATA_PASS_THROUGH_DIRECT));
    auto* r = static_cast<ATA_PASS_THROUGH_DIRECT*>(out);
    r->CurrentTaskFile[0] = 0;
    r->CurrentTaskFile[6] = 0x50;
    if (features == 0xFD) {
      std::optional<std::uint16_t> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      if (answer && r->DataBuffer) {
        auto* data = static_cast<std::uint8_t*>(r->DataBuffer);
        std::memset(data, 0, r->DataTransferLength);
        data[0] = static_cast<std::uint8_t>(*answer);
        data[1] = static_cast<std::uint8_t>(*answer >> 8);
      } else {
        r->CurrentTaskFile[0] = 0x04;  // ABRT
        r->CurrentTaskFile[6] = 0x51;
      }
    }
    if (returned) *returned = sizeof(ATA_PASS_THROUGH_DIRECT);
    SetLastError(0);
    return TRUE;
  }
  BOOL ReadFile(void* b, DWORD n, DWORD* done) override { return inner_->ReadFile(b, n, done); }
  BOOL WriteFile(const void* b, DWORD n, DWORD* done) override { return inner_->WriteFile(b, n, done); }
  BOOL SetFilePointerEx(LONGLONG d, LONGLONG* p, DWORD m) override { return inner_->SetFilePointerEx(d, p, m); }
  BOOL SetEndOfFile() override { return inner_->SetEndOfFile(); }
  BOOL FlushFileBuffers() override { return inner_->FlushFileBuffers(); }
  BOOL GetFileSizeEx(LONGLONG* size) override { return inner_->GetFileSizeEx(size); }

 private:
  std::shared_ptr<win32::KernelObject> inner_;
  std::deque<std::optional<std::uint16_t>>& answers_;
};

// The machine as the backend, its disk wrapped in a SenseAnsweringDisk.
class SenseBackend : public win32::Backend {
 public:
  SenseBackend(machine::Machine& m, std::deque<std::optional<std::uint16_t>>& answers) : m_(m), answers_(answers) {
    win32::InstallBackend(this);
  }
  ~SenseBackend() override { win32::InstallBackend(&m_); }
  SenseBackend(const SenseBackend&) = delete;
  SenseBackend& operator=(const SenseBackend&) = delete;

  std::shared_ptr<win32::KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD flags) override {
    auto object = m_.CreateFile(path, access, share, disposition, flags);
    if (object && m_.FindDisk(path)) return std::make_shared<SenseAnsweringDisk>(object, answers_);
    return object;
  }
  bool ModuleExists(const std::string& module) override { return m_.ModuleExists(module); }
  bool ProcExists(const std::string& module, const std::string& proc) override { return m_.ProcExists(module, proc); }
  std::vector<std::string> LogicalDriveRoots() override { return m_.LogicalDriveRoots(); }
  UINT DriveType(const std::string& root) override { return m_.DriveType(root); }
  BOOL DiskFreeSpace(const std::string& d, ULONGLONG* a, ULONGLONG* t, ULONGLONG* f) override {
    return m_.DiskFreeSpace(d, a, t, f);
  }
  BOOL DeleteFile(const std::string& path) override { return m_.DeleteFile(path); }
  BOOL MoveFile(const std::string& from, const std::string& to) override { return m_.MoveFile(from, to); }
  DWORD FileAttributes(const std::string& path) override { return m_.FileAttributes(path); }
  bool WindowsDirectory(std::string* d) override { return m_.WindowsDirectory(d); }
  std::string HostPathFor(const std::string& windowsPath) override { return m_.HostPathFor(windowsPath); }

 private:
  machine::Machine& m_;
  std::deque<std::optional<std::uint16_t>>& answers_;
};

// The volume D:\ lies on the tested disk, or (volumeOnDisk false) on no disk at all.
inline json MachineDescription(const json& driveFaults, const json& diskFaults, const std::string& volumeFolder,
                               bool volumeOnDisk, std::uint64_t sectors, const json& volumeFaults = json::object(),
                               const json& driveKeys = json::object(), const json& volumeKeys = json::object(),
                               const json& diskKeys = json::object()) {
  // The drive spends no time of its own: the tests give each command its time with "slow" faults.
  json drive = {{"model", "SORVANTA SSD 8MB"}, {"serial", "RR0001"}, {"firmware", "RR01"}, {"sectors", sectors},
                {"timing", {{"megabytesPerSecond", 0}, {"latencyMicroseconds", 0}}}};
  if (!driveFaults.empty()) drive["faults"] = driveFaults;
  drive.update(driveKeys);
  json disk = {{"number", 1}, {"path", kDevicePath}, {"transport", "ata"}, {"drive", drive}};
  if (!diskFaults.empty()) disk["faults"] = diskFaults;
  for (const auto& [key, value] : diskKeys.items()) disk[key] = value;
  json volume = {{"root", "D:\\"}, {"folder", volumeFolder}};
  if (volumeOnDisk) volume["disk"] = 1;
  if (!volumeFaults.empty()) volume["faults"] = volumeFaults;
  for (const auto& [key, value] : volumeKeys.items()) volume[key] = value;
  return {{"disks", json::array({disk})}, {"volumes", json::array({volume})}};
}

// The whole set-up of one run. Dumps land in `dumps` (the current drive's root).
class RandomReadMachine {
 public:
  // `volumeFaults` are the faults of D:\'s files; `driveKeys` further keys of the drive ("lba48",
  // "identifyWords", ...); `volumeKeys` further keys of D:\ ("free", ...).
  explicit RandomReadMachine(const json& driveFaults = json::object(), const json& diskFaults = json::object(),
                             bool volumeOnDisk = true, std::uint64_t sectors = kSectors,
                             const json& volumeFaults = json::object(), const json& driveKeys = json::object(),
                             const json& volumeKeys = json::object(), const json& diskKeys = json::object())
      : volume_(folder_.path() / "volume-d"),
        machine_(MachineDescription(driveFaults, diskFaults, volume_.string(), volumeOnDisk, sectors, volumeFaults,
                                    driveKeys, volumeKeys, diskKeys)),
        backend_(*machine_, senseAnswers) {
    std::filesystem::create_directories(dumps());
    win32::SetCurrentDriveFolder(dumps().string());
    clock.device = &device;
    device.SetRandomState(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);  // the same draws every run
    params = ShortParams();
  }
  ~RandomReadMachine() { win32::SetCurrentDriveFolder(""); }
  RandomReadMachine(const RandomReadMachine&) = delete;
  RandomReadMachine& operator=(const RandomReadMachine&) = delete;

  std::uint8_t Run() { return RunRandomRead(device, drive, params, reply); }

  std::filesystem::path dumps() const { return folder_.path() / "current-drive"; }
  const std::filesystem::path& volumeFolder() const { return volume_; }

  // Writes stamped transfers onto the raw drive, appending their entries to the write history.
  void WriteHistory(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& transfers,
                    const AnsiString& stamp = "0101120000000") {
    HANDLE h = OpenDrive();
    for (const auto& [offset, length] : transfers) {
      ACCESS_STEP entry;
      ASSERT_TRUE(diagnostics::WriteStampedTransfer(device, h, offset, length, 512, stamp, {}, entry));
      reply.randomWriteHistory.push_back(entry);
    }
    CloseHandle(h);
  }
  // Overwrites raw sectors of the drive.
  void WriteRaw(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    HANDLE h = OpenDrive();
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
  }
  std::vector<std::uint8_t> ReadRaw(std::uint64_t offset, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    HANDLE h = OpenDrive();
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
    DWORD read = 0;
    ReadFile(h, bytes.data(), length, &read, nullptr);
    CloseHandle(h);
    return bytes;
  }

  StoppingClock clock;  // first: every timer of the run reads it

 private:
  struct ClockInstaller {
    explicit ClockInstaller(win32::Clock* c) { win32::InstallClock(c); }
    ~ClockInstaller() { win32::InstallClock(nullptr); }
  } installer_{&clock};

 public:
  DiskDevice device;
  DRIVE_VALUES drive;
  PARAM_LIST params;
  REPLY_LIST reply;
  std::deque<std::optional<std::uint16_t>> senseAnswers;

 protected:
  machine::Machine& SimulatedMachine() { return *machine_; }

 private:
  HANDLE OpenDrive() {
    return CreateFileA(kDevicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  testing_support::TempFolder folder_;
  std::filesystem::path volume_;
  testing_support::TempMachine machine_;
  SenseBackend backend_;
};

// The bytes of a host file.
inline std::string HostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a host text file with CR LF line ends; a line without its CR LF ends the list.
inline std::vector<std::string> CrLfLines(const std::filesystem::path& path) {
  const std::string text = HostFile(path);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Eight bytes as the test log shows them: "%.2X " each.
inline std::string DumpBytes(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count = 8) {
  std::string text;
  char piece[4];
  for (std::size_t i = from; i < from + count; ++i) {
    std::snprintf(piece, sizeof piece, "%.2X ", bytes[i]);
    text += piece;
  }
  return text;
}

inline bool AnyLineBeginsWith(const ReplyList& replies, const std::string& text) {
  for (const auto& r : replies)
    if (r.text.str().rfind(text, 0) == 0) return true;
  return false;
}

inline std::vector<std::string> Texts(const ReplyList& replies) {
  std::vector<std::string> texts;
  for (const auto& r : replies) texts.push_back(r.text.str());
  return texts;
}

// Every expected line appears, in this order (other lines may come between). An expected line
// ending with "*" matches every line that begins with the text before it.
inline ::testing::AssertionResult HasLinesInOrder(const ReplyList& replies, const std::vector<std::string>& expected) {
  const auto texts = Texts(replies);
  std::size_t at = 0;
  for (const auto& want : expected) {
    const bool prefix = !want.empty() && want.back() == '*';
    const std::string stem = prefix ? want.substr(0, want.size() - 1) : want;
    while (at < texts.size() && !(prefix ? texts[at].rfind(stem, 0) == 0 : texts[at] == stem)) ++at;
    if (at == texts.size()) {
      std::string all;
      for (const auto& t : texts) all += "  [" + t + "]\n";
      return ::testing::AssertionFailure() << "missing (in order): [" << want << "]\nlines:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The colour of the first line that begins with `text`; -1 when there is none.
inline std::int32_t ColourOf(const ReplyList& replies, const std::string& text) {
  for (const auto& r : replies)
    if (r.text.str().rfind(text, 0) == 0) return r.colour;
  return -1;
}

}  // namespace rr_test
