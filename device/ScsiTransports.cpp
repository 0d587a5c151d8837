// The transports that wrap the ATA command in a SCSI ATA PASS-THROUGH CDB:
// IOCTL_SCSI_PASS_THROUGH and IOCTL_SCSI_PASS_THROUGH_DIRECT. The SCSI path returns no registers:
// the images logged and copied back as returned are those that were sent.
#include <algorithm>
#include <cstring>

#include "device/DiskDevice.h"
#include "device/SenseLines.h"
#include "device/TransportCommon.h"
#include "platform/win32/win32.h"

namespace {

// SCSI status bytes CHECK CONDITION and COMMAND TERMINATED; only these two make the status path
// decode the sense area as well.
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kCommandTerminated = 0x22;
// Put in place of a null register image, so the CDB builder, both task-file logs and the copy-back
// read eight zero bytes.
constexpr std::uint8_t kZeroImage[8] = {};

// Picks the DataIn field of the pass-through request from the engine's transfer direction.
UCHAR DataInCode(std::int32_t direction) {
  switch (direction) {
    case kDataIn: return SCSI_IOCTL_DATA_IN;
    case kNoData: return SCSI_IOCTL_DATA_UNSPECIFIED;
    default: return SCSI_IOCTL_DATA_OUT;  // data out, and any other direction leaves 0
  }
}

}  // namespace

// Writes the SCSI status lines, then only when withSense the decoded sense. The sense length is
// clamped to the request's sense area, so a caller asking for 64 bytes of a 32-byte area gets 32
// decoded.
void DiskDevice::ScsiStatusAndSense(ReplyList& replies, std::uint8_t status,
                                    const std::uint8_t* sense, std::uint32_t senseArea,
                                    std::uint8_t senseLength, bool withSense,
                                    const std::uint8_t* previous, const std::uint8_t* current,
                                    std::int32_t colour) {
  std::vector<AnsiString> lines;
  ScsiStatusLines(status, lines);
  AppendReplies(replies, lines, colour);
  if (!withSense) return;
  // the decoder reads no further than the sense area the request holds
  const auto length = static_cast<std::uint8_t>(std::min<std::uint32_t>(senseLength, senseArea));
  LogSenseInfo(sense, length, lines, previous, current);
  AppendReplies(replies, lines, colour);
}

// Buffered variant: write data is copied into the request block and read data is copied out of it,
// so a transfer is limited to the block's data area.
std::uint8_t DiskDevice::ScsiPassThrough(HANDLE handle, ReplyList& replies,
                                         std::uint8_t* previousOut, std::uint8_t* currentOut,
                                         const std::uint8_t* previous, const std::uint8_t* current,
                                         std::int32_t direction, std::uint32_t length,
                                         std::int32_t randomFill, std::int32_t is48Bit,
                                         std::int32_t timeoutSeconds, std::int32_t patternFill,
                                         std::uint8_t protocol, std::uint8_t senseLength) {
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  // Rejected before the request block or the buffers are touched; this return copies no images
  // out.
  if (length > kScsiBufferedDataBytes) {
    replies.push_back({"Data length bigger than 16K", clRed});
    return kResultScsiPassThrough;
  }
  SCSI_PASS_THROUGH_WITH_BUFFERS& block = transport_.scsiBuffered;
  // Zeroing the shared block keeps sense bytes and data from an earlier call from being read as
  // this call's.
  block = SCSI_PASS_THROUGH_WITH_BUFFERS{};
  SCSI_PASS_THROUGH& spt = block.spt;
  spt.Length = sizeof(SCSI_PASS_THROUGH);
  spt.SenseInfoLength = kScsiSenseBytes;
  // Every return from here on copies the sent images out to the caller's output pointers.
  auto copyBack = [&] { CopyTaskFileOut(previousOut, currentOut, previous, current); };
  spt.DataIn = DataInCode(direction);
  if (direction == kDataIn) {
    // The marker goes into the block's data area, because that is where the port writes.
    // DataMissing later checks readBuffer_ after the copy, so bytes the device never delivered
    // still carry the marker.
    if (!ResizeBuffers(length)) {
      copyBack();
      return kResultAllocateReadBuffer;
    }
    transport::SetDataMissingMarker(block.DataBuf, length);
  } else if (direction == kDataOut) {
    if (!ResizeSlotBuffers(length)) {
      copyBack();
      return kResultAllocateWriteBuffer;
    }
    // FillOutgoing fills writeBuffer_; the block only receives the bytes through the copy below.
    FillOutgoing(nullptr, length, randomFill, patternFill);
    if (writeBuffer_ && length) std::memcpy(block.DataBuf, writeBuffer_, length);
  }
  // On a read the port rewrites this field with the bytes received, which the short-transfer check
  // below relies on.
  spt.DataTransferLength = length;
  spt.TimeOutValue = static_cast<ULONG>(timeoutSeconds);
  spt.DataBufferOffset = kScsiBufferedDataOffset;
  spt.SenseInfoOffset = kScsiBufferedSenseOffset;
  // The CDB length depends on the builder's choice for is48Bit, so it is taken from its return
  // value.
  spt.CdbLength =
      transport::BuildAtaPassThroughCdb(spt.Cdb, previous, current, direction, is48Bit, protocol);

  // Flag 0 logs the images as sent; finish logs them again with flag 1 after the call.
  LogTaskFileExt(previous, current, is48Bit, replies, 0);
  const auto call =
      transport::TimedCall(handle, IOCTL_SCSI_PASS_THROUGH, &block, sizeof(SCSI_PASS_THROUGH_WITH_BUFFERS));
  auto finish = [&](std::uint8_t result) {
    LogTaskFileExt(previous, current, is48Bit, replies, 1);
    copyBack();
    return result;
  };
  // A failed DeviceIoControl has no SCSI status to report, only the system error text.
  if (!call.ok) {
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultScsiIoctl;
  }
  if (spt.ScsiStatus != 0) {
    finish(0);
    // Any other nonzero status is reported without decoding the sense area.
    const bool withSense = spt.ScsiStatus == kCheckCondition || spt.ScsiStatus == kCommandTerminated;
    ScsiStatusAndSense(replies, spt.ScsiStatus, block.SenseBuf, kScsiSenseBytes, senseLength,
                       withSense, previous, current, clRed);
    return kResultScsiStatus;
  }
  // Checked only after a good status, so a slow command that completed is still reported as a
  // time-out.
  if (transport::TimedOut(call.elapsed, timeoutSeconds)) return finish(kResultScsiTimeout);
  if (direction == kDataIn && length != 0) {
    std::memcpy(readBuffer_, block.DataBuf, length);
    // the port reports in DataTransferLength the bytes that came in: fewer is a short transfer
    if (spt.DataTransferLength < length || transport::DataMissing(readBuffer_, length))
      return finish(kResultScsiMissing);
  }
  return finish(kResultPass);
}

