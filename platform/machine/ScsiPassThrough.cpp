// IOCTL_SCSI_PASS_THROUGH (sense and data in the same block at their offsets) and its direct form
// (sense in the block, data in place): the CDB goes to the SCSI target behind the disk's port.
#include <algorithm>

#include "platform/machine/PassThroughStack.h"
#include "platform/machine/SatBridge.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"

namespace machine::stack {
namespace {

// Length is sizeof; CdbLength 1 to 16; DataIn one of the three SCSI_IOCTL_DATA values, and a data
// length needs a direction; the sense area lies after the header inside the output buffer.
template <class Header>
bool ValidHeader(const Header& h, const IoctlCall& call) {
  if (h.Length != sizeof(Header) || h.CdbLength == 0 || h.CdbLength > sizeof(h.Cdb)) return false;
  if (h.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED) return false;
  if (h.DataTransferLength && h.DataIn == SCSI_IOCTL_DATA_UNSPECIFIED) return false;
  if (h.SenseInfoLength &&
      (h.SenseInfoOffset < sizeof(Header) || h.SenseInfoOffset > call.outSize ||
       call.outSize - h.SenseInfoOffset < h.SenseInfoLength))
    return false;
  return true;
}

drive::Direction HostDirection(UCHAR dataIn, ULONG length) {
  if (length == 0) return drive::Direction::None;
  return dataIn == SCSI_IOCTL_DATA_IN ? drive::Direction::In : drive::Direction::Out;
}

// Hands the CDB to the target and writes the answer into the block: ScsiStatus, the sense bytes
// (at most SenseInfoLength, which then holds their number) and in DataTransferLength the bytes
// moved. Returns the end offset of the sense bytes written, 0 when there are none.
template <class Header>
std::uint64_t AnswerCdb(IoctlCall& call, SystemBuffer& block, Header& h, std::uint8_t* data,
                        ScsiTarget target) {
  sat::Command command;
  command.cdb = h.Cdb;
  command.cdbLength = h.CdbLength;
  command.hostDirection = HostDirection(h.DataIn, h.DataTransferLength);
  command.data = data;
  command.length = h.DataTransferLength;
  const auto answer = sat::Execute(command, target == ScsiTarget::Translating,
                                   sat::LengthRuleOf(call.disk.strictBridge),
                                   [&call](const drive::AtaRequest& r) { return RunCommand(call.disk, r); });
  h.ScsiStatus = answer.status;
  h.DataTransferLength = answer.transferred;
  const unsigned sense = std::min<unsigned>(answer.senseLength, h.SenseInfoLength);
  if (sense) std::memcpy(block.Data() + h.SenseInfoOffset, answer.sense, sense);
  h.SenseInfoLength = static_cast<UCHAR>(sense);
  block.Write(h);
  return sense ? std::uint64_t{h.SenseInfoOffset} + sense : 0;
}

}  // namespace

BOOL ScsiPassThrough(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  const PortRules& rules = RulesOf(call.disk);
  if (rules.scsi == ScsiTarget::None) return Fail(rules.scsiError);
  using Header = SCSI_PASS_THROUGH;
  if (!BuffersHold(call, sizeof(Header), sizeof(Header))) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  auto h = block.Read<Header>();
  if (!ValidHeader(h, call)) return Fail(ERROR_INVALID_PARAMETER);
  const auto direction = HostDirection(h.DataIn, h.DataTransferLength);
  const ULONG_PTR dataOffset = h.DataBufferOffset;
  std::uint8_t* data = nullptr;
  if (direction != drive::Direction::None) {
    // The data lies after the header, inside the buffer it travels in (output for data in).
    const std::uint64_t room = direction == drive::Direction::In ? call.outSize : call.inSize;
    if (dataOffset < sizeof(Header) || dataOffset > room || room - dataOffset < h.DataTransferLength)
      return Fail(ERROR_INVALID_PARAMETER);
    data = block.Data() + dataOffset;
  }
  const std::uint64_t senseEnd = AnswerCdb(call, block, h, data, rules.scsi);
  std::uint64_t count = sizeof(Header);
  if (direction == drive::Direction::In && h.DataTransferLength) count = dataOffset + h.DataTransferLength;
  return block.Complete(call, std::max(count, senseEnd));
}

BOOL ScsiPassThroughDirect(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  const PortRules& rules = RulesOf(call.disk);
  if (rules.scsi == ScsiTarget::None) return Fail(rules.scsiError);
  using Header = SCSI_PASS_THROUGH_DIRECT;
  if (!BuffersHold(call, sizeof(Header), sizeof(Header))) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  auto h = block.Read<Header>();
  if (!ValidHeader(h, call)) return Fail(ERROR_INVALID_PARAMETER);
  const auto direction = HostDirection(h.DataIn, h.DataTransferLength);
  if (direction != drive::Direction::None && !h.DataBuffer) return Fail(ERROR_INVALID_PARAMETER);
  auto* data = direction == drive::Direction::None ? nullptr : static_cast<std::uint8_t*>(h.DataBuffer);
  const std::uint64_t senseEnd = AnswerCdb(call, block, h, data, rules.scsi);
  return block.Complete(call, std::max<std::uint64_t>(sizeof(Header), senseEnd));
}

}  // namespace machine::stack
