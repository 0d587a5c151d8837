// A machine.json is checked completely when the machine opens: every mistake is refused with the
// file and the JSON pointer of the key, never left to surface later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/DescriptionCheck.h"
#include "platform/machine/DescriptionValues.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempFolder;

namespace {

namespace fs = std::filesystem;

struct BadCase {
  const char* name;
  std::string text;     // the file as written
  std::string pointer;  // the key the message must name
  std::string problem;  // and a part of what it says
};

// {"devices": {"root": node}} with `levels` nested nodes.
std::string DeepDeviceTree(int levels) {
  json node = {{"id", "N" + std::to_string(levels)}};
  for (int level = levels - 1; level >= 1; --level)
    node = {{"id", "N" + std::to_string(level)}, {"children", json::array({node})}};
  return json{{"devices", {{"root", node}}}}.dump();
}

std::string DeepTreePointer(int levels) {
  std::string pointer = "/devices/root";
  for (int level = 2; level <= levels; ++level) pointer += "/children/0";
  return pointer;
}

// A root hub with `external` hubs chained below it, each on port 1.
std::string HubChain(int external) {
  json hub = {{"name", "H" + std::to_string(external)}};
  for (int tier = external - 1; tier >= 0; --tier)
    hub = {{"name", "H" + std::to_string(tier)}, {"ports", json::array({{{"hub", hub}}})}};
  return json{{"usb", {{"controllers", json::array({{{"number", 0}, {"rootHub", hub}}})}}}}.dump();
}

std::vector<BadCase> BadDescriptions() {
  return {
      {"not JSON", "{ not json", "line 1, column 4", "not valid JSON"},
      {"empty", "  \n", "", "the file is empty"},
      {"truncated", R"({"disks": [{"number": 0)", "line 1, column 24", "not valid JSON"},
      {"no object", "[]", "(the whole file)", "wrong type"},
      // a wrong type in each section
      {"windows", R"({"windows": {"major": "six"}})", "/windows/major", "form"},
      {"modules", R"({"modules": {"missing": "shell32.dll"}})", "/modules/missing", "wrong type"},
      {"disks", R"({"disks": {"number": 0}})", "/disks", "wrong type"},
      {"drive", R"({"disks": [{"number": 0, "drive": {"lba48": "yes"}}]})", "/disks/0/drive/lba48", "wrong type"},
      {"disk faults", R"({"disks": [{"number": 0, "faults": {"open": {"error": "5"}}}]})",
       "/disks/0/faults/open/error", "wrong type"},
      {"volumes", R"({"volumes": [{"root": "C:\\", "size": "big"}]})", "/volumes/0/size", "wrong type"},
      {"devices", R"({"devices": {"root": {"id": 5}}})", "/devices/root/id", "wrong type"},
      {"usb", R"({"usb": {"controllers": [{"number": "zero"}]}})", "/usb/controllers/0/number", "wrong type"},
      {"registry", R"({"registry": {"HKEY_LOCAL_MACHINE\\X": {"V": true}}})", "/registry/HKEY_LOCAL_MACHINE\\X/V",
       "wrong type"},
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

}  // namespace

TEST(MachineDescription, EveryMistakeIsRefusedWithTheFileAndTheKey) {
  for (const auto& c : BadDescriptions()) {
    TempFolder folder;
    std::ofstream(folder.path() / "machine.json") << c.text;
    try {
      machine::Machine::Open(folder.path());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      const std::string file = (folder.path() / "machine.json").string();
      EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(": " + c.pointer + (c.pointer.empty() ? "" : ": ")), std::string::npos)
          << c.name << ": " << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_FALSE(fs::exists(folder.path() / ".." / "elsewhere")) << c.name;
  }
}

TEST(MachineDescription, ALinkOutOfTheFolderIsRefusedAsAVolumeFolder) {
  TempFolder outside;
  TempFolder folder;
  fs::create_symlink(outside.path(), folder.path() / "volume-c");
  fs::create_directory(folder.path() / "inner");
  fs::create_directory_symlink(outside.path(), folder.path() / "inner" / "up");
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
  EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing was created through the link";
  // A relative folder inside the machine folder, and an absolute one, still open.
  std::ofstream(folder.path() / "machine.json")
      << json{{"volumes", json::array({{{"root", "C:\\"}, {"folder", "inner/c"}},
                                       {{"root", "D:\\"}, {"folder", outside.path().string()}}})}}
             .dump();
  EXPECT_NO_THROW(machine::Machine::Open(folder.path()));
}

TEST(MachineDescription, TheDemoMachineAndTheSchemaAgree) {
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
