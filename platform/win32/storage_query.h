// The storage property query and the storage device descriptor it returns, laid out as the
// storage stack writes them: a fixed part followed, at the offsets it names, by NUL-terminated
// texts. An offset of 0 means that the device gives no such text.
#pragma once
#include "platform/win32/types.h"

// STORAGE_PROPERTY_ID and STORAGE_QUERY_TYPE values.
constexpr DWORD StorageDeviceProperty = 0;
constexpr DWORD PropertyStandardQuery = 0;
constexpr DWORD PropertyExistsQuery = 1;

// Input of IOCTL_STORAGE_QUERY_PROPERTY (12 bytes).
struct STORAGE_PROPERTY_QUERY {
  DWORD PropertyId;  // StorageDeviceProperty
  DWORD QueryType;   // PropertyStandardQuery
  UCHAR AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

// STORAGE_BUS_TYPE values.
constexpr DWORD BusTypeUnknown = 0;
constexpr DWORD BusTypeScsi = 1;
constexpr DWORD BusTypeAtapi = 2;
constexpr DWORD BusTypeAta = 3;
constexpr DWORD BusType1394 = 4;
constexpr DWORD BusTypeSsa = 5;
constexpr DWORD BusTypeFibre = 6;
constexpr DWORD BusTypeUsb = 7;
constexpr DWORD BusTypeRAID = 8;
constexpr DWORD BusTypeiScsi = 9;
constexpr DWORD BusTypeSas = 10;
constexpr DWORD BusTypeSata = 11;
constexpr DWORD BusTypeSd = 12;
constexpr DWORD BusTypeMmc = 13;
constexpr DWORD BusTypeMax = 14;
constexpr DWORD BusTypeMaxReserved = 127;

// Every descriptor starts with its version and its full size (which may exceed what was copied).
struct STORAGE_DESCRIPTOR_HEADER {
  DWORD Version;
  DWORD Size;
};

// The answer to StorageDeviceProperty (40 bytes before its texts).
struct STORAGE_DEVICE_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  UCHAR DeviceType;          // SCSI peripheral type: 0 direct access, 5 CD/DVD
  UCHAR DeviceTypeModifier;
  BOOLEAN RemovableMedia;
  BOOLEAN CommandQueueing;
  DWORD VendorIdOffset;
  DWORD ProductIdOffset;
  DWORD ProductRevisionOffset;
  DWORD SerialNumberOffset;
  DWORD BusType;             // STORAGE_BUS_TYPE
  DWORD RawPropertiesLength;
  UCHAR RawDeviceProperties[1];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);

// STORAGE_DEVICE_NUMBER.DeviceType values.
constexpr DWORD FILE_DEVICE_CD_ROM = 0x02;
constexpr DWORD FILE_DEVICE_DISK = 0x07;

// DISK_GEOMETRY.MediaType values.
constexpr DWORD RemovableMedia = 11;
constexpr DWORD FixedMedia = 12;
