// The transports through IOCTL_SCSI_MINIPORT: "CMD_IDE " carries the ATA registers and returns
// them; "LSILOGIC" carries an ATA PASS-THROUGH CDB and returns a SCSI status and sense data.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "device/DiskDevice.h"
#include "device/TransportCommon.h"
#include "platform/win32/win32.h"

namespace {

// Eight characters with no terminating zero; FillSrbHeader copies all eight into
// SRB_IO_CONTROL::Signature.
constexpr char kCmdIdeSignature[8] = {'C', 'M', 'D', '_', 'I', 'D', 'E', ' '};
constexpr char kLsiLogicSignature[8] = {'L', 'S', 'I', 'L', 'O', 'G', 'I', 'C'};
constexpr ULONG kLsiLogicControlCode = 0;
// Bits ORed into request->flags by CmdIde: one direction bit, plus the 48-bit and extra-block bits
// when those are asked for.
constexpr USHORT kCmdIdeDataOut = 1, kCmdIdeDataIn = 2, kCmdIde48Bit = 4, kCmdIdeExtra = 8;
constexpr UCHAR kLsiDataIn = 0x10, kLsiDataOut = 0x08;
constexpr UCHAR kLsiFunction = 4, kLsiRecordSize = 32;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kCommandTerminated = 0x22;
// Capacities of the fixed arrays in the request structures; the extra-block copy and the sense
// report are bounded by them.
constexpr std::uint32_t kLsiSenseBytes = sizeof(LSILOGIC_REQUEST::sense);
constexpr std::uint32_t kExtraBytes = sizeof(CMD_IDE_REQUEST::extra);
constexpr std::uint8_t kZeroImage[8] = {};

// Refuses instead of wrapping: a length above DWORD max minus the header would overflow the
// request size, and callers turn that into kResultAllocateTempBuffer.
bool RequestSize(std::uint32_t header, std::uint32_t length, std::uint32_t& size) {
  if (length > std::numeric_limits<DWORD>::max() - header) return false;
  size = header + length;
  return true;
}

// The seconds in fixed notation with two decimals, after rounding to four significant digits
// (more than four integer digits switch to scientific notation).
AnsiString FixedSeconds(double seconds) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.3e", seconds);  // d.ddde[+-]xx: four significant digits
  const double rounded = std::strtod(digits, nullptr);
  // For 12345.6 the text is "1.235e+04", so the exponent is 4 and the scientific branch prints
  // "1.235E04".
  const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
  // A zero value always takes the fixed branch, whatever exponent printf chose.
  if (rounded != 0.0 && exponent >= 4) {
    AnsiString text = AnsiString(std::string(digits, std::strchr(digits, 'e')));
    return text + FormatText("E%02d", exponent);
  }
  // the decimals are cut from the four significant digits, not rounded a second time
  const double cut = std::trunc(rounded * 100.0 + (rounded >= 0 ? 1e-7 : -1e-7)) / 100.0;
  return FormatText("%.2f", cut);
}

// The SRB_IO_CONTROL header of a miniport request of `size` bytes, header included.
void FillSrbHeader(SRB_IO_CONTROL& srb, const char (&signature)[8], std::int32_t timeoutSeconds, ULONG controlCode,
                   std::uint32_t size) {
  srb.HeaderLength = sizeof(SRB_IO_CONTROL);
  std::memcpy(srb.Signature, signature, sizeof srb.Signature);
  srb.Timeout = static_cast<ULONG>(timeoutSeconds);
  srb.ControlCode = controlCode;
  // The SRB Length field counts only the bytes after the header.
  srb.Length = size - sizeof(SRB_IO_CONTROL);
}

}  // namespace

