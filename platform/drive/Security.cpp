// The security feature set: SET PASSWORD, UNLOCK, ERASE PREPARE, ERASE UNIT, FREEZE LOCK and
// DISABLE PASSWORD over the states of IDENTIFY word 128 (supported, enabled, locked, frozen, count
// expired, level maximum). The dispatcher refuses them all on a drive without the feature set.
//
//   state                     SET PWD  UNLOCK  PREPARE  ERASE  FREEZE  DISABLE
//   disabled                  yes      ABRT    yes      (1)    yes     ABRT
//   disabled, frozen          ABRT     ABRT    ABRT     ABRT   yes     ABRT
//   enabled, locked           ABRT     yes     yes      yes    ABRT    ABRT
//   enabled, unlocked         yes      yes     yes      yes    yes     yes
//   enabled, unlocked, frozen ABRT     ABRT    ABRT     ABRT   yes     ABRT
//   (1) only with the master password
// A wrong password in UNLOCK of a locked drive or in ERASE UNIT uses up one of five attempts; once
// they are used up, UNLOCK and ERASE UNIT are refused until the next power-up (DISABLE PASSWORD of an
// unlocked drive still takes the right password). A wrong password elsewhere is refused without
// counting. ERASE UNIT runs only as the command right after a successful ERASE PREPARE. A drive
// described with security enabled starts locked, as after any power-up.
#include "platform/drive/Security.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/drive/Drive.h"

namespace drive {
namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::filesystem::path SecurityFile(const std::filesystem::path& image) {
  return image.parent_path() / (image.stem().string() + ".security.json");
}

}  // namespace

