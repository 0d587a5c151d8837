#include "platform/drive/Identify.h"

#include <algorithm>
#include <cmath>

#include "platform/drive/Drive.h"

namespace drive {
namespace {

void Put(IdentifyPage& page, int word, std::uint16_t value) {
  page[2 * word] = static_cast<std::uint8_t>(value);
  page[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Bit(bool on, int bit) { return on ? static_cast<std::uint16_t>(1u << bit) : 0; }

// Words 89 and 90 count in units of 2 minutes: 1-254 mean 2 to 508 minutes, 255 more than that.
std::uint16_t EraseTimeWord(double seconds) {
  const double units = std::ceil(seconds / 120.0);
  return static_cast<std::uint16_t>(std::clamp(units, 1.0, 255.0));
}

}  // namespace

void PutAtaString(IdentifyPage& page, int first, int words, const std::string& text) {
  for (int i = 0; i < 2 * words; ++i) {
    const char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
    // Character i goes to the high byte of its word when i is even.
    page[2 * first + (i ^ 1)] = static_cast<std::uint8_t>(c);
  }
}

std::uint8_t BlockSum(const std::uint8_t* block) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 512; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  return sum;
}

IdentifyPage BuildIdentifyPage(const DriveDescription& d, const IdentifyState& state) {
  if (d.identifyRaw) return *d.identifyRaw;

  IdentifyPage p{};
  const std::uint64_t count28 = std::min<std::uint64_t>(d.sectors, 0x0FFFFFFF);
  const std::uint64_t count48 = d.lba48 ? d.sectors : 0;
  const SecurityDescription& sec = state.security;

  Put(p, 0, 0x0040);                          // general configuration: ATA device, fixed
  Put(p, 1, 16383);                           // obsolete: cylinders
  Put(p, 2, 0xC837);                          // specific configuration: no spin-up needed
  Put(p, 3, 16);                              // obsolete: heads
  Put(p, 6, 63);                              // obsolete: sectors per track
  PutAtaString(p, 10, 10, d.serial);          // words 10-19: serial number
  PutAtaString(p, 23, 4, d.firmware);         // words 23-26: firmware revision
  PutAtaString(p, 27, 20, d.model);           // words 27-46: model number
  Put(p, 47, 0x8010);                         // READ/WRITE MULTIPLE: up to 16 sectors
  Put(p, 49, 0x0F00);                         // capabilities: LBA, DMA, IORDY
  Put(p, 50, 0x4000);                         // capabilities: word valid
  Put(p, 53, 0x0007);                         // words 54-58, 64-70 and 88 valid
  Put(p, 54, 16383);                          // obsolete: current cylinders
  Put(p, 55, 16);                             // obsolete: current heads
  Put(p, 56, 63);                             // obsolete: current sectors per track
  Put(p, 57, 0xFC10);                         // obsolete: current capacity 16514064, low word
  Put(p, 58, 0x00FB);                         //   and high word
  Put(p, 59, 0x0110);                         // multiple sector setting valid: 16
  Put(p, 60, static_cast<std::uint16_t>(count28));        // sectors for 28-bit commands, low word
  Put(p, 61, static_cast<std::uint16_t>(count28 >> 16));  //   and high word
  Put(p, 63, 0x0007);                         // multiword DMA modes 0-2 supported
  Put(p, 64, 0x0003);                         // PIO modes 3 and 4 supported
  Put(p, 65, 120);                            // minimum multiword DMA cycle time (ns)
  Put(p, 66, 120);                            // recommended multiword DMA cycle time
  Put(p, 67, 120);                            // minimum PIO cycle time without flow control
  Put(p, 68, 120);                            // minimum PIO cycle time with IORDY
  Put(p, 76, 0x000E);                         // SATA: Gen1, Gen2 and Gen3 signalling speeds
  Put(p, 77, 0x0006);                         // SATA additional: negotiated speed Gen3 (bits 3-1)
  Put(p, 80, 0x01F0);                         // major version: ATA/ATAPI-4 to ATA8-ACS
  // supported: SMART, security, power management, write cache, look-ahead, WRITE and READ BUFFER
  Put(p, 82, 0x3069 | Bit(sec.supported, 1));
  Put(p, 83, 0x5000 | Bit(d.lba48, 10) | Bit(d.lba48, 13));  // 48-bit, FLUSH CACHE (EXT)
  Put(p, 84, 0x4000 | Bit(d.wwn.has_value(), 8));            // world wide name supported
  Put(p, 85, 0x3068 | Bit(state.smartEnabled, 0) | Bit(sec.enabled, 1));  // enabled features
  Put(p, 86, 0x1000 | Bit(d.lba48, 10) | Bit(d.lba48, 13));  // 48-bit, FLUSH CACHE (EXT) enabled
  Put(p, 87, 0x4000 | Bit(d.wwn.has_value(), 8));            // world wide name present
  Put(p, 88, 0x407F);                         // Ultra DMA modes 0-6 supported, mode 6 selected
  if (sec.supported) {
    Put(p, 89, EraseTimeWord(d.security.eraseSeconds));  // SECURITY ERASE UNIT time
    Put(p, 92, state.masterIdentifier);       // master password identifier
  }
  for (int w = 0; w < 4; ++w)                 // words 100-103: sectors for 48-bit commands
    Put(p, 100 + w, static_cast<std::uint16_t>(count48 >> (16 * w)));
  Put(p, 106, 0x4000);                        // one logical sector per physical sector, 512 bytes
  if (d.wwn)                                  // words 108-111: world wide name, high word first
    for (int w = 0; w < 4; ++w) Put(p, 108 + w, static_cast<std::uint16_t>(*d.wwn >> (16 * (3 - w))));
  Put(p, 128, Bit(sec.supported, 0) | Bit(sec.enabled, 1) | Bit(sec.locked, 2) |  // security status
                  Bit(sec.frozen, 3) | Bit(sec.countExpired, 4) | Bit(sec.levelMax, 8));
  Put(p, 169, 0x0001);                        // DATA SET MANAGEMENT with the TRIM bit
  PutAtaString(p, 170, 4, d.additionalProductId);  // words 170-173: additional product identifier
  Put(p, 217, d.rotationRate);                // nominal media rotation rate (1: solid state)
  Put(p, 222, 0x103F);                        // transport: serial, ATA8-AST and SATA 1.0a to 3.0

  for (const auto& [word, value] : d.identifyWords) Put(p, word, value);

  // Word 255: integrity word.
  if (!d.noIdentifySignature) {
    p[510] = 0xA5;
    p[511] = 0;
    p[511] = static_cast<std::uint8_t>(0x100 - BlockSum(p.data()));
    if (d.badIdentifyChecksum) p[511] = static_cast<std::uint8_t>(p[511] + 1);
  }
  return p;
}

void Drive::IdentifyDevice(Command& command) { command.SendIn(identify_.data(), 512); }

}  // namespace drive