// Undoes the packing in CmdIde. Bytes 0 to 6 of the register block are the current image. Bytes 7
// to 11 hold previous bytes 2, 3, 4, 0 and 1, in that order.
void DiskDevice::CopyMiniportTaskFileOut(std::uint8_t* previousOut, std::uint8_t* currentOut,
                                         const std::uint8_t* registerBlock) {
  if (!registerBlock) return;
  if (currentOut) std::memcpy(currentOut, registerBlock, 7);
  if (previousOut) {
    previousOut[0] = registerBlock[10];
    previousOut[1] = registerBlock[11];
    previousOut[2] = registerBlock[7];
    previousOut[3] = registerBlock[8];
    previousOut[4] = registerBlock[9];
  }
}

std::uint8_t DiskDevice::ScsiMiniport(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, const std::uint8_t* previous,
                                      const std::uint8_t* current, std::int32_t direction,
                                      std::uint32_t length, std::int32_t randomFill,
                                      std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                      const SCSI_ADDRESS* scsiAddress, std::int32_t extraBlock,
                                      std::uint8_t extraLength, const std::uint8_t* extraData,
                                      std::int32_t patternFill) {
  // Passing a null buffer selects object form: outgoing data comes from writeBuffer_ and incoming
  // data lands in readBuffer_.
  return CmdIde(handle, replies, previousOut, currentOut, nullptr, previous, current, direction,
                length, randomFill, is48Bit, timeoutSeconds, scsiAddress, extraBlock, extraLength,
                extraData, patternFill);
}

std::uint8_t DiskDevice::ScsiMiniport(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, std::uint8_t* buffer,
                                      const std::uint8_t* previous, const std::uint8_t* current,
                                      std::int32_t direction, std::uint32_t length,
                                      std::int32_t randomFill, std::int32_t is48Bit,
                                      std::int32_t timeoutSeconds, const SCSI_ADDRESS* scsiAddress,
                                      std::int32_t extraBlock, std::uint8_t extraLength,
                                      const std::uint8_t* extraData, std::int32_t patternFill) {
  // This overload requires a caller buffer; without one it fails before any request is built.
  if (!buffer) return kResultAllocateBuffer;
  return CmdIde(handle, replies, previousOut, currentOut, buffer, previous, current, direction,
                length, randomFill, is48Bit, timeoutSeconds, scsiAddress, extraBlock, extraLength,
                extraData, patternFill);
}

