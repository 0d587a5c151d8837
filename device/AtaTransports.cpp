// The transports that carry the ATA registers themselves: IOCTL_IDE_PASS_THROUGH,
// IOCTL_ATA_PASS_THROUGH and IOCTL_ATA_PASS_THROUGH_DIRECT.
#include <cstring>
#include <limits>

#include "device/DiskDevice.h"
#include "device/TransportCommon.h"
#include "platform/win32/win32.h"

namespace {

// Sends ATA task-file images to a disk handle through three Windows pass-through requests and
// reports the outcome as a result code plus log lines in a ReplyList. IdePassThrough and
// AtaBuffered build the request and its data area together in requestBuffer_. AtaDirect keeps the
// request in transport_.ataDirect and points it at a separate data buffer. The public
// AtaPassThrough and AtaPassThroughDirect overloads pick the data source: with no caller buffer,
// data comes from writeBuffer_ and lands in readBuffer_; otherwise the caller's buffer is used in
// both directions. Every path can copy the returned images back through CopyTaskFileOut.
constexpr std::uint32_t kIdeMaxLength = 512;
constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint32_t kIdentifyBytes = 512;
constexpr std::uint32_t kIdentifySignatureByte = 510;
constexpr std::uint8_t kIdentifySignature = 0xA5;
constexpr std::uint8_t kZeroImage[8] = {};

// Tests bit 0 of byte 6. That byte carries the command on the way in and the status on the way
// back, so bit 0 is the ATA error bit.
bool ErrBit(const std::uint8_t* image) { return (image[6] & 0x01) != 0; }

// header + length, or false when the sum does not fit a request size.
bool RequestSize(std::uint32_t header, std::uint32_t length, std::uint32_t& size) {
  // The test is written as a subtraction so the sum cannot wrap. For example, header 40 and length
  // 0xFFFFFFF0 exceed DWORD max minus 40, so the call returns false instead of a wrapped small
  // size.
  if (length > std::numeric_limits<DWORD>::max() - header) return false;
  size = header + length;
  return true;
}

}  // namespace

// Each copy happens only when both its destination and its source are non-null, so callers pass
// nullptr for an image they do not want.
void DiskDevice::CopyTaskFileOut(std::uint8_t* previousOut, std::uint8_t* currentOut,
                                 const std::uint8_t* previous, const std::uint8_t* current) {
  if (previousOut && previous) std::memcpy(previousOut, previous, 8);
  if (currentOut && current) std::memcpy(currentOut, current, 8);
}

// Sums the bytes modulo 256. A 600-byte block sums only its first 512 bytes, and a null block sums
// nothing and reports 0. Callers treat a nonzero result as a failed IDENTIFY checksum.
std::uint8_t DiskDevice::IdentifyChecksum(ReplyList& replies, const std::uint8_t* data,
                                          std::uint32_t length) {
  // the sum covers the 512-byte IDENTIFY block, never more than the data there is
  const std::uint32_t n = data ? (length < kIdentifyBytes ? length : kIdentifyBytes) : 0;
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  replies.push_back({FormatText("Check Sum = %.2X", sum), clWhite});
  return sum;
}

// Random fill takes precedence over the pattern fill, and with neither flag at 1 the data is left
// as it is. A null buffer redirects either fill to writeBuffer_ over writeLength_.
void DiskDevice::FillOutgoing(std::uint8_t* buffer, std::uint32_t length, std::int32_t randomFill,
                              std::int32_t patternFill) {
  if (randomFill == 1)
    buffer ? FillRandomWords(buffer, length) : FillWriteBufferRandom();
  else if (patternFill == 1)
    buffer ? FillRandomSector(buffer, length) : FillWriteBufferSectorPattern();
}

