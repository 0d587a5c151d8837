// The ATA command: register images, the command table with its length checks, and the choice of
// transport from the drive's addressing values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/DiskDevice.h"

namespace {

constexpr std::int32_t kDefaultTimeoutSeconds = 60;
// Compared with osCode as an unsigned value: a negative code becomes a very large number and so
// counts as at least 6.
constexpr std::int32_t kFirstOsWithAtaPassThrough = 6;  // Windows XP SP2

constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioIn = 4;
constexpr std::uint8_t kProtocolPioOut = 5;
constexpr std::uint8_t kProtocolDma = 6;
constexpr std::uint8_t kProtocolFpdma = 12;

constexpr std::uint8_t kVendorCommand = 0xFF;
// ORed into the device register for the vendor command after the register image has been built.
constexpr std::uint8_t kVendorDeviceBit = 0x40;

// The data direction the table demands; Free leaves the direction to the lengths the caller
// passes.
enum class Need { None, In, Out, Free };

// How the data length a command requires follows from its registers.
enum class Size {
  Zero,           // no data
  Sector,         // 512 bytes
  Count8,         // low byte of the count x 512
  Count8Or128K,   // the same, 0 meaning 256 sectors
  Count16,        // low 16 bits of the count x 512
  Count16Or32M,   // the same, 0 meaning 65536 sectors
  // Low 16 bits of the features x 512, 0 meaning 65536 sectors.
  Features16Or32M,
  Microcode,      // DOWNLOAD MICROCODE: block count in count (low) and lbaLow (high byte)
  Free,           // the length of the call
};

// One row per group of codes that share a direction, a protocol and a length rule.
struct COMMAND_ROW {
  std::vector<std::uint8_t> codes;
  Need need;
  std::uint8_t protocol;
  Size size;
};

// LookUp returns the first row that lists a code, so a code listed twice takes its first row.
const COMMAND_ROW kCommandTable[] = {
    {{0x00, 0x27, 0x37, 0x40, 0x42, 0x70, 0xC6, 0xD2, 0xD4, 0xD8, 0xD9, 0xDA, 0xE0,
      0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xEA, 0xEF, 0xF3, 0xF5, 0xF8, 0xF9},
     Need::None, kProtocolNonData, Size::Zero},
    {{0x06}, Need::Out, kProtocolDma, Size::Count16},
    {{0x20, 0xC4}, Need::In, kProtocolPioIn, Size::Count8Or128K},
    {{0x24, 0x29}, Need::In, kProtocolPioIn, Size::Count16Or32M},
    {{0x25}, Need::In, kProtocolDma, Size::Count16Or32M},
    {{0x2F}, Need::In, kProtocolPioIn, Size::Count16},
    {{0x30, 0xC5}, Need::Out, kProtocolPioOut, Size::Count8Or128K},
    {{0x34, 0x39}, Need::Out, kProtocolPioOut, Size::Count16Or32M},
    {{0x35}, Need::Out, kProtocolDma, Size::Count16Or32M},
    {{0x3F}, Need::Out, kProtocolPioOut, Size::Count16},
    {{0x60}, Need::In, kProtocolFpdma, Size::Features16Or32M},
    {{0x61}, Need::Out, kProtocolFpdma, Size::Features16Or32M},
    {{0x92}, Need::Out, kProtocolPioOut, Size::Microcode},
    {{0xC8}, Need::In, kProtocolDma, Size::Count8Or128K},
    {{0xCA}, Need::Out, kProtocolDma, Size::Count8Or128K},
    {{0xD0, 0xE4, 0xEC}, Need::In, kProtocolPioIn, Size::Sector},
    {{0xD5}, Need::In, kProtocolPioIn, Size::Count8},
    {{0xD6}, Need::Out, kProtocolPioOut, Size::Count8},
    {{0xE8, 0xF1, 0xF2, 0xF4, 0xF6}, Need::Out, kProtocolPioOut, Size::Sector},
};
// 0xFF and every code not listed: free direction and length.
const COMMAND_ROW kFreeCommand = {{}, Need::Free, kProtocolNonData, Size::Free};

// Membership decides both the register layout and the default 48-bit flag.
constexpr std::uint8_t k48BitCommands[] = {0x06, 0x24, 0x25, 0x27, 0x29, 0x2F, 0x34, 0x35,
                                           0x37, 0x39, 0x3F, 0x42, 0x60, 0x61, 0xEA};
// These codes get a 64-byte sense buffer on the SCSI paths; all other codes get 32 bytes.
constexpr std::uint8_t kLongSenseCommands[] = {0x2F, 0xE5, 0xEC, 0xEF};

template <std::size_t N>
bool Listed(const std::uint8_t (&list)[N], std::uint8_t code) {
  return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

const COMMAND_ROW& LookUp(std::uint8_t code) {
  for (const auto& row : kCommandTable)
    if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) return row;
  return kFreeCommand;
}

// Only the low bytes count: with Count8Or128K, a count of 0x0108 gives 8 x 512 = 4096, and a count
// of 0 gives 131072.
std::int64_t RequiredLength(Size size, std::int32_t features, std::int32_t count,
                            std::int32_t lbaLow) {
  const std::int64_t count8 = count & 0xFF;
  const std::int64_t count16 = count & 0xFFFF;
  const std::int64_t features16 = features & 0xFFFF;
  switch (size) {
    case Size::Zero: return 0;
    case Size::Sector: return 512;
    case Size::Count8: return count8 * 512;
    case Size::Count8Or128K: return count8 ? count8 * 512 : 131072;
    case Size::Count16: return count16 * 512;
    case Size::Count16Or32M: return count16 ? count16 * 512 : 33554432;
    case Size::Features16Or32M: return features16 ? features16 * 512 : 33554432;
    case Size::Microcode: return ((((lbaLow & 0xFF) * 256) + 255) & count) * std::int64_t{512};
    // The caller never compares -1, because a free row skips the length check.
    case Size::Free: return -1;
  }
  return -1;
}

}  // namespace

