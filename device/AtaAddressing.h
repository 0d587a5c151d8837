// The per-drive values of the ATA command.
#pragma once
#include <cstdint>

#include "platform/win32/storage.h"

// The per-drive values every drive operation takes from the drive's record and forwards to
// DiskDevice::ATA, which chooses the transport from them. A flag is on only when it is exactly 1.
struct ATA_ADDRESSING {
  std::uint8_t* previousRegistersOut = nullptr;  // receives the returned previous register image
  std::uint8_t* registersOut = nullptr;          // receives the returned register image
  std::uint32_t legacyPortBase2 = 0;             // direct-port path only
  std::uint32_t legacyPortBase = 0;              // direct-port path only
  std::uint8_t legacyPortFlag = 0;               // direct-port path only
  std::int32_t timeoutSeconds = 0;               // 0 or less becomes 60
  std::int32_t bufferedIoctl = 0;                // 1: the buffered pass-through forms
  std::int32_t isScsi = 0;                       // bus "SCSI": the "CMD_IDE " miniport
  std::int32_t directPortRequest = 0;            // 1: the direct-port path (sends nothing)
  const SCSI_ADDRESS* scsiAddress = nullptr;     // the drive's SCSI address
  std::int32_t osCode = 0;                       // Windows version code, compared as unsigned
  std::int32_t isUsbSas = 0;                     // bus "USB" or "SAS": SCSI ATA PASS-THROUGH
  std::int32_t isRaid = 0;                       // bus "RAID": the "LSILOGIC" miniport
};
