// The name, descriptor and description queries of the USB topology walker.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "discovery/ScopeExit.h"
#include "discovery/UsbDevice.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/codepage.h"
#include "platform/win32/guid.h"
#include "platform/win32/handles.h"

namespace {

// A name block larger than this is refused: no USB name comes near it.
constexpr ULONG kMaxNameBlock = 0x10000;

// Copies four bytes instead of casting, so a length at any offset of a byte buffer is read without
// an alignment requirement.
ULONG ReadUlong(const BYTE* at) {
  ULONG v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Reads wTotalLength from the configuration descriptor that starts at Data, again by byte copy; it
// is the length of the whole descriptor set.
USHORT TotalLength(const USB_DESCRIPTOR_REQUEST* config) {
  USHORT total = 0;
  std::memcpy(&total, config->Data + offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength), sizeof total);
  return total;
}

// Calls `visit(type, descriptor)` for each descriptor of a configuration descriptor while the walk
// rules hold: it ends when fewer than 2 bytes remain, at a descriptor of length 0 or one that would
// pass the total length, and (returning false) at a configuration or interface descriptor of a wrong
// length. `visit` returns true to stop early (the walk then returns true).
template <typename Visit>
bool WalkConfiguration(const USB_DESCRIPTOR_REQUEST* config, Visit visit) {
  const BYTE* d = config->Data;
  const size_t total = TotalLength(config);
  // at never passes total, since a descriptor that would pass it ends the walk, so the unsigned
  // subtraction cannot wrap. Example: a total of 25 holding a 9-byte configuration, a 9-byte
  // interface and a 7-byte endpoint descriptor visits the first two, skips the third by its length
  // and stops at at = 25.
  for (size_t at = 0; total - at >= 2;) {
    const UCHAR length = d[at];
    const UCHAR type = d[at + 1];
    if (length == 0 || at + length > total) return false;
    if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && length != sizeof(USB_CONFIGURATION_DESCRIPTOR)) return false;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length != 9 && length != 12) return false;
    if ((type == USB_CONFIGURATION_DESCRIPTOR_TYPE || type == USB_INTERFACE_DESCRIPTOR_TYPE) && visit(type, d + at))
      return true;
    at += length;
  }
  return false;
}

// Returns the configuration's iConfiguration byte or the interface's iInterface byte; the walk has
// already checked that the descriptor's length covers it.
UCHAR StringIndexOf(UCHAR type, const BYTE* descriptor) {
  return type == USB_CONFIGURATION_DESCRIPTOR_TYPE ? descriptor[offsetof(USB_CONFIGURATION_DESCRIPTOR, iConfiguration)]
                                                   : descriptor[offsetof(USB_INTERFACE_DESCRIPTOR, iInterface)];
}

}  // namespace

// Counts units up to the first zero or maxChars, asks for the ANSI length first, then converts
// into a zeroed block of 2 * (n + 1) bytes, so the text always ends in a zero. Example: five units
// converting to five bytes give a 12-byte block whose bytes 5 to 11 are zero. A count of 0 skips
// both conversions and returns an empty string, not null.
UsbDevice::AnsiBlock UsbDevice::WideToAnsi(const WCHAR* wide, std::size_t maxChars) {
  std::size_t count = 0;
  while (count < maxChars && wide[count] != 0) ++count;
  int n = 0;
  if (count > 0) {
    n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return nullptr;
  }
  AnsiBlock text(static_cast<char*>(std::calloc(2 * (static_cast<std::size_t>(n) + 1), 1)));
  if (!text) return nullptr;
  if (count > 0 && WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(count), text.get(), n, nullptr, nullptr) != n)
    return nullptr;
  return text;
}

