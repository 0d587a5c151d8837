// What the pass-through decoders share: the port driver's rules for each disk transport, the
// system buffer of a buffered request, and the one call that runs an ATA command on a disk's drive.
// Internal to platform/machine.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/drive/AtaDrive.h"
#include "platform/machine/Machine.h"

namespace machine::stack {

// How the port of a disk answers a SCSI pass-through request.
enum class ScsiTarget {
  None,         // the port has no SCSI pass-through: the request fails
  Translating,  // a SAT layer answers ATA PASS-THROUGH (12)/(16) CDBs (bridge, AHCI port driver)
  Plain,        // a SCSI target without ATA translation (a RAID volume): ATA CDBs are unknown opcodes
};

// What the port driver of one disk transport accepts. An error of 0 means the request is answered.
struct PortRules {
  const char* transport;
  DWORD ataError;              // IOCTL_ATA_PASS_THROUGH and its direct form
  DWORD ideError;              // IOCTL_IDE_PASS_THROUGH
  std::uint32_t ideMaxBytes;   // largest data length of an IDE pass-through request
  ScsiTarget scsi;             // IOCTL_SCSI_PASS_THROUGH and its direct form
  DWORD scsiError;             // the error when `scsi` is None
  const char* miniportSignature;  // the SRB_IO_CONTROL signature its miniport recognises, or nullptr
};

// The rules of the disk's "transport"; an unknown transport refuses every request.
const PortRules& RulesOf(const Disk& disk);

// ERROR_DEVICE_NOT_CONNECTED when the disk's drive has gone ("gone": true in the description, no
// drive, or a drive that reports itself absent); 0 otherwise.
DWORD PresenceError(const Disk& disk);

// Runs one ATA command on the disk's drive and lets the time the drive took pass on the current
// clock: up to the command's start (when it came, or when the drive's command before it was done)
// plus that time; within a machine call that holds a DriveTime, after the call released the
// machine's lock. The bytes moved never exceed the request's length. The request's TimeOutValue is not
// enforced here: a slow command completes, and the host judges the elapsed time itself.
drive::AtaOutcome RunCommand(Disk& disk, const drive::AtaRequest& request);

// SetLastError(error) and FALSE.
BOOL Fail(DWORD error);

// The block a buffered request (METHOD_BUFFERED) is worked on: max(inSize, outSize) bytes holding
// a copy of the input. On success the first `count` bytes go back to the caller's output buffer,
// so the caller's buffers are never touched by a failed request and may be one block or two.
class SystemBuffer {
 public:
  explicit SystemBuffer(const IoctlCall& call);
  std::uint8_t* Data() { return bytes_.data(); }
  template <class T>
  T Read(std::size_t offset = 0) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  void Write(const T& value, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  // Copies `count` bytes (at most outSize) to the caller's output buffer, stores the count in
  // *call.returned and returns TRUE.
  BOOL Complete(IoctlCall& call, std::uint64_t count) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// True when the call's buffers can hold `inNeeded` and `outNeeded` bytes (and are not null where
// a size is claimed).
bool BuffersHold(const IoctlCall& call, std::uint64_t inNeeded, std::uint64_t outNeeded);

// The decoders, one per control code.
BOOL AtaPassThrough(IoctlCall& call);
BOOL AtaPassThroughDirect(IoctlCall& call);
BOOL IdePassThrough(IoctlCall& call);
BOOL ScsiPassThrough(IoctlCall& call);
BOOL ScsiPassThroughDirect(IoctlCall& call);
BOOL ScsiMiniport(IoctlCall& call);

}  // namespace machine::stack