// The unnamed last parameter is ignored, and the call goes out without a timeout check. The data
// area is capped at 512 bytes, which also keeps the size sum from overflowing.
std::uint8_t DiskDevice::IdePassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                        std::uint8_t* currentOut, const std::uint8_t* current,
                                        std::uint32_t inLength, std::int32_t) {
  (void)previousOut;  // the IDE request returns a single image
  if (inLength > kIdeMaxLength) return kResultIdePassThrough;
  const std::uint32_t size = kIdeRequestHeader + inLength;
  // ResizeAuxBuffer zeroes the request, so every header field not set below starts at zero.
  if (!ResizeAuxBuffer(size)) return kResultAllocateTempBuffer;
  auto* request = reinterpret_cast<IDE_PASS_THROUGH_HEADER*>(requestBuffer_);
  std::uint8_t* image = reinterpret_cast<std::uint8_t*>(&request->IdeReg);
  std::uint8_t* data = requestBuffer_ + kIdeRequestHeader;
  std::memcpy(image, current ? current : kZeroImage, 8);
  request->DataBufferSize = inLength;
  // The data area is marked before the call so that DataMissing on the same range afterwards
  // decides the kResultIdeMissing case.
  if (inLength != 0) transport::SetDataMissingMarker(data, inLength);

  LogTaskFile(image, 0, replies);
  const auto call = transport::UntimedCall(handle, IOCTL_IDE_PASS_THROUGH, request, size);
  // Logs the image as returned and copies only the current image out, because this request has no
  // previous image.
  auto finish = [&](std::uint8_t result) {
    LogTaskFile(image, 1, replies);
    CopyTaskFileOut(nullptr, currentOut, nullptr, image);
    return result;
  };
  if (!call.ok) {
    // The returned image is logged and copied before the system error text is appended, so the
    // error text is the last reply line.
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultIdeIoctl;
  }
  // A set error bit ends the call before any data check, so readBuffer_ is not touched for a
  // failed command.
  if (ErrBit(image)) return finish(kResultIdeAta);
  if (inLength != 0) {
    // Only a reply as long as the whole request, whose data area no longer reads as missing,
    // counts as data received.
    if (call.returned != size || transport::DataMissing(data, inLength))
      return finish(kResultIdeMissing);
    // ResizeBuffers zeroes readBuffer_ and sets readLength_ to inLength before the copy.
    if (!ResizeBuffers(inLength)) return finish(kResultAllocateReadBuffer);
    std::memcpy(readBuffer_, data, inLength);
  }
  return finish(kResultPass);
}

std::uint8_t DiskDevice::AtaPassThrough(HANDLE handle, ReplyList& replies,
                                        std::uint8_t* previousOut, std::uint8_t* currentOut,
                                        const std::uint8_t* previous, const std::uint8_t* current,
                                        std::int32_t direction, std::uint32_t length,
                                        std::int32_t randomFill, std::int32_t is48Bit,
                                        std::int32_t timeoutSeconds, std::int32_t patternFill) {
  // Object form: a null buffer makes AtaBuffered take outgoing data from writeBuffer_ and leave
  // incoming data in readBuffer_.
  return AtaBuffered(handle, replies, previousOut, currentOut, nullptr, previous, current,
                     direction, length, randomFill, is48Bit, timeoutSeconds, patternFill);
}

std::uint8_t DiskDevice::AtaPassThrough(HANDLE handle, ReplyList& replies,
                                        std::uint8_t* previousOut, std::uint8_t* currentOut,
                                        std::uint8_t* buffer, const std::uint8_t* previous,
                                        const std::uint8_t* current, std::int32_t direction,
                                        std::uint32_t length, std::int32_t randomFill,
                                        std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                        std::int32_t patternFill) {
  // A missing caller buffer is refused before anything is allocated or sent.
  if (!buffer) return kResultAllocateBuffer;
  return AtaBuffered(handle, replies, previousOut, currentOut, buffer, previous, current,
                     direction, length, randomFill, is48Bit, timeoutSeconds, patternFill);
}

