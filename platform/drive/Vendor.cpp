// The vendor-unique protocol: parameter blocks, the answers to their selectors, and the commands
// that carry them (0xFF for protocol 1, WRITE BUFFER / READ BUFFER in the vendor mode for
// protocol 2).
#include "platform/drive/Vendor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/drive/Drive.h"

namespace drive {
namespace {

constexpr char kStatusTag[] = {'B', 'r', 'L', 'x'};
constexpr char kSpoiledTag[] = {'x', 'L', 'r', 'B'};
constexpr std::size_t kStatusValueOffset = 16;
constexpr std::size_t kFieldSize = 16;
constexpr std::uint32_t kShortMoves = 16;

// Bytes of no meaning, the same for every answer of one kind.
void FillGarbage(Sector& bytes, std::uint32_t seed) {
  std::uint32_t x = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 7);
  }
}

void PutText(Sector& bytes, std::size_t offset, const std::string& text, std::size_t size) {
  std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), size));
}

void PutLe32(Sector& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Malformation MalformationOf(const VendorDescription& vendor, VendorAnswer answer) {
  auto it = vendor.malformed.find(answer);
  return it == vendor.malformed.end() ? Malformation::None : it->second;
}

VendorReply FirmwareNameAnswer(const VendorDescription& vendor, std::uint16_t) {
  VendorReply r;
  PutText(r.bytes, 0, vendor.firmwareName, 8);
  return r;
}

VendorReply SenseAnswer(const VendorDescription&, std::uint16_t senseWord) {
  VendorReply r;
  r.bytes[0] = static_cast<std::uint8_t>(senseWord);
  r.bytes[1] = static_cast<std::uint8_t>(senseWord >> 8);
  return r;
}

// Fourteen 16-byte text fields: board name, hardware version, then six label / value pairs.
VendorReply HardwareInfoAnswer(const VendorDescription& vendor, bool spoilLabels) {
  VendorReply r;
  PutText(r.bytes, 0, vendor.board, kFieldSize);
  PutText(r.bytes, kFieldSize, vendor.hardwareVersion, kFieldSize);
  for (std::size_t i = 0; i < vendor.labels.size(); ++i) {
    const std::size_t label = 2 * kFieldSize + 2 * kFieldSize * i;
    if (!spoilLabels) PutText(r.bytes, label, vendor.labels[i], kFieldSize);
    PutText(r.bytes, label + kFieldSize, vendor.values[i], kFieldSize);
  }
  return r;
}

// "BrLx", twelve unused bytes, the 32-bit status value.
VendorReply StatusAnswer(std::uint32_t value, bool spoilTag) {
  VendorReply r;
  std::memcpy(r.bytes.data(), spoilTag ? kSpoiledTag : kStatusTag, 4);
  PutLe32(r.bytes, kStatusValueOffset, value);
  return r;
}

struct Selector {
  std::uint8_t byte0;
  std::uint8_t byte1;
  VendorAnswer answer;
};

constexpr Selector kSelectors[] = {
    {0x0A, 0x07, VendorAnswer::FirmwareName},  {0x0D, 0x50, VendorAnswer::Temperature},
    {0x0D, 0x51, VendorAnswer::LinkSpeed},     {0x0D, 0x53, VendorAnswer::ReservedSpace},
    {0x1A, 0x00, VendorAnswer::Sense},         {0x21, 0x00, VendorAnswer::HardwareInfo},
};

VendorReply Answer(const VendorDescription& vendor, VendorAnswer answer, std::uint16_t senseWord) {
  const bool badTag = MalformationOf(vendor, answer) == Malformation::BadTag;
  switch (answer) {
    case VendorAnswer::FirmwareName: return FirmwareNameAnswer(vendor, senseWord);
    case VendorAnswer::Temperature: return StatusAnswer(vendor.temperature, badTag);
    case VendorAnswer::LinkSpeed: return StatusAnswer(vendor.linkSpeed, badTag);
    case VendorAnswer::ReservedSpace: return StatusAnswer(vendor.reservedSpace, badTag);
    case VendorAnswer::Sense: return SenseAnswer(vendor, senseWord);
    case VendorAnswer::HardwareInfo: return HardwareInfoAnswer(vendor, badTag);
    case VendorAnswer::Eeprom: break;
  }
  return VendorReply{};
}

bool Signed(const Command& command, const std::array<std::uint8_t, 3>& signature) {
  return command.LbaLow() == signature[0] && command.LbaMid() == signature[1] && command.LbaHigh() == signature[2];
}

}  // namespace

VendorReply Spoil(VendorReply reply, Malformation how, std::uint32_t seed) {
  if (how == Malformation::Short) reply.moves = kShortMoves;
  if (how == Malformation::Garbage) FillGarbage(reply.bytes, seed);
  return reply;
}

bool OfSupportedLines(const std::string& model) {
  return model.rfind("VANTREL QX", 0) == 0 || model.rfind("Zelvo", 0) == 0;
}

