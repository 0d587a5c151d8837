// IOCTL_ATA_PASS_THROUGH (header and data in one block at DataBufferOffset), its direct form (the
// header points at the data) and IOCTL_IDE_PASS_THROUGH (register image, length, data in).
#include <algorithm>

#include "platform/machine/PassThroughStack.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"

namespace machine::stack {
namespace {

// The data phase AtaFlags asks for. False when both directions are set, or when a data length
// comes without a direction. A direction with a length of 0 is a command without data.
bool AtaDirection(USHORT flags, ULONG length, drive::Direction& direction) {
  const bool in = flags & ATA_FLAGS_DATA_IN;
  const bool out = flags & ATA_FLAGS_DATA_OUT;
  if (in && out) return false;
  if (!in && !out && length != 0) return false;
  direction = length == 0 ? drive::Direction::None : in ? drive::Direction::In : drive::Direction::Out;
  return true;
}

// The command of an ATA_PASS_THROUGH_EX or ATA_PASS_THROUGH_DIRECT header. PreviousTaskFile goes to
// the drive only for a 48-bit command (ATA_FLAGS_48BIT_COMMAND).
template <class Header>
drive::AtaRequest AtaCommand(const Header& h, drive::Direction direction, std::uint8_t* data) {
  drive::AtaRequest request;
  std::copy_n(h.CurrentTaskFile, 8, request.current);
  request.is48Bit = h.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
  if (request.is48Bit) std::copy_n(h.PreviousTaskFile, 8, request.previous);
  request.useDma = h.AtaFlags & ATA_FLAGS_USE_DMA;
  request.direction = direction;
  request.data = direction == drive::Direction::None ? nullptr : data;
  request.length = direction == drive::Direction::None ? 0 : h.DataTransferLength;
  return request;
}

// The returned registers go to CurrentTaskFile (error, count, LBA, device, status) and, for a
// 48-bit command, PreviousTaskFile (the high-order bytes); a 28-bit command returns it zeroed.
// A data-in command reports the bytes it delivered in DataTransferLength.
template <class Header>
void AtaAnswer(Header& h, const drive::AtaRequest& request, const drive::AtaOutcome& outcome) {
  std::copy_n(outcome.current, 8, h.CurrentTaskFile);
  if (request.is48Bit)
    std::copy_n(outcome.previous, 8, h.PreviousTaskFile);
  else
    std::fill_n(h.PreviousTaskFile, 8, 0);
  if (request.direction == drive::Direction::In) h.DataTransferLength = outcome.transferred;
}

}  // namespace

BOOL AtaPassThrough(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  if (DWORD e = RulesOf(call.disk).ataError) return Fail(e);
  using Header = ATA_PASS_THROUGH_EX;
  if (!BuffersHold(call, sizeof(Header), sizeof(Header))) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  auto h = block.Read<Header>();
  drive::Direction direction;
  if (h.Length != sizeof(Header) || !AtaDirection(h.AtaFlags, h.DataTransferLength, direction))
    return Fail(ERROR_INVALID_PARAMETER);
  if (direction != drive::Direction::None) {
    // The data lies after the header, inside the buffer it travels in (output for data in).
    const std::uint64_t room = direction == drive::Direction::In ? call.outSize : call.inSize;
    if (h.DataBufferOffset < sizeof(Header) || h.DataBufferOffset > room ||
        room - h.DataBufferOffset < h.DataTransferLength)
      return Fail(ERROR_INVALID_PARAMETER);
  }
  std::uint8_t* data = direction == drive::Direction::None ? nullptr : block.Data() + h.DataBufferOffset;
  const auto request = AtaCommand(h, direction, data);
  const auto outcome = RunCommand(call.disk, request);
  AtaAnswer(h, request, outcome);
  block.Write(h);
  const std::uint64_t count =
      direction == drive::Direction::In ? h.DataBufferOffset + outcome.transferred : sizeof(Header);
  return block.Complete(call, count);
}

BOOL AtaPassThroughDirect(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  if (DWORD e = RulesOf(call.disk).ataError) return Fail(e);
  using Header = ATA_PASS_THROUGH_DIRECT;
  if (!BuffersHold(call, sizeof(Header), sizeof(Header))) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  auto h = block.Read<Header>();
  drive::Direction direction;
  if (h.Length != sizeof(Header) || !AtaDirection(h.AtaFlags, h.DataTransferLength, direction))
    return Fail(ERROR_INVALID_PARAMETER);
  if (direction != drive::Direction::None && !h.DataBuffer) return Fail(ERROR_INVALID_PARAMETER);
  const auto request = AtaCommand(h, direction, static_cast<std::uint8_t*>(h.DataBuffer));
  const auto outcome = RunCommand(call.disk, request);
  AtaAnswer(h, request, outcome);
  block.Write(h);
  return block.Complete(call, sizeof(Header));
}

// The image goes to the drive as the current registers of a 28-bit command; a data length other
// than 0 makes it a data-in command of that length (this request has no data out). The returned
// registers replace the image.
BOOL IdePassThrough(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  const PortRules& rules = RulesOf(call.disk);
  if (rules.ideError) return Fail(rules.ideError);
  using Header = IDE_PASS_THROUGH_HEADER;
  if (!BuffersHold(call, sizeof(Header), sizeof(Header))) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  auto h = block.Read<Header>();
  if (h.DataBufferSize > rules.ideMaxBytes || call.outSize - sizeof(Header) < h.DataBufferSize)
    return Fail(ERROR_INVALID_PARAMETER);
  drive::AtaRequest request;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&h.IdeReg), 8, request.current);
  if (h.DataBufferSize) {
    request.direction = drive::Direction::In;
    request.data = block.Data() + sizeof(Header);
    request.length = h.DataBufferSize;
  }
  const auto outcome = RunCommand(call.disk, request);
  std::copy_n(outcome.current, 8, reinterpret_cast<std::uint8_t*>(&h.IdeReg));
  block.Write(h);
  return block.Complete(call, sizeof(Header) + outcome.transferred);
}

}  // namespace machine::stack
