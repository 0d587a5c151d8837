// The worker thread of a secure format (unit SecureEraseThread): one ATA security erase of one
// drive, run off the GUI thread; its termination handler reports on the GUI thread.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"
#include "discovery/HardDrive.h"
#include "platform/vcl/Threads.h"

// The block the window hands to the thread; it lives in the window and outlives the thread.
struct SecureFormatParams {
  DiskDevice* device = nullptr;  // the window's device
  HARD_DRIVE* drive = nullptr;   // the drive to erase
  std::uint8_t busIsScsi = 0;
  std::uint8_t busReserved = 0;
  std::uint8_t busIsUsbOrSas = 0;
  std::uint8_t busIsRaid = 0;
  std::uint8_t* result = nullptr;  // receives the erase's result code
};

class SecureEraseThread : public TThread {
 public:
  // Created suspended and free-on-terminate; the caller binds OnTerminate, then calls Resume.
  explicit SecureEraseThread(const SecureFormatParams& params);

  // The erase itself (device-path form, 60 s command time-out); its log lines are dropped.
  std::uint8_t RunSecureErase();

 protected:
  // Runs the erase when a device was given; an exception leaves the result as the window set it.
  void Execute() override;

 private:
  SecureFormatParams params_;
  DiskDevice* device_ = nullptr;
};