std::uint8_t DiskDevice::CmdIde(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                std::uint8_t* currentOut, std::uint8_t* buffer,
                                const std::uint8_t* previous, const std::uint8_t* current,
                                std::int32_t direction, std::uint32_t length,
                                std::int32_t randomFill, std::int32_t is48Bit,
                                std::int32_t timeoutSeconds, const SCSI_ADDRESS* scsiAddress,
                                std::int32_t extraBlock, std::uint8_t extraLength,
                                const std::uint8_t* extraData, std::int32_t patternFill) {
  const bool objectForm = buffer == nullptr;
  // Null input images are sent as zeros, so the register copies below never read through null.
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  // the returned images are logged from the two outs; without one, from images of this call
  std::uint8_t ownPrevious[8] = {}, ownCurrent[8] = {};
  if (!previousOut) previousOut = ownPrevious;
  if (!currentOut) currentOut = ownCurrent;

  std::uint32_t size = 0;
  // The request header and the data area share requestBuffer_. The header comes first, then length
  // bytes at offset kCmdIdeRequestHeader.
  if (!RequestSize(kCmdIdeRequestHeader, length, size) || !ResizeAuxBuffer(size))
    return kResultAllocateTempBuffer;
  auto* request = reinterpret_cast<CMD_IDE_REQUEST*>(requestBuffer_);
  std::uint8_t* data = requestBuffer_ + kCmdIdeRequestHeader;
  FillSrbHeader(request->srb, kCmdIdeSignature, timeoutSeconds, kCmdIdeControlCode, size);
  request->recordLength = kCmdIdeRecordLength;
  if (scsiAddress) {
    request->pathId = scsiAddress->PathId;
    request->targetId = scsiAddress->TargetId;
    request->lun = scsiAddress->Lun;
  }
  // The data length is set even when no data moves; the direction bits in flags say whether it is
  // used.
  request->dataLength = length;
  request->dataOffset = kCmdIdeDataOffset;
  USHORT flags = 0;
  if (direction == kDataIn) {
    flags = kCmdIdeDataIn;
    transport::SetDataMissingMarker(data, length);
  } else if (direction == kDataOut) {
    flags = kCmdIdeDataOut;
    // Only object form grows the slot buffers; a caller buffer is assumed to hold length bytes.
    if (objectForm && !ResizeSlotBuffers(length)) return kResultAllocateWriteBuffer;
    FillOutgoing(buffer, length, randomFill, patternFill);
    const std::uint8_t* source = objectForm ? writeBuffer_ : buffer;
    if (source && length) std::memcpy(data, source, length);
  }
  if (extraBlock == 1) {
    flags |= kCmdIdeExtra;
    request->extraLength = extraLength;
    if (extraData)
      std::memcpy(request->extra, extraData, extraLength < kExtraBytes ? extraLength : kExtraBytes);
  }
  // Registers 0 to 6 always carry the current image. The previous bytes are added only in 48-bit
  // form, in the order CopyMiniportTaskFileOut reads back.
  std::memcpy(request->registers, current, 7);
  if (is48Bit == 1) {
    flags |= kCmdIde48Bit;
    request->registers[7] = previous[2];
    request->registers[8] = previous[3];
    request->registers[9] = previous[4];
    request->registers[10] = previous[0];
    request->registers[11] = previous[1];
  }
  request->flags = flags;

  // The sent images are logged before the call, so they appear even if DeviceIoControl fails.
  LogTaskFileExt(previous, current, is48Bit, replies, 0);
  const auto call = transport::TimedCall(handle, IOCTL_SCSI_MINIPORT, request, size);
  // The registers are copied back and logged before call.ok is checked, so the returned lines
  // appear for a failed call too.
  CopyMiniportTaskFileOut(previousOut, currentOut, request->registers);
  LogTaskFileExt(previousOut, currentOut, is48Bit, replies, 1);
  if (!call.ok) {
    replies.push_back({GetLastErrorText(), clRed});
    return kResultMiniportIoctl;
  }
  // The timeout is checked before the ATA error bit, so a late reply reports
  // kResultMiniportTimeout even if it also carries an error.
  if (transport::TimedOut(call.elapsed, timeoutSeconds)) {
    replies.push_back({"Timeout Spec. : " + IntToAnsiString(timeoutSeconds) + " Sec.", clWhite});
    replies.push_back({"DeviceIoControl Command Time : " + FixedSeconds(call.elapsed) + " Sec.",
                       clWhite});
    return kResultMiniportTimeout;
  }
  // Bit 0 of the returned status register (byte 6) is the ATA ERR bit; no data is copied out in
  // that case.
  if (request->registers[6] & 0x01) return kResultMiniportAta;
  if (direction == kDataIn) {
    // A returned byte count other than the whole request size also counts as missing data.
    if (call.returned != size || transport::DataMissing(data, length)) return kResultMiniportMissing;
    if (objectForm) {
      if (!ResizeBuffers(length)) return kResultAllocateReadBuffer;
      if (length) std::memcpy(readBuffer_, data, length);
    } else if (length) {
      std::memcpy(buffer, data, length);
    }
  }
  return kResultPass;
}

