// Live status of the maker's drives: temperature state, SATA link speed, available reserved space.
#include <cstring>

#include "device/DiskDevice.h"
#include "platform/vcl/SysUtils.h"

// One entry per status read. StatusRead puts `selector` in byte 1 of the vendor parameter block,
// turns the decoded status into the reply line with `line`, and starts its exception line with
// `exceptionText`.
struct DiskDevice::STATUS_READ {
  std::uint8_t selector;                         // byte 1 of the vendor parameter block
  AnsiString (*line)(std::int32_t status);       // the white line of a good answer
  const char* exceptionText;
};

namespace {

// Byte 0 of the parameter block, the same for all three reads.
constexpr std::uint8_t kStatusBlock = 0x0D;
// The answer length requested from VU; readLength_ must reach it before the answer is decoded.
constexpr std::uint32_t kAnswerBytes = 512;
// The four bytes the answer must start with, or the read reports a header error.
constexpr char kTag[4] = {'B', 'r', 'L', 'x'};
// Passed to VU as the direction, so the answer is read from the drive.
constexpr int kStatusDataIn = 1;

// Only 0 and 255 have their own text; any other state gives the unknown line.
AnsiString TemperatureLine(std::int32_t state) {
  if (state == 0) return "Low Temperture";
  if (state == 255) return "High Temperture";
  return "Unkonwn Temperture";
}

// Codes 1 to 3 map to the three link speeds; 0 and every other code give the unknown line.
AnsiString SataSpeedLine(std::int32_t code) {
  switch (code) {
    case 1: return "SATA Link Speed : 1.5G";
    case 2: return "SATA Link Speed : 3G";
    case 3: return "SATA Link Speed : 6G";
    default: return "SATA Link Speed : Unknown";
  }
}

// The percent is printed in decimal, e.g. 87 gives "Available Reserved Space : 87 %".
AnsiString ReservedSpaceLine(std::int32_t percent) {
  return "Available Reserved Space : " + IntToStr(percent) + " %";
}

}  // namespace

// The three reads differ only in these three members; everything else is shared in StatusRead.
static const DiskDevice::STATUS_READ kTemperature{0x50, TemperatureLine, "DiskDevice-ReadTemperture Exception Error : "};
static const DiskDevice::STATUS_READ kSataSpeed{0x51, SataSpeedLine, "DiskDevice-ReadSataSpeed Exception Error : "};
static const DiskDevice::STATUS_READ kReservedSpace{0x53, ReservedSpaceLine,
                                                   "DiskDevice-GetAvailableReservedSpace Exception Error : "};

std::uint8_t DiskDevice::StatusRead(const STATUS_READ& member, HANDLE handle, ReplyList& replies,
                                    const ATA_ADDRESSING& address, std::int32_t& status) {
  try {
    ResizeBuffers(kAnswerBytes);
    // The parameter block is 0x0D, the selector, then twelve zero bytes, with a 512-byte incoming
    // answer. VU picks vendor protocol 1 or 2 from vendorProtocol_.
    const std::uint8_t result = VU(handle, replies, address, kStatusBlock, member.selector, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, kStatusDataIn, kAnswerBytes);
    // A failing VU result is returned as it is, with VU's reply lines left in place.
    if (result != kResultPass) return result;
    // On a pass VU's lines are dropped, so the status or header-error line is the only reply.
    replies.clear();
    const std::uint8_t* answer = readBuffer_;
    if (!answer || readLength_ < kAnswerBytes) {  // no answer to read: treat as a wrong header
      replies.push_back({"Command Header Error !", clRed});
      return kResultFail;
    }
    std::uint32_t value = 0;
    // Bytes 16 to 19 are read little-endian: 57 00 00 00 gives 0x57 = 87. `status` is stored
    // before the tag check, so the caller gets it even when the header is wrong.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(answer[16 + i]) << (8 * i);
    status = static_cast<std::int32_t>(value);
    if (std::memcmp(answer, kTag, sizeof kTag) != 0) {
      replies.push_back({"Command Header Error !", clRed});
      return kResultFail;
    }
    // The line is built from the same value the caller receives in `status`.
    replies.push_back({member.line(status), clWhite});
    return kResultPass;
  } catch (...) {
    // Any exception in the steps above gives the entry's exception text and kResultException.
    AppendExceptionLine(replies, member.exceptionText);
    return kResultException;
  }
}

std::uint8_t DiskDevice::ReadTemperture(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                        std::int32_t& status) {
  // The handle forms are thin forwards to StatusRead with their table entry.
  return StatusRead(kTemperature, handle, replies, address, status);
}

std::uint8_t DiskDevice::ReadSataSpeed(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                       std::int32_t& status) {
  return StatusRead(kSataSpeed, handle, replies, address, status);
}

std::uint8_t DiskDevice::GetAvailableReservedSpace(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                                   std::int32_t& status) {
  return StatusRead(kReservedSpace, handle, replies, address, status);
}

std::uint8_t DiskDevice::ReadTemperture(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                        std::int32_t& status) {
  // The path forms hand CallOnDevicePath a lambda that runs the handle form on the HANDLE it
  // supplies, with the same replies, address and status.
  return CallOnDevicePath(kReadTemperturePath, path, replies,
                          [&](HANDLE h) { return ReadTemperture(h, replies, address, status); });
}

std::uint8_t DiskDevice::ReadSataSpeed(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                       std::int32_t& status) {
  return CallOnDevicePath(kReadSataSpeedPath, path, replies,
                          [&](HANDLE h) { return ReadSataSpeed(h, replies, address, status); });
}

std::uint8_t DiskDevice::GetAvailableReservedSpace(const AnsiString& path, ReplyList& replies,
                                                   const ATA_ADDRESSING& address, std::int32_t& status) {
  return CallOnDevicePath(kGetAvailableReservedSpacePath, path, replies,
                          [&](HANDLE h) { return GetAvailableReservedSpace(h, replies, address, status); });
}