// Reads a variable-length name in two calls: a fixed-size first call learns the full length, then
// a block of that length is read and its name converted. perPort puts the port number at the start
// of both buffers; sendsInput decides whether the first call passes an input buffer at all.
UsbDevice::AnsiBlock UsbDevice::QueryName(HANDLE device, DWORD code, bool perPort, ULONG port, bool sendsInput) {
  const ULONG firstSize = perPort ? sizeof(USB_NODE_CONNECTION_NAME) : sizeof(USB_ROOT_HUB_NAME);
  const size_t nameAt =
      perPort ? offsetof(USB_NODE_CONNECTION_NAME, NodeName) : offsetof(USB_ROOT_HUB_NAME, RootHubName);
  // Sized for the per-port structure, so firstSize fits for both kinds of query.
  BYTE first[sizeof(USB_NODE_CONNECTION_NAME)] = {};
  if (perPort) std::memcpy(first, &port, sizeof port);
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, sendsInput ? first : nullptr, sendsInput ? firstSize : 0, first, firstSize,
                       &returned, nullptr))
    return nullptr;
  // The full length follows the port number, or opens the answer of a controller. A length that
  // leaves no room for a name is refused for every query, the root-hub name included.
  const ULONG length = ReadUlong(first + nameAt - sizeof(ULONG));
  if (length <= firstSize || length > kMaxNameBlock) return nullptr;
  // calloc zeroes the block, so an answer whose name stops short still leaves a zero for
  // WideToAnsi to stop at.
  std::unique_ptr<BYTE, FreeBlock> block(static_cast<BYTE*>(std::calloc(length, 1)));
  if (!block) return nullptr;
  if (perPort) std::memcpy(block.get(), &port, sizeof port);
  AnsiBlock name;
  // A failed second call returns null, as does a failed conversion.
  if (DeviceIoControl(device, code, block.get(), length, block.get(), length, &returned, nullptr))
    name = WideToAnsi(reinterpret_cast<const WCHAR*>(block.get() + nameAt), (length - nameAt) / sizeof(WCHAR));
  return name;
}

UsbDevice::AnsiBlock UsbDevice::QueryRootHubName(HANDLE controller) {
  return QueryName(controller, IOCTL_USB_GET_ROOT_HUB_NAME, false, 0, false);
}

UsbDevice::AnsiBlock UsbDevice::QueryHostControllerDriverKey(HANDLE controller) {
  return QueryName(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, false, 0, true);
}

UsbDevice::AnsiBlock UsbDevice::QueryChildHubName(HANDLE hub, ULONG port) {
  return QueryName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, true, port, true);
}

UsbDevice::AnsiBlock UsbDevice::QueryPortDriverKey(HANDLE hub, ULONG port) {
  return QueryName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, true, port, true);
}

// Reads a configuration descriptor in two steps through the member configRequest_: first only its
// 9-byte header, to learn wTotalLength, then a fresh block of the request header plus that total.
// The caller owns the result and frees it with std::free, as FreeDeviceRecord does. Example: a
// total of 32 gives a block of kUsbDescriptorRequestHeader + 32 bytes.
USB_DESCRIPTOR_REQUEST* UsbDevice::QueryConfigDescriptor(HANDLE hub, ULONG port, UCHAR index) {
  std::memset(configRequest_, 0, sizeof configRequest_);
  auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(configRequest_);
  request->ConnectionIndex = port;
  // wValue holds the descriptor type in the high byte and the index in the low byte, as a USB
  // GET_DESCRIPTOR request expects.
  request->SetupPacket.wValue = static_cast<USHORT>((USB_CONFIGURATION_DESCRIPTOR_TYPE << 8) | index);
  request->SetupPacket.wLength = sizeof(USB_CONFIGURATION_DESCRIPTOR);
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, configRequest_, sizeof configRequest_,
                       configRequest_, sizeof configRequest_, &returned, nullptr) ||
      returned != sizeof configRequest_)
    return nullptr;
  const USHORT total = TotalLength(request);
  // A total shorter than the configuration descriptor itself cannot hold it and is refused.
  if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return nullptr;
  const DWORD size = static_cast<DWORD>(kUsbDescriptorRequestHeader + total);
  std::unique_ptr<USB_DESCRIPTOR_REQUEST, FreeBlock> full(static_cast<USB_DESCRIPTOR_REQUEST*>(std::calloc(size, 1)));
  if (!full) return nullptr;
  full->ConnectionIndex = port;
  full->SetupPacket.wValue = request->SetupPacket.wValue;
  full->SetupPacket.wLength = total;
  // The total is read back and compared, so a descriptor that changed between the two reads is
  // refused.
  if (DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, full.get(), size, full.get(), size, &returned,
                      nullptr) &&
      returned == size && TotalLength(full.get()) == total)
    return full.release();
  return nullptr;
}

