/*
 * Decodes the request's LBA and sector count once, when the command is built, then writes every
 * result straight into the caller's AtaOutcome. Data in goes through Limit, data out through
 * Receive, and failures through Fail or FailAt. Those two set only the error byte and, for FailAt,
 * the failing LBA.
 */
#include "platform/drive/Command.h"

#include <algorithm>
#include <cstring>

namespace drive {

Command::Command(const AtaRequest& request, AtaOutcome& outcome, bool lba48)
    : request_(request), outcome_(outcome), lba48_(lba48) {
  const auto& cur = request.current;
  const auto& prev = request.previous;
  if (lba48) {
    // In 48-bit mode the current image holds LBA bits 23-0 and the previous image holds bits
    // 47-24. So a current LBA low of 0x10 with a previous LBA low of 0x01 gives 0x01000010.
    lba_ = std::uint64_t{cur[2]} | std::uint64_t{cur[3]} << 8 | std::uint64_t{cur[4]} << 16 |
           std::uint64_t{prev[2]} << 24 | std::uint64_t{prev[3]} << 32 | std::uint64_t{prev[4]} << 40;
    sectors_ = std::uint32_t{cur[1]} | std::uint32_t{prev[1]} << 8;
    if (sectors_ == 0) sectors_ = 65536;
  } else {
    lba_ = std::uint64_t{cur[2]} | std::uint64_t{cur[3]} << 8 | std::uint64_t{cur[4]} << 16 |
           std::uint64_t{cur[5] & 0x0Fu} << 24;
    sectors_ = cur[1] == 0 ? 256 : cur[1];
  }
}

std::uint32_t Command::Limit(std::uint32_t bytes) {
  outcome_.required = bytes;
  std::uint32_t host = 0;
  if (request_.direction == Direction::In && request_.data != nullptr) host = request_.length;
  // Takes the smallest of three values: the command's bytes, the host buffer (0 when the host
  // offers no data-in buffer) and the short-data cap. `required` is recorded even when nothing
  // moves.
  return std::min({bytes, host, cap_});
}

void Command::SendIn(const std::uint8_t* block, std::uint32_t bytes) {
  const std::uint32_t n = Limit(bytes);
  if (n > 0) std::memcpy(request_.data, block, n);
  Moved(n);
}

const std::uint8_t* Command::Receive(std::uint32_t bytes) {
  outcome_.required = bytes;
  // Data out is all or nothing: a host buffer smaller than `bytes` leaves transferred at 0.
  if (request_.direction != Direction::Out || request_.data == nullptr || request_.length < bytes) return nullptr;
  outcome_.transferred = bytes;
  return request_.data;
}

void Command::SetLbaMidHigh(std::uint8_t mid, std::uint8_t high) {
  outcome_.current[3] = mid;
  outcome_.current[4] = high;
}

// An error byte of 0 still ends the command, as ABRT.
void Command::Fail(std::uint8_t error) { outcome_.current[0] = error ? error : kErrorAbrt; }

void Command::FailAt(std::uint8_t error, std::uint64_t lba) {
  Fail(error);
  auto& cur = outcome_.current;
  cur[2] = static_cast<std::uint8_t>(lba);
  cur[3] = static_cast<std::uint8_t>(lba >> 8);
  cur[4] = static_cast<std::uint8_t>(lba >> 16);
  if (lba48_) {
    outcome_.previous[2] = static_cast<std::uint8_t>(lba >> 24);
    outcome_.previous[3] = static_cast<std::uint8_t>(lba >> 32);
    outcome_.previous[4] = static_cast<std::uint8_t>(lba >> 40);
  } else {
    // In 28-bit mode, device bits 7-4 of the outcome are kept and LBA bits 27-24 go into bits 3-0.
    cur[5] = static_cast<std::uint8_t>((cur[5] & 0xF0u) | ((lba >> 24) & 0x0Fu));
  }
}

}  // namespace drive
