// A machine.json is checked completely when the machine opens: every mistake is refused with the
// file and the JSON pointer of the key, never left to surface later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "platform/machine/DescriptionCheck.h"
#include "platform/machine/DescriptionValues.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempFolder;

namespace {

namespace fs = std::filesystem;

// One file that Machine::Open must refuse, checked by ExpectRefused. The pointer is not always a
// JSON pointer: a syntax error is named by its line and column, a fault in the top value by "(the
// whole file)", and an empty pointer leaves only the problem text to check.
struct BadCase {
  const char* name;
  std::string text;     // the file as written
  std::string pointer;  // the key the message must name
  std::string problem;  // and a part of what it says
};

// {"devices": {"root": node}} with `levels` nested nodes.
std::string DeepDeviceTree(int levels) {
  // Built from the innermost node outward: N<levels> is the leaf, and each pass wraps the node
  // built so far as the only child of N<level>. So levels 3 gives root N1, then N2, then leaf N3,
  // and DeepTreePointer(levels) names that leaf.
  json node = {{"id", "N" + std::to_string(levels)}};
  for (int level = levels - 1; level >= 1; --level)
    node = {{"id", "N" + std::to_string(level)}, {"children", json::array({node})}};
  return json{{"devices", {{"root", node}}}}.dump();
}

// {"devices": {"root": ...}} of `nodes` nodes: the root's children with up to 255 children each.
json DeviceTreeOf(std::size_t nodes) {
  // The root counts as the first node, so made starts at 1 and a counts only the root's children.
  json root = {{"id", "R"}, {"children", json::array()}};
  // Each pass adds one child A<a> and then up to 255 grandchildren, 256 nodes in all. For 4097
  // nodes that is the root and 16 full children, so the 4097th node is the grandchild
  // /devices/root/children/15/children/254. For 4096 nodes the last child holds 254 grandchildren.
  for (std::size_t made = 1, a = 0; made < nodes; ++a) {
    json child = {{"id", "A" + std::to_string(a)}, {"children", json::array()}};
    // The first ++made counts the child itself. Grandchildren are named by the running count, so
    // their names never repeat across children.
    for (++made; child["children"].size() < 255 && made < nodes; ++made)
      child["children"].push_back({{"id", "B" + std::to_string(made)}});
    root["children"].push_back(std::move(child));
  }
  return {{"root", std::move(root)}};
}

// {"usb": ...} of `ports` ports: controllers of four root-hub ports, each with a hub of up to 255.
json UsbTreeOf(std::size_t ports) {
  // Every root-hub port counts as one port, and so does every port of the hub on it. A root port
  // with a full hub is therefore 256 ports, and a full controller is 1024.
  json controllers = json::array();
  // For 4097 ports, four controllers are full and a fifth, number 4, gets one root port whose hub
  // has no ports. That is why the bad case names /usb/controllers/4/rootHub/ports/0. 4096 ports
  // fill exactly four controllers.
  for (std::size_t made = 0; made < ports;) {
    json root = {{"ports", json::array()}};
    for (; root["ports"].size() < 4 && made < ports;) {
      json hub = {{"ports", json::array()}};
      for (++made; hub["ports"].size() < 255 && made < ports; ++made) hub["ports"].push_back(json::object());
      root["ports"].push_back({{"hub", std::move(hub)}});
    }
    // Controllers are numbered by their place, from 0 upward, so no two share a number and the
    // duplicate check never fires first.
    controllers.push_back({{"number", controllers.size()}, {"rootHub", std::move(root)}});
  }
  return {{"controllers", std::move(controllers)}};
}

// Levels 1 gives "/devices/root", and each further level adds one "/children/0", matching the
// single-child chain that DeepDeviceTree builds.
std::string DeepTreePointer(int levels) {
  std::string pointer = "/devices/root";
  for (int level = 2; level <= levels; ++level) pointer += "/children/0";
  return pointer;
}

// A root hub with `external` hubs chained below it, each on port 1.
std::string HubChain(int external) {
  // H<external> is the deepest hub. Each pass puts the hub built so far as the hub on the first
  // entry of a new hub's ports, ending with H0 as the root hub. HubChain(6) thus has six hubs
  // below the root, and the bad case's pointer, with six "/ports/0/hub" steps, names the last of
  // them.
  json hub = {{"name", "H" + std::to_string(external)}};
  for (int tier = external - 1; tier >= 0; --tier)
    hub = {{"name", "H" + std::to_string(tier)}, {"ports", json::array({{{"hub", hub}}})}};
  return json{{"usb", {{"controllers", json::array({{{"number", 0}, {"rootHub", hub}}})}}}}.dump();
}

// The "folder out of the machine" case pairs with the last check in ExpectRefused, which requires
// that no "elsewhere" folder exists beside the temporary one after the refusal. The deep-tree case
// is built one level beyond kMaxDeviceTreeLevels while its expected text says 32, so the constant
// and that message text must change together.
std::vector<BadCase> BadDescriptions() {
  return {
      {"not JSON", "{ not json", "line 1, column 4", "not valid JSON"},
      {"empty", "  \n", "", "the file is empty"},
      {"truncated", R"({"disks": [{"number": 0)", "line 1, column 24", "not valid JSON"},
      {"no object", "[]", "(the whole file)", "has the wrong type: it takes an object"},
      // a wrong type in each section
      {"windows", R"({"windows": {"major": "six"}})", "/windows/major",
       "is not of the form this key takes: it takes a whole number or a text of the form "
       "^(0[xX][0-9a-fA-F]{1,16}|[0-9]{1,20})$"},
      {"modules", R"({"modules": {"missing": "shell32.dll"}})", "/modules/missing", "has the wrong type: it takes a list"},
      {"disks", R"({"disks": {"number": 0}})", "/disks", "has the wrong type: it takes a list"},
      {"drive", R"({"disks": [{"number": 0, "drive": {"lba48": "yes"}}]})", "/disks/0/drive/lba48", "it takes true or false"},
      {"disk faults", R"({"disks": [{"number": 0, "faults": {"open": {"error": "5"}}}]})",
       "/disks/0/faults/open/error", "wrong type"},
      {"volumes", R"({"volumes": [{"root": "C:\\", "size": "big"}]})", "/volumes/0/size", "it takes a whole number"},
      {"volume root", R"({"volumes": [{"root": 3}]})", "/volumes/0/root",
       R"(has the wrong type: it takes a text of the form ^[A-Za-z]:[\\/]?$)"},
      {"volume root's form", R"({"volumes": [{"root": "C"}]})", "/volumes/0/root",
       R"(is not of the form this key takes: it takes a text of the form ^[A-Za-z]:[\\/]?$)"},
      {"devices", R"({"devices": {"root": {"id": 5}}})", "/devices/root/id", "has the wrong type: it takes a text"},
      {"usb", R"({"usb": {"controllers": [{"number": "zero"}]}})", "/usb/controllers/0/number", "wrong type"},
      {"registry", R"({"registry": {"HKEY_LOCAL_MACHINE\\X": {"V": true}}})", "/registry/HKEY_LOCAL_MACHINE\\X/V",
       "has the wrong type: it takes a text, a whole number, a list, or an object"},
      {"settings", R"({"settings": {"secureErasePassword": 5}})", "/settings/secureErasePassword", "wrong type"},
      {"current directory", R"({"currentDirectory": ["C:\\"]})", "/currentDirectory", "wrong type"},
      // missing and unknown keys
      {"missing disk number", R"({"disks": [{"path": "\\\\?\\ide#disk0"}]})", "/disks/0/number", "missing"},
      {"missing device id", R"({"devices": {"root": {"id": "R", "children": [{}]}}})",
       "/devices/root/children/0/id", "missing"},
      {"unknown disk key", R"({"disks": [{"number": 0, "numbr": 1}]})", "/disks/0/numbr", "unknown key"},
      {"unknown section", R"({"disk": []})", "/disk", "unknown key"},
      {"unknown drive key", R"({"disks": [{"number": 0, "drive": {"smart": {"enable": false}}}]})",
       "/disks/0/drive/smart/enable", "unknown key"},
      {"unknown setting", R"({"settings": {"secureErasePasword": "x"}})", "/settings/secureErasePasword",
       "unknown key"},
      // duplicates
      {"disk number twice", R"({"disks": [{"number": 1}, {"number": 1}]})", "/disks/1/number", "second time"},
      {"disk path twice", R"({"disks": [{"number": 0, "path": "\\\\?\\a"}, {"number": 1, "path": "\\\\?\\A"}]})",
       "/disks/1/path", "second time"},
      {"drive letter twice", R"({"volumes": [{"root": "C:\\", "medium": false}, {"root": "c:", "medium": false}]})",
       "/volumes/1/root", "second time"},
      {"controller twice", R"({"usb": {"controllers": [{"number": 2}, {"number": 2}]}})",
       "/usb/controllers/1/number", "second time"},
      {"hub name twice",
       R"({"usb": {"controllers": [{"number": 0, "rootHub": {"name": "H"}}, {"number": 1, "rootHub": {"name": "h"}}]}})",
       "/usb/controllers/1/rootHub/name", "second time"},
      {"port twice", R"({"usb": {"controllers": [{"number": 0, "rootHub": {"ports": [{"port": 2}, {"port": 2}]}}]}})",
       "/usb/controllers/0/rootHub/ports/1/port", "port 2"},
      // numbers out of their range
      {"huge float", R"({"disks": [{"number": 1e30}]})", "/disks/0/number", "too large"},
      {"negative", R"({"volumes": [{"root": "C:\\", "free": -1}]})", "/volumes/0/free", "too small"},
      {"float for an integer", R"({"volumes": [{"root": "C:\\", "partition": 1.5}]})", "/volumes/0/partition",
       "wrong type"},
      {"beyond 64 bits", R"({"disks": [{"number": 0, "drive": {"sectors": 18446744073709551616}}]})",
       "/disks/0/drive/sectors", "too large"},
      {"text beyond a word", R"({"windows": {"languageId": "0x10000"}})", "/windows/languageId", "out of range"},
      {"text beyond 48 bits", R"({"disks": [{"number": 0, "drive": {"sectors": "0x1000000000000"}}]})",
       "/disks/0/drive/sectors", "out of range"},
      {"text beyond a byte",
       R"({"usb": {"controllers": [{"number": 0, "rootHub": {"portCount": "0x100"}}]}})",
       "/usb/controllers/0/rootHub/portCount", "out of range"},
      {"property number", R"({"devices": {"root": {"id": "R", "properties": {"address": 4294967296}}}})",
       "/devices/root/properties/address", "too large"},
      {"seconds", R"({"disks": [{"number": 0, "drive": {"faults": {"slow": {"command": 37, "seconds": 1e300}}}}]})",
       "/disks/0/drive/faults/slow/seconds", "too large"},
      // nesting and lengths beyond a real machine
      {"device tree too deep", DeepDeviceTree(machine::kMaxDeviceTreeLevels + 1),
       DeepTreePointer(machine::kMaxDeviceTreeLevels + 1), "deeper than 32 levels"},
      {"hub chain too long", HubChain(6),
       "/usb/controllers/0/rootHub/ports/0/hub/ports/0/hub/ports/0/hub/ports/0/hub/ports/0/hub/ports/0/hub",
       "hub chain"},
      {"nesting", std::string(5000, '[') + std::string(5000, ']'), "", "nested deeper"},
      {"property length", R"({"devices": {"root": {"id": "R", "properties": {"mfg": {"text": "M", "length": 70000}}}}})",
       "/devices/root/properties/mfg/length", "too large"},
      {"long hexadecimal text", json{{"devices", {{"root", {{"id", "R"}, {"properties", {{"mfg", {{"binary", std::string(200000, 'a')}}}}}}}}}}.dump(),
       "/devices/root/properties/mfg/binary", "too long"},
      {"computer name", R"({"windows": {"computerName": "A-NAME-LONGER-THAN-FIFTEEN"}})", "/windows/computerName",
       "too long"},
      {"folder out of the machine", R"({"volumes": [{"root": "C:\\", "folder": "../elsewhere"}]})",
       "/volumes/0/folder", "leads out of the machine folder"},
  };
}

// A run of `n` decimal digits.
std::string Digits(std::size_t n) {
  // The digits cycle from 1 to 9, so the run never starts with 0: Digits(11) is "12345678912".
  std::string digits(n, '0');
  for (std::size_t i = 0; i < n; ++i) digits[i] = static_cast<char>('1' + i % 9);
  return digits;
}

// {"a": {"a": ... 1 ...}} nested `levels` deep.
std::string NestedObjects(std::size_t levels) {
  std::string text;
  // NestedObjects(2) gives {"a":{"a":1}}: all the openings come first and all the closing braces
  // at the end.
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

// `item` `count` times, joined by commas.
std::string Joined(const std::string& item, std::size_t count) {
  std::string text;
  // Joined("1", 3) gives "1,1,1"; a count of 0 gives an empty text.
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text;
}

// `count` members "1": value, "2": value, ... joined by commas.
std::string Keys(const std::string& value, std::size_t count) {
  std::string text;
  // Keys("1", 2) gives "1": 1,"2": 1. The keys are decimal counts from 1, which is why pointers
  // into these objects read like /registry/257/766.
  for (std::size_t i = 1; i <= count; ++i) text += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\": " + value;
  return text;
}

// {"disks": [...]} with `count` disks numbered from 0.
std::string ManyDisks(std::size_t count) {
  json disks = json::array();
  // Disks are numbered 0 to count-1, so none repeats a number and only the bound on the list can
  // refuse ManyDisks(65).
  for (std::size_t i = 0; i < count; ++i) disks.push_back({{"number", i}});
  return json{{"disks", disks}}.dump();
}

// A disk whose drive has `drive` (a JSON object's text).
std::string DiskWithDrive(const std::string& drive) { return R"({"disks": [{"number": 0, "drive": )" + drive + "}]}"; }

// A volume C: with `faults` (a JSON object's text).
std::string VolumeWithFaults(const std::string& faults) {
  // The root is the JSON text "C:\\", which reads as C: followed by one backslash.
  return R"({"volumes": [{"root": "C:\\", "faults": )" + faults + "}]}";
}

// Hostile and mistaken files: keys and texts far longer than any key takes, numbers beyond what
// a double or 64 bits hold, nesting far deeper than the stack, values the schema cannot check
// (texts of numbers, the drive's own rules, host folders) and faults that could never fire.
std::vector<BadCase> HostileDescriptions() {
  // 2^64-1 written out in full, used where a key holds 32 bits at most.
  const std::string u64max = "18446744073709551615";
  // Problem texts are matched as parts, so "is too long (300000 characters" checks the reported
  // length without the rest of the message. Where several entries are faulty, the earliest in
  // document order is expected, for example children/0 among 200 empty ids. A list of 100000
  // numbers is named at its first entry, /disks/0.
  return {
      // keys: never matched by a regular expression, and refused before the schema when longer
      // than any key takes
      {"key of 300000 digits", R"({"windows": {"metrics": {")" + Digits(300000) + R"(": 1}}})", "/windows/metrics",
       "holds a key of 300000 characters"},
      {"key of 60000 digits at the top", "{\"" + Digits(60000) + "\": 1}", "(the whole file)",
       "holds a key of 60000 characters"},
      {"key of 20000 digits in a list", R"({"disks": [{")" + Digits(20000) + R"(": 0}]})", "/disks/0",
       "holds a key of 20000 characters"},
      {"unknown key of 500 digits", "{\"" + Digits(500) + "\": 1}", "/" + Digits(500), "unknown key"},
      {"metrics index of 500 digits", R"({"windows": {"metrics": {")" + Digits(500) + R"(": 1}}})",
       "/windows/metrics", "holds a key this object does not take"},
      {"registry key longer than a key path", R"({"registry": {")" + std::string(513, 'K') + R"(": {}}})",
       "/registry", "holds a key of 513 characters"},
      {"device class that is no GUID", R"({"devices": {"classImages": {"{1}": 1}}})", "/devices/classImages",
       "holds a key this object does not take"},
      {"text longer than any key takes", R"({"settings": {"makerHost": ")" + std::string(300000, 'h') + R"("}})",
       "/settings/makerHost", "is too long (300000 characters"},
      {"number text of 300000 digits", R"({"windows": {"major": ")" + Digits(300000) + R"("}})", "/windows/major",
       "is too long (300000 characters"},
      // numbers beyond a double, beyond 64 bits, and 64-bit bounds read exactly
      {"1e400", R"({"disks": [{"number": 1e400}]})", "/disks/0/number", "is out of range (1e400)"},
      {"-1e400 in a list", R"({"devices": {"root": {"id": "R", "resources": [{"io": [-1e400, 1]}]}}})",
       "/devices/root/resources/0/io/0", "is out of range (-1e400)"},
      {"1e400 as the whole file", "1e400", "(the whole file)", "is out of range"},
      {"2^64", DiskWithDrive(R"({"faults": {"badRanges": [{"first": 18446744073709551616}]}})"),
       "/disks/0/drive/faults/badRanges/0/first", "is too large (at most 18446744073709551615)"},
      {"below -2^63", R"({"windows": {"metrics": {"1": -9223372036854775809}}})", "/windows/metrics/1",
       "is too small"},
      {"2^64 as a text", DiskWithDrive(R"({"faults": {"badRanges": [{"first": "18446744073709551616"}]}})"),
       "/disks/0/drive/faults/badRanges/0/first", "out of range (at most 18446744073709551615)"},
      {"2^64 as a text of a data fault", DiskWithDrive(R"({"faults": {"bitFlip": {"last": "18446744073709551616"}}})"),
       "/disks/0/drive/faults/bitFlip/last", "out of range"},
      {"2^64 as a device resource text",
       R"({"devices": {"root": {"id": "R", "resources": [{"memory": ["0", "18446744073709551616"]}]}}})",
       "/devices/root/resources/0/memory/1", "is too large (at most 18446744073709551615)"},
      {"2^63 where 2^63-1 is the most", R"({"volumes": [{"root": "C:\\", "size": 9223372036854775808}]})",
       "/volumes/0/size", "out of range (at most 9223372036854775807)"},
      {"2^63 cylinders", R"({"disks": [{"number": 0, "geometry": {"cylinders": 9223372036854775808}}]})",
       "/disks/0/geometry/cylinders", "out of range (at most 9223372036854775807)"},
      {"2^64-1 where 32 bits are the most", R"({"volumes": [{"root": "C:\\", "partition": )" + u64max + "}]}",
       "/volumes/0/partition", "too large"},
      {"2^63 times", VolumeWithFaults(R"({"open": {"error": 5, "times": 9223372036854775808}})"),
       "/volumes/0/faults/open/times", "too large"},
      {"2^64-1 as a 48-bit number", DiskWithDrive(R"({"sectors": 18446744073709551615})"), "/disks/0/drive/sectors",
       "too large"},
      // nesting far deeper than the stack
      {"300000 lists", std::string(300000, '[') + std::string(300000, ']'), "", "nested deeper than 72 levels"},
      {"300000 objects", NestedObjects(300000), "", "nested deeper than 72 levels"},
      {"300000 open lists", std::string(300000, '['), "", "nested deeper than 72 levels"},
      // lists and objects holding more than any machine holds, refused by the key and the bound
      {"65 disks", ManyDisks(65), "/disks", "holds too many entries (at most 64)"},
      {"a long list of numbers", R"({"disks": [)" + Joined("1", 100000) + "]}", "/disks/0",
       "has the wrong type: it takes an object"},
      {"a long list of lists", "[" + Joined("[]", 100000) + "]", "(the whole file)",
       "has the wrong type: it takes an object"},
      {"a long list for one of some texts", R"({"disks": [{"number": 0, "bridge": [)" + Joined("[0]", 1025) + "]}]}",
       "/disks/0/bridge", R"(has the wrong type: it takes one of "lenient", "strict")"},
      // trees whose every list is within its bound, beyond the nodes or ports a machine holds in all
      {"4097 device nodes", json{{"devices", DeviceTreeOf(4097)}}.dump(), "/devices/root/children/15/children/254",
       "the device tree holds too many nodes (at most 4096)"},
      {"4097 USB ports over five controllers", json{{"usb", UsbTreeOf(4097)}}.dump(), "/usb/controllers/4/rootHub/ports/0",
       "the USB tree holds too many ports (at most 4096)"},
      // 257 registry keys of 1020 values each: every object within its bound, the whole beyond the
      // values a machine holds (the value 262145 is the 766th of the 257th key)
      {"262145 values", R"({"registry": {)" + Keys("{" + Keys("1", 1020) + "}", 257) + "}}", "/registry/257/766",
       "is one value too many (a machine holds at most 262144 values)"},
      {"registry of 1025 keys", R"({"registry": {)" + Keys("{}", 1025) + "}}", "/registry",
       "holds too many keys (at most 1024)"},
      {"metrics of 257 keys", R"({"windows": {"metrics": {)" + Keys("1", 257) + "}}}", "/windows/metrics",
       "holds too many keys (at most 256)"},
      {"a device without an id among many", R"({"devices": {"root": {"id": "R", "children": [)" +
       Joined(R"({"id": "C"})", 200) + R"(, {"children": []}]}}})", "/devices/root/children/200/id",
       "required key is missing"},
      // many faulty entries: the first one is named
      {"200 devices without a name", R"({"devices": {"root": {"id": "R", "children": [)" + Joined(R"({"id": ""})", 200) +
       "]}}}", "/devices/root/children/0/id", "is too short (at least 1 characters)"},
      {"a faulty device after good ones", R"({"devices": {"root": {"id": "R", "children": [{"id": "A"}, {"id": "B", )"
       R"("children": [{"id": "C"}]}, {"id": "D", "children": [{"id": "E"}, {"id": "F", "status": -1}]}, {"id": ""}]}}})",
       "/devices/root/children/2/children/1/status", "too small"},
      {"a command beyond a byte in a list of faults", DiskWithDrive(R"({"faults": {"slow": [{"command": 37}, {"command": 300}, {"command": 256}]}})"),
       "/disks/0/drive/faults/slow/1/command", "is too large"},
      // faults that could never fire
      {"short read of 0 bytes", VolumeWithFaults(R"({"read": {"short": 0}})"), "/volumes/0/faults/read/short",
       "would never fire"},
      {"short write of 0 bytes", VolumeWithFaults(R"({"write": {"short": 0, "times": 2}})"),
       "/volumes/0/faults/write/short", "would never fire"},
      {"seek shifted by 0", VolumeWithFaults(R"({"seek": {"shift": 0}})"), "/volumes/0/faults/seek/shift",
       "would never fire"},
      {"file fault with nothing", VolumeWithFaults(R"({"read": {"times": 1}})"), "/volumes/0/faults/read",
       "would never fire"},
      {"flush fault with error 0", VolumeWithFaults(R"({"flush": {"error": 0}})"), "/volumes/0/faults/flush/error",
       "would never fire"},
      {"fault of 0 times", VolumeWithFaults(R"({"read": {"error": 23, "times": 0}})"),
       "/volumes/0/faults/read/times", "would never fire"},
      {"volume open fault without an error", VolumeWithFaults(R"({"open": {"times": 1}})"), "/volumes/0/faults/open",
       "would never fire"},
      {"ioctl fault with error 0", R"({"disks": [{"number": 0, "faults": {"ioctl": [{"code": 1, "error": 0}]}}]})",
       "/disks/0/faults/ioctl/0/error", "would never fire"},
      {"disk read fault of 0 times", R"({"disks": [{"number": 0, "faults": {"read": {"error": 5, "times": 0}}}]})",
       "/disks/0/faults/read/times", "would never fire"},
      {"drive command fault of 0 times", DiskWithDrive(R"({"faults": {"slow": [{"command": 37, "times": 0}]}})"),
       "/disks/0/drive/faults/slow/0/times", "would never fire"},
      {"data fault of 0 times", DiskWithDrive(R"({"faults": {"tornWrite": [{"sectors": 1}, {"times": 0}]}})"),
       "/disks/0/drive/faults/tornWrite/1/times", "would never fire"},
      // the drive's own rules, by the key
      {"bad range ending before it starts", DiskWithDrive(R"({"faults": {"badRanges": [{"first": 9, "last": 3}]}})"),
       "/disks/0/drive/faults/badRanges/0/last", "ends before it starts"},
      {"bad range with error 0", DiskWithDrive(R"({"faults": {"badRanges": [{"first": 1, "error": 0}]}})"),
       "/disks/0/drive/faults/badRanges/0/error", "other than 0"},
      {"command error 0", DiskWithDrive(R"({"faults": {"error": {"command": 37, "error": 0}}})"),
       "/disks/0/drive/faults/error/error", "other than 0"},
      {"command text beyond a byte", DiskWithDrive(R"({"faults": {"slow": {"command": "0x1FF"}}})"),
       "/disks/0/drive/faults/slow/command", "out of range (at most 255)"},
      {"dropped write ending before it starts", DiskWithDrive(R"({"faults": {"droppedWrite": {"first": 5, "last": 4}}})"),
       "/disks/0/drive/faults/droppedWrite/last", "ends before it starts"},
      {"attribute id 0", DiskWithDrive(R"({"smart": {"attributes": [{"id": 5}, {"id": "0"}]}})"),
       "/disks/0/drive/smart/attributes/1/id", "without an id"},
      {"identify words of 2 bytes", DiskWithDrive(R"({"identifyRaw": "00FF"})"), "/disks/0/drive/identifyRaw",
       "512 bytes"},
      {"label longer than 16 bytes", DiskWithDrive(R"({"vendor": {"labels": ["A", "B", "C", "D", "E", "ÄÄÄÄÄÄÄÄÄ"]}})"),
       "/disks/0/drive/vendor/labels/5", "more than 16"},
      {"table value longer than 16 characters", DiskWithDrive(R"({"vendor": {"tables": {"aging": 0.123456789012345678}}})"),
       "/disks/0/drive/vendor/tables/aging", "more than 16"},
      {"password longer than 32 bytes", DiskWithDrive(R"({"security": {"masterPassword": "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"}})"),
       "/disks/0/drive/security/masterPassword", "at most 32 bytes"},
      // a host folder the host cannot make
      {"folder inside a file", R"({"volumes": [{"root": "C:\\", "folder": "machine.json/c"}]})", "/volumes/0/folder",
       "cannot be made on the host"},
      {"file larger than a description", std::string(machine::kMaxDescriptionBytes + 1, ' '), "(the whole file)",
       "larger than a machine description can be"},
  };
}

// Writes c.text to machine.json in a fresh TempFolder, opens it, and expects a std::runtime_error.
// An exception of any other type is not caught here, and a normal return from Open is reported as
// acceptance.
void ExpectRefused(const BadCase& c) {
  TempFolder folder;
  // Written in binary mode, so the bytes reach the file exactly as given. The stream is a
  // temporary that closes at the end of this statement, so the file is complete before Open reads
  // it.
  std::ofstream(folder.path() / "machine.json", std::ios::binary) << c.text;
  try {
    machine::Machine::Open(folder.path());
    ADD_FAILURE() << c.name << ": accepted";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    const std::string file = (folder.path() / "machine.json").string();
    // rfind from position 0 can only match at the start, so this tests that the message begins
    // with the file's full path and ": ".
    EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << c.name << ": " << message.substr(0, 300);
    // The pointer must appear between ": " and ": ". With an empty pointer the search shrinks to
    // ": ", which the file prefix already holds, so those cases rest on the problem text alone.
    EXPECT_NE(message.find(": " + c.pointer + (c.pointer.empty() ? "" : ": ")), std::string::npos)
        << c.name << ": " << message.substr(0, 300);
    EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message.substr(0, 300);
    // Some hostile cases hold texts of 300000 characters; this bound shows the message names them
    // by key and length instead of quoting them.
    EXPECT_LT(message.size(), 2000u) << c.name << ": a message quotes no long text whole";
  }
  // The path leads to a sibling of the temporary folder. It must not exist after any case, so a
  // refused description has made nothing on the host.
  EXPECT_FALSE(fs::exists(folder.path() / ".." / "elsewhere")) << c.name;
}

}  // namespace

TEST(MachineDescription, EveryMistakeIsRefusedWithTheFileAndTheKey) {
  // Each case runs in its own folder, and a failing case does not stop the ones after it.
  for (const auto& c : BadDescriptions()) ExpectRefused(c);
}

// The hostile cases go through the same checks, including the 2000-character bound on each
// message.
TEST(MachineDescription, HostileValuesAreRefusedByTheirKey) {
  for (const auto& c : HostileDescriptions()) ExpectRefused(c);
}

// The whole 64-bit range where a key takes it, as a number or a text, and 2^63-1 where that is a
// key's most.
TEST(MachineDescription, SixtyFourBitBoundsAreReadExactly) {
  const char* u64max = "18446744073709551615";
  // Each description must open without a throw. Values above 2^63-1 are written with ull so the
  // JSON holds them as unsigned, and 2^63-1 with ll as signed. The "bad range as texts" case gives
  // the same 2^64-1 as decimal text and as hexadecimal text.
  const std::vector<std::pair<const char*, json>> good = {
      {"bad range to 2^64-1",
       {{"disks", {{{"number", 0}, {"drive", {{"faults", {{"badRanges", {{{"first", 9223372036854775808ull}, {"last", 18446744073709551615ull}}}}}}}}}}}}},
      {"bad range as texts",
       {{"disks", {{{"number", 0}, {"drive", {{"faults", {{"badRanges", {{{"first", u64max}, {"last", "0xFFFFFFFFFFFFFFFF"}}}}}}}}}}}}},
      {"data fault to 2^64-1",
       {{"disks", {{{"number", 0}, {"drive", {{"faults", {{"bitFlip", {{"first", "0x10"}, {"last", 18446744073709551615ull}}}}}}}}}}}},
      {"vanishing after 2^64-1 commands",
       {{"disks", {{{"number", 0}, {"drive", {{"faults", {{"gone", {{"afterCommands", 18446744073709551615ull}}}}}}}}}}}},
      {"world wide name 2^64-1", {{"disks", {{{"number", 0}, {"drive", {{"wwn", 18446744073709551615ull}}}}}}}},
      {"memory to 2^64-1",
       {{"devices", {{"root", {{"id", "R"}, {"resources", {{{"memory", {9223372036854775808ull, 18446744073709551615ull}}}}}}}}}}},
      {"volume of 2^63-1 bytes",
       {{"volumes", {{{"root", "C:\\"}, {"medium", false}, {"size", 9223372036854775807ll}, {"free", 9223372036854775807ll}}}}}},
  };
  for (const auto& [name, description] : good) {
    TempFolder folder;
    // Text mode is enough here, because dump() without an indent writes no line breaks.
    std::ofstream(folder.path() / "machine.json") << description.dump();
    EXPECT_NO_THROW(machine::Machine::Open(folder.path())) << name;
  }
}

TEST(MachineDescription, ALinkOutOfTheFolderIsRefusedAsAVolumeFolder) {
  // outside is a folder beyond the machine folder. "volume-c" is a link straight to it, while
  // "inner/up" is a link inside a real subfolder, so "inner/up/new" leaves the machine folder only
  // at its middle step.
  TempFolder outside;
  TempFolder folder;
  fs::create_symlink(outside.path(), folder.path() / "volume-c");
  fs::create_directory(folder.path() / "inner");
  fs::create_directory_symlink(outside.path(), folder.path() / "inner" / "up");
  // Both must be refused with the through-a-link message. The second names a folder below the link
  // that does not exist yet.
  for (const char* described : {"volume-c", "inner/up/new"}) {
    std::ofstream(folder.path() / "machine.json")
        << json{{"volumes", json::array({{{"root", "C:\\"}, {"folder", described}}})}}.dump();
    try {
      machine::Machine::Open(folder.path());
      ADD_FAILURE() << described << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(": /volumes/0/folder: leads out of the machine folder through a link"),
                std::string::npos)
          << e.what();
    }
  }
  // Had "inner/up/new" been made, it would appear in outside; an empty folder shows nothing was
  // created through either link.
  EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing was created through the link";
  // A relative folder inside the machine folder, and an absolute one, still open.
  std::ofstream(folder.path() / "machine.json")
      << json{{"volumes", json::array({{{"root", "C:\\"}, {"folder", "inner/c"}},
                                       {{"root", "D:\\"}, {"folder", outside.path().string()}}})}}
             .dump();
  // The absolute folder is the same folder the links lead to. Naming it directly is accepted; only
  // reaching it through a link is refused.
  EXPECT_NO_THROW(machine::Machine::Open(folder.path()));
}

TEST(MachineDescription, TheDemoMachineAndTheSchemaAgree) {
  // Both the built-in demo description and an empty object pass the check, so no top-level section
  // is required.
  EXPECT_NO_THROW(machine::CheckDescription(json::parse(machine::Machine::DemoDescription())));
  EXPECT_NO_THROW(machine::CheckDescription(json::object()));
  const json schema = json::parse(machine::DescriptionSchema());
  // Every key the schema lists says what it is.
  std::vector<std::pair<std::string, const json*>> todo{{"", &schema}};
  while (!todo.empty()) {
    auto [at, node] = todo.back();
    todo.pop_back();
    if (!node->is_object()) continue;
    if (node->contains("properties"))
      for (const auto& [key, value] : (*node)["properties"].items()) {
        const std::string pointer = at + "/" + key;
        // A property may skip its description only if it has a $ref or sits below a path holding
        // /tables, /malformed or /errors. Entries under definitions are reported as #name/..., and
        // only properties, definitions, items and additionalProperties are followed, so keys under
        // other keywords are not visited.
        if (!value.contains("description") && !value.contains("$ref") && at.find("/tables") == std::string::npos &&
            at.find("/malformed") == std::string::npos && at.find("/errors") == std::string::npos)
          ADD_FAILURE() << pointer << " has no description";
        todo.push_back({pointer, &value});
      }
    if (node->contains("definitions"))
      for (const auto& [key, value] : (*node)["definitions"].items()) todo.push_back({"#" + key, &value});
    for (const char* nested : {"items", "additionalProperties"})
      if (node->contains(nested)) todo.push_back({at + "/" + nested, &(*node)[nested]});
  }
}

// A device tree and a USB tree at their bounds in one machine: each counts its own values only.
TEST(MachineDescription, TreesUpToTheirBoundsAreRead) {
  // A device tree of exactly 4096 nodes and a USB tree of exactly 4096 ports. DeviceTreeOf(4096)
  // is the root, 15 full children and a last child with 254 grandchildren, and UsbTreeOf(4096) is
  // four full controllers. Opening both in one machine shows that neither count includes the
  // other's entries.
  TempFolder folder;
  std::ofstream(folder.path() / "machine.json", std::ios::binary)
      << json{{"devices", DeviceTreeOf(4096)}, {"usb", UsbTreeOf(4096)}}.dump();
  EXPECT_NO_THROW(machine::Machine::Open(folder.path()));
}

// The loader's parse refuses a list or an object beyond its bound before it builds more: every
// list and every object that takes keys of its own choosing has one in the schema.
TEST(MachineDescription, EveryListAndEveryOpenObjectOfTheSchemaIsBounded) {
  // Unlike the walk above, this one visits every member of every object and every element of every
  // array, so a list type is found under any keyword.
  const json schema = json::parse(machine::DescriptionSchema());
  std::vector<std::pair<std::string, const json*>> todo{{"", &schema}};
  while (!todo.empty()) {
    auto [at, node] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    if (node->is_object()) {
      const auto type = node->find("type");
      // "type" counts as a list when it is "array", or when it is a list of types that includes
      // "array", such as ["array", "null"].
      const bool list = type != node->end() && (*type == "array" || (type->is_array() && std::find(type->begin(), type->end(), "array") != type->end()));
      if (list && !node->contains("maxItems")) ADD_FAILURE() << at << ": a list without maxItems";
      const auto others = node->find("additionalProperties");
      // Only an additionalProperties given as a schema object asks for maxProperties; true, false
      // or a missing additionalProperties do not.
      if (others != node->end() && others->is_object() && !node->contains("maxProperties"))
        ADD_FAILURE() << at << ": an object of free keys without maxProperties";
      for (const auto& [key, value] : node->items()) todo.push_back({at + "/" + key, &value});
    } else {
      // Arrays are walked by index, so schemas inside keyword lists such as oneOf are reached too.
      for (std::size_t i = 0; i < node->size(); ++i) todo.push_back({at + "/" + std::to_string(i), &(*node)[i]});
    }
  }
}

// A description built in code, checked without the parse, is refused in the same words.
TEST(MachineDescription, AWrongTypeNamesTheFormsTheKeyTakes) {
  // the description, the key, the problem, and whether the parse of its text refuses it already
  const std::vector<std::tuple<json, std::string, std::string, bool>> cases = {
      {json::array(), "", "has the wrong type: it takes an object", true},
      {{{"disks", {{{"number", "zero"}}}}}, "/disks/0/number", "has the wrong type: it takes a whole number", true},
      {{{"disks", {{{"number", 0}, {"drive", {{"faults", {{"gone", "soon"}}}}}}}}},
       "/disks/0/drive/faults/gone", "has the wrong type: it takes true or false or an object", true},
      {{{"windows", {{"directory", 5}}}}, "/windows/directory", "has the wrong type: it takes a text or null", true},
      {{{"disks", {{{"number", 0}, {"drive", {{"vendor", {{"tables", {{"aging", true}}}}}}}}}}},
       "/disks/0/drive/vendor/tables/aging", "has the wrong type: it takes a text or a number", true},
      {{{"windows", {{"computerName", "A B"}}}}, "/windows/computerName",
       "is not of the form this key takes: it takes a text of the form ^[A-Za-z0-9!@#$%^&')(._{}~-]{1,15}$", false},
  };
  // CheckDescription works on the value as built. Pointer and problem are compared whole here, not
  // as parts the way ExpectRefused does. A top-level list is named by an empty pointer, while
  // messages from Machine::Open say "(the whole file)".
  for (const auto& [description, pointer, problem, byTheParse] : cases) {
    try {
      machine::CheckDescription(description);
      ADD_FAILURE() << description.dump() << ": accepted";
    } catch (const machine::DescriptionError& e) {
      EXPECT_EQ(e.Pointer(), pointer) << description.dump();
      EXPECT_EQ(e.Problem(), problem) << description.dump();
    }
    // Only cases the parse already refuses go on. "A B" is a text of the right type whose form
    // only CheckDescription judges, so its text is not parsed here.
    if (!byTheParse) continue;
    try {
      // Dumped to text and parsed again, the same fault must come back with the same pointer and
      // the same words.
      machine::ParseDescription(description.dump());
      ADD_FAILURE() << description.dump() << ": passed the parse";
    } catch (const machine::DescriptionError& e) {
      EXPECT_EQ(e.Pointer(), pointer) << description.dump();
      EXPECT_EQ(e.Problem(), problem) << description.dump();
    }
  }
}
