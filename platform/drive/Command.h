// One command as the drive's handlers see it: the decoded registers, the host's data buffer, and
// the helpers through which a handler moves data and ends the command. Every error goes through
// one helper per kind (Abort, IdNotFound, Uncorrectable, Fail); the dispatcher turns the error byte
// into the status register.
#pragma once
#include <cstdint>

#include "platform/drive/AtaDrive.h"

namespace drive {

class Command {
 public:
  // `lba48` says how the opcode addresses: LBA and count from both register images, or from the
  // current image (LBA bits 27-24 in device bits 3-0).
  Command(const AtaRequest& request, AtaOutcome& outcome, bool lba48);

  std::uint8_t Opcode() const { return request_.current[6]; }
  std::uint8_t Features() const { return request_.current[0]; }
  std::uint8_t CountRegister() const { return request_.current[1]; }
  std::uint8_t LbaLow() const { return request_.current[2]; }
  std::uint8_t LbaMid() const { return request_.current[3]; }
  std::uint8_t LbaHigh() const { return request_.current[4]; }
  bool Lba48() const { return lba48_; }
  std::uint64_t Lba() const { return lba_; }
  // Sectors the command moves; a count register of 0 means 256 (28-bit) or 65536 (48-bit).
  std::uint32_t SectorCount() const { return sectors_; }

  // Data in. Limit(bytes) records that the command carries `bytes` and returns how many of them
  // reach the host: no more than the host's buffer takes, nor than a short-data fault lets through.
  // The handler then writes at most that many bytes to InBuffer() and reports them with Moved().
  std::uint32_t Limit(std::uint32_t bytes);
  // True when the host offers a buffer for data in.
  bool DataIn() const { return request_.direction == Direction::In && request_.data != nullptr; }
  std::uint8_t* InBuffer() const { return request_.data; }
  // The host asks for the data to bypass caches (AtaRequest::unbuffered).
  bool Unbuffered() const { return request_.unbuffered; }
  void Moved(std::uint32_t bytes) { outcome_.transferred = bytes; }
  // Limit + copy + Moved for a block the drive builds in memory (IDENTIFY, SMART).
  void SendIn(const std::uint8_t* block, std::uint32_t bytes);

  // Data out: the `bytes` the command carries, or nullptr when the host offers fewer (or another
  // direction); the handler then aborts without writing.
  const std::uint8_t* Receive(std::uint32_t bytes);

  // A short-data fault caps what Limit() lets through (set by the dispatcher).
  void CapDataIn(std::uint32_t bytes) { cap_ = bytes; }

  // The command keeps the drive busy this much longer (the dispatcher adds the injected delays).
  void Take(double seconds) { outcome_.seconds += seconds; }

  // Output registers of the SMART RETURN STATUS answer.
  void SetLbaMidHigh(std::uint8_t mid, std::uint8_t high);
  void SetCount(std::uint8_t count) { outcome_.current[1] = count; }

  // Error helpers: each ends the command with ERR. The LBA forms put the failing LBA into the LBA
  // registers (28-bit: LBA bits 27-24 in device bits 3-0).
  void Abort() { Fail(kErrorAbrt); }
  void IdNotFound(std::uint64_t lba) { FailAt(kErrorIdnf, lba); }
  void Uncorrectable(std::uint64_t lba) { FailAt(kErrorUnc, lba); }
  void Fail(std::uint8_t error);
  void FailAt(std::uint8_t error, std::uint64_t lba);
  std::uint8_t Error() const { return outcome_.current[0]; }

 private:
  const AtaRequest& request_;
  AtaOutcome& outcome_;
  bool lba48_;
  std::uint64_t lba_ = 0;
  std::uint32_t sectors_ = 0;
  std::uint32_t cap_ = 0xFFFFFFFFu;
};

}  // namespace drive
