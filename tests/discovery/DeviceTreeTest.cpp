/*
 * Checks that DiskEnumerator walks a device tree built from JSON machine descriptions installed by
 * TempMachine. Each case builds a description with Machine and Disk, scans the tree and renders it
 * as indented "name [imageIndex]" lines. It also records each disk the handler receives, together
 * with the text of the IDE channel probe run on it. Other tests cover property labels and
 * formatting, values that overflow their buffers, parent links, a failed connection, disk
 * selection by class and service, and the limits of ReadIoPorts. After each walk, every
 * configuration handle must have been closed again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/cfgmgr.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Used as classGuid values and as keys of classImages, where kHdcGuid maps to image 5 and
// kDiskGuid to 7; that is why controllers render as "[5]" and disks as "[7]" in the expected
// trees.
constexpr const char* kHdcGuid = "{4d36e96a-e325-11ce-bfc1-08002be10318}";
constexpr const char* kDiskGuid = "{4d36e967-e325-11ce-bfc1-08002be10318}";

// A description with the given root children, the two class images and a computer name.
json Machine(const std::vector<json>& rootChildren) {
  // Starting from an explicit array keeps "children" an empty array rather than null when no
  // children are given.
  json children = json::array();
  for (const auto& c : rootChildren) children.push_back(c);
  json m;
  // The computer name becomes the root's rendered name, so every expected tree begins with "DESK
  // [-1]".
  m["windows"] = {{"major", 6}, {"minor", 1}, {"build", 7601}, {"computerName", "DESK"}};
  // A node whose class GUID is missing, malformed or absent from classImages renders with image
  // index -1.
  m["devices"] = {{"classImages", {{kHdcGuid, 5}, {kDiskGuid, 7}}},
                  {"root", {{"id", "HTREE\\ROOT\\0"}, {"children", children}}}};
  return m;
}

// Builds a DiskDrive node served by "disk" whose uiNumber and address both equal ui; the
// enumerator name defaults to "IDE" and is "SCSI" for the AHCI disks.
json Disk(const std::string& id, const std::string& name, int ui, const std::string& enumerator = "IDE") {
  return {{"id", id},
          {"properties",
           {{"class", "DiskDrive"},
            {"service", "disk"},
            {"classGuid", kDiskGuid},
            {"friendlyName", name},
            {"enumeratorName", enumerator},
            {"uiNumber", ui},
            {"address", ui}}}};
}

// Parses with base 0, so "0x…" text is read as hex, and returns 0 when the property was not
// retrieved or is not a number. For example, "0x0000001c" gives 28, "abc" gives 0, and a missing
// uiNumber gives 0.
std::uint32_t Number(const DEVICE_PROPERTIES& p) {
  return p.retrieved == 1 ? static_cast<std::uint32_t>(std::strtoul(p.value.c_str(), nullptr, 0)) : 0;
}

// What the drive-list builder hands the IDE probe, taken from the two nodes as it takes them.
HARD_DRIVE ChannelOf(const DEVICE_NODE& controller, const DEVICE_NODE& disk) {
  HARD_DRIVE c;
  c.controllerInstanceId = controller.properties[kPropDeviceInstance].value;
  c.diskEnumerator = disk.properties[kPropEnumeratorName].value;
  // The retrieved flag is copied apart from the number, so the probe can tell a missing UI number
  // from a real 0.
  c.diskUiNumberFlag = disk.properties[kPropUiNumber].retrieved;
  c.diskUiNumber = static_cast<std::int32_t>(Number(disk.properties[kPropUiNumber]));
  c.controllerUiNumber = static_cast<std::int32_t>(Number(controller.properties[kPropUiNumber]));
  // Only the low byte of the controller's address is kept as the channel number: 0x1F0002 gives 2,
  // 1 gives 1 and 9 gives 9.
  c.channelNumber = static_cast<std::uint8_t>(Number(controller.properties[kPropDeviceAddress]) & 0xFF);
  return c;
}

// Flattens the probe's outputs into one comparable line, with ports as at least four uppercase hex
// digits; snprintf truncates anything past the 256-byte buffer instead of overflowing it.
std::string Describe(const HARD_DRIVE& c) {
  char text[256];
  std::snprintf(text, sizeof text, "ui=%d/%d legacy=%d cmd=%04llX ctl=%04llX/%d mem=%d:%llX+%llX master=%d service=%s",
                c.channelUiNumberFlag, c.channelUiNumber, c.legacyPortsFlag,
                static_cast<unsigned long long>(c.commandBlockBase),
                static_cast<unsigned long long>(c.controlBlockBase), c.controlBlockLength, c.memoryRangeFlag,
                static_cast<unsigned long long>(c.memoryBase), static_cast<unsigned long long>(c.memoryLength),
                c.masterFlag, c.busService.c_str());
  return text;
}

// Renders depth-first in pre-order, indenting two spaces per level, so each child line follows its
// parent and precedes the parent's next sibling.
void Render(const DEVICE_NODE& node, int depth, std::vector<std::string>& lines) {
  lines.push_back(std::string(2 * depth, ' ') + node.name + " [" + std::to_string(node.imageIndex) + "]");
  for (const auto& c : node.children) Render(c, depth + 1, lines);
}

// Walks the machine's tree; every disk handed over is described as "controller #index disk: probe".
struct Walk {
  std::vector<std::string> tree;
  std::vector<std::string> disks;
};
// The handler must be installed before ScanDeviceTree, because the scan calls it for each selected
// disk. It receives the disk's parent node and the disk's position among that parent's children.
Walk WalkTree(DiskEnumerator& e) {
  Walk w;
  e.SetDiskHandler([&](DEVICE_NODE& controller, std::int32_t index) {
    // at() throws on a bad index, so a wrong index fails the test instead of reading past the
    // children.
    HARD_DRIVE c = ChannelOf(controller, controller.children.at(index));
    // DetectIdeChannel fills the channel fields of c, such as ports, memory range, master flag and
    // bus service, which Describe then prints.
    e.DetectIdeChannel(c, controller);
    w.disks.push_back(controller.name + " #" + std::to_string(index) + " " + controller.children[index].name + ": " +
                      Describe(c));
    return true;
  });
  e.ScanDeviceTree();
  // The tree is rendered only after the scan, so it shows the final, complete tree.
  Render(e.RootNode(), 0, w.tree);
  return w;
}

// One fixture machine: its name tags failures through SCOPED_TRACE, and its expected tree and disk
// lines are compared in order.
struct TreeCase {
  const char* name;
  json description;
  std::vector<std::string> tree;
  std::vector<std::string> disks;
};

std::vector<TreeCase> TreeCases() {
  std::vector<TreeCase> cases;

  // An AHCI controller (memory range and interrupt only) with two disks on the PCI bus.
  json ahci = {{"id", "PCI\\VEN_8086&DEV_2922&SUBSYS_00000000&REV_02\\3&11583659&0&FA"},
               {"properties",
                {{"class", "hdc"},
                 {"service", "storahci"},
                 {"classGuid", kHdcGuid},
                 {"deviceDesc", "Standard SATA AHCI Controller"},
                 {"address", 0x1F0002}}},
               {"resources", {{{"memory", {"0xFEB00000", "0xFEB007FF"}}}, {{"irq", 19}}}},
               {"children",
                {Disk("SCSI\\DISK&VEN_&PROD_VANTREL_QX480\\4&1&0&000000", "VANTREL QX480", 0, "SCSI"),
                 Disk("SCSI\\DISK&VEN_&PROD_OTHER\\4&1&0&010000", "OTHER DISK", 1, "SCSI")}}};
  // The root complex has no classGuid, so it renders with image -1 while its AHCI child renders
  // with 5.
  json pci = {{"id", "ACPI\\PNP0A08\\0"},
              {"properties", {{"deviceDesc", "PCI Express Root Complex"}, {"class", "System"}}},
              {"children", json::array({ahci})}};
  // The AHCI controller has a memory range but no I/O ranges, and its disks are expected to get no
  // channel data at all: every field zero, legacy=0 and an empty service.
  cases.push_back({"plain AHCI desktop",
                   Machine({pci}),
                   {"DESK [-1]", "  PCI Express Root Complex [-1]", "    Standard SATA AHCI Controller [5]",
                    "      VANTREL QX480 [7]", "      OTHER DISK [7]"},
                   {"Standard SATA AHCI Controller #0 VANTREL QX480: ui=0/0 legacy=0 cmd=0000 ctl=0000/0 mem=0:0+0 "
                    "master=0 service=",
                    "Standard SATA AHCI Controller #1 OTHER DISK: ui=0/0 legacy=0 cmd=0000 ctl=0000/0 mem=0:0+0 "
                    "master=0 service="}});

  // A primary IDE channel that owns one command range and its control port.
  json channel = {{"id", "PCIIDE\\IDECHANNEL\\4&2&0"},
                  {"properties",
                   {{"class", "hdc"},
                    {"service", "atapi"},
                    {"classGuid", kHdcGuid},
                    {"deviceDesc", "Primary IDE Channel"},
                    {"address", 0}}},
                  {"resources", {{{"io", {"0x1F0", "0x1F7"}}}, {{"io", {"0x3F6", "0x3F6"}}}, {{"irq", 14}}}},
                  {"children", json::array({Disk("IDE\\DISKVANTREL\\5&1&0&0.0.0", "VANTREL QX480", 0)})}};
  // The controller itself has no resources, while its channel child owns the ranges.
  json piix = {{"id", "PCI\\VEN_8086&DEV_7111\\3&1&0&39"},
               {"properties",
                {{"class", "hdc"},
                 {"service", "intelide"},
                 {"classGuid", kHdcGuid},
                 {"deviceDesc", "Intel PCI Bus Master IDE Controller"}}},
               {"children", json::array({channel})}};
  // The channel owns 0x1F0–0x1F7 and 0x3F6, so the probe reports cmd=01F0 and ctl=03F6 with length
  // 1. Channel address 0 gives master=1, and the service is the channel's own "atapi".
  cases.push_back({"legacy IDE controller with one I/O range",
                   Machine({piix}),
                   {"DESK [-1]", "  Intel PCI Bus Master IDE Controller [5]", "    Primary IDE Channel [5]",
                    "      VANTREL QX480 [7]"},
                   {"Primary IDE Channel #0 VANTREL QX480: ui=1/0 legacy=1 cmd=01F0 ctl=03F6/1 mem=0:0+0 master=1 "
                    "service=atapi"}});

  // A dual-channel controller owning both channels' ranges; each channel has one disk.
  auto ideChannel = [](const char* id, const char* desc, int address, json disk) {
    // Channel nodes carry an address but no resources, so their ranges must come from the
    // controller above them.
    return json{
        {"id", id},
        {"properties",
         {{"class", "hdc"}, {"service", "atapi"}, {"classGuid", kHdcGuid}, {"deviceDesc", desc}, {"address", address}}},
        {"children", json::array({disk})}};
  };
  // The controller lists both channels' command and control ranges first, then an extra I/O range
  // and one memory range.
  json dual = {
      {"id", "PCI\\VEN_1106&DEV_0571\\3&1&0&89"},
      {"properties",
       {{"class", "hdc"},
        {"service", "viaide"},
        {"classGuid", kHdcGuid},
        {"deviceDesc", "Dual Channel IDE Controller"}}},
      {"resources",
       {{{"io", {"0x1F0", "0x1F7"}}},
        {{"io", {"0x3F6", "0x3F6"}}},
        {{"io", {"0x170", "0x177"}}},
        {{"io", {"0x376", "0x376"}}},
        {{"io", {"0xCC00", "0xCC0F"}}},
        {{"memory", {"0xFE000000", "0xFE000FFF"}}}}},
      {"children",
       {ideChannel("PCIIDE\\IDECHANNEL\\4&3&0", "Primary IDE Channel", 0, Disk("IDE\\DISKA\\5&2&0&0.0.0", "DISK A", 0)),
        ideChannel("PCIIDE\\IDECHANNEL\\4&3&1", "Secondary IDE Channel", 1,
                   Disk("IDE\\DISKB\\5&3&0&0.1.0", "DISK B", 1))}}};
  // Each channel takes the pair matching its address: 01F0/03F6 for address 0 and 0170/0376 for
  // address 1. The memory length is 0xFE000FFF − 0xFE000000 + 1 = 0x1000, and the service is the
  // controller's "viaide", since the ranges came from it.
  cases.push_back({"legacy IDE controller with two I/O ranges",
                   Machine({dual}),
                   {"DESK [-1]", "  Dual Channel IDE Controller [5]", "    Primary IDE Channel [5]", "      DISK A [7]",
                    "    Secondary IDE Channel [5]", "      DISK B [7]"},
                   {"Primary IDE Channel #0 DISK A: ui=1/0 legacy=1 cmd=01F0 ctl=03F6/1 mem=1:FE000000+1000 master=1 "
                    "service=viaide",
                    "Secondary IDE Channel #0 DISK B: ui=1/0 legacy=1 cmd=0170 ctl=0376/1 mem=1:FE000000+1000 "
                    "master=0 service=viaide"}});

  // An IDE channel without readable ports: the fixed ports of its channel number.
  json secondary = {{"id", "PCIIDE\\IDECHANNEL\\4&4&1"},
                    {"properties",
                     {{"class", "hdc"},
                      {"service", "atapi"},
                      {"classGuid", kHdcGuid},
                      {"deviceDesc", "Secondary IDE Channel"},
                      {"address", 1},
                      {"uiNumber", 0}}},
                    {"children", json::array({Disk("IDE\\DISKC\\5&4&0&1.0.0", "DISK C", 0)})}};
  // No node on the path has I/O resources, so the fixed ports of channel number 1 are expected:
  // cmd=0170 and ctl=0376, with master=0 because it is not channel 0.
  cases.push_back({"IDE channel without readable ports",
                   Machine({secondary}),
                   {"DESK [-1]", "  Secondary IDE Channel [5]", "    DISK C [7]"},
                   {"Secondary IDE Channel #0 DISK C: ui=1/0 legacy=1 cmd=0170 ctl=0376/1 mem=0:0+0 master=0 "
                    "service=atapi"}});

  // Malformed answers: ids and status that fail, a device without class, a class that is no GUID,
  // a name too large for the buffer, ten command ranges behind a control range that comes first,
  // ranges that end before they start, a UI number that is no number, a sibling chain that breaks.
  json many = json::array(
      {{{"io", {"0x3F6", "0x3F6"}}}, {{"io", {"0x200", "0x1FF"}}}, {{"io", {0, 7}}}, {{"dma", 2}}, {{"irq", 15}}});
  // Adds ten pairs, each an 8-port command range followed by a 1-port control range, after a
  // leading control range, a range ending before its start and a zero-based range.
  for (int i = 0; i < 10; ++i) {
    const int base = 0x1000 + 0x10 * i;
    many.push_back({{"io", {base, base + 7}}});
    many.push_back({{"io", {base + 8, base + 8}}});
  }
  // The friendly name is reported as 2000 bytes long, so the node is named from its description
  // instead. Its uiNumber is not a number, and the failing sibling query stops the walk at
  // "hidden".
  json raid = {{"id", "PCI\\VEN_1234&DEV_0001\\3&5&0&10"},
               {"properties",
                {{"class", "hdc"},
                 {"service", "odd"},
                 {"classGuid", kHdcGuid},
                 {"deviceDesc", "Odd Controller"},
                 {"friendlyName", {{"text", "too long"}, {"length", 2000}}},
                 {"address", 9},
                 {"uiNumber", "abc"}}},
               {"resources", many},
               {"errors", {{"sibling", CR_FAILURE}}},
               {"children", json::array({Disk("IDE\\DISKD\\5&5&0&0.0.0", "DISK D", 0)})}};
  // It follows the node whose sibling query fails, so it never appears in the expected tree.
  json hidden = {{"id", "ROOT\\HIDDEN\\0000"}, {"properties", {{"deviceDesc", "Never reached"}}}};
  // Failing id and status queries still leave a named node, and the malformed class GUID gives
  // image -1.
  json noId = {{"id", "ROOT\\NOID\\0000"},
               {"properties", {{"deviceDesc", "No Id"}, {"classGuid", "{not-a-guid}"}}},
               {"errors", {{"id", CR_BUFFER_SMALL}, {"status", CR_NO_SUCH_VALUE}}}};
  // Without a class GUID the node is still named, from its friendly name, and renders with -1.
  json noClass = {{"id", "ROOT\\LEGACY\\0000"}, {"properties", {{"friendlyName", "Legacy Thing"}}}};
  // With neither description nor friendly name the node is called "Unknown Device", while its
  // valid class still gives image 5.
  json nameless = {{"id", "ROOT\\NAMELESS\\0000"}, {"properties", {{"classGuid", kHdcGuid}}}};
  // Disk D under "Odd Controller" is still handed over, so a failing sibling query ends only the
  // list it belongs to, not the children of the node that failed. None of the odd controller's
  // ranges reach the probe output.
  cases.push_back({"tree with malformed answers",
                   Machine({noId, noClass, nameless, raid, hidden}),
                   {"DESK [-1]", "  No Id [-1]", "  Legacy Thing [-1]", "  Unknown Device [5]", "  Odd Controller [5]",
                    "    DISK D [7]"},
                   {"Odd Controller #0 DISK D: ui=0/0 legacy=0 cmd=0000 ctl=0000/0 mem=0:0+0 master=0 service=odd"}});
  return cases;
}

}  // namespace

// Each case gets its own TempMachine and enumerator, so no state leaks between cases, and the
// handle count is checked per case.
TEST(DeviceTreeWalk, FixtureMachines) {
  for (const auto& c : TreeCases()) {
    SCOPED_TRACE(c.name);
    TempMachine m(c.description);
    DiskEnumerator e;
    const Walk w = WalkTree(e);
    EXPECT_EQ(w.tree, c.tree);
    EXPECT_EQ(w.disks, c.disks);
    EXPECT_EQ(win32::OpenConfigurationHandleCount(), 0u);
  }
}

// Expects 25 properties in a fixed order. DWORDs are formatted as "0x" plus eight lowercase hex
// digits, multi-strings are joined with commas, and an empty list counts as retrieved with an
// empty value.
TEST(DeviceTreeWalk, PropertiesAreLabelledAndFormatted) {
  json disk = Disk("IDE\\DISKA\\5&2&0&0.0.0", "DISK A", 0);
  disk["status"] = 0x0180200A;
  disk["problem"] = 0x1C;
  disk["properties"]["hardwareId"] = {"IDE\\DiskVANTREL", "GenDisk"};
  disk["properties"]["compatibleIds"] = json::array();
  disk["properties"]["capabilities"] = 0xABCDEF;
  disk["properties"]["lowerFilters"] = {"partmgr"};
  disk["properties"]["busTypeGuid"] = {{"guid", "{c8ebdfb0-b510-11d0-80e5-00a0c92542e3}"}};
  // A one-byte DWORD is still formatted as a full eight-digit value: 0x00000005.
  disk["properties"]["legacyBusType"] = {{"type", 4}, {"bytes", "05"}};  // a DWORD of one byte
  disk["properties"].erase("uiNumber");
  TempMachine m(Machine({disk}));
  DiskEnumerator e;
  e.ScanDeviceTree();
  ASSERT_EQ(e.RootNode().children.size(), 1u);
  const auto& p = e.RootNode().children[0].properties;
  ASSERT_EQ(p.size(), 25u);
  const std::vector<std::string> labels = {"Device Instance: ", "Status: ",          "Problem: ",
                                           "Service: ",         "Capabilities: ",    "Config Flags: ",
                                           "Manufacturer: ",    "Class: ",           "Hardware IDs: ",
                                           "Compatible IDs: ",  "Class Guid: ",      "Location: ",
                                           "Bus number: ",      "Enumerator name: ", "Description: ",
                                           "Friendly name: ",   "Driver: ",          "Physical Object Name: ",
                                           "UI number: ",       "Upper filters: ",   "Lower filters: ",
                                           "Bustype GUID: ",    "Legacy bus type: ", "Device type: ",
                                           "Device Address: "};
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(p[i].label, labels[i]) << i;
  EXPECT_EQ(p[kPropDeviceInstance].value, "IDE\\DISKA\\5&2&0&0.0.0");
  EXPECT_EQ(p[kPropStatus].value, "0x0180200a");
  EXPECT_EQ(p[kPropProblem].value, "0x0000001c");
  EXPECT_EQ(p[kPropHardwareIds].value, "IDE\\DiskVANTREL,GenDisk");
  EXPECT_EQ(p[kPropCompatibleIds].value, "");
  EXPECT_EQ(p[kPropCompatibleIds].retrieved, 1);
  EXPECT_EQ(p[kPropCapabilities].value, "0x00abcdef");
  EXPECT_EQ(p[kPropLegacyBusType].value, "0x00000005");
  // With uiNumber erased, the entry stays present but empty, and its flag is 0.
  EXPECT_EQ(p[kPropUiNumber].value, "");
  EXPECT_EQ(p[kPropUiNumber].retrieved, 0);
  // A binary value is its bytes up to the first zero, its flag the one the entry before left.
  EXPECT_EQ(p[kPropLowerFilters].retrieved, 1);
  EXPECT_EQ(p[kPropBusTypeGuid].value, "\xb0\xdf\xeb\xc8\x10\xb5\xd0\x11\x80\xe5");
  EXPECT_EQ(p[kPropBusTypeGuid].retrieved, 1);
}

// Oversized values are cut at the reader's buffer, yielding 1024 characters from 2048 bytes,
// instead of running on to find a terminator.
TEST(DeviceTreeWalk, MalformedValuesAreReadWithinTheirBuffers) {
  json node = {{"id", "ROOT\\ODD\\0000"},
               {"properties",
                {{"classGuid", kHdcGuid},
                 // a list that fills the whole buffer without its closing zeros
                 {"hardwareId", {{"type", 7}, {"bytes", std::string(2048, '4')}}},
                 // a text without its zero that fills the buffer
                 {"mfg", {{"type", 1}, {"bytes", std::string(2048, '4')}}},
                 // a class text of the right size for no GUID
                 {"deviceDesc", {{"text", std::string(500, 'x')}}}}}};
  // a binary service after a status that could not be read: its flag is the status entry's
  json binaryService = {{"id", "ROOT\\BIN\\0000"},
                        {"properties", {{"classGuid", kHdcGuid}, {"service", {{"binary", "41 42 00 43"}}}}},
                        {"errors", {{"status", CR_NO_SUCH_VALUE}}}};
  TempMachine m(Machine({node, binaryService}));
  DiskEnumerator e;
  e.ScanDeviceTree();
  ASSERT_EQ(e.RootNode().children.size(), 2u);
  const auto& b = e.RootNode().children[1];
  // A failed status read stores this fixed text instead of a number.
  EXPECT_EQ(b.properties[kPropStatus].value, "Fail to retrieve Device Status");
  // The binary bytes are read up to the first zero, giving the two characters before it.
  EXPECT_EQ(b.properties[kPropService].value, "AB");
  EXPECT_EQ(b.properties[kPropService].retrieved, 0);
  const auto& n = e.RootNode().children[0];
  EXPECT_EQ(n.properties[kPropHardwareIds].value, std::string(1024, 'D'));
  EXPECT_EQ(n.properties[kPropManufacturer].value, std::string(1024, 'D'));
  EXPECT_EQ(n.properties[kPropDescription].value, std::string(500, 'x'));
  EXPECT_EQ(n.name, "Unknown Device");  // the description does not fit the 460-byte name buffer
}

// A node without a class GUID keeps only its device instance, with flag 1. Every entry from
// kPropService onward holds a single space with flag 0, yet the name still comes from the
// description.
TEST(DeviceTreeWalk, DeviceWithoutClassGetsDefaultProperties) {
  json node = {{"id", "ROOT\\LEGACY\\0000"}, {"properties", {{"service", "beep"}, {"deviceDesc", "Beep"}}}};
  TempMachine m(Machine({node}));
  DiskEnumerator e;
  e.ScanDeviceTree();
  const auto& n = e.RootNode().children.at(0);
  EXPECT_EQ(n.name, "Beep");
  EXPECT_EQ(n.imageIndex, -1);
  EXPECT_EQ(n.properties[kPropDeviceInstance].value, "ROOT\\LEGACY\\0000");
  EXPECT_EQ(n.properties[kPropDeviceInstance].retrieved, 1);
  for (int i = kPropService; i < kDevicePropertyCount; ++i) {
    EXPECT_EQ(n.properties[i].value, " ") << i;
    EXPECT_EQ(n.properties[i].retrieved, 0) << i;
  }
}

// Nine children, each with nine children of its own, make the vectors reallocate while nodes are
// appended, so stale parent pointers would show up here.
TEST(DeviceTreeWalk, ParentLinksStayValidAfterTheWalk) {
  // Many siblings at every level make the children lists grow (and move) during the walk.
  json level2 = json::array();
  for (int i = 0; i < 9; ++i)
    level2.push_back({{"id", "ROOT\\C\\" + std::to_string(i)}, {"properties", {{"classGuid", kHdcGuid}}}});
  std::vector<json> level1;
  for (int i = 0; i < 9; ++i)
    level1.push_back(
        {{"id", "ROOT\\B\\" + std::to_string(i)}, {"properties", {{"classGuid", kHdcGuid}}}, {"children", level2}});
  TempMachine m(Machine(level1));
  DiskEnumerator e;
  std::vector<std::string> seenFromDisks;
  e.ScanDeviceTree();
  // std::function lets the lambda call itself recursively.
  std::function<void(const DEVICE_NODE&)> check = [&](const DEVICE_NODE& n) {
    for (const auto& c : n.children) {
      // Both the pointer and the stored parent DEVINST must match, at every level.
      EXPECT_EQ(c.parent, &n);
      EXPECT_EQ(c.parentDevInst, n.devInst);
      check(c);
    }
  };
  check(e.RootNode());
  EXPECT_EQ(e.RootNode().children.size(), 9u);
  // A copy of the tree links its own nodes.
  const DEVICE_NODE copy = e.RootNode();
  // Copying must re-point the children at the copy, not at the original tree.
  EXPECT_EQ(copy.children.at(3).parent, &copy);
  EXPECT_EQ(copy.children.at(3).children.at(4).parent, &copy.children.at(3));
}

// With the connection refused, the scan adds nothing: the root has no properties or children, and
// the handler is never called.
TEST(DeviceTreeWalk, FailedConnectionLeavesTheTreeEmpty) {
  json d = Machine({Disk("IDE\\DISKA\\5&2&0&0.0.0", "DISK A", 0)});
  d["devices"]["connectError"] = CR_MACHINE_UNAVAILABLE;
  TempMachine m(d);
  DiskEnumerator e;
  int disks = 0;
  // The handler counts calls, and its result is always true.
  e.SetDiskHandler([&](DEVICE_NODE&, std::int32_t) { return ++disks > 0; });
  e.ScanDeviceTree();
  EXPECT_TRUE(e.RootNode().children.empty());
  EXPECT_TRUE(e.RootNode().properties.empty());
  EXPECT_EQ(disks, 0);
}

// The class matches "DiskDrive" case-insensitively after surrounding whitespace, tabs included, is
// trimmed. The service must be "disk" or "sffdisk", in any case. CDROM and usbstor children are
// skipped, but indexes still count them, so E is index 4.
TEST(DeviceTreeWalk, DisksAreSelectedByClassAndService) {
  auto child = [](const std::string& id, const char* cls, const char* service) {
    return json{{"id", id}, {"properties", {{"classGuid", kDiskGuid}, {"class", cls}, {"service", service}}}};
  };
  json controller = {
      {"id", "PCI\\CTRL\\0"},
      {"properties", {{"classGuid", kHdcGuid}, {"deviceDesc", "Controller"}}},
      {"children",
       {child("A", " diskdrive ", "disk"), child("B", "DiskDrive", " SFFDisk\t"), child("C", "CDROM", "cdrom"),
        child("D", "DiskDrive", "usbstor"), child("E", "DISKDRIVE", "DISK")}}};
  TempMachine m(Machine({controller}));
  DiskEnumerator e;
  std::vector<std::int32_t> indexes;
  e.SetDiskHandler([&](DEVICE_NODE& c, std::int32_t i) {
    EXPECT_EQ(c.name, "Controller");
    indexes.push_back(i);
    return true;
  });
  e.ScanDeviceTree();
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 4}));
}

// Keeps the first eight command ranges, each paired with the control range after it, and drops the
// control range that comes before any command range. A later whole-kilobyte memory range replaces
// an earlier one, and one of 0x101 bytes is ignored.
TEST(ReadIoPorts, KeepsEightCommandRangesAndFreesItsHandles) {
  json resources = json::array();
  resources.push_back({{"io", {"0x3F6", "0x3F6"}}});  // a control range before any command range
  for (int i = 0; i < 10; ++i) {
    resources.push_back({{"io", {0x1000 + 0x10 * i, 0x1007 + 0x10 * i}}});
    resources.push_back({{"io", {0x1008 + 0x10 * i, 0x100B + 0x10 * i}}});
  }
  resources.push_back({{"memory", {"0xD0000000", "0xD00003FF"}}});
  resources.push_back({{"memory", {"0xD0001000", "0xD00017FF"}}});  // a later one replaces it
  resources.push_back({{"memory", {"0xD0002000", "0xD0002100"}}});  // not whole kilobytes
  resources.push_back({{"irq", 14}, {"flags", 0}});
  json controller = {{"id", "PCI\\CTRL\\0"}, {"properties", {{"classGuid", kHdcGuid}}}, {"resources", resources}};
  TempMachine m(Machine({controller}));
  DiskEnumerator e;
  DEVINST dn = 0;
  // The controller is located by its instance id to get the DEVINST that ReadIoPorts takes.
  ASSERT_EQ(CM_Locate_DevNodeA(&dn, const_cast<char*>("PCI\\CTRL\\0"), 0), CR_SUCCESS);
  IO_PORT_RANGES r;
  ASSERT_TRUE(e.ReadIoPorts(dn, ALLOC_LOG_CONF, r));
  EXPECT_EQ(r.count, 8u);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r.command[i].base, 0x1000u + 0x10 * i);
    EXPECT_EQ(r.command[i].end, 0x1007u + 0x10 * i);
    EXPECT_EQ(r.control[i].base, 0x1008u + 0x10 * i);
    EXPECT_EQ(r.control[i].end, 0x100Bu + 0x10 * i);
  }
  EXPECT_EQ(r.memory.base, 0xD0001000u);
  EXPECT_EQ(r.memory.end, 0xD00017FFu);
  EXPECT_EQ(win32::OpenConfigurationHandleCount(), 0u);

  // The preset count shows that a failed read resets the result instead of leaving old data.
  IO_PORT_RANGES none;
  none.count = 5;
  EXPECT_FALSE(e.ReadIoPorts(1, ALLOC_LOG_CONF, none));  // the root has no resources
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(win32::OpenConfigurationHandleCount(), 0u);
}