Password PasswordFromText(const std::string& text) {
  Password p{};
  for (std::size_t i = 0; i < text.size() && i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(text[i]);
  return p;
}

std::string PasswordToHex(const Password& password) {
  std::string hex;
  char two[3];
  for (auto b : password) {
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}

std::optional<Password> PasswordFromHex(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  Password p{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return std::nullopt;
    p[i] = static_cast<std::uint8_t>(value);
  }
  return p;
}

SecurityBlock ReadSecurityBlock(const std::uint8_t* data) {
  SecurityBlock block;
  block.control = Le16(data);
  std::copy(data + 2, data + 34, block.password.begin());
  block.masterIdentifier = Le16(data + 34);
  return block;
}

void Drive::LoadSecurity() {
  const SecurityDescription& d = description_.security;
  state_.security = d;
  state_.security.locked = d.enabled;  // power-up: an enabled drive is locked
  state_.masterIdentifier = d.masterIdentifier;
  userPassword_ = PasswordFromText(d.userPassword);
  masterPassword_ = PasswordFromText(d.masterPassword);
  attemptsLeft_ = d.countExpired ? 0 : kPasswordAttempts;

  const auto file = SecurityFile(store_.Image());
  std::ifstream in(file);
  if (!in) return;  // the drive has not changed its security state yet
  try {
    const auto j = nlohmann::json::parse(in);
    state_.security.enabled = j.at("enabled").get<bool>();
    state_.security.locked = j.at("locked").get<bool>();
    state_.security.levelMax = j.at("levelMax").get<bool>();
    state_.masterIdentifier = j.at("masterIdentifier").get<std::uint16_t>();
    const auto user = PasswordFromHex(j.at("userPassword").get<std::string>());
    const auto master = PasswordFromHex(j.at("masterPassword").get<std::string>());
    if (!user || !master) throw std::runtime_error("a password is not 64 hexadecimal digits");
    userPassword_ = *user;
    masterPassword_ = *master;
  } catch (const std::exception& e) {
    throw std::runtime_error("the security state " + file.string() + " cannot be read: " + e.what());
  }
}

void Drive::SaveSecurity() {
  const nlohmann::json j = {{"enabled", state_.security.enabled},
                            {"locked", state_.security.locked},
                            {"levelMax", state_.security.levelMax},
                            {"masterIdentifier", state_.masterIdentifier},
                            {"userPassword", PasswordToHex(userPassword_)},
                            {"masterPassword", PasswordToHex(masterPassword_)}};
  std::ofstream(SecurityFile(store_.Image()), std::ios::trunc) << j.dump(2) << '\n';
  RefreshIdentify();
}

void Drive::PowerOnSecurity() {
  SecurityDescription& s = state_.security;
  s.frozen = false;
  s.locked = s.enabled;
  s.countExpired = false;
  attemptsLeft_ = kPasswordAttempts;
  erasePrepared_ = false;
  SaveSecurity();
}

bool Drive::CheckPassword(Command& command, const SecurityBlock& block, bool counts) {
  if (block.password == (block.Master() ? masterPassword_ : userPassword_)) return true;
  if (counts && attemptsLeft_ > 0 && --attemptsLeft_ == 0) {
    state_.security.countExpired = true;
    RefreshIdentify();
  }
  command.Abort();
  return false;
}

void Drive::SecuritySetPassword(Command& command) {
  const std::uint8_t* data = command.Receive(kSectorSize);
  SecurityDescription& s = state_.security;
  if (data == nullptr || s.frozen || s.locked) return command.Abort();
  const SecurityBlock block = ReadSecurityBlock(data);
  if (block.Master()) {
    // The master password waits for the next user password; the identifier 0 or 0xFFFF keeps the old one.
    masterPassword_ = block.password;
    if (block.masterIdentifier != 0x0000 && block.masterIdentifier != 0xFFFF)
      state_.masterIdentifier = block.masterIdentifier;
  } else {
    userPassword_ = block.password;
    s.enabled = true;
    s.levelMax = block.LevelMaximum();
  }
  SaveSecurity();
}

void Drive::SecurityUnlock(Command& command) {
  const std::uint8_t* data = command.Receive(kSectorSize);
  const SecurityDescription& s = state_.security;
  if (data == nullptr || s.frozen || !s.enabled) return command.Abort();
  const SecurityBlock block = ReadSecurityBlock(data);
  if (block.Master() && s.levelMax) return command.Abort();  // maximum level: the master only erases
  if (attemptsLeft_ == 0) return command.Abort();
  if (!CheckPassword(command, block, s.locked)) return;
  state_.security.locked = false;
  SaveSecurity();
}

void Drive::SecurityErasePrepare(Command& command) {
  if (state_.security.frozen) return command.Abort();
  erasePrepared_ = true;
}

void Drive::SecurityEraseUnit(Command& command) {
  const std::uint8_t* data = command.Receive(kSectorSize);
  SecurityDescription& s = state_.security;
  if (data == nullptr || !eraseArmed_ || s.frozen) return command.Abort();
  const SecurityBlock block = ReadSecurityBlock(data);
  if (block.Enhanced()) return command.Abort();  // word 128 bit 5: enhanced erase not supported
  if (!s.enabled && !block.Master()) return command.Abort();
  if (attemptsLeft_ == 0) return command.Abort();
  if (!CheckPassword(command, block, true)) return;
  if (!store_.Clear()) return command.Abort();
  userPassword_ = Password{};
  s.enabled = false;
  s.locked = false;
  s.levelMax = false;
  SaveSecurity();
  command.Take(description_.security.eraseSeconds);
}

void Drive::SecurityFreezeLock(Command& command) {
  if (state_.security.locked) return command.Abort();
  state_.security.frozen = true;
  RefreshIdentify();
}

void Drive::SecurityDisablePassword(Command& command) {
  const std::uint8_t* data = command.Receive(kSectorSize);
  SecurityDescription& s = state_.security;
  if (data == nullptr || s.frozen || s.locked || !s.enabled) return command.Abort();
  const SecurityBlock block = ReadSecurityBlock(data);
  if (block.Master() && s.levelMax) return command.Abort();
  if (!CheckPassword(command, block, false)) return;
  userPassword_ = Password{};
  s.enabled = false;
  s.levelMax = false;
  SaveSecurity();
}

}  // namespace drive