std::uint8_t DiskDevice::AtaBuffered(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, std::uint8_t* buffer,
                                     const std::uint8_t* previous, const std::uint8_t* current,
                                     std::int32_t direction, std::uint32_t length,
                                     std::int32_t randomFill, std::int32_t is48Bit,
                                     std::int32_t timeoutSeconds, std::int32_t patternFill) {
  // Null images are replaced by an all-zero image, so the flag tests and copies below always have
  // 8 bytes to read.
  const bool objectForm = buffer == nullptr;
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  std::uint32_t size = 0;
  // The request header and data area share one allocation. The data begins at kAtaExHeader, as
  // DataBufferOffset records.
  if (!RequestSize(kAtaExHeader, length, size) || !ResizeAuxBuffer(size))
    return kResultAllocateTempBuffer;
  auto* request = reinterpret_cast<ATA_PASS_THROUGH_EX*>(requestBuffer_);
  request->Length = sizeof(ATA_PASS_THROUGH_EX);
  request->TimeOutValue = static_cast<ULONG>(timeoutSeconds);
  request->DataBufferOffset = kAtaExHeader;
  std::uint16_t flags = 0;
  // Any direction other than kDataIn or kDataOut leaves DataTransferLength at its zeroed value,
  // even though the request size still counts length bytes.
  if (direction == kDataIn) {
    flags = ATA_FLAGS_DATA_IN;
    request->DataTransferLength = length;
    transport::SetDataMissingMarker(requestBuffer_ + kAtaExHeader, length);
  } else if (direction == kDataOut) {
    flags = ATA_FLAGS_DATA_OUT;
    request->DataTransferLength = length;
    // In object form the slot's write buffer is grown to length first, so FillOutgoing and the
    // copy below read length bytes from writeBuffer_.
    if (objectForm && !ResizeSlotBuffers(length)) return kResultAllocateWriteBuffer;
    FillOutgoing(buffer, length, randomFill, patternFill);
    const std::uint8_t* source = objectForm ? writeBuffer_ : buffer;
    if (source && length) std::memcpy(requestBuffer_ + kAtaExHeader, source, length);
  }
  if (is48Bit == 1) flags |= ATA_FLAGS_48BIT_COMMAND;
  // The DMA flag is chosen from the command byte of the current image.
  if (transport::IsDmaCommand(current[6])) flags |= ATA_FLAGS_USE_DMA;
  request->AtaFlags = flags;
  std::memcpy(request->PreviousTaskFile, previous, 8);
  std::memcpy(request->CurrentTaskFile, current, 8);
  // In object form the send-side lines are logged before the call. Every failure path logs them
  // again through finish.
  if (objectForm) LogTaskFileExt(request->PreviousTaskFile, request->CurrentTaskFile, is48Bit, replies, 0);

  const auto call = transport::TimedCall(handle, IOCTL_ATA_PASS_THROUGH, request, size);
  const std::uint8_t* data = requestBuffer_ + kAtaExHeader;
  // send lines of the images passed in, return lines of the request's images, copy back
  auto finish = [&](std::uint8_t result) {
    LogTaskFileExt(previous, current, is48Bit, replies, 0);
    LogTaskFileExt(request->PreviousTaskFile, request->CurrentTaskFile, is48Bit, replies, 1);
    CopyTaskFileOut(previousOut, currentOut, request->PreviousTaskFile, request->CurrentTaskFile);
    return result;
  };
  if (!call.ok) {
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultAtaIoctl;
  }
  // The elapsed time of the call is compared against the requested timeout, and the timeout counts
  // as a failure even when the request itself succeeded.
  if (transport::TimedOut(call.elapsed, timeoutSeconds)) return finish(kResultAtaTimeout);
  if (ErrBit(request->CurrentTaskFile)) return finish(kResultAtaAta);
  if (direction == kDataIn) {
    // Incoming data is accepted only when the reply covers the full request size and DataMissing
    // no longer finds the marker pattern.
    if (call.returned != size || transport::DataMissing(data, length))
      return finish(kResultAtaMissing);
    if (objectForm) {
      // The object form copies into a freshly zeroed readBuffer_ of length bytes. The
      // caller-buffer form copies into the caller's buffer, which must hold length bytes.
      if (!ResizeBuffers(length)) return finish(kResultAllocateReadBuffer);
      if (length) std::memcpy(readBuffer_, data, length);
    } else if (length) {
      std::memcpy(buffer, data, length);
    }
  }
  CopyTaskFileOut(previousOut, currentOut, request->PreviousTaskFile, request->CurrentTaskFile);
  return kResultPass;
}

std::uint8_t DiskDevice::AtaPassThroughDirect(HANDLE handle, ReplyList& replies,
                                              std::uint8_t* previousOut, std::uint8_t* currentOut,
                                              const std::uint8_t* previous,
                                              const std::uint8_t* current, std::int32_t direction,
                                              std::uint32_t length, std::int32_t randomFill,
                                              std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                              std::int32_t patternFill) {
  // Object form of the direct request: the data is read into readBuffer_ or sent from writeBuffer_
  // in place, without an intermediate copy.
  return AtaDirect(handle, replies, previousOut, currentOut, nullptr, previous, current, direction,
                   length, randomFill, is48Bit, timeoutSeconds, patternFill);
}

std::uint8_t DiskDevice::AtaPassThroughDirect(HANDLE handle, ReplyList& replies,
                                              std::uint8_t* previousOut, std::uint8_t* currentOut,
                                              std::uint8_t* buffer, const std::uint8_t* previous,
                                              const std::uint8_t* current, std::int32_t direction,
                                              std::uint32_t length, std::int32_t randomFill,
                                              std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                              std::int32_t patternFill) {
  // As in AtaPassThrough, a null caller buffer fails before any request is built.
  if (!buffer) return kResultAllocateBuffer;
  return AtaDirect(handle, replies, previousOut, currentOut, buffer, previous, current, direction,
                   length, randomFill, is48Bit, timeoutSeconds, patternFill);
}

