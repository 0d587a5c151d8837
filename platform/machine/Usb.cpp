/*
 * Models USB host controllers and hubs from the machine description and answers the USB
 * enumeration control codes on handles opened to them. The UsbModel constructor reads
 * "usb"."controllers", and AddHub recursively builds each root hub and the external hubs below its
 * ports into one flat hubs_ vector, turning every port's device, configuration and string entries
 * into descriptor bytes up front. Open matches a "\\.\" path against "HCD<number>" and hub names
 * and returns a HostControllerObject or HubObject that holds references into the model, so the
 * model must outlive those handles. The objects answer each request from that prebuilt state, with
 * injected errors taken from the openError, nodeError and port "error" fields.
 */
#include "platform/machine/Usb.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/machine/DescriptionValues.h"
#include "platform/machine/Machine.h"
#include "platform/win32/errors.h"

namespace machine {
namespace {

using nlohmann::json;

// Encodes each UTF-16 unit on its own as one to three bytes, so a surrogate unit becomes its own
// three-byte sequence. U+00E9, for example, gives 0xC3 0xA9. The result is used to compare names
// and to build error texts.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A key that is present is read through DescriptionNumber, with the type's largest value as the
// limit and its JSON pointer for error reports. An absent key gives the fallback. Word and Dword
// below follow the same pattern.
UCHAR Byte(const json& j, const std::string& at, const char* key, UCHAR fallback) {
  return j.contains(key) ? static_cast<UCHAR>(DescriptionNumber(j[key], PointerTo(at, key), 0xFF)) : fallback;
}

USHORT Word(const json& j, const std::string& at, const char* key, USHORT fallback) {
  return j.contains(key) ? static_cast<USHORT>(DescriptionNumber(j[key], PointerTo(at, key), 0xFFFF)) : fallback;
}

DWORD Dword(const json& j, const std::string& at, const char* key, DWORD fallback) {
  return j.contains(key) ? static_cast<DWORD>(DescriptionNumber(j[key], PointerTo(at, key), 0xFFFFFFFF)) : fallback;
}

// Builds a string descriptor whose first byte is its total size. The text is capped at 126 units,
// so that size (2 + 2 × 126 = 254) fits the byte. Each unit is stored low byte first, so "Hi"
// becomes 6 bytes.
std::string StringDescriptor(const std::u16string& text) {
  const size_t chars = std::min<size_t>(text.size(), 126);  // bLength is one byte
  std::string bytes(2 + 2 * chars, '\0');
  bytes[0] = static_cast<char>(bytes.size());
  bytes[1] = static_cast<char>(USB_STRING_DESCRIPTOR_TYPE);
  for (size_t i = 0; i < chars; ++i) {
    bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

// Appends the 9-byte configuration header, then, for each interface, a 9-byte interface descriptor
// followed by bNumEndpoints 7-byte endpoint descriptors. The total length is patched into bytes 2
// and 3 only after everything is appended.
std::string ConfigurationDescriptor(const json& c, const std::string& at, UCHAR value) {
  std::string bytes;
  const json interfaces = c.value("interfaces", json::array());
  USB_CONFIGURATION_DESCRIPTOR d{};
  d.bLength = 9;
  d.bDescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
  d.bNumInterfaces = static_cast<UCHAR>(interfaces.size());
  // A configuration value of 0 is replaced by 1.
  d.bConfigurationValue = value ? value : 1;
  d.iConfiguration = Byte(c, at, "iConfiguration", 0);
  d.bmAttributes = Byte(c, at, "attributes", 0x80);
  d.MaxPower = Byte(c, at, "maxPower", 50);
  bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
  // Interfaces are numbered 0, 1, … in array order.
  UCHAR number = 0;
  for (const auto& i : interfaces) {
    const std::string interfaceAt = PointerTo(PointerTo(at, "interfaces"), number);
    USB_INTERFACE_DESCRIPTOR id{};
    id.bLength = 9;
    id.bDescriptorType = USB_INTERFACE_DESCRIPTOR_TYPE;
    id.bInterfaceNumber = number++;
    id.bNumEndpoints = Byte(i, interfaceAt, "endpoints", 2);
    id.bInterfaceClass = Byte(i, interfaceAt, "class", 8);
    id.bInterfaceSubClass = Byte(i, interfaceAt, "subClass", 6);
    id.bInterfaceProtocol = Byte(i, interfaceAt, "protocol", 0x50);
    id.iInterface = Byte(i, interfaceAt, "iInterface", 0);
    bytes.append(reinterpret_cast<const char*>(&id), sizeof id);
    for (UCHAR e = 0; e < id.bNumEndpoints; ++e) {
      // Endpoint e gets number e + 1. Even e sets the 0x80 (IN) bit, so e = 0 gives 0x81 and e = 1
      // gives 0x02. Bytes 4 and 5 give a packet size of 512.
      const UCHAR endpoint[7] = {7, 5, static_cast<UCHAR>((e & 1 ? 0x00 : 0x80) | (e + 1)), 2, 0, 2, 0};
      bytes.append(reinterpret_cast<const char*>(endpoint), sizeof endpoint);
    }
  }
  // One interface with the default two endpoints gives 9 + 9 + 2 × 7 = 32.
  const USHORT total = static_cast<USHORT>(bytes.size());
  bytes[2] = static_cast<char>(total & 0xFF);
  bytes[3] = static_cast<char>(total >> 8);
  return bytes;
}

// Writes a name answer: [ConnectionIndex,] ActualLength, then as much of the UTF-16 name (with its
// terminating zero) as the buffer holds.
BOOL AnswerName(size_t prefix, ULONG connectionIndex, const std::u16string& name, std::optional<ULONG> reported,
                void* out, DWORD outSize, DWORD* returned) {
  // A prefix of 4 holds only ActualLength, and a prefix of 8 holds ConnectionIndex first. The
  // buffer must hold the prefix plus one WCHAR, otherwise ERROR_INSUFFICIENT_BUFFER is returned.
  if (!out || outSize < prefix + sizeof(WCHAR)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Without a reported value, a 10-character name with prefix 4 gives 4 + 2 × 11 = 26. A reported
  // value from the description replaces this count.
  const ULONG actual = reported ? *reported : static_cast<ULONG>(prefix + sizeof(WCHAR) * (name.size() + 1));
  auto* bytes = static_cast<BYTE*>(out);
  // Zeroing the whole buffer first supplies the terminating zero and clears any bytes the name
  // does not reach.
  std::memset(bytes, 0, outSize);
  if (prefix == 8) std::memcpy(bytes, &connectionIndex, 4);
  std::memcpy(bytes + prefix - 4, &actual, 4);
  // With outSize 10 and prefix 4, room is 3 characters. The returned count is the smaller of
  // outSize and ActualLength.
  const size_t room = (outSize - prefix) / sizeof(WCHAR);
  const size_t chars = std::min(room, name.size());
  for (size_t i = 0; i < chars; ++i) {
    bytes[prefix + 2 * i] = static_cast<BYTE>(name[i] & 0xFF);
    bytes[prefix + 2 * i + 1] = static_cast<BYTE>(name[i] >> 8);
  }
  *returned = std::min<DWORD>(outSize, actual);
  return TRUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Answers only the root hub name and the driver key name. A controller whose rootHub index is
// negative has no root hub and answers ERROR_DEVICE_NOT_CONNECTED.
class HostControllerObject : public win32::KernelObject {
 public:
  HostControllerObject(const UsbModel& model, const UsbControllerModel& controller)
      : model_(model), controller_(controller) {}

  BOOL DeviceIoControl(DWORD code, void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    if (code == IOCTL_USB_GET_ROOT_HUB_NAME) {
      if (controller_.rootHub < 0) return Fail(ERROR_DEVICE_NOT_CONNECTED);
      return AnswerName(4, 0, model_.Hubs()[controller_.rootHub].name, controller_.rootHubNameLength, out, outSize,
                        returned);
    }
    if (code == IOCTL_GET_HCD_DRIVERKEY_NAME)
      return AnswerName(4, 0, controller_.driverKey, std::nullopt, out, outSize, returned);
    return Fail(ERROR_INVALID_FUNCTION);
  }

 private:
  const UsbModel& model_;
  const UsbControllerModel& controller_;
};

class HubObject : public win32::KernelObject {
 public:
  explicit HubObject(const UsbHubModel& hub) : hub_(hub) {}

  // Dispatches through a table of member-function pointers. A code not in the table fails with
  // ERROR_INVALID_FUNCTION.
  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    struct Request {
      DWORD code;
      BOOL (HubObject::*answer)(void*, DWORD, void*, DWORD, DWORD*);
    };
    static constexpr Request kRequests[] = {
        {IOCTL_USB_GET_NODE_INFORMATION, &HubObject::NodeInformation},
        {IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &HubObject::ConnectionInformation},
        {IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, &HubObject::Descriptor},
        {IOCTL_USB_GET_NODE_CONNECTION_NAME, &HubObject::ConnectionName},
        {IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &HubObject::DriverKey},
    };
    for (const auto& r : kRequests)
      if (r.code == code) return (this->*r.answer)(in, inSize, out, outSize, returned);
    return Fail(ERROR_INVALID_FUNCTION);
  }

 private:
  // The port a request names in its first 32-bit word; nullptr (ERROR_INVALID_PARAMETER) for a
  // port the hub does not have.
  const UsbPortModel* Port(void* in, DWORD inSize) {
    if (!in || inSize < 4) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    ULONG index = 0;
    std::memcpy(&index, in, 4);
    // Port numbers start at 1. portCount, not the listed ports, sets the upper bound.
    if (index == 0 || index > hub_.portCount) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A number within portCount that the description does not list is answered from empty_: a
    // default port carrying only that number. empty_ is overwritten by the next Port call on this
    // object.
    auto it = hub_.ports.find(index);
    if (it != hub_.ports.end()) return &it->second;
    empty_ = UsbPortModel{};
    empty_.number = index;
    return &empty_;
  }

  BOOL NodeInformation(void*, DWORD, void* out, DWORD outSize, DWORD* returned) {
    // The buffer size is checked before nodeError, so a short buffer reports
    // ERROR_INSUFFICIENT_BUFFER even on a hub with an injected error.
    if (!out || outSize < sizeof(USB_NODE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (hub_.nodeError) return Fail(hub_.nodeError);
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    auto& d = info.u.HubInformation.HubDescriptor;
    d.bDescriptorLength = 9;
    d.bDescriptorType = USB_HUB_DESCRIPTOR_TYPE;
    d.bNumberOfPorts = hub_.portCount;
    d.bPowerOnToPowerGood = 50;
    std::memcpy(out, &info, sizeof info);
    *returned = sizeof info;
    return TRUE;
  }

  // The checks run in a fixed order: port index, then output size, then the port's injected error.
  // A port with no device connected reports only its index and status.
  BOOL ConnectionInformation(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    const UsbPortModel* port = Port(in, inSize);
    if (!port) return FALSE;
    if (!out || outSize < sizeof(USB_NODE_CONNECTION_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (port->error) return Fail(port->error);
    USB_NODE_CONNECTION_INFORMATION info{};
    info.ConnectionIndex = port->number;
    if (port->status != NoDeviceConnected) {
      info.DeviceDescriptor = port->device;
      info.CurrentConfigurationValue = port->currentConfiguration;
      info.DeviceIsHub = port->isHub ? 1 : 0;
      // The address is the port number plus one, so port 3 answers address 4.
      info.DeviceAddress = static_cast<USHORT>(port->number + 1);
    }
    info.ConnectionStatus = port->status;
    std::memcpy(out, &info, sizeof info);
    *returned = sizeof info;
    return TRUE;
  }

  BOOL Descriptor(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // Both buffers must hold the request header, because the answer repeats that header in front
    // of the descriptor bytes.
    if (!in || inSize < kUsbDescriptorRequestHeader || !out || outSize < kUsbDescriptorRequestHeader)
      return Fail(ERROR_INVALID_PARAMETER);
    BYTE header[kUsbDescriptorRequestHeader];
    std::memcpy(header, in, sizeof header);  // the request may share its block with the answer
    USB_DESCRIPTOR_REQUEST request{};
    std::memcpy(&request, header, sizeof header);
    const UsbPortModel* port = Port(in, inSize);
    if (!port) return FALSE;
    if (port->status != DeviceConnected) return Fail(ERROR_GEN_FAILURE);
    // wValue 0x0302 gives type 3 and index 2.
    const UCHAR type = static_cast<UCHAR>(request.SetupPacket.wValue >> 8);
    const UCHAR index = static_cast<UCHAR>(request.SetupPacket.wValue & 0xFF);
    std::string descriptor;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE) {
      descriptor.assign(reinterpret_cast<const char*>(&port->device), sizeof port->device);
    } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0 && !port->configuration.empty()) {
      descriptor = port->configuration;
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && port->strings.count(index) &&
               (index == 0 || port->languages.empty() ||
                std::count(port->languages.begin(), port->languages.end(), request.SetupPacket.wIndex))) {
      descriptor = port->strings.at(index);
    } else {
      return Fail(ERROR_GEN_FAILURE);  // the device stalls the request
    }
    // The copy is bounded by wLength, by the descriptor's size and by the room after the header. A
    // request with wLength 9 for a 32-byte configuration gets only its first 9 bytes.
    const size_t n =
        std::min<size_t>({request.SetupPacket.wLength, descriptor.size(), outSize - kUsbDescriptorRequestHeader});
    auto* bytes = static_cast<BYTE*>(out);
    std::memcpy(bytes, header, sizeof header);
    std::memcpy(bytes + kUsbDescriptorRequestHeader, descriptor.data(), n);
    *returned = static_cast<DWORD>(kUsbDescriptorRequestHeader + n);
    return TRUE;
  }

  BOOL ConnectionName(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // The input must hold the whole request structure. A port that is not a hub answers an empty
    // name, which is just the terminating zero.
    if (inSize < sizeof(USB_NODE_CONNECTION_NAME)) return Fail(ERROR_INVALID_PARAMETER);
    const UsbPortModel* port = Port(in, inSize);
    if (!port) return FALSE;
    return AnswerName(8, port->number, port->isHub ? port->hubName : u"", std::nullopt, out, outSize, returned);
  }

  BOOL DriverKey(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // A port with no device connected answers an empty driver key.
    if (inSize < sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME)) return Fail(ERROR_INVALID_PARAMETER);
    const UsbPortModel* port = Port(in, inSize);
    if (!port) return FALSE;
    return AnswerName(8, port->number, port->status != NoDeviceConnected ? port->driverKey : u"", std::nullopt, out,
                      outSize, returned);
  }

  const UsbHubModel& hub_;
  UsbPortModel empty_;
};

}  // namespace

// Decodes UTF-8 by its lead byte into one to four bytes. Continuation bytes are masked, not
// checked. A lead byte that is invalid or runs past the end gives U+FFFD and advances one byte.
// Code points of 0x10000 and above become a surrogate pair: U+1F600 gives 0xD83D 0xDE00.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
      cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      n = 4;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

UsbModel::UsbModel(const json& description) {
  const json usb = description.value("usb", json::object());
  std::size_t i = 0;
  for (const auto& c : usb.value("controllers", json::array())) {
    const std::string at = PointerTo("/usb/controllers", i++);
    UsbControllerModel controller;
    // "number" is required, and reusing a number already seen throws a DescriptionError.
    controller.number = c.at("number").get<int>();
    for (const auto& other : controllers_)
      if (other.number == controller.number)
        throw DescriptionError(PointerTo(at, "number"), "names host controller " + std::to_string(controller.number) +
                                                            " a second time");
    controller.openError = Dword(c, at, "openError", 0);
    controller.driverKey = Utf16(c.value("driverKey", ""));
    // The field is left unset when absent, so AnswerName computes ActualLength from the root hub's
    // name.
    if (c.contains("rootHubNameLength")) controller.rootHubNameLength = Dword(c, at, "rootHubNameLength", 0);
    if (c.contains("rootHub"))
      controller.rootHub = AddHub(c["rootHub"], PointerTo(at, "rootHub"), 0,
                                  "USB#ROOT_HUB#HCD" + std::to_string(controller.number) +
                                      "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    controllers_.push_back(std::move(controller));
  }
}

int UsbModel::AddHub(const json& j, const std::string& at, int tier, const std::string& defaultName) {
  // tier is 0 for a root hub and rises by one for each external hub below it.
  if (tier > kMaxExternalHubs)
    throw DescriptionError(at, "a hub chain longer than USB allows (" + std::to_string(kMaxExternalHubs) +
                                   " hubs below the root hub)");
  UsbHubModel hub;
  hub.name = Utf16(j.value("name", defaultName));
  // Names are compared against every hub added so far. Parents are stored before their children,
  // so each child is checked against its whole ancestry.
  for (const auto& other : hubs_)
    if (SameName(Utf8(other.name), Utf8(hub.name)))
      throw DescriptionError(j.contains("name") ? PointerTo(at, "name") : at,
                             "names hub \"" + Utf8(hub.name) + "\" a second time");
  hub.openError = Dword(j, at, "openError", 0);
  hub.nodeError = Dword(j, at, "nodeError", 0);
  ULONG highest = 0;
  ULONG position = 0;
  std::vector<std::pair<ULONG, std::pair<json, std::string>>> externalHubs;
  for (const auto& p : j.value("ports", json::array())) {
    const std::string portAt = PointerTo(PointerTo(at, "ports"), position);
    ++position;
    UsbPortModel port;
    // Without "port", a port takes its 1-based position in the array. Either way, the number must
    // be 1 to 255 and unused on this hub.
    port.number = p.contains("port") ? static_cast<ULONG>(DescriptionNumber(p["port"], PointerTo(portAt, "port"), 255))
                                     : position;
    if (port.number == 0 || port.number > 255 || hub.ports.count(port.number))
      throw DescriptionError(p.contains("port") ? PointerTo(portAt, "port") : portAt,
                             "port " + std::to_string(port.number) + " is not a free port number (1-255) of this hub");
    highest = std::max(highest, port.number);
    port.error = Dword(p, portAt, "error", 0);
    // A port counts as present when it has a device or hub entry, and that decides its default
    // status.
    const bool present = p.contains("device") || p.contains("hub") || p.contains("hubName");
    port.status = Dword(p, portAt, "status", present ? DeviceConnected : NoDeviceConnected);
    port.driverKey = Utf16(p.value("driverKey", ""));
    port.isHub = p.contains("hub") || p.contains("hubName") || p.value("isHub", false);
    if (p.contains("hubName")) port.hubName = Utf16(p["hubName"].get<std::string>());
    const json d = p.value("device", json::object());
    const std::string deviceAt = PointerTo(portAt, "device");
    port.device.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
    port.device.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    port.device.bcdUSB = Word(d, deviceAt, "bcdUSB", 0x200);
    port.device.bDeviceClass = Byte(d, deviceAt, "class", port.isHub ? 9 : 0);
    port.device.bMaxPacketSize0 = 64;
    port.device.idVendor = Word(d, deviceAt, "vendorId", 0);
    port.device.idProduct = Word(d, deviceAt, "productId", 0);
    port.device.bcdDevice = Word(d, deviceAt, "bcdDevice", 0x100);
    port.device.iManufacturer = Byte(d, deviceAt, "iManufacturer", 0);
    port.device.iProduct = Byte(d, deviceAt, "iProduct", 0);
    port.device.iSerialNumber = Byte(d, deviceAt, "iSerialNumber", 0);
    port.device.bNumConfigurations = Byte(d, deviceAt, "configurations", 1);
    port.currentConfiguration = Byte(p, portAt, "configuration", 1);
    if (p.contains("configBytes")) {
      port.configuration = DescriptionBytes(p["configBytes"], PointerTo(portAt, "configBytes"));
      // Raw configuration bytes must fit the 16-bit total length.
      if (port.configuration.size() > 0xFFFF)
        throw DescriptionError(PointerTo(portAt, "configBytes"), "is longer than a configuration descriptor can be");
    } else {
      port.configuration =
          ConfigurationDescriptor(p.value("config", json::object()), PointerTo(portAt, "config"), port.currentConfiguration);
    }
    const json strings = p.value("strings", json::object());
    const std::string stringsAt = PointerTo(portAt, "strings");
    // The keys are descriptor indexes written as text. An object supplies raw "bytes", while a
    // string is encoded as a descriptor.
    for (const auto& [key, value] : strings.items()) {
      if (key == "languages") continue;
      const std::string stringAt = PointerTo(stringsAt, key);
      const auto index = DescriptionNumber(json(key), stringAt, 255);
      port.strings[static_cast<UCHAR>(index)] =
          value.is_object() ? DescriptionBytes(value.at("bytes"), PointerTo(stringAt, "bytes"))
                            : StringDescriptor(Utf16(value.get<std::string>()));
      if (port.strings[static_cast<UCHAR>(index)].size() > 255)
        throw DescriptionError(stringAt, "is longer than a string descriptor can be (255 bytes)");
    }
    if (!strings.empty()) {
      std::size_t l = 0;
      // Languages default to the single ID 0x0409. When no string 0 is given, it is built from the
      // IDs, one UTF-16 unit each, so one language gives a 4-byte descriptor.
      for (const auto& language : strings.value("languages", json::array({0x0409})))
        port.languages.push_back(static_cast<USHORT>(
            DescriptionNumber(language, PointerTo(PointerTo(stringsAt, "languages"), l++), 0xFFFF)));
      if (!port.strings.count(0)) {
        std::u16string ids;
        for (USHORT language : port.languages) ids += static_cast<char16_t>(language);
        port.strings[0] = StringDescriptor(ids);
      }
    }
    if (p.contains("hub")) externalHubs.push_back({port.number, {p["hub"], PointerTo(portAt, "hub")}});
    hub.ports[port.number] = std::move(port);
  }
  // Without "portCount", the count is the highest listed port. Ports 1 and 4 give a count of 4,
  // and ports 2 and 3 then answer as empty.
  hub.portCount = j.contains("portCount") ? Byte(j, at, "portCount", 0) : static_cast<UCHAR>(highest);
  const std::string name = Utf8(hub.name);
  // The hub is stored before its children are built, so its index stays valid while the recursion
  // appends more hubs.
  const int self = static_cast<int>(hubs_.size());
  hubs_.push_back(std::move(hub));
  for (const auto& [number, child] : externalHubs) {
    // A child hub without a name gets its parent's name plus "&PORT<n>". The parent port's hubName
    // is then set to the child's actual name, including a custom one.
    const int c = AddHub(child.first, child.second, tier + 1, name + "&PORT" + std::to_string(number));
    hubs_[self].ports[number].hubName = hubs_[c].name;  // hubs_ may have grown: index again
  }
  return self;
}

std::optional<std::shared_ptr<win32::KernelObject>> UsbModel::Open(const std::string& path) const {
  // nullopt means the path names no USB object. A null pointer with the last error set means the
  // object exists but its injected openError refuses the open.
  if (path.size() < 5 || path.compare(0, 4, "\\\\.\\") != 0) return std::nullopt;
  const std::string name = path.substr(4);
  // Host controller names are matched before hub names.
  for (const auto& c : controllers_)
    if (SameName(name, "HCD" + std::to_string(c.number))) {
      if (c.openError) {
        SetLastError(c.openError);
        return std::shared_ptr<win32::KernelObject>();
      }
      return std::make_shared<HostControllerObject>(*this, c);
    }
  for (const auto& h : hubs_)
    if (SameName(name, Utf8(h.name))) {
      if (h.openError) {
        SetLastError(h.openError);
        return std::shared_ptr<win32::KernelObject>();
      }
      return std::make_shared<HubObject>(h);
    }
  return std::nullopt;
}

// --- Machine: opening host controllers and hubs ---

std::optional<std::shared_ptr<win32::KernelObject>> Machine::OpenUsbDevice(const std::string& path) {
  // Opens through the model built from the description.
  return usb_.Open(path);
}

}  // namespace machine
