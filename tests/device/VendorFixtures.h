// Small machines for the vendor-unique commands: one disk with the real emulated drive, every
// command it receives recorded, a virtual clock so that waits cost nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/DiskDevice.h"
#include "platform/drive/AtaDrive.h"
#include "platform/win32/clock.h"
#include "tests/support/TempMachine.h"

namespace vendor_test {

inline constexpr const char* kPath = "\\\\.\\PhysicalDrive0";

// A drive of the supported lines with every vendor value set.
inline nlohmann::json SupportedDrive() {
  return {{"model", "VANTREL QX480"},
          {"serial", "VQX4800000001234"},
          {"firmware", "1.02"},
          {"wwn", "5002538E40A1B2C3"},
          {"vendor",
           {{"firmwareName", "QX480A02"},
            {"board", "BRELLIX S10"},
            {"hardwareVersion", "2.0"},
            {"tables",
             {{"aging", "1.5"},
              {"subtrack", 8},
              {"blockNo", 4096},
              {"ecTableSize", 512},
              {"vacTableSize", 1024},
              {"useBlockPairNo", 2040}}},
            {"eeprom", {{"serial", "VQX4800000001234"}, {"pcba", "PCBA-QX480-R1C"}}}}}};
}

// The addressing of a drive on an AHCI port under Windows 7: ATA_PASS_THROUGH_DIRECT.
inline ATA_ADDRESSING Windows7() {
  ATA_ADDRESSING a;
  a.timeoutSeconds = 10;
  a.osCode = 11;
  return a;
}

// One command as the drive received it.
struct SEEN {
  std::uint8_t command, features, count, lbaLow, lbaMid, lbaHigh;
  bool failed;
};

// Passes every command to the drive it wraps and records it.
class RecordingDrive : public drive::AtaDrive {
 public:
  explicit RecordingDrive(std::shared_ptr<drive::AtaDrive> inner) : inner_(std::move(inner)) {}
  drive::AtaOutcome Execute(const drive::AtaRequest& request) override {
    drive::AtaOutcome out = inner_->Execute(request);
    const auto& r = request.current;
    seen.push_back({r[6], r[0], r[1], r[2], r[3], r[4], (out.current[6] & drive::kStatusErr) != 0});
    return out;
  }
  void PowerCycle() override { inner_->PowerCycle(); }
  bool Present() const override { return inner_->Present(); }
  std::uint64_t SectorCount() const override { return inner_->SectorCount(); }

  // "FF/FC FF/FD E4/FE ...": command and features of each command in order; "!" marks a failure.
  std::string Trace() const {
    std::string t;
    char item[16];
    for (const auto& s : seen) {
      std::snprintf(item, sizeof item, "%s%02X/%02X%s", t.empty() ? "" : " ", s.command, s.features, s.failed ? "!" : "");
      t += item;
    }
    return t;
  }

  std::vector<SEEN> seen;

 private:
  std::shared_ptr<drive::AtaDrive> inner_;
};

// A machine with disk 0 ("transport" as given) holding `driveDescription`.
class VendorMachine {
 public:
  explicit VendorMachine(const nlohmann::json& driveDescription, const char* transport = "ata")
      : machine_(nlohmann::json{
            {"disks", {{{"number", 0}, {"transport", transport}, {"drive", driveDescription}}}}}) {
    auto& disk = machine_->Disks().at(0);
    recorder_ = std::make_shared<RecordingDrive>(disk.drive);
    disk.drive = recorder_;
  }
  RecordingDrive& drive() { return *recorder_; }
  double Seconds() { return clock_.clock.Seconds(); }

 private:
  testing_support::TempMachine machine_;
  win32::ScopedVirtualClock clock_;
  std::shared_ptr<RecordingDrive> recorder_;
};

}  // namespace vendor_test