// Direct variant: the port transfers straight to or from readBuffer_ or writeBuffer_, so a read
// has no 16K limit and only the sense area sits in the block.
std::uint8_t DiskDevice::ScsiPassThroughDirect(HANDLE handle, ReplyList& replies,
                                               std::uint8_t* previousOut, std::uint8_t* currentOut,
                                               const std::uint8_t* previous,
                                               const std::uint8_t* current, std::int32_t direction,
                                               std::uint32_t length, std::int32_t randomFill,
                                               std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                               std::int32_t patternFill, std::uint8_t protocol,
                                               std::uint8_t senseLength) {
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER& block = transport_.scsiDirect;
  block = SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER{};
  SCSI_PASS_THROUGH_DIRECT& sptd = block.sptd;
  sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  sptd.SenseInfoLength = kScsiSenseBytes;
  auto copyBack = [&] { CopyTaskFileOut(previousOut, currentOut, previous, current); };
  sptd.DataIn = DataInCode(direction);
  std::uint32_t transfer = length;
  if (direction == kDataIn) {
    if (!ResizeBuffers(length)) {
      copyBack();
      return kResultAllocateReadBuffer;
    }
    // Marked in readBuffer_ itself, since no copy follows the call.
    transport::SetDataMissingMarker(readBuffer_, length);
    sptd.DataBuffer = readBuffer_;
  } else if (direction == kDataOut) {
    if (!ResizeSlotBuffers(length)) {
      copyBack();
      return kResultAllocateWriteBuffer;
    }
    FillOutgoing(nullptr, length, randomFill, patternFill);
    transfer = std::min(length, kScsiBufferedDataBytes);  // the CDB keeps the caller's count
    sptd.DataBuffer = writeBuffer_;
  }
  sptd.DataTransferLength = transfer;
  sptd.TimeOutValue = static_cast<ULONG>(timeoutSeconds);
  // No data offset is set; the data travels through the DataBuffer pointer instead.
  sptd.SenseInfoOffset = kScsiDirectSenseOffset;
  sptd.CdbLength =
      transport::BuildAtaPassThroughCdb(sptd.Cdb, previous, current, direction, is48Bit, protocol);

  LogTaskFileExt(previous, current, is48Bit, replies, 0);
  const auto call = transport::TimedCall(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block,
                                         sizeof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER));
  auto finish = [&](std::uint8_t result) {
    LogTaskFileExt(previous, current, is48Bit, replies, 1);
    copyBack();
    return result;
  };
  // the status and the decoded sense area of a command that reached the drive
  auto finishWithStatus = [&](std::uint8_t result, std::int32_t colour, bool withSense) {
    finish(result);
    ScsiStatusAndSense(replies, sptd.ScsiStatus, block.SenseBuf, kScsiSenseBytes, senseLength,
                       withSense, previous, current, colour);
    return result;
  };
  // As in the buffered path, an ioctl failure logs the error text and no status.
  if (!call.ok) {
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultScsiDirectIoctl;
  }
  if (sptd.ScsiStatus != 0) {
    const bool withSense =
        sptd.ScsiStatus == kCheckCondition || sptd.ScsiStatus == kCommandTerminated;
    return finishWithStatus(kResultScsiDirectStatus, clRed, withSense);
  }
  // Unlike the buffered path, a time-out, a short read and a pass also log the status and the full
  // sense area, in white rather than red.
  if (transport::TimedOut(call.elapsed, timeoutSeconds))
    return finishWithStatus(kResultScsiDirectTimeout, clWhite, true);
  // A short DataTransferLength, or marker bytes left in readBuffer_, mark the read as incomplete.
  if (direction == kDataIn && length != 0 &&
      (sptd.DataTransferLength < length || transport::DataMissing(readBuffer_, length)))
    return finishWithStatus(kResultScsiDirectMissing, clWhite, true);
  return finishWithStatus(kResultPass, clWhite, true);
}
