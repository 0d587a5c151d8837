// Storage request codes and request blocks, laid out as the transports and the storage stack both
// read them. Field order and widths follow the Windows storage interfaces; a field that holds a
// pointer is pointer-sized in this build, so the offsets after it shift, and every Length field
// carries sizeof.
#pragma once
#include <cstddef>

#include "platform/win32/types.h"

// Control codes.
constexpr DWORD IOCTL_SCSI_PASS_THROUGH = 0x4D004;
constexpr DWORD IOCTL_SCSI_MINIPORT = 0x4D008;
constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x41018;
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
constexpr DWORD IOCTL_IDE_PASS_THROUGH = 0x4D028;
constexpr DWORD IOCTL_ATA_PASS_THROUGH = 0x4D02C;
constexpr DWORD IOCTL_ATA_PASS_THROUGH_DIRECT = 0x4D030;
constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x70000;
constexpr DWORD IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080;
// Volume locks of the file system (on a volume handle "\\.\X:"): a lock is granted only while no
// other handle has a file of the volume open, and keeps every other open out until it is released
// (by FSCTL_UNLOCK_VOLUME or by closing the handle).
constexpr DWORD FSCTL_LOCK_VOLUME = 0x90018;
constexpr DWORD FSCTL_UNLOCK_VOLUME = 0x9001C;
constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;

// ATA_FLAGS.
constexpr USHORT ATA_FLAGS_DRDY_REQUIRED = 0x0001;
constexpr USHORT ATA_FLAGS_DATA_IN = 0x0002;
constexpr USHORT ATA_FLAGS_DATA_OUT = 0x0004;
constexpr USHORT ATA_FLAGS_48BIT_COMMAND = 0x0008;
constexpr USHORT ATA_FLAGS_USE_DMA = 0x0010;

// SCSI data directions.
constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

// Register image: features/error, count, LBA low, LBA mid, LBA high, device, command/status, reserved.
struct IDEREGS {
  UCHAR bFeaturesReg;
  UCHAR bSectorCountReg;
  UCHAR bSectorNumberReg;
  UCHAR bCylLowReg;
  UCHAR bCylHighReg;
  UCHAR bDriveHeadReg;
  UCHAR bCommandReg;
  UCHAR bReserved;
};
static_assert(sizeof(IDEREGS) == 8);

// IOCTL_IDE_PASS_THROUGH: image, data length, data (the same block in and out).
struct IDE_PASS_THROUGH_HEADER {
  IDEREGS IdeReg;
  ULONG DataBufferSize;
  // data follows at offset 12
};
static_assert(sizeof(IDE_PASS_THROUGH_HEADER) == 12);

// IOCTL_ATA_PASS_THROUGH: the data follows the header in the same block, at DataBufferOffset.
struct ATA_PASS_THROUGH_EX {
  USHORT Length;
  USHORT AtaFlags;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR ReservedAsUchar;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG ReservedAsUlong;
  ULONG_PTR DataBufferOffset;
  UCHAR PreviousTaskFile[8];
  UCHAR CurrentTaskFile[8];
};

// IOCTL_ATA_PASS_THROUGH_DIRECT: the header points at the data.
struct ATA_PASS_THROUGH_DIRECT {
  USHORT Length;
  USHORT AtaFlags;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR ReservedAsUchar;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG ReservedAsUlong;
  void* DataBuffer;
  UCHAR PreviousTaskFile[8];
  UCHAR CurrentTaskFile[8];
};

// IOCTL_SCSI_PASS_THROUGH: sense and data live in the same block at the two offsets.
struct SCSI_PASS_THROUGH {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG_PTR DataBufferOffset;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};

// IOCTL_SCSI_PASS_THROUGH_DIRECT: sense in the same block, data in place.
struct SCSI_PASS_THROUGH_DIRECT {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  void* DataBuffer;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};

// The blocks the device keeps for the SCSI transports: header, filler, 64 sense bytes, data.
constexpr ULONG kScsiSenseBytes = 64;
constexpr ULONG kScsiBufferedDataBytes = 16384;
struct SCSI_PASS_THROUGH_WITH_BUFFERS {
  SCSI_PASS_THROUGH spt;
  ULONG Filler;
  UCHAR SenseBuf[kScsiSenseBytes];
  UCHAR DataBuf[kScsiBufferedDataBytes];
};
struct SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER {
  SCSI_PASS_THROUGH_DIRECT sptd;
  ULONG Filler;
  UCHAR SenseBuf[kScsiSenseBytes];
};

// IOCTL_SCSI_MINIPORT: every request starts with this header; the driver recognises its signature.
struct SRB_IO_CONTROL {
  ULONG HeaderLength;
  UCHAR Signature[8];
  ULONG Timeout;
  ULONG ControlCode;
  ULONG ReturnCode;
  ULONG Length;
};
static_assert(sizeof(SRB_IO_CONTROL) == 28);

// The "CMD_IDE " request (control code 0x4202C): header, command record, data.
constexpr ULONG kCmdIdeControlCode = 0x4202C;
#pragma pack(push, 1)
struct CMD_IDE_REQUEST {
  SRB_IO_CONTROL srb;
  USHORT recordLength;  // 44: from here to the data
  USHORT flags;         // 1 data out, 2 data in; +4 48-bit; +8 extra block
  UCHAR pathId;
  UCHAR targetId;
  UCHAR lun;
  UCHAR extraLength;
  ULONG dataLength;
  ULONG dataOffset;     // from the start of the record: 44
  UCHAR registers[12];  // current image bytes 0-6; 48-bit high bytes in 7-11
  UCHAR extra[16];
  // data follows
};
#pragma pack(pop)
static_assert(sizeof(CMD_IDE_REQUEST) == 72);

// The "LSILOGIC" request (control code 0): header, SCSI request with an ATA PASS-THROUGH CDB,
// sense area, data. The sense address is a pointer, so it is pointer-sized here.
#pragma pack(push, 1)
struct LSILOGIC_REQUEST {
  SRB_IO_CONTROL srb;
  UCHAR function;   // 4
  UCHAR length;     // 32
  UCHAR reserved0;  // 0
  UCHAR scsiStatus; // returned
  UCHAR portNumber;
  UCHAR lun;
  UCHAR cdbLength;  // 12 or 16
  UCHAR reserved1[9];
  UCHAR direction;  // 0x10 data in, 0x08 data out
  UCHAR reserved2;
  USHORT timeout;
  ULONG dataLength;
  void* senseAddress;  // the sense area of this request
  ULONG reserved3;
  UCHAR cdb[16];
  UCHAR reserved4[80];
  UCHAR sense[32];
  // data follows
};
#pragma pack(pop)

// Storage queries.
struct DISK_GEOMETRY {
  LARGE_INTEGER Cylinders;
  DWORD MediaType;
  DWORD TracksPerCylinder;
  DWORD SectorsPerTrack;
  DWORD BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);

struct STORAGE_DEVICE_NUMBER {
  DWORD DeviceType;
  DWORD DeviceNumber;
  DWORD PartitionNumber;
};

struct SCSI_ADDRESS {
  ULONG Length;
  UCHAR PortNumber;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
};
