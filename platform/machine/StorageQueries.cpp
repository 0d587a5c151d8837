// The storage queries a disk handle answers from the disk's description:
//   "bus": "Sata" | "Usb" | "Ata" | "Scsi" | "Sas" | "RAID" | ... or a STORAGE_BUS_TYPE number
//          (default "Usb" for the "sat" transport, else "Sata")
//   "removable": false, "vendor", "product", "revision", "serial": the descriptor's texts
//          (product, revision and serial default to the drive's "model", "firmware" and
//          "serial"; a text that is absent has offset 0)
//   "scsiAddress": {"port": <disk number>, "path": 0, "target": 0, "lun": 0, "length": 8}
//   "geometry": {"cylinders", "tracksPerCylinder": 255, "sectorsPerTrack": 63,
//          "bytesPerSector": 512, "mediaType"}; cylinders default to the drive's "sectors" over
//          the sectors of one cylinder, so a disk without sectors reports a total of 0
// An error is injected with the disk's "faults"."ioctl" entries.
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/Decoders.h"
#include "platform/machine/Machine.h"
#include "platform/win32/errors.h"
#include "platform/win32/storage.h"
#include "platform/win32/storage_query.h"

namespace machine {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The output must hold a whole structure of `size` bytes.
bool OutputHolds(const IoctlCall& call, DWORD size) { return call.out && call.outSize >= size; }

BOOL Answer(IoctlCall& call, const void* data, DWORD size) {
  std::memcpy(call.out, data, size);
  if (call.returned) *call.returned = size;
  return TRUE;
}

BOOL Geometry(IoctlCall& call) {
  if (!OutputHolds(call, sizeof(DISK_GEOMETRY))) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const DiskStorage& s = call.disk.storage;
  DISK_GEOMETRY geometry{};
  geometry.TracksPerCylinder = s.tracksPerCylinder;
  geometry.SectorsPerTrack = s.sectorsPerTrack;
  geometry.BytesPerSector = s.bytesPerSector;
  geometry.MediaType = s.mediaType.value_or(s.removable ? RemovableMedia : FixedMedia);
  const ULONGLONG perCylinder = ULONGLONG{geometry.TracksPerCylinder} * geometry.SectorsPerTrack;
  geometry.Cylinders.QuadPart = s.cylinders.value_or(static_cast<LONGLONG>(perCylinder ? s.driveSectors / perCylinder : 0));
  return Answer(call, &geometry, sizeof geometry);
}

BOOL DeviceNumber(IoctlCall& call) {
  if (!OutputHolds(call, sizeof(STORAGE_DEVICE_NUMBER))) return Fail(ERROR_INSUFFICIENT_BUFFER);
  STORAGE_DEVICE_NUMBER number{};
  number.DeviceType = FILE_DEVICE_DISK;
  number.DeviceNumber = static_cast<DWORD>(call.disk.number);
  number.PartitionNumber = 0;  // the whole disk
  return Answer(call, &number, sizeof number);
}

BOOL QueryProperty(IoctlCall& call) {
  if (!call.in || call.inSize < sizeof(STORAGE_PROPERTY_QUERY)) return Fail(ERROR_INVALID_PARAMETER);
  STORAGE_PROPERTY_QUERY query;
  std::memcpy(&query, call.in, sizeof query);
  if (query.PropertyId != StorageDeviceProperty) return Fail(ERROR_NOT_SUPPORTED);
  if (query.QueryType == PropertyExistsQuery) return TRUE;
  if (query.QueryType != PropertyStandardQuery) return Fail(ERROR_INVALID_PARAMETER);
  if (!OutputHolds(call, sizeof(STORAGE_DESCRIPTOR_HEADER))) return Fail(ERROR_INSUFFICIENT_BUFFER);

  STORAGE_DEVICE_DESCRIPTOR d{};
  std::vector<std::uint8_t> block(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
  const DiskStorage& s = call.disk.storage;
  auto place = [&](const std::optional<std::string>& text) -> DWORD {
    if (!text) return 0;
    const DWORD offset = static_cast<DWORD>(block.size());
    block.insert(block.end(), text->begin(), text->end());
    block.push_back(0);
    return offset;
  };
  d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  d.DeviceType = 0;  // direct-access block device
  d.RemovableMedia = s.removable ? 1 : 0;
  d.CommandQueueing = 0;
  d.VendorIdOffset = place(s.vendor);
  d.ProductIdOffset = place(s.product);
  d.ProductRevisionOffset = place(s.revision);
  d.SerialNumberOffset = place(s.serial);
  d.BusType = s.busType.value_or(call.disk.transport == "sat" ? BusTypeUsb : BusTypeSata);
  d.RawPropertiesLength = 0;
  d.Size = static_cast<DWORD>(block.size());
  std::memcpy(block.data(), &d, sizeof d);
  // A short buffer gets the beginning; Size tells the caller how much there is.
  const DWORD n = call.outSize < block.size() ? call.outSize : static_cast<DWORD>(block.size());
  return Answer(call, block.data(), n);
}

BOOL ScsiAddress(IoctlCall& call) {
  if (!OutputHolds(call, sizeof(SCSI_ADDRESS))) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const DiskStorage& s = call.disk.storage;
  SCSI_ADDRESS address{};
  address.Length = s.scsiLength.value_or(static_cast<ULONG>(sizeof(SCSI_ADDRESS)));
  address.PortNumber = s.scsiPort.value_or(static_cast<UCHAR>(call.disk.number));
  address.PathId = s.scsiPath;
  address.TargetId = s.scsiTarget;
  address.Lun = s.scsiLun;
  return Answer(call, &address, sizeof address);
}

}  // namespace

void RegisterStorageQueryDecoders(Machine& machine) {
  machine.AddIoctl(IOCTL_DISK_GET_DRIVE_GEOMETRY, Geometry);
  machine.AddIoctl(IOCTL_STORAGE_GET_DEVICE_NUMBER, DeviceNumber);
  machine.AddIoctl(IOCTL_STORAGE_QUERY_PROPERTY, QueryProperty);
  machine.AddIoctl(IOCTL_SCSI_GET_ADDRESS, ScsiAddress);
}

}  // namespace machine
