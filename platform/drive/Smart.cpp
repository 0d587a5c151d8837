#include "platform/drive/Smart.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/drive/Drive.h"
#include "platform/drive/Identify.h"
#include "platform/drive/Vendor.h"

namespace drive {
namespace {

constexpr std::uint16_t kSmartVersion = 0x0010;
constexpr int kEntries = 30;
constexpr int kEntrySize = 12;

// Byte 511 makes the block sum to 0; a description may ask for a wrong one.
void Seal(SmartBlock& block, bool bad) {
  block[511] = 0;
  block[511] = static_cast<std::uint8_t>(0x100 - BlockSum(block.data()));
  if (bad) block[511] = static_cast<std::uint8_t>(block[511] + 1);
}

constexpr std::uint64_t kSectorsPer32Mb = 65536;

// What the drive adds to an attribute's described raw value.
std::uint64_t Counted(std::uint8_t id, const SmartCounters& c, std::uint64_t writtenUnit) {
  switch (id) {
    case 0x0C: return c.powerCycles;                      // power cycle count
    case 0xE1: return c.sectorsWritten / kSectorsPer32Mb;  // host writes
    case 0xF1: return c.sectorsWritten / writtenUnit;      // total LBA written
    case 0xF2: return c.sectorsRead / kSectorsPer32Mb;     // total LBA read
    default: return 0;
  }
}

// The capacity class of a drive of `sectors` as the default geometry reports it (whole cylinders
// of 255 x 63 sectors): the class in GB whose first gigabyte holds the capacity, else 0.
std::uint64_t CapacityClass(std::uint64_t sectors) {
  constexpr std::uint64_t kCylinder = 255 * 63;
  const std::uint64_t bytes = sectors / kCylinder * kCylinder * kSectorSize;
  for (std::uint64_t gb : {64, 120, 128, 250, 256, 512, 768, 1024})
    if (bytes >= gb * 1000000000ull && bytes <= (gb + 1) * 1000000000ull) return gb;
  return 0;
}

SmartBlock Header() {
  SmartBlock block{};
  block[0] = static_cast<std::uint8_t>(kSmartVersion);
  block[1] = static_cast<std::uint8_t>(kSmartVersion >> 8);
  return block;
}

// A 16-byte vendor text field as the program reads it back: up to its first NUL, without the
// blanks and control characters around it.
std::string FieldAsRead(const std::string& text) {
  std::string field = text.substr(0, std::min<std::size_t>(text.find('\0'), 16));
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!field.empty() && blank(field.back())) field.pop_back();
  std::size_t first = 0;
  while (first < field.size() && blank(field[first])) ++first;
  return field.substr(first);
}

// The program's drive type 22: a board whose name holds "BRELLIX" in any letter case, hardware
// version text "2.0".
bool BrellixTwoPointZero(const VendorDescription& v) {
  std::string board = FieldAsRead(v.board);
  std::transform(board.begin(), board.end(), board.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return board.find("BRELLIX") != std::string::npos && FieldAsRead(v.hardwareVersion) == "2.0";
}

}  // namespace

std::uint64_t WrittenUnitSectors(const DriveDescription& d) {
  if (!OfSupportedLines(d.model) || !BrellixTwoPointZero(d.vendor)) return kSectorsPer32Mb;
  // the program reads raw x m / 1024 MB with m = 64 (128 GB class), 256 (256 GB class) or 32
  switch (CapacityClass(d.sectors)) {
    case 128: return 128;
    case 256: return 512;
    default: return 64;
  }
}

SmartBlock BuildSmartData(const SmartDescription& smart, const SmartCounters& counters,
                          std::uint64_t writtenUnit) {
  SmartBlock b = Header();
  const int n = std::min<int>(static_cast<int>(smart.attributes.size()), kEntries);
  for (int i = 0; i < n; ++i) {
    const SmartAttribute& a = smart.attributes[i];
    std::uint8_t* e = &b[2 + kEntrySize * i];
    const std::uint64_t raw = a.raw + Counted(a.id, counters, writtenUnit);
    e[0] = a.id;
    e[1] = static_cast<std::uint8_t>(a.flags);
    e[2] = static_cast<std::uint8_t>(a.flags >> 8);
    e[3] = a.current;
    e[4] = a.worst;
    for (int k = 0; k < 6; ++k) e[5 + k] = static_cast<std::uint8_t>(raw >> (8 * k));
    e[11] = a.reserved;
  }
  b[362] = 0x00;  // off-line data collection: never started
  b[363] = 0x00;  // self-test execution: last one completed without error
  b[367] = 0x00;  // off-line data collection capability: none
  b[368] = 0x01;  // SMART capability: saves data before power-saving (no attribute autosave)
  b[370] = 0x00;  // error logging: not supported
  Seal(b, smart.badChecksum);
  return b;
}

SmartBlock BuildSmartThresholds(const SmartDescription& smart) {
  SmartBlock b = Header();
  const int n = std::min<int>(static_cast<int>(smart.attributes.size()), kEntries);
  for (int i = 0; i < n; ++i) {
    if (!smart.attributes[i].hasThreshold) continue;
    b[2 + kEntrySize * i] = smart.attributes[i].id;
    b[2 + kEntrySize * i + 1] = smart.attributes[i].threshold;
  }
  Seal(b, smart.badChecksum);
  return b;
}

bool ThresholdExceeded(const SmartDescription& smart) {
  return std::any_of(smart.attributes.begin(), smart.attributes.end(), [](const SmartAttribute& a) {
    // only a pre-failure attribute (flags bit 0) at or below its threshold means a failing drive
    return (a.flags & 0x0001) && a.hasThreshold && a.threshold != 0 && a.current <= a.threshold;
  });
}

std::filesystem::path SmartCountersFile(const std::filesystem::path& image) {
  return image.parent_path() / (image.stem().string() + ".smart.json");
}

SmartCounters LoadSmartCounters(const std::filesystem::path& file) {
  SmartCounters c;
  std::string text;
  if (!ReadStateFile(file, text)) {
    if (errno == ENOENT) return c;  // nothing counted yet
    throw std::runtime_error("the SMART counts " + file.string() + " cannot be read: " + std::strerror(errno));
  }
  try {
    const auto j = nlohmann::json::parse(text);
    c.sectorsWritten = j.value("sectorsWritten", std::uint64_t{0});
    c.sectorsRead = j.value("sectorsRead", std::uint64_t{0});
    c.powerCycles = j.value("powerCycles", std::uint64_t{0});
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("the SMART counts " + file.string() + " cannot be read: " + e.what());
  }
  return c;
}

void Drive::SaveSmartCounters() {
  if (!countersChanged_) return;
  const nlohmann::json j = {{"sectorsWritten", counters_.sectorsWritten},
                            {"sectorsRead", counters_.sectorsRead},
                            {"powerCycles", counters_.powerCycles}};
  if (WriteStateFile(SmartCountersFile(store_.Image()), j.dump(2) + '\n')) countersChanged_ = false;
}

void Drive::Smart(Command& command) {
  struct SubCommand {
    std::uint8_t features;
    void (Drive::*handler)(Command&);
  };
  static constexpr SubCommand kSubCommands[] = {
      {0xD0, &Drive::SmartReadData},       // READ DATA
      {0xD1, &Drive::SmartReadThresholds}, // READ ATTRIBUTE THRESHOLDS
      {0xD8, &Drive::SmartEnable},         // ENABLE OPERATIONS
      {0xD9, &Drive::SmartDisable},        // DISABLE OPERATIONS
      {0xDA, &Drive::SmartReturnStatus},   // RETURN STATUS
  };
  // Every SMART command carries the signature 0x4F/0xC2 in LBA mid/high.
  if (command.LbaMid() != 0x4F || command.LbaHigh() != 0xC2) return command.Abort();
  for (const auto& sub : kSubCommands) {
    if (sub.features != command.Features()) continue;
    if (!state_.smartEnabled && sub.features != 0xD8) return command.Abort();
    return (this->*sub.handler)(command);
  }
  command.Abort();
}

void Drive::SmartReadData(Command& command) {
  const SmartBlock block = BuildSmartData(description_.smart, counters_, WrittenUnitSectors(description_));
  command.SendIn(block.data(), 512);
}

void Drive::SmartReadThresholds(Command& command) {
  const SmartBlock block = BuildSmartThresholds(description_.smart);
  command.SendIn(block.data(), 512);
}

void Drive::SmartEnable(Command&) {
  state_.smartEnabled = true;
  RefreshIdentify();
}

void Drive::SmartDisable(Command&) {
  state_.smartEnabled = false;
  RefreshIdentify();
}

void Drive::SmartReturnStatus(Command& command) {
  if (ThresholdExceeded(description_.smart))
    command.SetLbaMidHigh(0xF4, 0x2C);
  else
    command.SetLbaMidHigh(0x4F, 0xC2);
}

}  // namespace drive
