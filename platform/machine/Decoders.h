// The families of disk-handle requests the storage stack answers; each registers its decoders with
// the machine when the machine is opened.
#pragma once

namespace machine {
class Machine;
// IOCTL_ATA_PASS_THROUGH (and its direct form), IOCTL_IDE_PASS_THROUGH, IOCTL_SCSI_PASS_THROUGH (and
// its direct form), IOCTL_SCSI_MINIPORT.
void RegisterPassThroughDecoders(Machine& machine);
// IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_STORAGE_GET_DEVICE_NUMBER, IOCTL_STORAGE_QUERY_PROPERTY,
// IOCTL_SCSI_GET_ADDRESS.
void RegisterStorageQueryDecoders(Machine& machine);
}  // namespace machine