// Reads one string descriptor of up to 255 bytes through the member stringRequest_ and returns a
// calloc'd node holding it, which the caller frees with std::free. The node is at least the size
// of the structure, or the descriptor's offset plus its length when that is more.
STRING_DESCRIPTOR_NODE* UsbDevice::QueryStringDescriptor(HANDLE hub, ULONG port, UCHAR index, USHORT languageId) {
  std::memset(stringRequest_, 0, sizeof stringRequest_);
  auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(stringRequest_);
  request->ConnectionIndex = port;
  request->SetupPacket.wValue = static_cast<USHORT>((USB_STRING_DESCRIPTOR_TYPE << 8) | index);
  request->SetupPacket.wIndex = languageId;
  request->SetupPacket.wLength = 255;
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, stringRequest_, sizeof stringRequest_,
                       stringRequest_, sizeof stringRequest_, &returned, nullptr))
    return nullptr;
  const UCHAR length = request->Data[0];
  // A descriptor shorter than its own two-byte header is refused as well.
  if (returned < kUsbDescriptorRequestHeader + 2 || request->Data[1] != USB_STRING_DESCRIPTOR_TYPE ||
      returned != length + kUsbDescriptorRequestHeader || length % 2 != 0 || length < 2)
    return nullptr;
  const size_t size =
      std::max(sizeof(STRING_DESCRIPTOR_NODE), offsetof(STRING_DESCRIPTOR_NODE, stringDescriptor) + length);
  auto* node = static_cast<STRING_DESCRIPTOR_NODE*>(std::calloc(size, 1));
  if (!node) return nullptr;
  node->descriptorIndex = index;
  node->languageId = languageId;
  std::memcpy(&node->stringDescriptor, request->Data, length);
  return node;
}

// Reads index in each language and links each node that came back after *tail, advancing *tail; a
// language whose read fails is skipped.
void UsbDevice::QueryStringDescriptorList(HANDLE hub, ULONG port, UCHAR index, const std::vector<USHORT>& languages,
                                          STRING_DESCRIPTOR_NODE** tail) {
  for (USHORT language : languages)
    if (STRING_DESCRIPTOR_NODE* node = QueryStringDescriptor(hub, port, index, language)) {
      (*tail)->next = node;
      *tail = node;
    }
}

STRING_DESCRIPTOR_NODE* UsbDevice::QueryAllStringDescriptors(HANDLE hub, ULONG port,
                                                             const USB_DEVICE_DESCRIPTOR* device,
                                                             const USB_DESCRIPTOR_REQUEST* config) {
  // Index 0 with language 0 returns the language table; without it no strings are read and the
  // result is null. The table stays the head of the chain.
  STRING_DESCRIPTOR_NODE* head = QueryStringDescriptor(hub, port, 0, 0);
  if (!head) return nullptr;
  // bLength minus the two-byte header, halved: a bLength of 4 gives one language ID.
  // QueryStringDescriptor's checks make bLength even and at least 2, so the count is exact and may
  // be 0.
  std::vector<USHORT> languages((head->stringDescriptor.bLength - 2) / 2);
  std::memcpy(languages.data(), reinterpret_cast<const BYTE*>(&head->stringDescriptor) + 2,
              languages.size() * sizeof(USHORT));
  STRING_DESCRIPTOR_NODE* tail = head;
  ScopeExit release([&head] {  // a call that throws: the chain read so far goes
    while (head) {
      STRING_DESCRIPTOR_NODE* next = head->next;
      std::free(head);
      head = next;
    }
  });
  for (UCHAR index : {device->iManufacturer, device->iProduct, device->iSerialNumber})
    if (index) QueryStringDescriptorList(hub, port, index, languages, &tail);
  // Visits every configuration and interface descriptor, since the lambda never stops the walk,
  // and reads each nonzero string index; an index met again is read again.
  WalkConfiguration(config, [&](UCHAR type, const BYTE* descriptor) {
    if (const UCHAR index = StringIndexOf(type, descriptor))
      QueryStringDescriptorList(hub, port, index, languages, &tail);
    return false;
  });
  release.Dismiss();
  return head;
}

