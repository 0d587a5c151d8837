// USB host-controller and hub requests and their buffers. Host controllers open as "\\.\HCDn", hubs
// as "\\.\" + the hub name the stack reports. Structures are byte-packed as the USB stack lays them
// out; names travel as UTF-16 (WCHAR).
#pragma once
#include <cstddef>

#include "platform/win32/codepage.h"
#include "platform/win32/types.h"

// Requests to a host controller.
constexpr DWORD IOCTL_USB_GET_ROOT_HUB_NAME = 0x220408;
constexpr DWORD IOCTL_GET_HCD_DRIVERKEY_NAME = 0x220424;
// Requests to a hub (the first shares its code with IOCTL_USB_GET_ROOT_HUB_NAME: the handle decides).
constexpr DWORD IOCTL_USB_GET_NODE_INFORMATION = 0x220408;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
constexpr DWORD IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x220410;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_NAME = 0x220414;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x220420;

// Descriptor types.
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr UCHAR USB_HUB_DESCRIPTOR_TYPE = 0x29;

// Port connection status (USB_CONNECTION_STATUS).
constexpr ULONG NoDeviceConnected = 0;
constexpr ULONG DeviceConnected = 1;
constexpr ULONG DeviceFailedEnumeration = 2;
constexpr ULONG DeviceGeneralFailure = 3;
constexpr ULONG DeviceCausedOvercurrent = 4;
constexpr ULONG DeviceNotEnoughPower = 5;
constexpr ULONG DeviceNotEnoughBandwidth = 6;
constexpr ULONG DeviceHubNestedTooDeeply = 7;
constexpr ULONG DeviceInLegacyHub = 8;

// Node types (USB_HUB_NODE).
constexpr ULONG UsbHub = 0;
constexpr ULONG UsbMIParent = 1;

#pragma pack(push, 1)

struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);

struct USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
};
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);

struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);

struct USB_STRING_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  WCHAR bString[1];
};

struct USB_HUB_DESCRIPTOR {
  UCHAR bDescriptorLength;
  UCHAR bDescriptorType;
  UCHAR bNumberOfPorts;
  USHORT wHubCharacteristics;
  UCHAR bPowerOnToPowerGood;
  UCHAR bHubControlCurrent;
  UCHAR bRemoveAndPowerMask[64];
};
static_assert(sizeof(USB_HUB_DESCRIPTOR) == 71);

struct USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  BOOLEAN HubIsBusPowered;
};

// IOCTL_USB_GET_NODE_INFORMATION, 76 bytes; the port count is the byte at offset 6.
struct USB_NODE_INFORMATION {
  ULONG NodeType;
  union {
    USB_HUB_INFORMATION HubInformation;
    ULONG NumberOfInterfaces;
  } u;
};
static_assert(sizeof(USB_NODE_INFORMATION) == 76);
static_assert(offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts) == 6);

// IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: the fixed part; the open pipes' information follows it
// in the caller's block.
struct USB_NODE_CONNECTION_INFORMATION {
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  BOOLEAN LowSpeed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  ULONG ConnectionStatus;
};
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue) == 22);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == 24);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == 31);

struct USB_SETUP_PACKET {
  UCHAR bmRequest;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};

// IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION: the same block in and out; the descriptor follows
// the 12-byte header.
struct USB_DESCRIPTOR_REQUEST {
  ULONG ConnectionIndex;
  USB_SETUP_PACKET SetupPacket;
  UCHAR Data[1];
};
constexpr size_t kUsbDescriptorRequestHeader = offsetof(USB_DESCRIPTOR_REQUEST, Data);
static_assert(kUsbDescriptorRequestHeader == 12);

// Name requests. ActualLength is the size of the whole structure that holds the full name.
struct USB_ROOT_HUB_NAME {
  ULONG ActualLength;
  WCHAR RootHubName[1];
};
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6);

struct USB_HCD_DRIVERKEY_NAME {
  ULONG ActualLength;
  WCHAR DriverKeyName[1];
};
static_assert(sizeof(USB_HCD_DRIVERKEY_NAME) == 6);

struct USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  WCHAR NodeName[1];
};
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10);

struct USB_NODE_CONNECTION_DRIVERKEY_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  WCHAR DriverKeyName[1];
};
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10);

#pragma pack(pop)
