// The storage stack's pass-through requests: which port driver answers which request, and the
// decoders registered with the machine.
//
// Every decoder checks its request block as the port driver does before the drive sees anything:
//   - the disk's drive has gone: ERROR_DEVICE_NOT_CONNECTED, whatever the request;
//   - a request the disk's port driver does not have: the error of its row in kPorts;
//   - a Length or HeaderLength other than sizeof, buffers too small for the header, a data
//     length that does not fit the buffer given to DeviceIoControl, contradictory direction flags,
//     a CDB length of 0 or above 16: ERROR_INVALID_PARAMETER;
//   - an SRB_IO_CONTROL signature or control code the miniport does not know: ERROR_INVALID_FUNCTION.
// A request that reached the drive succeeds; the drive's verdict travels in the returned registers
// (ATA, IDE, "CMD_IDE ") or in the SCSI status and sense data (SCSI, "LSILOGIC").
//
// Byte counts returned on success:
//   - buffered forms (ATA_PASS_THROUGH_EX, IDE, SCSI_PASS_THROUGH): for data in, the data's offset
//     plus the bytes the drive delivered (the whole block when it delivered all that was asked);
//     otherwise the header (SCSI: up to the end of the sense bytes returned, when there are any);
//   - direct forms: the header (SCSI: up to the end of the sense bytes returned, when there are any);
//   - IOCTL_SCSI_MINIPORT: HeaderLength + the SRB_IO_CONTROL Length as the miniport leaves it, which
//     is the whole block, shortened for data in by the bytes the drive did not deliver.
// A short data-in transfer also shows in the returned DataTransferLength (dataLength for the
// miniport requests).
//
// Time: the drive's command time passes on the current clock before the request returns. The
// request's time-out (TimeOutValue, SRB_IO_CONTROL Timeout) is carried but not enforced: a slow
// command still completes, and the host compares the elapsed time with its limit itself.
#include <algorithm>
#include <utility>

#include "platform/machine/Decoders.h"
#include "platform/machine/Machine.h"
#include "platform/machine/PassThroughStack.h"
#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"

namespace machine {
namespace stack {
namespace {

constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
constexpr std::uint8_t kSecurityEraseUnit = 0xF4;

// A port driver without an ATA register interface to its device (a USB or SAS bridge, a RAID
// controller) knows the ATA pass-through requests but cannot carry them: ERROR_NOT_SUPPORTED. A port
// driver that predates them, and any port without IDE pass-through, answers ERROR_INVALID_FUNCTION.
constexpr PortRules kPorts[] = {
    {"ata", 0, 0, kNoLimit, ScsiTarget::Translating, 0, nullptr},
    {"ide", ERROR_INVALID_FUNCTION, 0, 512, ScsiTarget::None, ERROR_INVALID_FUNCTION, nullptr},
    {"sat", ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, 0, ScsiTarget::Translating, 0, nullptr},
    {"cmd-ide", ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, 0, ScsiTarget::Plain, 0, "CMD_IDE "},
    {"lsilogic", ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, 0, ScsiTarget::Plain, 0, "LSILOGIC"},
};
constexpr PortRules kUnknownPort = {"", ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION, 0,
                                    ScsiTarget::None, ERROR_INVALID_FUNCTION, nullptr};

}  // namespace

const PortRules& RulesOf(const Disk& disk) {
  for (const auto& rules : kPorts)
    if (disk.transport == rules.transport) return rules;
  return kUnknownPort;
}

DWORD PresenceError(const Disk& disk) {
  if (disk.gone || !disk.plugged || !disk.drive || !disk.drive->Present()) return ERROR_DEVICE_NOT_CONNECTED;
  return 0;
}

drive::AtaOutcome RunCommand(Disk& disk, const drive::AtaRequest& request) {
  win32::Clock& clock = win32::CurrentClock();
  const LONGLONG arrived = clock.Now();  // the drive's work counts within its modelled time
  drive::AtaOutcome outcome = disk.drive->Execute(request);
  if (request.current[6] == kSecurityEraseUnit && !(outcome.current[6] & drive::kStatusErr)) disk.unitErased = true;
  outcome.transferred = request.direction == drive::Direction::None
                            ? 0
                            : std::min(outcome.transferred, request.length);
  if (outcome.seconds > 0)
    DriveTime::Pass(clock, *disk.pace, disk.pace->Begin(clock, arrived, outcome.seconds), outcome.seconds);
  return outcome;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

SystemBuffer::SystemBuffer(const IoctlCall& call) : bytes_(std::max(call.inSize, call.outSize), 0) {
  if (call.in && call.inSize) std::memcpy(bytes_.data(), call.in, call.inSize);
}

BOOL SystemBuffer::Complete(IoctlCall& call, std::uint64_t count) const {
  const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(count, call.outSize));
  if (n) std::memcpy(call.out, bytes_.data(), n);
  if (call.returned) *call.returned = n;
  return TRUE;
}

bool BuffersHold(const IoctlCall& call, std::uint64_t inNeeded, std::uint64_t outNeeded) {
  if (call.inSize < inNeeded || call.outSize < outNeeded) return false;
  if ((call.inSize && !call.in) || (call.outSize && !call.out)) return false;
  return true;
}

}  // namespace stack

namespace {
struct DecoderRow {
  DWORD code;
  BOOL (*decode)(IoctlCall&);
};
constexpr DecoderRow kDecoders[] = {
    {IOCTL_ATA_PASS_THROUGH, stack::AtaPassThrough},
    {IOCTL_ATA_PASS_THROUGH_DIRECT, stack::AtaPassThroughDirect},
    {IOCTL_IDE_PASS_THROUGH, stack::IdePassThrough},
    {IOCTL_SCSI_PASS_THROUGH, stack::ScsiPassThrough},
    {IOCTL_SCSI_PASS_THROUGH_DIRECT, stack::ScsiPassThroughDirect},
    {IOCTL_SCSI_MINIPORT, stack::ScsiMiniport},
};
}  // namespace

void RegisterPassThroughDecoders(Machine& machine) {
  for (const auto& row : kDecoders) machine.AddIoctl(row.code, row.decode);
}

}  // namespace machine

