// ReadFile and WriteFile on a disk handle: the drive's sectors as Windows shows them through
// "\\.\PhysicalDriveN". Every call is cut into READ DMA EXT or WRITE DMA EXT commands of at most
// 65536 sectors, so the drive's bad ranges, short transfers, slow commands and disappearance act on
// the raw reads and writes as they do on the pass-through requests.
//
// As on Windows, a raw transfer moves whole sectors: an offset or a length that is not a multiple
// of the sector size fails with ERROR_INVALID_PARAMETER and moves nothing. A handle opened with
// FILE_FLAG_NO_BUFFERING also needs its buffer to start on a sector, and offsets, lengths and
// buffers in whole sectors of the disk's geometry; its transfers reach the drive's image with
// direct I/O on the host where the host allows (the drive's faults and times are the same).
//
// A command the drive refuses ends the call with the Win32 error of its error register (UNC:
// ERROR_CRC, IDNF: ERROR_SECTOR_NOT_FOUND, anything else: ERROR_IO_DEVICE) after the sectors before
// it were moved; a short data-in transfer ends the call successfully with the bytes that arrived.
//
// The call returns when the drive's commands are done by their modelled time (each from its start),
// waiting for that after it released the machine's lock.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/machine/Machine.h"
#include "platform/machine/PassThroughStack.h"
#include "platform/win32/errors.h"

namespace machine {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kChunkSectors = 65536;  // a sector count of 0 in a 48-bit command
constexpr std::uint8_t kReadDmaExt = 0x25;
constexpr std::uint8_t kWriteDmaExt = 0x35;

struct ErrorRow {
  std::uint8_t bit;
  DWORD error;
};
constexpr ErrorRow kDriveErrors[] = {
    {drive::kErrorUnc, ERROR_CRC},
    {drive::kErrorIdnf, ERROR_SECTOR_NOT_FOUND},
};

DWORD Win32ErrorOf(std::uint8_t errorRegister) {
  for (const auto& row : kDriveErrors)
    if (errorRegister & row.bit) return row.error;
  return ERROR_IO_DEVICE;
}

drive::AtaRequest DmaRequest(std::uint8_t command, std::uint64_t lba, std::uint32_t sectors) {
  drive::AtaRequest r;
  const std::uint32_t count = sectors == kChunkSectors ? 0 : sectors;
  r.current[1] = static_cast<std::uint8_t>(count);
  r.current[2] = static_cast<std::uint8_t>(lba);
  r.current[3] = static_cast<std::uint8_t>(lba >> 8);
  r.current[4] = static_cast<std::uint8_t>(lba >> 16);
  r.current[5] = 0x40;
  r.current[6] = command;
  r.previous[1] = static_cast<std::uint8_t>(count >> 8);
  r.previous[2] = static_cast<std::uint8_t>(lba >> 24);
  r.previous[3] = static_cast<std::uint8_t>(lba >> 32);
  r.previous[4] = static_cast<std::uint8_t>(lba >> 40);
  r.is48Bit = true;
  r.useDma = true;
  return r;
}

// The checks a raw transfer passes before the drive sees it; 0 when it may go on.
DWORD Refusal(const Disk& disk, Fault& fault, std::uint64_t offset, DWORD bytes, const void* buffer,
              bool unbuffered) {
  if (const DWORD gone = stack::PresenceError(disk)) return gone;
  if (offset % kSector != 0 || bytes % kSector != 0) return ERROR_INVALID_PARAMETER;
  if (bytes != 0 && buffer == nullptr) return ERROR_INVALID_PARAMETER;
  if (unbuffered) {
    const std::uint64_t sector = std::max<DWORD>(disk.storage.bytesPerSector, 1);
    if (offset % sector != 0 || bytes % sector != 0 || reinterpret_cast<std::uintptr_t>(buffer) % sector != 0)
      return ERROR_INVALID_PARAMETER;
  }
  if (fault.Hit()) return fault.error;
  return 0;
}

}  // namespace

BOOL Machine::DiskRead(Disk& disk, std::uint64_t offset, void* buffer, DWORD toRead, DWORD* done,
                       bool unbuffered) {
  DriveTime driveTime;  // the commands' time passes after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  if (const DWORD error = Refusal(disk, disk.readFault, offset, toRead, buffer, unbuffered))
    return stack::Fail(error);
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (*done < toRead) {
    const std::uint32_t sectors = std::min<std::uint32_t>((toRead - *done) / kSector, kChunkSectors);
    drive::AtaRequest request = DmaRequest(kReadDmaExt, (offset + *done) / kSector, sectors);
    request.direction = drive::Direction::In;
    request.data = out + *done;
    request.length = sectors * kSector;
    request.unbuffered = unbuffered;
    const drive::AtaOutcome outcome = stack::RunCommand(disk, request);
    *done += outcome.transferred;
    if (outcome.current[6] & drive::kStatusErr) return stack::Fail(Win32ErrorOf(outcome.current[0]));
    if (outcome.transferred < request.length) break;  // a short transfer: what arrived is the read
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL Machine::DiskWrite(Disk& disk, std::uint64_t offset, const void* buffer, DWORD toWrite, DWORD* done,
                        bool unbuffered) {
  DriveTime driveTime;  // the commands' time passes after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  if (const DWORD error = Refusal(disk, disk.writeFault, offset, toWrite, buffer, unbuffered))
    return stack::Fail(error);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (*done < toWrite) {
    const std::uint32_t sectors = std::min<std::uint32_t>((toWrite - *done) / kSector, kChunkSectors);
    drive::AtaRequest request = DmaRequest(kWriteDmaExt, (offset + *done) / kSector, sectors);
    request.direction = drive::Direction::Out;
    request.data = const_cast<std::uint8_t*>(in + *done);  // the drive only reads data-out bytes
    request.length = sectors * kSector;
    request.unbuffered = unbuffered;
    const drive::AtaOutcome outcome = stack::RunCommand(disk, request);
    if (outcome.current[6] & drive::kStatusErr) return stack::Fail(Win32ErrorOf(outcome.current[0]));
    *done += request.length;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace machine
