// The seam between the storage stack and an emulated drive: one ATA command in, its registers,
// data and duration out.
#pragma once
#include <cstdint>

namespace drive {

// Direction of the data phase.
enum class Direction : int { Out = 0, In = 1, None = 2 };

// Register images in IDEREGS order: features/error, count, LBA low, mid, high, device,
// command/status, reserved. A 48-bit command carries its high-order bytes in `previous`.
struct AtaRequest {
  std::uint8_t current[8] = {};
  std::uint8_t previous[8] = {};
  bool is48Bit = false;
  Direction direction = Direction::None;
  std::uint8_t* data = nullptr;  // data-out source or data-in destination
  std::uint32_t length = 0;      // bytes the host offers or expects
  bool useDma = false;
  // The host's transfer bypasses its caches (a disk handle opened with FILE_FLAG_NO_BUFFERING):
  // the drive moves the sectors with direct I/O on its image where the host allows. What the
  // command does and answers is the same either way.
  bool unbuffered = false;
};

struct AtaOutcome {
  std::uint8_t current[8] = {};   // returned: [0] error, [6] status (bit 0 ERR)
  std::uint8_t previous[8] = {};
  std::uint32_t transferred = 0;  // bytes actually moved in the data phase
  double seconds = 0.0;           // how long the drive took; the stack lets this time pass
  // Bytes the command itself carries by its registers (sector count x 512, 512 for IDENTIFY, 0 for
  // a non-data command). The drive never moves more than the host offers: a data-in command whose
  // request.length is below `required` moves request.length bytes and completes (transferred <
  // required tells the stack the host buffer was too small); a data-in command that moves fewer
  // bytes than request.length (a short transfer, or a count smaller than the host expected) leaves
  // transferred < request.length. A data-out command whose request.length is below `required` is
  // refused with ABRT and nothing is written.
  std::uint32_t required = 0;
};

// Status and error register bits.
constexpr std::uint8_t kStatusErr = 0x01;
constexpr std::uint8_t kStatusDrq = 0x08;
constexpr std::uint8_t kStatusDsc = 0x10;
constexpr std::uint8_t kStatusDf = 0x20;
constexpr std::uint8_t kStatusDrdy = 0x40;
constexpr std::uint8_t kStatusBsy = 0x80;
constexpr std::uint8_t kErrorAbrt = 0x04;
constexpr std::uint8_t kErrorIdnf = 0x10;
constexpr std::uint8_t kErrorUnc = 0x40;

class AtaDrive {
 public:
  virtual ~AtaDrive() = default;
  // Runs one command. Never throws; a refused command comes back with ERR and its error byte.
  virtual AtaOutcome Execute(const AtaRequest& request) = 0;
  // A replug: the drive loses its volatile state (frozen security, for one).
  virtual void PowerCycle() {}
  // False once the drive has vanished from the bus: every command then fails, and the storage stack
  // answers its requests with ERROR_DEVICE_NOT_CONNECTED.
  virtual bool Present() const { return true; }
  // User-addressable sectors of 512 bytes (the 48-bit count); 0 when the drive does not tell.
  virtual std::uint64_t SectorCount() const { return 0; }
  // How long the drive takes for a read or write of `bytes` by its own pace (its latency and the
  // bytes at its rate), for a transfer that reaches it without a command of its own (a file on one
  // of its volumes); 0 when the drive takes no time.
  virtual double TransferSeconds(std::uint64_t bytes) const { (void)bytes; return 0.0; }
};

}  // namespace drive
