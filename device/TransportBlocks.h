// Request blocks the transports keep in the device object between commands.
#pragma once
#include <cstdint>

// Filled by the transports; laid out in transport headers as they come.
struct DEVICE_TRANSPORT_AREA {
  std::uint8_t inRegs[8] = {};          // input register image of the next command
  std::uint8_t prevInRegs[8] = {};      // its previous (48-bit high-order) registers
  std::uint8_t sentRegs[8] = {};        // the two images as last sent by the direct ATA transport
  std::uint8_t sentPrevRegs[8] = {};
};
