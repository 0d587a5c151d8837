// Request blocks the transports keep in the device object between commands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32/storage.h"

// Filled by the ATA command, the DMA transfers and the transports. The blocks hold the last
// command on their transport (request, returned status, sense data) until the next one clears them.
struct DEVICE_TRANSPORT_AREA {
  std::uint8_t inRegs[8] = {};          // input register image of the next command
  std::uint8_t prevInRegs[8] = {};      // its previous (48-bit high-order) registers
  std::uint8_t sentRegs[8] = {};        // the two images as last sent by the direct ATA transport
  std::uint8_t sentPrevRegs[8] = {};    //   (caller-buffer form)
  ATA_PASS_THROUGH_DIRECT ataDirect{};                  // IOCTL_ATA_PASS_THROUGH_DIRECT block
  SCSI_PASS_THROUGH_WITH_BUFFERS scsiBuffered{};        // IOCTL_SCSI_PASS_THROUGH block with data
  SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER scsiDirect{};    // IOCTL_SCSI_PASS_THROUGH_DIRECT block
};

// Where the data and sense areas of the request blocks lie; every Length field and every
// returned-count check is taken from these, never from fixed numbers.
constexpr std::uint32_t kIdeRequestHeader = sizeof(IDE_PASS_THROUGH_HEADER);
constexpr std::uint32_t kAtaExHeader = sizeof(ATA_PASS_THROUGH_EX);  // data follows at this offset
constexpr std::uint32_t kScsiBufferedSenseOffset = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf);
constexpr std::uint32_t kScsiBufferedDataOffset = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
constexpr std::uint32_t kScsiDirectSenseOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf);
constexpr std::uint32_t kCmdIdeRequestHeader = sizeof(CMD_IDE_REQUEST);      // data follows here
constexpr std::uint32_t kLsiLogicRequestHeader = sizeof(LSILOGIC_REQUEST);  // data follows here
constexpr std::uint32_t kCmdIdeRecordLength = sizeof(CMD_IDE_REQUEST) - sizeof(SRB_IO_CONTROL);
constexpr std::uint32_t kCmdIdeDataOffset = kCmdIdeRecordLength;  // counted from the record
constexpr std::uint32_t kLsiLogicRecordLength = sizeof(LSILOGIC_REQUEST) - sizeof(SRB_IO_CONTROL);

// Direction codes of a command's data phase.
constexpr std::int32_t kDataOut = 0;
constexpr std::int32_t kDataIn = 1;
constexpr std::int32_t kNoData = 2;