// Unlike CmdIde, this path has no caller buffer: outgoing data always comes from writeBuffer_ and
// incoming data goes to readBuffer_.
std::uint8_t DiskDevice::LsiLogicPassThrough(HANDLE handle, ReplyList& replies,
                                             std::uint8_t* previousOut, std::uint8_t* currentOut,
                                             const std::uint8_t* previous,
                                             const std::uint8_t* current, std::int32_t direction,
                                             std::uint32_t length, std::int32_t randomFill,
                                             std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                             std::int32_t patternFill, std::uint8_t protocol,
                                             std::uint8_t senseLength,
                                             const SCSI_ADDRESS* scsiAddress) {
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  std::uint32_t size = 0;
  if (!RequestSize(kLsiLogicRequestHeader, length, size) || !ResizeAuxBuffer(size))
    return kResultAllocateTempBuffer;
  auto* request = reinterpret_cast<LSILOGIC_REQUEST*>(requestBuffer_);
  std::uint8_t* data = requestBuffer_ + kLsiLogicRequestHeader;
  FillSrbHeader(request->srb, kLsiLogicSignature, timeoutSeconds, kLsiLogicControlCode, size);
  request->function = kLsiFunction;
  request->length = kLsiRecordSize;
  if (scsiAddress) {
    request->portNumber = scsiAddress->PortNumber;
    request->lun = scsiAddress->Lun;
  }
  // The ATA registers travel inside a pass-through CDB built from both images; the builder returns
  // the CDB length it used.
  request->cdbLength =
      transport::BuildAtaPassThroughCdb(request->cdb, previous, current, direction, is48Bit, protocol);
  // Only the low 16 bits of the timeout fit the request's timeout field.
  request->timeout = static_cast<USHORT>(timeoutSeconds & 0xFFFF);
  request->dataLength = length;
  // The sense pointer targets the request's own sense array, so the sense data comes back inside
  // requestBuffer_.
  request->senseAddress = request->sense;
  if (direction == kDataIn) {
    request->direction = kLsiDataIn;
    transport::SetDataMissingMarker(data, length);
  } else if (direction == kDataOut) {
    request->direction = kLsiDataOut;
    if (!ResizeSlotBuffers(length)) return kResultAllocateWriteBuffer;
    FillOutgoing(nullptr, length, randomFill, patternFill);
    if (writeBuffer_ && length) std::memcpy(data, writeBuffer_, length);
  }

  LogTaskFileExt(previous, current, is48Bit, replies, 0);
  const auto call = transport::TimedCall(handle, IOCTL_SCSI_MINIPORT, request, size);
  // These lambdas log the images passed in, not images read back from the request, and then copy
  // them to the outs.
  auto returnLines = [&] { LogTaskFileExt(previous, current, is48Bit, replies, 1); };
  auto copyBack = [&] { CopyTaskFileOut(previousOut, currentOut, previous, current); };
  auto finish = [&](std::uint8_t result) {
    returnLines();
    copyBack();
    return result;
  };
  if (!call.ok) {
    // The lambda's result is discarded here; it is called only to log and copy before the error
    // text.
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultMiniportIoctl;
  }
  if (request->scsiStatus != 0) {
    finish(0);
    // Only CHECK CONDITION and COMMAND TERMINATED ask ScsiStatusAndSense to decode sense data;
    // other nonzero statuses are reported without it.
    const bool withSense =
        request->scsiStatus == kCheckCondition || request->scsiStatus == kCommandTerminated;
    ScsiStatusAndSense(replies, request->scsiStatus, request->sense, kLsiSenseBytes, senseLength,
                       withSense, previous, current, clRed);
    return kResultScsiDirectStatus;
  }
  // The timeout is tested only after a zero SCSI status; a failing status wins over lateness.
  if (transport::TimedOut(call.elapsed, timeoutSeconds)) return finish(kResultMiniportTimeout);
  // A data-in request of zero length skips the read buffer and the short-transfer check entirely.
  if (direction == kDataIn && length != 0) {
    if (!ResizeBuffers(length)) {
      copyBack();
      returnLines();
      return kResultAllocateReadBuffer;
    }
    std::memcpy(readBuffer_, data, length);
    // the miniport reports in dataLength the bytes that came in: fewer is a short transfer
    if (request->dataLength < length || transport::DataMissing(readBuffer_, length))
      return finish(kResultMiniportMissing);
  }
  return finish(kResultPass);
}
