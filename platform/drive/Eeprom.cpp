// The EEPROM of the maker's drives: its identity page, read with READ BUFFER in the vendor mode
// after a preparatory READ BUFFER.
#include <algorithm>
#include <cstring>

#include "platform/drive/Drive.h"
#include "platform/drive/Vendor.h"

namespace drive {

VendorReply BuildEepromPage(const DriveDescription& description) {
  VendorReply page;
  page.bytes.fill(0xFF);  // erased
  const std::uint64_t wwn = description.wwn.value_or(0);
  for (int i = 0; i < 8; ++i) page.bytes[kEepromWwnOffset + i] = static_cast<std::uint8_t>(wwn >> (56 - 8 * i));
  const VendorDescription& vendor = description.vendor;
  std::memcpy(page.bytes.data() + kEepromSerialOffset, vendor.eepromSerial.data(), std::min<std::size_t>(vendor.eepromSerial.size(), 32));
  std::memcpy(page.bytes.data() + kEepromPcbaOffset, vendor.pcba.data(), std::min<std::size_t>(vendor.pcba.size(), 32));

  auto it = vendor.malformed.find(VendorAnswer::Eeprom);
  if (it != vendor.malformed.end()) page = Spoil(page, it->second, 0xEE);
  return page;
}

// The preparatory read (features 0xFE) answers a sector of zeros and opens the EEPROM for one read;
// the next READ BUFFER under the signature reads the identity page (features 0x01) and closes it.
// A page read without the preparatory read, or of another page, is aborted.
void Drive::EepromRead(Command& command) {
  if (command.Features() == kEepromPrepare) {
    vendor_.eepromPrepared = true;
    const Sector zeros{};
    return command.SendIn(zeros.data(), kSectorSize);
  }
  const bool prepared = std::exchange(vendor_.eepromPrepared, false);
  if (!prepared || command.Features() != kEepromIdentityPage) return command.Abort();
  const VendorReply page = BuildEepromPage(description_);
  const std::uint32_t n = std::min(command.Limit(kSectorSize), page.moves);
  if (n > 0) std::memcpy(command.InBuffer(), page.bytes.data(), n);
  command.Moved(n);
}

}  // namespace drive