// Checks the device descriptor's three indices first; only when all are 0 does it walk the
// configuration, stopping at the first nonzero configuration or interface index.
bool UsbDevice::HasStringDescriptors(const USB_DEVICE_DESCRIPTOR* device, const USB_DESCRIPTOR_REQUEST* config) {
  if (device->iManufacturer || device->iProduct || device->iSerialNumber) return true;
  if (!config) return false;
  return WalkConfiguration(config,
                           [](UCHAR type, const BYTE* descriptor) { return StringIndexOf(type, descriptor) != 0; });
}

// Walks the device tree depth first from its root, comparing each device's driver property with
// driverKey exactly, then reads that device's description into descriptionBuffer_. The returned
// pointer is overwritten by the next lookup, so callers copy it, as Enumerate and ScanPorts do.
const char* UsbDevice::LookupDeviceDescription(const std::string& driverKey, std::int32_t* imageIndex) {
  *imageIndex = -1;
  DEVINST dn = 0;
  if (CM_Locate_DevNodeA(&dn, nullptr, 0) != CR_SUCCESS) return nullptr;
  for (;;) {
    ULONG length = sizeof descriptionBuffer_;
    if (CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_DRIVER, nullptr, descriptionBuffer_, &length, 0) == CR_SUCCESS &&
        std::string_view(descriptionBuffer_, strnlen(descriptionBuffer_, length)) == driverKey) {
      length = sizeof descriptionBuffer_;
      if (CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_DEVICEDESC, nullptr, descriptionBuffer_, &length, 0) !=
          CR_SUCCESS)
        return nullptr;
      // Example: a length of 4096 puts the terminator at index 4095, the buffer's last byte.
      descriptionBuffer_[std::min<size_t>(length, sizeof descriptionBuffer_ - 1)] = '\0';
      // A braced GUID string is 38 characters plus its zero, so 39 bytes hold it.
      char guidText[39] = {};
      ULONG guidLength = sizeof guidText;
      GUID guid{};
      int index = 0;
      if (CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_CLASSGUID, nullptr, guidText, &guidLength, 0) == CR_SUCCESS) {
        guidText[37] = '\0';  // drops the closing brace
        // Parsing starts past the opening brace; a failure at any step leaves the image index at
        // -1.
        if (guidText[0] != '\0' &&
            UuidFromStringA(reinterpret_cast<const unsigned char*>(guidText + 1), &guid) == RPC_S_OK &&
            SetupDiGetClassImageIndex(&classImageList_, &guid, &index))
          *imageIndex = index;
      }
      return descriptionBuffer_;
    }
    // Depth first: the first child, else the next sibling of this device or of the nearest ancestor
    // that has one; the walk ends when it climbs past the root.
    DEVINST next = 0;
    if (CM_Get_Child(&next, dn, 0) == CR_SUCCESS) {
      dn = next;
      continue;
    }
    // Climbs while the current device has no sibling; past the root, CM_Get_Parent fails and the
    // lookup returns null.
    while (CM_Get_Sibling(&next, dn, 0) != CR_SUCCESS) {
      if (CM_Get_Parent(&next, dn, 0) != CR_SUCCESS) return nullptr;
      dn = next;
    }
    dn = next;
  }
}
