/*
 * Builds machine descriptions with a device tree, whose USB nodes match controllers and ports by
 * driver key, and a USB tree of controllers, root hubs, ports and nested hubs, then checks what
 * UsbDevice::Enumerate reads from them. Read renders the controller list as indented label lines
 * and passes it to DiskEnumerator::BuildUsbDeviceList, whose port chain names and device list are
 * compared as pairs. Handle counts from win32::OpenHandleCount, taken before, between and after
 * rescans, show that a walk releases what it opened, also when ThrowingBackend makes a platform
 * call throw. Smaller tests drive HasStringDescriptors and WideToAnsi directly on hand-built
 * blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "discovery/UsbDevice.h"
#include "platform/win32/codepage.h"
#include "platform/win32/handles.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Class GUID given to every USB node. Machine maps it to image index 22, which shows as "[22]"
// only for a controller whose driver key matches a node.
constexpr const char* kUsbGuid = "{36fc9e60-c465-11cf-8056-444553540000}";

// A device-tree node tied to a controller or port with the same driver key; its deviceDesc becomes
// the controller description or the text after " :  " in a port label.
json UsbNode(const std::string& id, const std::string& description, const std::string& driverKey) {
  return {{"id", id}, {"properties", {{"deviceDesc", description}, {"driver", driverKey}, {"classGuid", kUsbGuid}}}};
}

// The device tree that names the USB devices by driver key, and the USB tree.
json Machine(const std::vector<json>& usbNodes, const json& controllers) {
  json nodes = json::array();
  for (const auto& n : usbNodes) nodes.push_back(n);
  json m;
  // All USB nodes hang directly under the root node; the walk finds them by driver key, not by
  // tree position.
  m["devices"] = {{"classImages", {{kUsbGuid, 22}}}, {"root", {{"id", "HTREE\\ROOT\\0"}, {"children", nodes}}}};
  m["usb"] = {{"controllers", controllers}};
  return m;
}

// A connected port whose device descriptor holds only a vendor id. Without a UsbNode sharing its
// key the label ends at "DeviceConnected", as K\0005 shows in the first case.
json Device(const std::string& driverKey) { return {{"device", {{"vendorId", 0x1234}}}, {"driverKey", driverKey}}; }

// Pre-order walk, two spaces per depth: controllers at 0, root hubs at 1, root-hub ports at 2.
void Render(const USBDEVICE& d, int depth, std::vector<std::string>& lines) {
  lines.push_back(std::string(2 * depth, ' ') + d.label);
  for (const auto& c : d.children) Render(c, depth + 1, lines);
}

struct Topology {
  std::vector<std::string> lines;
  std::vector<std::string> chains;
};

Topology Read(UsbDevice& usb, DiskEnumerator& e) {
  Topology t;
  std::vector<HC>& controllers = usb.Enumerate();
  for (const auto& hc : controllers) {
    // Dropping the first four characters of the controller name leaves the "HCDn" the expected
    // lines begin with. A controller with no matching node shows its own name and image index -1,
    // as in "HCD2 HCD2 [-1]".
    t.lines.push_back(hc.name.substr(4) + " " + hc.description + " [" + std::to_string(hc.imageIndex) + "]");
    for (const auto& d : hc.devices) Render(d, 1, t.lines);
  }
  // PortChainNames and UsbDeviceList are parallel and paired by index. The first number of a chain
  // is the controller's 1-based position in the list, not its HCD number: HCD2 becomes 2 when only
  // HCD0 and HCD2 exist. Later numbers are 1-based child positions.
  e.BuildUsbDeviceList(controllers);
  for (size_t i = 0; i < e.PortChainNames().size(); ++i)
    t.chains.push_back(e.PortChainNames()[i].str() + " " + e.UsbDeviceList()[i].label);
  return t;
}

struct UsbCase {
  const char* name;
  json description;
  Topology expected;
};

std::vector<UsbCase> UsbCases() {
  std::vector<UsbCase> cases;
  {
    // The hub's middle port is empty and renders as NoDeviceConnected. K\0005 matches no node, so
    // that port gets a bare label but still a chain entry.
    json externalHub = {{"name", "USB#HUB_B"},
                        {"ports", json::array({Device("K\\0004"), json::object(), Device("K\\0005")})}};
    json hcd0 = {
        {"number", 0},
        {"driverKey", "K\\0000"},
        {"rootHub",
         {{"name", "USB#ROOT_HUB_A"},
          {"ports",
           json::array({json::object(), Device("K\\0002"), {{"driverKey", "K\\0003"}, {"hub", externalHub}}})}}}};
    json hcd2 = {{"number", 2},
                 {"driverKey", "K\\0010"},
                 {"rootHub", {{"name", "USB#ROOT_HUB_C"}, {"ports", json::array({Device("K\\0011")})}}}};
    // The expected chains list root hubs and devices but neither the external hub on Port3 nor
    // empty ports; the hub's ports appear as 1-1-3-1 and 1-1-3-3.
    cases.push_back(
        {"USB controllers HCD0 and HCD2 with an external hub",
         Machine({UsbNode("PCI\\EHCI\\0", "Intel EHCI Controller", "K\\0000"),
                  UsbNode("USB\\MASS\\0", "USB Mass Storage Device", "K\\0002"),
                  UsbNode("USB\\HUB\\0", "Generic USB Hub", "K\\0003"),
                  UsbNode("USB\\HID\\0", "USB Input Device", "K\\0004"),
                  UsbNode("USB\\COMPOSITE\\0", "USB Composite Device", "K\\0011")},
                 json::array({hcd0, hcd2})),
         {{"HCD0 Intel EHCI Controller [22]", "  RootHub", "    [Port1] NoDeviceConnected",
           "    [Port2] DeviceConnected :  USB Mass Storage Device", "    [Port3] DeviceConnected :  Generic USB Hub",
           "      [Port1] DeviceConnected :  USB Input Device", "      [Port2] NoDeviceConnected",
           "      [Port3] DeviceConnected", "HCD2 HCD2 [-1]", "  RootHub",
           "    [Port1] DeviceConnected :  USB Composite Device"},
          {"1-1 RootHub", "1-1-2 [Port2] DeviceConnected :  USB Mass Storage Device",
           "1-1-3-1 [Port1] DeviceConnected :  USB Input Device", "1-1-3-3 [Port3] DeviceConnected", "2-1 RootHub",
           "2-1-1 [Port1] DeviceConnected :  USB Composite Device"}}});
  }
  {
    // A port whose device reports error 31 does not appear at all: the expected lines start at
    // Port2.
    json failed = Device("K\\0001");
    failed["error"] = 31;
    // Configuration 0 still gets a labelled line but no chain entry.
    json unconfigured = Device("K\\0002");
    unconfigured["configuration"] = 0;
    // Status 2 renders as DeviceFailedEnumeration with its node's description and also gets no
    // chain entry.
    json enumerationFailed = {{"status", 2}, {"driverKey", "K\\0004"}};
    json hcd0 = {
        {"number", 0},
        {"rootHub",
         {{"name", "USB#ROOT"}, {"ports", json::array({failed, unconfigured, Device("K\\0003"), enumerationFailed})}}}};
    cases.push_back({"a failed port and an unconfigured device",
                     Machine({UsbNode("USB\\PRINT\\0", "USB Printing Support", "K\\0002"),
                              UsbNode("USB\\COMPOSITE\\0", "USB Composite Device", "K\\0003"),
                              UsbNode("USB\\UNKNOWN\\0", "Unknown USB Device", "K\\0004")},
                             json::array({hcd0})),
                     {{"HCD0 HCD0 [-1]", "  RootHub", "    [Port2] DeviceConnected :  USB Printing Support",
                       "    [Port3] DeviceConnected :  USB Composite Device",
                       "    [Port4] DeviceFailedEnumeration :  Unknown USB Device"},
                      {"1-1 RootHub", "1-1-2 [Port3] DeviceConnected :  USB Composite Device"}}});
  }
  {
    // HCD0 reports a root-hub name of length 0; HCD1's root hub has a port with a status beyond the
    // named ones, a configuration descriptor of total length 0 and a language descriptor of length
    // 0; HCD2's root hub names itself as the hub on its port, a loop.
    json hcd0 = {{"number", 0}, {"rootHubNameLength", 0}, {"rootHub", {{"name", "USB#ZERO"}}}};
    // A root-hub name length far beyond any buffer; like length 0 in HCD0, the controller line
    // appears with no RootHub under it.
    json hcd3 = {{"number", 3}, {"rootHubNameLength", 0xFFFFFFF0u}, {"rootHub", {{"name", "USB#HUGE"}}}};
    json nonsense = Device("K\\1");
    // A status beyond the named ones; the port is left out, so HCD1's lines start at Port2, and
    // its chain number 2-1-1 is its position, not its port number.
    nonsense["status"] = 12;
    json emptyConfig = Device("K\\2");
    emptyConfig["configBytes"] = "09 02 00 00 01 01 00 80 32";
    emptyConfig["device"]["iProduct"] = 2;
    emptyConfig["strings"] = {{"2", "Stick"}};
    json emptyLanguages = Device("K\\3");
    emptyLanguages["device"]["iProduct"] = 1;
    emptyLanguages["strings"] = {{"0", {{"bytes", "00 03"}}}, {"1", "Disk"}};
    json hcd1 = {
        {"number", 1},
        {"rootHub",
         {{"name", "USB#ROOT_M"}, {"portCount", 4}, {"ports", json::array({nonsense, emptyConfig, emptyLanguages})}}}};
    json hcd2 = {{"number", 2},
                 {"rootHub", {{"name", "USB#ROOT_L"}, {"ports", json::array({{{"hubName", "USB#ROOT_L"}}})}}}};
    // HCD4: five external hubs in a chain (as deep as USB goes); the last one's port names HCD1's root
    // hub, a sixth tier.
    json chain = {{"name", "USB#T5"}, {"ports", json::array({{{"hubName", "USB#ROOT_M"}}})}};
    // Wraps from the inside out: T5, whose port names ROOT_M, goes inside T4 and so on up to T0,
    // which becomes HCD4's root hub.
    for (int tier = 4; tier >= 0; --tier)
      chain = {{"name", "USB#T" + std::to_string(tier)}, {"ports", json::array({{{"hub", chain}}})}};
    json hcd4 = {{"number", 4}, {"rootHub", chain}};
    std::vector<std::string> lines = {"HCD0 HCD0 [-1]",
                                      "HCD1 HCD1 [-1]",
                                      "  RootHub",
                                      "    [Port2] DeviceConnected",
                                      "    [Port3] DeviceConnected",
                                      "    [Port4] NoDeviceConnected",
                                      "HCD2 HCD2 [-1]",
                                      "  RootHub",
                                      "    ",  // the hub is already on the chain: no buffers, no label
                                      "HCD3 HCD3 [-1]",
                                      "HCD4 HCD4 [-1]",
                                      "  RootHub"};
    // Tier t is indented 2 + 2 * t spaces: tier 1 gets 4, the depth of a root-hub port.
    for (int tier = 1; tier <= UsbDevice::kMaxExternalHubTiers; ++tier)
      lines.push_back(std::string(2 + 2 * tier, ' ') + "[Port1] DeviceConnected :  USB#T" + std::to_string(tier));
    lines.push_back(std::string(4 + 2 * UsbDevice::kMaxExternalHubTiers, ' '));  // too deep: no buffers, no label
    cases.push_back({"malformed answers",
                     Machine({}, json::array({hcd0, hcd1, hcd2, hcd3, hcd4})),
                     {lines,
                      {"2-1 RootHub", "2-1-1 [Port2] DeviceConnected", "2-1-2 [Port3] DeviceConnected", "3-1 RootHub",
                       "5-1 RootHub"}}});
  }
  return cases;
}

}  // namespace

// The DiskEnumerator outlives the UsbDevice and serves both reads. The second Read on the same
// UsbDevice must give equal results without changing the handle count, so a rescan releases the
// first walk's handles before opening new ones. Once the UsbDevice is destroyed the count must be
// back at its start.
TEST(UsbTopology, FixtureMachines) {
  for (const auto& c : UsbCases()) {
    SCOPED_TRACE(c.name);
    TempMachine m(c.description);
    const size_t handles = win32::OpenHandleCount();
    DiskEnumerator e;
    {
      UsbDevice usb;
      const Topology t = Read(usb, e);
      EXPECT_EQ(t.lines, c.expected.lines);
      EXPECT_EQ(t.chains, c.expected.chains);
      // A second rescan releases the first and reads the same topology.
      const size_t open = win32::OpenHandleCount();
      const Topology again = Read(usb, e);
      EXPECT_EQ(again.lines, t.lines);
      EXPECT_EQ(again.chains, t.chains);
      EXPECT_EQ(win32::OpenHandleCount(), open);
    }
    EXPECT_EQ(win32::OpenHandleCount(), handles);
  }
}

TEST(UsbTopology, ReadsConfigurationAndStringDescriptors) {
  json stick = Device("K\\0002");
  // The device names three strings and the configuration names two more, one of them on the first
  // interface; the second interface names none.
  stick["device"] = {{"iManufacturer", 1}, {"iProduct", 2}, {"iSerialNumber", 3}};
  stick["config"] = {{"iConfiguration", 4},
                     {"interfaces", json::array({{{"class", 8}, {"iInterface", 5}}, {{"class", 3}}})}};
  // Two language ids, so every string index is read once per language, in the listed order.
  stick["strings"] = {
      {"languages", {0x0409, 0x0407}}, {"1", "Maker"}, {"2", "Stick"}, {"3", "0001"}, {"4", "Config"}, {"5", "Bulk"}};
  json hcd0 = {{"number", 0}, {"rootHub", {{"name", "USB#ROOT"}, {"ports", json::array({stick})}}}};
  TempMachine m(Machine({}, json::array({hcd0})));
  UsbDevice usb;
  const auto& controllers = usb.Enumerate();
  ASSERT_EQ(controllers.size(), 1u);
  ASSERT_EQ(controllers[0].devices.size(), 1u);
  const USBDEVICE& root = controllers[0].devices[0];
  EXPECT_EQ(root.rootHub, 1);
  EXPECT_EQ(root.hubPath, "\\\\.\\USB#ROOT");
  ASSERT_NE(root.nodeInformation, nullptr);
  EXPECT_EQ(root.nodeInformation->u.HubInformation.HubDescriptor.bNumberOfPorts, 1);
  ASSERT_EQ(root.children.size(), 1u);
  const USBDEVICE& port = root.children[0];
  ASSERT_NE(port.connectionInformation, nullptr);
  EXPECT_EQ(port.connectionInformation->ConnectionIndex, 1u);
  EXPECT_EQ(port.connectionInformation->DeviceDescriptor.iSerialNumber, 3);
  ASSERT_NE(port.configurationDescriptor, nullptr);
  // One 9-byte configuration descriptor, two 9-byte interface descriptors and four 7-byte
  // descriptors the machine adds.
  EXPECT_EQ(port.configurationDescriptor->SetupPacket.wLength, 9 + 2 * 9 + 4 * 7);
  EXPECT_EQ(port.configurationDescriptor->Data[1], USB_CONFIGURATION_DESCRIPTOR_TYPE);

  std::vector<std::string> chain;
  // The list starts with the language descriptor at index 0 with language 0, then each string
  // index ascending, one node per language.
  for (const STRING_DESCRIPTOR_NODE* n = port.stringDescriptors; n; n = n->next) {
    // The first two bytes of a string descriptor are its length and type; the rest are UTF-16
    // units. "Maker" has bLength 12, giving (12 - 2) / 2 = 5 characters.
    const int chars = (n->stringDescriptor.bLength - 2) / 2;
    // One extra zero unit terminates the copied text for WideToAnsi.
    std::vector<WCHAR> text(chars + 1, 0);
    std::memcpy(text.data(), reinterpret_cast<const BYTE*>(&n->stringDescriptor) + 2, chars * 2);
    std::string ansi;
    if (n->descriptorIndex == 0) {
      ansi = std::to_string(chars) + " languages";
    } else {
      UsbDevice::AnsiBlock a = UsbDevice::WideToAnsi(text.data(), text.size());
      ansi = a.get();
    }
    char line[64];
    std::snprintf(line, sizeof line, "%d@%04x %s", n->descriptorIndex, n->languageId, ansi.c_str());
    chain.push_back(line);
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"0@0000 2 languages", "1@0409 Maker", "1@0407 Maker", "2@0409 Stick",
                                             "2@0407 Stick", "3@0409 0001", "3@0407 0001", "4@0409 Config",
                                             "4@0407 Config", "5@0409 Bulk", "5@0407 Bulk"}));
}

namespace {
// A configuration-descriptor request block holding `bytes` as its descriptor.
std::vector<BYTE> ConfigBlock(const std::vector<BYTE>& bytes) {
  // The 16 filler bytes are non-zero, so a search running past the configuration's own total
  // length meets junk rather than zeros.
  std::vector<BYTE> block(kUsbDescriptorRequestHeader + bytes.size() + 16, 0xEE);  // filler after the end
  std::memcpy(block.data() + kUsbDescriptorRequestHeader, bytes.data(), bytes.size());
  return block;
}
}  // namespace

TEST(UsbTopology, StringDescriptorSearchStaysInsideTheConfiguration) {
  const USB_DEVICE_DESCRIPTOR none{};
  USB_DEVICE_DESCRIPTOR named{};
  named.iProduct = 2;
  struct Case {
    const char* name;
    std::vector<BYTE> config;
    bool expected;
  };
  // Each case's name says what its bytes hold; only the first three are expected to find a string
  // index.
  const Case cases[] = {
      {"configuration string", {9, 2, 9, 0, 1, 1, 4, 0x80, 50}, true},
      {"interface string", {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 7}, true},
      {"endpoint passed over",
       {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 7, 5, 0x81, 2, 0, 2, 0, 9, 4, 0, 0, 2, 8, 6, 0x50, 1},
       true},
      {"no strings", {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0}, false},
      {"descriptor of length 0", {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 0, 4, 0, 0, 0, 0, 0, 0, 0}, false},
      {"interface past the total length", {9, 2, 14, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2}, false},
      {"configuration of a wrong length", {8, 2, 9, 0, 1, 1, 4, 0x80, 50}, false},
      {"interface of a wrong length", {9, 2, 19, 0, 1, 1, 0, 0x80, 50, 10, 4, 0, 0, 2, 8, 6, 0x50, 7, 0}, false},
  };
  for (const auto& c : cases) {
    const auto block = ConfigBlock(c.config);
    EXPECT_EQ(UsbDevice::HasStringDescriptors(&none, reinterpret_cast<const USB_DESCRIPTOR_REQUEST*>(block.data())),
              c.expected)
        << c.name;
  }
  // A device descriptor that names a string is enough, even with no configuration block; without
  // one, a missing block gives false.
  EXPECT_TRUE(UsbDevice::HasStringDescriptors(&named, nullptr));
  EXPECT_FALSE(UsbDevice::HasStringDescriptors(&none, nullptr));
}

TEST(UsbTopology, WideNamesAreConvertedWithinTheirBlock) {
  const WCHAR unterminated[3] = {u'H', u'u', u'b'};
  // The block holds no terminator, so conversion must stop at the given count of 3.
  EXPECT_STREQ(UsbDevice::WideToAnsi(unterminated, 3).get(), "Hub");
  const WCHAR accented[] = u"Gr\u00fc\u00dfe";
  // The count passed exceeds the array, so the result depends on conversion stopping at the
  // terminator.
  EXPECT_STREQ(UsbDevice::WideToAnsi(accented, 16).get(),
               "Gr\xc3\xbc\xc3\x9f"
               "e");
  const WCHAR empty[] = u"";
  EXPECT_STREQ(UsbDevice::WideToAnsi(empty, 1).get(), "");
}

// An empty controller list must not replace the list built before it: the root hub and its one
// device stay.
TEST(UsbTopology, EmptyControllerListKeepsThePreviousDeviceList) {
  json hcd0 = {{"number", 0}, {"rootHub", {{"name", "USB#ROOT"}, {"ports", json::array({Device("K\\1")})}}}};
  TempMachine m(Machine({}, json::array({hcd0})));
  UsbDevice usb;
  DiskEnumerator e;
  e.BuildUsbDeviceList(usb.Enumerate());
  ASSERT_EQ(e.PortChainNames().size(), 2u);
  e.BuildUsbDeviceList({});
  EXPECT_EQ(e.PortChainNames().size(), 2u);
  EXPECT_EQ(e.UsbDeviceList().size(), 2u);
}

// The stored description keeps all 3000 characters while the label is cut to 2047, still starting
// with the port prefix.
TEST(UsbTopology, LongDescriptionsAreCutToTheLabelBuffer) {
  const std::string description(3000, 'd');
  json hcd0 = {{"number", 0}, {"rootHub", {{"name", "USB#ROOT"}, {"ports", json::array({Device("K\\1")})}}}};
  TempMachine m(Machine({UsbNode("USB\\LONG\\0", description, "K\\1")}, json::array({hcd0})));
  UsbDevice usb;
  const auto& controllers = usb.Enumerate();
  const USBDEVICE& port = controllers.at(0).devices.at(0).children.at(0);
  EXPECT_EQ(port.description, description);
  EXPECT_EQ(port.label.size(), 2047u);
  EXPECT_EQ(port.label.rfind("[Port1] DeviceConnected :  ddd", 0), 0u);
}

// A hub whose ports all name itself is walked once: the walk does not grow as ports^tiers.
TEST(UsbTopology, AHubThatNamesItselfOnEveryPortIsWalkedOnce) {
  // Every one of the 255 ports names the root hub itself.
  json ports = json::array();
  for (int i = 0; i < 255; ++i) ports.push_back({{"hubName", "USB#SELF"}});
  TempMachine m(Machine({}, json::array({{{"number", 0}, {"rootHub", {{"name", "USB#SELF"}, {"ports", ports}}}}})));
  const size_t handles = win32::OpenHandleCount();
  {
    UsbDevice usb;
    std::vector<HC>& controllers = usb.Enumerate();
    ASSERT_EQ(controllers.size(), 1u);
    ASSERT_EQ(controllers[0].devices.size(), 1u);
    const USBDEVICE& root = controllers[0].devices[0];
    ASSERT_EQ(root.children.size(), 255u);
    // Each self-naming port is recognised as already on the chain: it gets no children and no
    // connection information, and its hub handle stays invalid.
    for (const auto& port : root.children) {
      EXPECT_TRUE(port.children.empty());
      EXPECT_EQ(port.connectionInformation, nullptr);
      EXPECT_EQ(port.hubHandle, INVALID_HANDLE_VALUE);
    }
  }
  EXPECT_EQ(win32::OpenHandleCount(), handles);
}

namespace {

// Forwards to a machine, but the platform call numbered `throwAt` (CreateFile or DeviceIoControl,
// counted from 1) throws instead of answering.
class ThrowingBackend : public win32::Backend {
 public:
  ThrowingBackend(machine::Machine& machine, int throwAt) : machine_(machine), throwAt_(throwAt) {
    win32::InstallBackend(this);
  }
  ~ThrowingBackend() override { win32::InstallBackend(nullptr); }
  void Call() {
    // Counting happens before forwarding, so the throwing call never reaches the machine.
    if (++calls_ == throwAt_) throw std::runtime_error("the platform call failed");
  }
  int Calls() const { return calls_; }
  std::shared_ptr<win32::KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD flags) override {
    Call();
    auto object = machine_.CreateFile(path, access, share, disposition, flags);
    // Only opened objects are wrapped; a failed open returns null and no Counted is made.
    return object ? std::make_shared<Counted>(std::move(object), *this) : nullptr;
  }

 private:
  class Counted : public win32::KernelObject {
   public:
    Counted(std::shared_ptr<win32::KernelObject> inner, ThrowingBackend& backend)
        : inner_(std::move(inner)), backend_(backend) {}
    BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
      backend_.Call();
      return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
    }

   private:
    std::shared_ptr<win32::KernelObject> inner_;
    ThrowingBackend& backend_;
  };

  machine::Machine& machine_;
  int throwAt_;
  int calls_ = 0;
};

}  // namespace

// Whichever platform call of a rescan throws, every handle the walk opened is closed again (and
// every block it took is freed: the sanitizer build checks for leaks).
TEST(UsbTopology, APlatformCallThatThrowsLeavesNothingOpen) {
  json stick = Device("K\\0002");
  stick["device"] = {{"iManufacturer", 1}, {"iProduct", 2}};
  stick["config"] = {{"iConfiguration", 3}, {"interfaces", json::array({{{"iInterface", 4}}})}};
  stick["strings"] = {{"languages", json::array({0x0409, 0x0407})}, {"1", "Maker"}, {"2", "Stick"},
                      {"3", "Config"}, {"4", "Interface"}};
  json hub = {{"name", "USB#HUB_B"}, {"ports", json::array({stick, json::object()})}};
  testing_support::TempFolder folder;
  // A machine object created in a temporary folder instead of a TempMachine, because
  // ThrowingBackend forwards to this object directly.
  auto m = machine::Machine::Create(
      folder.path() / "machine",
      Machine({}, json::array({{{"number", 0},
                                {"driverKey", "K\\0000"},
                                {"rootHub", {{"name", "USB#ROOT"}, {"ports", json::array({stick, {{"hub", hub}}})}}}}})));
  // Raises throwAt from 1 until a walk finishes without a throw, so every call of the walk throws
  // once in turn. The backend is declared before the UsbDevice block, which releases the walk's
  // objects while the backend still exists.
  for (int throwAt = 1;; ++throwAt) {
    SCOPED_TRACE(throwAt);
    ThrowingBackend backend(*m, throwAt);
    const size_t handles = win32::OpenHandleCount();
    bool threw = false;
    {
      UsbDevice usb;
      try {
        usb.Enumerate();
      } catch (const std::runtime_error&) {
        threw = true;
      }
      // A throw keeps the controllers read before it (until the next rescan); a whole walk keeps
      // the controller and its two hubs open.
      if (!threw) {
        EXPECT_EQ(win32::OpenHandleCount(), handles + 3);
      }
    }
    // Whether or not the walk threw, destroying the UsbDevice must bring the count back to where
    // it was.
    EXPECT_EQ(win32::OpenHandleCount(), handles);
    if (!threw) {
      // The first run without a throw made throwAt - 1 calls, so this demands at least 20 counted
      // calls in a full walk.
      EXPECT_GT(throwAt, 20) << "the walk made its calls";
      break;
    }
  }
}
