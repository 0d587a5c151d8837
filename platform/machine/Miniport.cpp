// IOCTL_SCSI_MINIPORT: the port checks the SRB_IO_CONTROL header and hands the request to the
// miniport of the disk's controller, which answers only its own signature: "CMD_IDE " (ATA
// registers in a 12-byte block) or "LSILOGIC" (a SCSI request carrying an ATA PASS-THROUGH CDB).
#include <algorithm>
#include <cstring>

#include "platform/machine/PassThroughStack.h"
#include "platform/machine/SatBridge.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"

namespace machine::stack {
namespace {

constexpr std::size_t kSrbBytes = sizeof(SRB_IO_CONTROL);

// "CMD_IDE " record.
constexpr USHORT kCmdIdeDataOut = 0x01;
constexpr USHORT kCmdIdeDataIn = 0x02;
constexpr USHORT kCmdIde48Bit = 0x04;
constexpr USHORT kCmdIdeExtraBlock = 0x08;
constexpr USHORT kCmdIdeRecordBytes = sizeof(CMD_IDE_REQUEST) - kSrbBytes;
// Register block bytes 7-11 of a 48-bit command: LBA 31-24, 39-32, 47-40, features 15-8, count 15-8,
// that is previous image bytes 2, 3, 4, 0, 1.
constexpr unsigned kHighBlockToPrevious[5] = {2, 3, 4, 0, 1};

// "LSILOGIC" request.
constexpr ULONG kLsiControlCode = 0;
constexpr UCHAR kLsiScsiIo = 4;
constexpr UCHAR kLsiDataIn = 0x10;
constexpr UCHAR kLsiDataOut = 0x08;
constexpr ULONG kLsiRequestBytes = sizeof(LSILOGIC_REQUEST) - kSrbBytes;

BOOL CmdIde(IoctlCall& call, SystemBuffer& block, SRB_IO_CONTROL srb) {
  if (srb.ControlCode != kCmdIdeControlCode) return Fail(ERROR_INVALID_FUNCTION);
  if (srb.Length < kCmdIdeRecordBytes) return Fail(ERROR_INVALID_PARAMETER);
  auto r = block.Read<CMD_IDE_REQUEST>();
  const bool in = r.flags & kCmdIdeDataIn;
  const bool out = r.flags & kCmdIdeDataOut;
  // The data lies after the record (dataOffset counts from the record) and inside the block.
  if (r.recordLength != kCmdIdeRecordBytes || (in && out) || (!in && !out && r.dataLength) ||
      ((r.flags & kCmdIdeExtraBlock) && r.extraLength > sizeof(r.extra)) ||
      r.dataOffset < kCmdIdeRecordBytes || r.dataOffset > srb.Length ||
      srb.Length - r.dataOffset < r.dataLength)
    return Fail(ERROR_INVALID_PARAMETER);

  drive::AtaRequest request;
  std::copy_n(r.registers, 7, request.current);
  request.is48Bit = r.flags & kCmdIde48Bit;
  if (request.is48Bit)
    for (unsigned i = 0; i < 5; ++i) request.previous[kHighBlockToPrevious[i]] = r.registers[7 + i];
  if (r.dataLength) {
    request.direction = in ? drive::Direction::In : drive::Direction::Out;
    request.data = block.Data() + kSrbBytes + r.dataOffset;
    request.length = r.dataLength;
  }
  const auto outcome = RunCommand(call.disk, request);

  // The returned registers replace the block; a 28-bit command leaves bytes 7-11 zero.
  std::copy_n(outcome.current, 7, r.registers);
  for (unsigned i = 0; i < 5; ++i)
    r.registers[7 + i] = request.is48Bit ? outcome.previous[kHighBlockToPrevious[i]] : 0;
  r.srb.ReturnCode = 0;
  if (request.direction == drive::Direction::In) {
    r.dataLength = outcome.transferred;
    r.srb.Length = r.dataOffset + outcome.transferred;
  }
  block.Write(r);
  return block.Complete(call, kSrbBytes + r.srb.Length);
}

BOOL LsiLogic(IoctlCall& call, SystemBuffer& block, SRB_IO_CONTROL srb) {
  if (srb.ControlCode != kLsiControlCode) return Fail(ERROR_INVALID_FUNCTION);
  if (srb.Length < kLsiRequestBytes) return Fail(ERROR_INVALID_PARAMETER);
  auto r = block.Read<LSILOGIC_REQUEST>();
  const bool in = r.direction & kLsiDataIn;
  const bool out = r.direction & kLsiDataOut;
  if (r.function != kLsiScsiIo || r.cdbLength == 0 || r.cdbLength > sizeof(r.cdb) || (in && out) ||
      (!in && !out && r.dataLength) || srb.Length - kLsiRequestBytes < r.dataLength)
    return Fail(ERROR_INVALID_PARAMETER);

  // The sense goes to the request's own sense area; senseAddress is not followed.
  sat::Command command;
  command.cdb = r.cdb;
  command.cdbLength = r.cdbLength;
  command.hostDirection = !r.dataLength ? drive::Direction::None : in ? drive::Direction::In : drive::Direction::Out;
  command.data = r.dataLength ? block.Data() + sizeof(LSILOGIC_REQUEST) : nullptr;
  command.length = r.dataLength;
  const auto answer =
      sat::Execute(command, true, sat::LengthRuleOf(call.disk.strictBridge),
                   [&call](const drive::AtaRequest& q) { return RunCommand(call.disk, q); });

  r.scsiStatus = answer.status;
  std::fill_n(r.sense, sizeof(r.sense), 0);
  std::copy_n(answer.sense, std::min<std::size_t>(answer.senseLength, sizeof(r.sense)), r.sense);
  r.srb.ReturnCode = 0;
  if (command.hostDirection == drive::Direction::In) r.srb.Length = kLsiRequestBytes + answer.transferred;
  r.dataLength = answer.transferred;
  block.Write(r);
  return block.Complete(call, kSrbBytes + r.srb.Length);
}

struct Miniport {
  const char* signature;
  BOOL (*answer)(IoctlCall&, SystemBuffer&, SRB_IO_CONTROL);
};
constexpr Miniport kMiniports[] = {
    {"CMD_IDE ", CmdIde},
    {"LSILOGIC", LsiLogic},
};

}  // namespace

BOOL ScsiMiniport(IoctlCall& call) {
  if (DWORD e = PresenceError(call.disk)) return Fail(e);
  if (!BuffersHold(call, kSrbBytes, 0)) return Fail(ERROR_INVALID_PARAMETER);
  SystemBuffer block(call);
  const auto srb = block.Read<SRB_IO_CONTROL>();
  // The port: HeaderLength is sizeof, and the header plus Length fit both buffers.
  const std::uint64_t total = std::uint64_t{srb.HeaderLength} + srb.Length;
  if (srb.HeaderLength != kSrbBytes || total > call.inSize || total > call.outSize)
    return Fail(ERROR_INVALID_PARAMETER);
  // The miniport: only its own signature.
  const char* own = RulesOf(call.disk).miniportSignature;
  if (!own || std::memcmp(srb.Signature, own, sizeof(srb.Signature)) != 0) return Fail(ERROR_INVALID_FUNCTION);
  for (const auto& m : kMiniports)
    if (std::memcmp(m.signature, own, sizeof(srb.Signature)) == 0) return m.answer(call, block, srb);
  return Fail(ERROR_INVALID_FUNCTION);
}

}  // namespace machine::stack