std::optional<VendorReply> BuildVendorAnswer(const VendorDescription& vendor, const Sector& block,
                                             std::uint16_t senseWord) {
  for (const auto& s : kSelectors)
    if (block[0] == s.byte0 && block[1] == s.byte1)
      return Spoil(Answer(vendor, s.answer, senseWord), MalformationOf(vendor, s.answer),
                   static_cast<std::uint32_t>(s.answer) + 1);
  return std::nullopt;
}

std::uint16_t SenseWordFor(std::uint8_t error) {
  struct Row {
    std::uint8_t bit;
    std::uint8_t key;
    std::uint8_t asc;
  };
  static constexpr Row kRows[] = {
      {kErrorUnc, 0x03, 0x11},   // medium error: unrecovered read error
      {kErrorIdnf, 0x05, 0x21},  // illegal request: logical block address out of range
      {0x80, 0x0B, 0x47},        // interface CRC: aborted command, parity error
      {kErrorAbrt, 0x0B, 0x00},  // aborted command
  };
  for (const auto& row : kRows)
    if (error & row.bit) return static_cast<std::uint16_t>(row.key | row.asc << 8);
  return 0x0004;  // hardware error
}

// Protocol 1: 0xFC takes one sector of parameter block; 0xFD answers it with `count` sectors (the
// answer, then zeros) and forgets the block. An unknown selector, an answer without a block, and an
// answer without a data-in phase are aborted.
void Drive::VendorUnique(Command& command) {
  if (!OfSupportedLines(description_.model)) return command.Abort();
  if (command.Features() == kVendorSendBlock) {
    vendor_.parameterBlock.reset();
    if (command.SectorCount() != 1) return command.Abort();
    const std::uint8_t* block = command.Receive(kSectorSize);
    if (block == nullptr) return command.Abort();
    Sector copy;
    std::memcpy(copy.data(), block, kSectorSize);
    vendor_.parameterBlock = copy;
    return;
  }
  if (command.Features() != kVendorReadAnswer) return command.Abort();
  const auto block = std::exchange(vendor_.parameterBlock, std::nullopt);
  if (!block || !command.DataIn()) return command.Abort();
  const std::uint16_t senseWord = (*block)[0] == 0x1A ? faults_.NextSenseWord().value_or(vendor_.senseWord)
                                                       : vendor_.senseWord;
  const auto reply = BuildVendorAnswer(description_.vendor, *block, senseWord);
  if (!reply) return command.Abort();
  std::vector<std::uint8_t> data(static_cast<std::size_t>(command.SectorCount()) * kSectorSize, 0);
  std::copy(reply->bytes.begin(), reply->bytes.end(), data.begin());
  const std::uint32_t moves = command.SectorCount() == 1 ? reply->moves : static_cast<std::uint32_t>(data.size());
  const std::uint32_t n = std::min(command.Limit(static_cast<std::uint32_t>(data.size())), moves);
  if (n > 0) std::memcpy(command.InBuffer(), data.data(), n);
  command.Moved(n);
}

// Protocol 2's parameter block: one sector under the vendor-mode signature, carrying the marker.
void Drive::WriteBuffer(Command& command) {
  if (!OfSupportedLines(description_.model) || !Signed(command, kVendorModeSignature)) return command.Abort();
  vendor_.parameterBlock.reset();
  const std::uint8_t* block = command.Receive(kSectorSize);
  if (block == nullptr || !std::equal(kVendorModeMarker.begin(), kVendorModeMarker.end(), block + 28))
    return command.Abort();
  Sector copy;
  std::memcpy(copy.data(), block, kSectorSize);
  vendor_.parameterBlock = copy;
}

// READ BUFFER: the EEPROM under its signature; in the vendor mode the header of the answer to the
// last block (features 0x80), or sector j of that answer (j in features, LBA low and count).
void Drive::ReadBuffer(Command& command) {
  if (!OfSupportedLines(description_.model)) return command.Abort();
  if (Signed(command, kEepromSignature)) return EepromRead(command);
  if (command.LbaMid() != kVendorModeSignature[1] || command.LbaHigh() != kVendorModeSignature[2])
    return command.Abort();

  if (command.Features() == kVendorModeHeader && command.LbaLow() == kVendorModeSignature[0]) {
    vendor_.staged.reset();
    const auto block = std::exchange(vendor_.parameterBlock, std::nullopt);
    if (!block) return command.Abort();
    const auto reply = BuildVendorAnswer(description_.vendor, *block, vendor_.senseWord);
    if (!reply) return command.Abort();
    vendor_.staged = reply;
    Sector header{};
    header[0] = 1;  // the answer's length in sectors, 32 bits little-endian
    return command.SendIn(header.data(), kSectorSize);
  }

  const std::uint32_t j = std::uint32_t{command.Features()} << 16 | std::uint32_t{command.LbaLow()} << 8 |
                          command.CountRegister();
  if (!vendor_.staged || j != 0) return command.Abort();
  const std::uint32_t n = std::min(command.Limit(kSectorSize), vendor_.staged->moves);
  if (n > 0) std::memcpy(command.InBuffer(), vendor_.staged->bytes.data(), n);
  command.Moved(n);
}

}  // namespace drive
