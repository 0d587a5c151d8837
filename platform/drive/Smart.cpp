#include "platform/drive/Smart.h"

#include <algorithm>

#include "platform/drive/Drive.h"
#include "platform/drive/Identify.h"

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

SmartBlock Header() {
  SmartBlock block{};
  block[0] = static_cast<std::uint8_t>(kSmartVersion);
  block[1] = static_cast<std::uint8_t>(kSmartVersion >> 8);
  return block;
}

}  // namespace

SmartBlock BuildSmartData(const SmartDescription& smart) {
  SmartBlock b = Header();
  const int n = std::min<int>(static_cast<int>(smart.attributes.size()), kEntries);
  for (int i = 0; i < n; ++i) {
    const SmartAttribute& a = smart.attributes[i];
    std::uint8_t* e = &b[2 + kEntrySize * i];
    e[0] = a.id;
    e[1] = static_cast<std::uint8_t>(a.flags);
    e[2] = static_cast<std::uint8_t>(a.flags >> 8);
    e[3] = a.current;
    e[4] = a.worst;
    for (int k = 0; k < 6; ++k) e[5 + k] = static_cast<std::uint8_t>(a.raw >> (8 * k));
    e[11] = 0;  // reserved
  }
  b[362] = 0x00;  // off-line data collection: never started
  b[363] = 0x00;  // self-test execution: last one completed without error
  b[367] = 0x00;  // off-line data collection capability: none
  b[368] = 0x03;  // SMART capability: saves data before power-saving, autosave timer
  b[370] = 0x00;  // error logging: not supported
  Seal(b, smart.badChecksum);
  return b;
}

SmartBlock BuildSmartThresholds(const SmartDescription& smart) {
  SmartBlock b = Header();
  const int n = std::min<int>(static_cast<int>(smart.attributes.size()), kEntries);
  for (int i = 0; i < n; ++i) {
    b[2 + kEntrySize * i] = smart.attributes[i].id;
    b[2 + kEntrySize * i + 1] = smart.attributes[i].threshold;
  }
  Seal(b, smart.badChecksum);
  return b;
}

bool ThresholdExceeded(const SmartDescription& smart) {
  return std::any_of(smart.attributes.begin(), smart.attributes.end(),
                     [](const SmartAttribute& a) { return a.threshold != 0 && a.current <= a.threshold; });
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
  const SmartBlock block = BuildSmartData(description_.smart);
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