std::uint8_t DiskDevice::AtaDirect(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                   std::uint8_t* currentOut, std::uint8_t* buffer,
                                   const std::uint8_t* previous, const std::uint8_t* current,
                                   std::int32_t direction, std::uint32_t length,
                                   std::int32_t randomFill, std::int32_t is48Bit,
                                   std::int32_t timeoutSeconds, std::int32_t patternFill) {
  const bool objectForm = buffer == nullptr;
  if (!previous) previous = kZeroImage;
  if (!current) current = kZeroImage;
  // The request lives in transport_.ataDirect and is reset on each call. The port works on it and
  // on DataBuffer in place.
  ATA_PASS_THROUGH_DIRECT& request = transport_.ataDirect;
  request = ATA_PASS_THROUGH_DIRECT{};
  request.Length = sizeof(ATA_PASS_THROUGH_DIRECT);
  auto copyBack = [&] {
    CopyTaskFileOut(previousOut, currentOut, request.PreviousTaskFile, request.CurrentTaskFile);
  };
  std::uint16_t flags = 0;
  std::uint8_t* data = buffer;
  if (direction == kDataIn) {
    flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN;
    if (objectForm) {
      if (!ResizeBuffers(length)) {
        // The request was just reset, so the images copied out here are all zeros.
        copyBack();  // the still cleared images
        return kResultAllocateReadBuffer;
      }
      data = readBuffer_;
    }
    // The marker goes straight into the buffer the port will fill, either readBuffer_ or the
    // caller's.
    transport::SetDataMissingMarker(data, length);
  } else if (direction == kDataOut) {
    flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT;
    if (objectForm && !ResizeSlotBuffers(length)) {
      copyBack();
      return kResultAllocateWriteBuffer;
    }
    FillOutgoing(buffer, length, randomFill, patternFill);
    if (objectForm) data = writeBuffer_;
  } else if (objectForm) {
    data = writeBuffer_;
  }
  if (is48Bit == 1) flags |= ATA_FLAGS_48BIT_COMMAND;
  if (transport::IsDmaCommand(current[6])) flags |= ATA_FLAGS_USE_DMA;
  request.AtaFlags = flags;
  request.DataTransferLength = length;
  request.TimeOutValue = static_cast<ULONG>(timeoutSeconds);
  // DataBuffer stays null for a zero length or kNoData, so the port is given no buffer to touch.
  request.DataBuffer = (length == 0 || direction == kNoData) ? nullptr : data;
  std::memcpy(request.CurrentTaskFile, current, 8);
  std::memcpy(request.PreviousTaskFile, previous, 8);
  if (objectForm) {
    LogTaskFileExt(request.PreviousTaskFile, request.CurrentTaskFile, is48Bit, replies, 0);
  } else {
    // The caller-buffer form keeps a copy of the images as sent, because the request's own images
    // are overwritten by the call. These copies are logged only in finish.
    std::memcpy(transport_.sentRegs, current, 8);
    std::memcpy(transport_.sentPrevRegs, previous, 8);
  }

  const auto call = transport::TimedCall(handle, IOCTL_ATA_PASS_THROUGH_DIRECT, &request,
                                         sizeof(ATA_PASS_THROUGH_DIRECT));
  auto returnLines = [&] {
    LogTaskFileExt(request.PreviousTaskFile, request.CurrentTaskFile, is48Bit, replies, 1);
  };
  // object form: the return lines; caller-buffer form: the images kept as sent, then those
  auto finish = [&](std::uint8_t result) {
    if (!objectForm)
      LogTaskFileExt(transport_.sentPrevRegs, transport_.sentRegs, is48Bit, replies, 0);
    returnLines();
    copyBack();
    return result;
  };
  if (!call.ok) {
    finish(0);
    replies.push_back({GetLastErrorText(), clRed});
    return kResultAtaDirectIoctl;
  }
  if (transport::TimedOut(call.elapsed, timeoutSeconds)) return finish(kResultAtaDirectTimeout);
  // IDENTIFY DEVICE is recognised by its command byte. An error bit on it does not fail the call
  // here; the data checks below decide instead.
  const bool identify = current[6] == kIdentifyDevice;
  if (ErrBit(request.CurrentTaskFile) && !identify) return finish(kResultAtaDirectAta);
  if (direction == kDataIn) {
    // the port reports in DataTransferLength the bytes that came in: fewer is a short transfer
    if (call.returned != sizeof(ATA_PASS_THROUGH_DIRECT) || request.DataTransferLength < length ||
        transport::DataMissing(data, length))
      return finish(kResultAtaDirectMissing);
    if (identify) {
      // the signature byte and the checksum are read only when the whole block came in
      const bool signed_ = length >= kIdentifyBytes && data[kIdentifySignatureByte] == kIdentifySignature;
      // With the 0xA5 signature present, the bytes must sum to 0 modulo 256. Without it, the error
      // bit alone decides. For example, a 512-byte block with the signature summing to 0x3C
      // returns kResultAtaDirectMissing.
      const bool bad = signed_ ? IdentifyChecksum(replies, data, length) != 0
                               : ErrBit(request.CurrentTaskFile);
      if (bad) {
        returnLines();
        copyBack();
        return kResultAtaDirectMissing;
      }
    }
  }
  // On success only the object form logs the return lines. The caller-buffer form returns silently
  // with the images copied out.
  if (objectForm) returnLines();
  copyBack();
  return kResultPass;
}
