#include "platform/drive/Drive.h"

#include <algorithm>
#include <array>
#include <utility>

namespace drive {
namespace {

using Handler = void (Drive::*)(Command&);

// Row flags.
constexpr std::uint8_t kLba48 = 0x01;  // 48-bit addressing: refused when the feature set is off
constexpr std::uint8_t kMedia = 0x02;  // touches user data: refused while security is locked
constexpr std::uint8_t kSecurity = 0x04;  // security feature set: refused on a drive without it

struct CommandRow {
  Handler handler = nullptr;  // nullptr: the drive does not know the opcode (ABRT)
  std::uint8_t flags = 0;
};

constexpr std::array<CommandRow, 256> MakeTable() {
  std::array<CommandRow, 256> t{};
  t[0x06] = {&Drive::DataSetManagement, kMedia | kLba48};  // DATA SET MANAGEMENT (TRIM)
  t[0x20] = {&Drive::ReadSectors, kMedia};           // READ SECTORS
  t[0x24] = {&Drive::ReadSectors, kMedia | kLba48};  // READ SECTORS EXT
  t[0x25] = {&Drive::ReadSectors, kMedia | kLba48};  // READ DMA EXT
  t[0x30] = {&Drive::WriteSectors, kMedia};          // WRITE SECTORS
  t[0x34] = {&Drive::WriteSectors, kMedia | kLba48}; // WRITE SECTORS EXT
  t[0x35] = {&Drive::WriteSectors, kMedia | kLba48}; // WRITE DMA EXT
  t[0x3D] = {&Drive::WriteSectors, kMedia | kLba48}; // WRITE DMA FUA EXT: writes reach the image at once
  t[0xB0] = {&Drive::Smart, 0};                      // SMART (sub-command in features)
  t[0xC8] = {&Drive::ReadSectors, kMedia};           // READ DMA
  t[0xCA] = {&Drive::WriteSectors, kMedia};          // WRITE DMA
  t[0xE0] = {&Drive::Accept, 0};                     // STANDBY IMMEDIATE
  t[0xE1] = {&Drive::Accept, 0};                     // IDLE IMMEDIATE
  t[0xE2] = {&Drive::Accept, 0};                     // STANDBY
  t[0xE3] = {&Drive::Accept, 0};                     // IDLE
  t[0xE4] = {&Drive::ReadBuffer, 0};                 // READ BUFFER (vendor mode, EEPROM)
  t[0xE5] = {&Drive::CheckPowerMode, 0};             // CHECK POWER MODE
  t[0xE7] = {&Drive::FlushCache, kMedia};            // FLUSH CACHE
  t[0xEA] = {&Drive::FlushCache, kMedia | kLba48};   // FLUSH CACHE EXT
  t[0xE8] = {&Drive::WriteBuffer, 0};                // WRITE BUFFER (vendor mode)
  t[0xEC] = {&Drive::IdentifyDevice, 0};             // IDENTIFY DEVICE
  t[0xEF] = {&Drive::Accept, 0};                     // SET FEATURES
  t[0xF1] = {&Drive::SecuritySetPassword, kSecurity};      // SECURITY SET PASSWORD
  t[0xF2] = {&Drive::SecurityUnlock, kSecurity};           // SECURITY UNLOCK
  t[0xF3] = {&Drive::SecurityErasePrepare, kSecurity};     // SECURITY ERASE PREPARE
  t[0xF4] = {&Drive::SecurityEraseUnit, kSecurity};        // SECURITY ERASE UNIT
  t[0xF5] = {&Drive::SecurityFreezeLock, kSecurity};       // SECURITY FREEZE LOCK
  t[0xF6] = {&Drive::SecurityDisablePassword, kSecurity};  // SECURITY DISABLE PASSWORD
  t[0xFF] = {&Drive::VendorUnique, 0};               // vendor-unique protocol 1
  return t;
}

constexpr std::array<CommandRow, 256> kCommands = MakeTable();

}  // namespace

Drive::Drive(DriveDescription description, std::filesystem::path image)
    : description_(std::move(description)),
      store_(std::move(image)),
      faults_(description_.faults),
      counters_(LoadSmartCounters(SmartCountersFile(store_.Image()))) {
  state_.smartEnabled = description_.smart.enabled;
  LoadSecurity();
  RefreshIdentify();
}

Drive::~Drive() { SaveSmartCounters(); }

void Drive::RefreshIdentify() { identify_ = BuildIdentifyPage(description_, state_); }

std::uint64_t Drive::Reachable(bool lba48) const {
  if (lba48 && description_.lba48) return description_.sectors;
  return std::min<std::uint64_t>(description_.sectors, 0x0FFFFFFF);
}

std::uint64_t Drive::SectorCount() const { return Reachable(true); }

double Drive::TransferSeconds(std::uint64_t bytes) const {
  // as Execute times a read or write command (the description does not change after construction)
  const TimingDescription& timing = description_.timing;
  double seconds = timing.latencySeconds;
  if (timing.bytesPerSecond > 0) seconds += static_cast<double>(bytes) / timing.bytesPerSecond;
  return seconds;
}

bool Drive::Present() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_.Present();
}

