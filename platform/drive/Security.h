// The ATA security feature set of the emulated drive: the passwords and the data block of the
// password commands. The state machine itself lives in Security.cpp as handlers of the Drive.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace drive {

using Password = std::array<std::uint8_t, 32>;

// A password given as text: its bytes (at most 32), the rest of the field zero.
Password PasswordFromText(const std::string& text);
// 64 hexadecimal digits and back (nothing for a text that is not 64 digits).
std::string PasswordToHex(const Password& password);
std::optional<Password> PasswordFromHex(const std::string& hex);

// The first 36 bytes of the 512 bytes of SET PASSWORD, UNLOCK, ERASE UNIT and DISABLE PASSWORD:
// word 0 the control word, words 1-16 the password, word 17 the master password identifier.
struct SecurityBlock {
  std::uint16_t control = 0;
  Password password{};
  std::uint16_t masterIdentifier = 0;

  bool Master() const { return (control & 0x0001) != 0; }        // bit 0: 1 master, 0 user
  bool Enhanced() const { return (control & 0x0002) != 0; }      // bit 1 of ERASE UNIT
  bool LevelMaximum() const { return (control & 0x0100) != 0; }  // bit 8 of SET PASSWORD
};
SecurityBlock ReadSecurityBlock(const std::uint8_t* data);

// Wrong passwords the drive takes before UNLOCK, DISABLE PASSWORD and ERASE UNIT refuse every
// attempt until the next power-up (IDENTIFY word 128 bit 4).
constexpr int kPasswordAttempts = 5;

}  // namespace drive