namespace machine {

LONGLONG DrivePace::Begin(win32::Clock& clock, LONGLONG arrived, double seconds) {
  const auto ticks = static_cast<LONGLONG>(seconds * static_cast<double>(clock.Frequency()));
  std::lock_guard<std::mutex> lock(mutex_);
  if (clock_ != &clock) {  // another clock was installed: its counter starts afresh
    clock_ = &clock;
    busyUntil_ = arrived;
    lateness_ = 0;
  }
  const LONGLONG start = std::max(arrived - std::exchange(lateness_, 0), busyUntil_);
  busyUntil_ = start + ticks;
  return start;
}

void DrivePace::WaitFor(win32::Clock& clock, LONGLONG start, double seconds) {
  const LONGLONG end = start + static_cast<LONGLONG>(seconds * static_cast<double>(clock.Frequency()));
  // Only a sleep's lateness is lent: work that by itself took longer than the drive's time is the
  // host's, and the drive does not catch up on it.
  const bool sleeps = clock.Now() < end;
  clock.SpendSince(start, seconds);
  const LONGLONG late = sleeps ? clock.Now() - end : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (clock_ == &clock) lateness_ = std::max<LONGLONG>(late, 0);
}

void DrivePace::Spend(win32::Clock& clock, LONGLONG arrived, double seconds) {
  if (seconds > 0) WaitFor(clock, Begin(clock, arrived, seconds), seconds);
}

namespace {
thread_local DriveTime* t_driveTime = nullptr;
}  // namespace

DriveTime::DriveTime() {
  if (t_driveTime) return;
  t_driveTime = this;
  outermost_ = true;
}

DriveTime::~DriveTime() {
  if (!outermost_) return;
  t_driveTime = nullptr;
  for (const Pending& p : pending_) p.pace->WaitFor(*p.clock, p.start, p.seconds);
}

void DriveTime::Pass(win32::Clock& clock, DrivePace& pace, LONGLONG start, double seconds) {
  if (t_driveTime)
    t_driveTime->pending_.push_back(Pending{&clock, &pace, start, seconds});
  else
    pace.WaitFor(clock, start, seconds);
}

}  // namespace machine