void Drive::PowerCycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The freeze lock lasts until the next power-on; an enabled password locks the drive again.
  PowerOnSecurity();
  ++counters_.powerCycles;
  countersChanged_ = true;
  SaveSmartCounters();
}

AtaOutcome Drive::Execute(const AtaRequest& request) {
  AtaOutcome out;
  // Registers the command does not change read back as written; error and status are the drive's.
  std::copy(std::begin(request.current), std::end(request.current), out.current);
  std::copy(std::begin(request.previous), std::end(request.previous), out.previous);
  out.current[0] = out.previous[0] = 0;
  out.current[6] = out.previous[6] = 0;
  out.current[7] = out.previous[7] = 0;

  const std::uint8_t opcode = request.current[6];
  const std::uint8_t features = request.current[0];
  const CommandRow& row = kCommands[opcode];
  Command command(request, out, (row.flags & kLba48) != 0);

  std::lock_guard<std::mutex> lock(mutex_);
  eraseArmed_ = std::exchange(erasePrepared_, false);  // ERASE UNIT must come right after PREPARE
  if (!faults_.Answer()) {
    command.Abort();  // vanished: nothing answers
  } else {
    if (row.handler == nullptr) {
      command.Abort();
    } else if ((row.flags & kLba48) && !description_.lba48) {
      command.Abort();
    } else if ((row.flags & kMedia) && state_.security.locked) {
      command.Abort();
    } else if ((row.flags & kSecurity) && !state_.security.supported) {
      command.Abort();
    } else if (auto error = faults_.Error(opcode, features)) {
      command.Fail(*error);
    } else {
      if (auto bytes = faults_.ShortData(opcode, features)) command.CapDataIn(*bytes);
      (this->*row.handler)(command);
    }
    out.seconds += faults_.Seconds(opcode, features);
    // The drive's own pace: the command's latency, and for a read or write its sectors at the rate.
    out.seconds += description_.timing.latencySeconds;
    if ((row.flags & kMedia) && command.Error() == 0 && description_.timing.bytesPerSecond > 0)
      out.seconds += static_cast<double>(command.SectorCount()) * kSectorSize / description_.timing.bytesPerSecond;
    // The sense answer reports the last failure outside the vendor protocol's own commands.
    const bool vendorProtocol = opcode == kVendorCommand || opcode == kReadBuffer || opcode == kWriteBuffer;
    if (command.Error() != 0 && !vendorProtocol) vendor_.senseWord = SenseWordFor(command.Error());
  }
  // ERR and the error register agree: the error helpers never leave an error byte of 0.
  out.current[6] = kStatusDrdy | kStatusDsc | (command.Error() != 0 ? kStatusErr : 0);
  return out;
}

void Drive::Accept(Command&) {}

void Drive::CheckPowerMode(Command& command) { command.SetCount(0xFF); }  // active or idle

void Drive::FlushCache(Command&) {}  // writes go straight to the image: nothing is cached

}  // namespace drive
