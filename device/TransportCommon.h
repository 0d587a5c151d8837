// Pieces the transports share: the data-missing marker, the DMA command list, the timed
// DeviceIoControl and the ATA PASS-THROUGH CDB.
#pragma once
#include <cstdint>

#include "platform/win32/types.h"

namespace transport {

// The register image used where a caller passes none.
inline constexpr std::uint8_t kZeroImage[8] = {};

// The time-out of a command whose caller gives none (0 or less).
inline constexpr std::int32_t kDefaultTimeoutSeconds = 60;
inline std::int32_t TimeoutOrDefault(std::int32_t seconds) { return seconds > 0 ? seconds : kDefaultTimeoutSeconds; }

// header + length, or false when the sum does not fit a request size.
bool RequestSize(std::uint32_t header, std::uint32_t length, std::uint32_t& size);

// The ERR bit of a returned register image (status in byte 6).
inline bool ErrBit(const std::uint8_t* image) { return (image[6] & 0x01) != 0; }

// A SCSI status that comes with sense data: CHECK CONDITION or COMMAND TERMINATED.
inline bool StatusWithSense(std::uint8_t status) { return status == 0x02 || status == 0x22; }

// Before an incoming transfer the first four bytes of the data area (fewer when the transfer is
// shorter) are set to 0xCF.
void SetDataMissingMarker(std::uint8_t* data, std::uint32_t length);
// True when the marker is still in place and every byte after it is 0. Reads only `length`
// bytes; a transfer of 0 bytes is never missing by this test.
bool DataMissing(const std::uint8_t* data, std::uint32_t length);

// Commands sent with the use-DMA flag.
bool IsDmaCommand(std::uint8_t command);

// One DeviceIoControl with the same block as input and output. TimedCall measures it on a timer
// of its own and counts an exception raised inside the call as a failed call; UntimedCall lets an
// exception pass to the caller.
struct CALL_OUTCOME {
  bool ok = false;
  DWORD returned = 0;
  double elapsed = 0.0;
};
CALL_OUTCOME TimedCall(HANDLE handle, DWORD code, void* block, DWORD size);
CALL_OUTCOME UntimedCall(HANDLE handle, DWORD code, void* block, DWORD size);

// Elapsed seconds above the timeout (equal is no timeout).
inline bool TimedOut(double elapsed, std::int32_t timeoutSeconds) {
  return elapsed > static_cast<double>(timeoutSeconds);
}

// Builds the SCSI ATA PASS-THROUGH CDB (12 bytes for a 28-bit command, 16 for a 48-bit one) from
// the current and previous images into cdb[16]; returns its length. Unused bytes are 0. A data
// command of `length` bytes whose count is 0 carries its length in blocks in the count field.
std::uint8_t BuildAtaPassThroughCdb(std::uint8_t* cdb, const std::uint8_t* previous,
                                    const std::uint8_t* current, std::int32_t direction,
                                    std::int32_t is48Bit, std::uint8_t protocol, std::uint32_t length);

}  // namespace transport
