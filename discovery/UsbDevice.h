// The USB topology walker: host controllers "\\.\HCD0" to "\\.\HCD9", their root hubs, every hub
// port with what is connected to it, external hubs, driver keys, descriptions, class image indexes,
// configuration and string descriptors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/setupapi.h"
#include "platform/win32/types.h"
#include "platform/win32/usb.h"

// One string descriptor as a device sent it, in a chain.
struct STRING_DESCRIPTOR_NODE {
  STRING_DESCRIPTOR_NODE* next;
  UCHAR descriptorIndex;
  USHORT languageId;
  USB_STRING_DESCRIPTOR stringDescriptor;  // bLength bytes
};

// A hub, or one port of a hub. The four buffers belong to the UsbDevice that read them; copies of
// the record share them, and they are valid until its next Enumerate or its destruction.
struct USBDEVICE {
  std::uint8_t connected = 0;  // a hub that answered, or a port whose status is DeviceConnected
  std::uint8_t rootHub = 0;
  std::uint8_t hub = 0;           // a port whose device is a hub
  std::uint8_t unconfigured = 0;  // connected, but no configuration selected
  std::string hubName;
  std::string hubPath;  // "\\.\" + hub name
  HANDLE hubHandle = INVALID_HANDLE_VALUE;
  std::string driverKey;
  std::string description;
  std::string label;
  USB_NODE_INFORMATION* nodeInformation = nullptr;
  USB_NODE_CONNECTION_INFORMATION* connectionInformation = nullptr;  // a 366-byte block
  USB_DESCRIPTOR_REQUEST* configurationDescriptor = nullptr;         // header + whole descriptor
  STRING_DESCRIPTOR_NODE* stringDescriptors = nullptr;
  std::vector<USBDEVICE> children;  // one per port that answered, in port order
  std::int32_t imageIndex = -1;
};

// One host controller.
struct HC {
  std::string name;  // "\\.\HCDn"
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string driverKey;
  std::string description;         // or "HCDn" when no device has the driver key
  std::vector<USBDEVICE> devices;  // the root hub, when it could be read
  std::int32_t imageIndex = -1;
};

class UsbDevice {
 public:
  // Names of the connection statuses 0 to 8.
  static constexpr std::size_t kStatusNameCount = 9;
  static const char* const kStatusNames[kStatusNameCount];
  // Size of the connection-information block read for each port.
  static constexpr std::size_t kConnectionInformationSize = 366;
  // External hubs below a root hub that are walked (USB allows five tiers); a deeper hub is left
  // without its ports.
  static constexpr int kMaxExternalHubTiers = 5;

  // Builds the class image list (a failure leaves every image index -1).
  UsbDevice();
  // Closes every handle and frees every buffer of the last topology, then the image list.
  ~UsbDevice();
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Releases the previous topology and reads the machine's again. Returns the host-controller
  // list (the member), valid until the next call.
  std::vector<HC>& Enumerate();

  // True when the device names a manufacturer, product or serial string, or the configuration
  // descriptor (null: none) names a configuration or interface string. Reads only within the
  // descriptor's total length.
  static bool HasStringDescriptors(const USB_DEVICE_DESCRIPTOR* device, const USB_DESCRIPTOR_REQUEST* config);

  struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
  };
  using AnsiBlock = std::unique_ptr<char, FreeBlock>;
  // The UTF-16 text (up to its zero, at most maxChars units) in the ANSI code page; null when it
  // cannot be converted.
  static AnsiBlock WideToAnsi(const WCHAR* wide, std::size_t maxChars);

 private:
  void ScanRootHub(std::vector<USBDEVICE>& target, const std::string& hubName, const char* label);
  void ScanChildHub(USBDEVICE& port, const std::string& hubName, int tier);
  void ScanPorts(USBDEVICE& hub, HANDLE hubHandle, ULONG portCount, int tier);

  AnsiBlock QueryRootHubName(HANDLE controller);
  AnsiBlock QueryHostControllerDriverKey(HANDLE controller);
  AnsiBlock QueryChildHubName(HANDLE hub, ULONG port);
  AnsiBlock QueryPortDriverKey(HANDLE hub, ULONG port);
  AnsiBlock QueryName(HANDLE device, DWORD code, bool perPort, ULONG port, bool sendsInput);

  USB_DESCRIPTOR_REQUEST* QueryConfigDescriptor(HANDLE hub, ULONG port, UCHAR index);
  STRING_DESCRIPTOR_NODE* QueryStringDescriptor(HANDLE hub, ULONG port, UCHAR index, USHORT languageId);
  STRING_DESCRIPTOR_NODE* QueryAllStringDescriptors(HANDLE hub, ULONG port, const USB_DEVICE_DESCRIPTOR* device,
                                                    const USB_DESCRIPTOR_REQUEST* config);
  void QueryStringDescriptorList(HANDLE hub, ULONG port, UCHAR index, const std::vector<USHORT>& languages,
                                 STRING_DESCRIPTOR_NODE** tail);

  // The device description of the device whose driver key this is (a pointer into the description
  // buffer), or null; *imageIndex its class image index or -1.
  const char* LookupDeviceDescription(const std::string& driverKey, std::int32_t* imageIndex);

  static void InitDeviceRecord(USBDEVICE& record);
  static void InitHostControllerRecord(HC& record);
  static void FreeDeviceRecord(USBDEVICE& record);
  void CloseAll();

  std::int32_t configDescriptorSwitch_ = 1;  // 1: read configuration and string descriptors
  char descriptionBuffer_[4096] = {};
  HC building_;                      // the host-controller record being built
  std::vector<HC> hostControllers_;  // result of the last rescan
  BYTE configRequest_[kUsbDescriptorRequestHeader + sizeof(USB_CONFIGURATION_DESCRIPTOR)] = {};
  BYTE stringRequest_[kUsbDescriptorRequestHeader + 255] = {};
  char label_[2048] = {};
  char controllerName_[16] = {};
  std::vector<std::string> chain_;  // names of the hubs from the root hub down to the one being walked
  SP_CLASSIMAGELIST_DATA classImageList_{};
};
