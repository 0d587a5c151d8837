// The device operations of the random read test that belong to other parts of the device library:
// IDENTIFY by device path, the READ DMA transfer and the vendor sense request. The engine and the
// entry reach them only through these calls.
#pragma once
#include <cstdint>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/Records.h"

namespace diagnostics {

// IDENTIFY DEVICE by device path into `record`: the path is opened (up to four attempts 3 s apart),
// `replies` emptied once it is open, the parsed data left in the device and the record. 1, 10 when
// the drive never opened, or the ATA command's code.
std::uint8_t IdentifyByPath(DiskDevice& device, const AnsiString& devicePath, ReplyList& replies,
                            const ATA_ADDRESSING& address, IDENTIFY& record);

// READ DMA (EXT with is48Bit 1) of `length` bytes at byte `offset` into `buffer`, in the chunks one
// command carries; the timeout of `address` is used unchanged and the follow-up flag asks for the
// direct-port follow-up. 1, or the code of the first chunk that failed.
std::uint8_t ReadDma(DiskDevice& device, HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                     std::uint8_t* buffer, std::int64_t offset, std::uint32_t length, std::uint8_t is48Bit,
                     std::uint8_t followUp);

// The vendor sense request after a failed read (parameter block 0x1A, 512 bytes in): 1 with the
// answer in the device's read buffer (its first two bytes the sense word, little-endian) and
// `senseReplies` emptied, or the failing command's code with its lines left in `senseReplies`.
std::uint8_t RequestSense(DiskDevice& device, HANDLE handle, ReplyList& senseReplies,
                          const ATA_ADDRESSING& address);

}  // namespace diagnostics
