// The maker's vendor-unique protocol as the drive answers it. Protocol 1: command 0xFF with features
// 0xFC carries a 512-byte parameter block, the next 0xFF with features 0xFD reads its answer.
// Protocol 2: WRITE BUFFER (0xE8) carries the block in the vendor mode (a signature in the LBA
// registers and a marker in bytes 28-31), READ BUFFER (0xE4) with features 0x80 reads a header
// holding the answer's sector count, then one READ BUFFER per sector. The EEPROM is read with READ
// BUFFER in the same mode under a signature of its own, after a preparatory READ BUFFER. Only the
// drives of the maker's supported lines speak it; every other drive aborts these commands.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/drive/Description.h"

namespace drive {

// Protocol 1.
constexpr std::uint8_t kVendorCommand = 0xFF;
constexpr std::uint8_t kVendorSendBlock = 0xFC;  // features: the parameter block follows (one sector out)
constexpr std::uint8_t kVendorReadAnswer = 0xFD; // features: the answer to the last block (count sectors in)

// Protocol 2 and the EEPROM: READ BUFFER and WRITE BUFFER in the vendor mode.
constexpr std::uint8_t kReadBuffer = 0xE4;
constexpr std::uint8_t kWriteBuffer = 0xE8;
constexpr std::array<std::uint8_t, 3> kVendorModeSignature = {0x5A, 0x56, 0x32};  // LBA low, mid, high
constexpr std::array<std::uint8_t, 4> kVendorModeMarker = {0x56, 0x55, 0x4D, 0x44};  // block bytes 28-31
constexpr std::uint8_t kVendorModeHeader = 0x80;  // READ BUFFER features: the answer's header
constexpr std::array<std::uint8_t, 3> kEepromSignature = {'E', 'P', 'R'};  // LBA low, mid, high
constexpr std::uint8_t kEepromPrepare = 0xFE;       // READ BUFFER features: the preparatory read
constexpr std::uint8_t kEepromIdentityPage = 0x01;  // READ BUFFER features: the identity page

// Offsets of the EEPROM identity page.
constexpr std::size_t kEepromWwnOffset = 184;     // 8 bytes, most significant first
constexpr std::size_t kEepromSerialOffset = 192;  // 32 ASCII bytes, 0xFF-padded
constexpr std::size_t kEepromPcbaOffset = 224;    // 32 ASCII bytes, 0xFF-padded

using Sector = std::array<std::uint8_t, 512>;

// One answer of the vendor protocol: its 512 bytes and how many of them the data phase moves.
struct VendorReply {
  Sector bytes{};
  std::uint32_t moves = 512;
};

// What the drive keeps of an exchange between two commands.
struct VendorState {
  std::optional<Sector> parameterBlock;  // written by 0xFC (or WRITE BUFFER), taken by the next answer
  std::optional<VendorReply> staged;     // protocol 2: the answer its sector reads come from
  bool eepromPrepared = false;           // the preparatory read came, the identity page may follow
  std::uint16_t senseWord = 0;           // of the last failed command: sense key, then ASC
};

// True for a model of the maker's supported lines: it begins with "VANTREL QX" or "Zelvo".
bool OfSupportedLines(const std::string& model);

// The answer to a parameter block, by its bytes 0 and 1 (selector); nullopt for a selector the drive
// does not know.
std::optional<VendorReply> BuildVendorAnswer(const VendorDescription& vendor, const Sector& block,
                                             std::uint16_t senseWord);

// The EEPROM identity page: world wide name, serial number and PCBA number at their offsets, every
// other byte erased (0xFF).
VendorReply BuildEepromPage(const DriveDescription& description);

// `reply` as a malformation other than a spoilt tag leaves it: cut to 16 bytes ("short"), or its
// bytes replaced by bytes of no meaning that depend only on `seed` ("garbage").
VendorReply Spoil(VendorReply reply, Malformation how, std::uint32_t seed);

// The sense word the sense answer reports for a command that failed with `error`.
std::uint16_t SenseWordFor(std::uint8_t error);

}  // namespace drive
