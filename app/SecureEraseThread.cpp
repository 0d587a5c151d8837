// SecureEraseThread: the blocking ATA security erase on its own thread.
#include "app/SecureEraseThread.h"

#include "app/DriveCall.h"

SecureEraseThread::SecureEraseThread(const SecureFormatParams& params) : params_(params), device_(params.device) {
  FreeOnTerminate = true;
}

void SecureEraseThread::Execute() {
  if (!device_) return;
  try {
    RunSecureErase();
  } catch (...) {
    // The result keeps the 0 the window set.
  }
}

std::uint8_t SecureEraseThread::RunSecureErase() {
  ReplyList replies;
  app::DriveCall call(*params_.drive);
  call.address.isScsi = params_.busIsScsi;
  call.address.isUsbSas = params_.busIsUsbOrSas;
  call.address.isRaid = params_.busIsRaid;
  const std::uint8_t result = params_.device->SecureErase(call.path, replies, call.address);
  if (params_.result) *params_.result = result;
  return result;
}