// Writes the register images into the transport's own buffers and checks the lengths against the
// table. It then hands the images to exactly one transport, or refuses without sending anything.
std::uint8_t DiskDevice::ATA(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                             std::int32_t command, std::int32_t features, std::int32_t count,
                             std::int32_t lbaLow, std::int32_t lbaMid, std::int32_t lbaHigh,
                             std::int32_t device, std::int32_t inLength, std::int32_t outLength,
                             std::int32_t randomFill, std::int32_t directPortValue,
                             std::int32_t directPortOption, std::int32_t patternFill,
                             std::int32_t force48Bit, std::int32_t force28Bit,
                             std::int32_t skipChecks) {
  (void)directPortValue;   // handed only to the direct-port path, which sends nothing
  (void)directPortOption;

  // 1. the register images
  std::uint8_t* cur = transport_.inRegs;
  std::uint8_t* prev = transport_.prevInRegs;
  // Both images are cleared so that bytes no branch writes, such as cur[7] and the whole previous
  // image of a 28-bit command, are zero.
  std::memset(cur, 0, 8);
  std::memset(prev, 0, 8);
  const auto code = static_cast<std::uint8_t>(command);
  const bool listed48 = Listed(k48BitCommands, code);
  auto byte = [](std::int32_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
  cur[0] = byte(features, 0);
  cur[1] = byte(count, 0);
  cur[2] = byte(lbaLow, 0);
  // For example, lbaLow 0x1234, lbaMid 0x5678 and lbaHigh 0x9ABC give cur[2..4] = 34 12 78 and
  // prev[2..4] = 56 BC 9A.
  if (listed48) {  // the three LBA arguments are the 16-bit pieces of the 48-bit LBA
    prev[0] = byte(features, 8);
    prev[1] = byte(count, 8);
    cur[3] = byte(lbaLow, 8);
    cur[4] = byte(lbaMid, 0);
    prev[2] = byte(lbaMid, 8);
    prev[3] = byte(lbaHigh, 0);
    prev[4] = byte(lbaHigh, 8);
  } else {
    // Only the low byte of each argument is used; the higher bits are dropped.
    cur[3] = byte(lbaMid, 0);
    cur[4] = byte(lbaHigh, 0);
  }
  cur[5] = byte(device, 0);
  cur[6] = code;
  // force48Bit wins over force28Bit. Forcing only changes the flag, not the register layout chosen
  // above.
  const std::int32_t is48Bit = force48Bit == 1 ? 1 : force28Bit == 1 ? 0 : (listed48 ? 1 : 0);

  // 2. the command table; 3. the sense length of the SCSI paths
  const COMMAND_ROW& row = LookUp(code);
  if (code == kVendorCommand) cur[5] |= kVendorDeviceBit;
  const std::uint8_t senseLength = Listed(kLongSenseCommands, code) ? 64 : 32;
  // Computed for every row, but used only for rows that are not free.
  const std::int64_t required = RequiredLength(row.size, features, count, lbaLow);
  const bool freeLength = row.need == Need::Free;

  // 4. the length checks
  auto refuse = [&](const AnsiString& text) {
    replies.push_back({text, clRed});
    return kResultSyntaxError;
  };
  // skipChecks only relaxes the checks made when data is given; the checks for missing data below
  // always apply.
  const bool check = skipChecks != 1;
  std::int32_t direction = kNoData;
  std::uint32_t length = 0;
  std::uint8_t protocol = row.protocol;
  // When both lengths are positive, inLength is used and outLength is ignored.
  if (inLength > 0) {
    if (check && row.need == Need::Out) return refuse("Parameter Error : IN() -> OUT()");
    if (check && row.need == Need::None) return refuse("Parameter Error : Delete IN()");
    // For example, code 0x20 with a count of 0 needs exactly 131072 bytes.
    if (check && !freeLength && required != inLength)
      return refuse("Parameter Error - Data Length Error [ IN(" + AnsiString(required) + ") ]");
    direction = kDataIn;
    length = static_cast<std::uint32_t>(inLength);
    // A free command that carries data is sent as PIO in the direction of its length.
    if (freeLength) protocol = kProtocolPioIn;
  } else if (outLength > 0) {
    if (check && row.need == Need::In) return refuse("Parameter Error : OUT() -> IN()");
    if (check && row.need == Need::None) return refuse("Parameter Error : Delete OUT()");
    if (check && !freeLength && required != outLength)
      return refuse("Parameter Error - Data Length Error [ OUT(" + AnsiString(required) + ") ]");
    direction = kDataOut;
    length = static_cast<std::uint32_t>(outLength);
    if (freeLength) protocol = kProtocolPioOut;
  } else {
    if (row.need == Need::Out) return refuse("Parameter Error : Add OUT()");
    if (row.need == Need::In) return refuse("Parameter Error : Add IN()");
    // The non-data protocol is used for every command sent without data, including free ones.
    protocol = kProtocolNonData;
  }

  // 5. the timeout
  const std::int32_t timeout = address.timeoutSeconds > 0 ? address.timeoutSeconds : kDefaultTimeoutSeconds;

  // 6. the transport
  std::uint8_t* previousOut = address.previousRegistersOut;
  std::uint8_t* registersOut = address.registersOut;
  // When both flags are set, the USB/SAS path is taken, not the RAID one.
  if (address.isUsbSas == 1 || address.isRaid == 1) {
    if (address.isUsbSas == 1) {
      if (address.bufferedIoctl == 1)
        return ScsiPassThrough(handle, replies, previousOut, registersOut, prev, cur, direction,
                               length, randomFill, is48Bit, timeout, patternFill, protocol,
                               senseLength);
      return ScsiPassThroughDirect(handle, replies, previousOut, registersOut, prev, cur, direction,
                                   length, randomFill, is48Bit, timeout, patternFill, protocol,
                                   senseLength);
    }
    return LsiLogicPassThrough(handle, replies, previousOut, registersOut, prev, cur, direction,
                               length, randomFill, is48Bit, timeout, patternFill, protocol,
                               senseLength, address.scsiAddress);
  }
  // This test comes before the direct-port and buffered flags, so for these codes those flags have
  // no effect.
  if (static_cast<std::uint32_t>(address.osCode) < kFirstOsWithAtaPassThrough) {
    // the IDE request carries incoming data only: a data-out command goes without its data
    return IdePassThrough(handle, replies, previousOut, registersOut, cur,
                          direction == kDataIn ? length : 0, patternFill);
  }
  // Reached only for codes from 6 up; it returns failure with no reply added.
  if (address.directPortRequest == 1) return kResultFail;  // the direct-port path sends nothing
  if (address.bufferedIoctl == 1) {
    if (address.isScsi == 1) return kResultFail;  // no buffered form for the miniport
    return AtaPassThrough(handle, replies, previousOut, registersOut, prev, cur, direction, length,
                          randomFill, is48Bit, timeout, patternFill);
  }
  // The miniport path gets the drive's SCSI address; the other direct forms do not take one.
  if (address.isScsi == 1)
    return ScsiMiniport(handle, replies, previousOut, registersOut, prev, cur, direction, length,
                        randomFill, is48Bit, timeout, address.scsiAddress, 0, 0, nullptr,
                        patternFill);
  // The default: not USB/SAS or RAID, code from 6 up, and neither direct-port, buffered nor SCSI.
  return AtaPassThroughDirect(handle, replies, previousOut, registersOut, prev, cur, direction,
                              length, randomFill, is48Bit, timeout, patternFill);
}
