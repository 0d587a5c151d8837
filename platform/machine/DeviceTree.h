// The machine's device tree, from machine.json "devices":
//   {"classImages": {"{4d36e967-e325-11ce-bfc1-08002be10318}": 7},   image index per device class
//    "imageListError": 8,        SetupDiGetClassImageList fails with this error
//    "connectError": 49,         CM_Connect_MachineA fails with this CONFIGRET
//    "reenumerateError": 19,     CM_Reenumerate_DevNode fails with this CONFIGRET
//    "root": node}
// A node: {"id": "PCI\\VEN_8086&DEV_2922\\3&11583659&0&FA",
//          "status": 25174026, "problem": 0,                   (default status 0x0180200A, problem 0)
//          "properties": {"class": "hdc", "uiNumber": 1, "hardwareId": ["A", "B"], ...},
//          "resources": [{"io": ["0x1F0", "0x1F7"]}, {"memory": [a, b]}, {"irq": 14}, {"dma": 2}],
//          "errors": {"id": 26, "status": 19, "child": 13, "sibling": 13, "logConf": 14},
//          "children": [node, ...]}
// Properties are keyed by CM_DRP_* number ("17") or by name (deviceDesc, hardwareId, compatibleIds,
// service, class, classGuid, driver, configFlags, mfg, friendlyName, location, pdoName,
// capabilities, uiNumber, upperFilters, lowerFilters, busTypeGuid, legacyBusType, busNumber,
// enumeratorName, devType, address). A value is a text (REG_SZ), a list of texts (REG_MULTI_SZ), a
// number (REG_DWORD), or an object: {"binary": "hex"}, {"guid": "{...}"} (16 bytes, REG_BINARY),
// {"type": 7, "bytes": "hex"} (raw), {"text"|"multi"|"number": ...}, {"absent": true}; an object
// may add "length": n, the size the device reports (the bytes padded with zeros or cut).
// "resources" present (even empty) gives the device an allocated log configuration; each entry may
// add "flags" (defaults: I/O fIOD_IO|fIOD_16_BIT_DECODE, memory fMD_32|fMD_RAM). DEVINST handles are
// positions in depth-first order, from 1 (the root).
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win32/backend.h"

namespace machine {

struct DeviceNodeModel {
  std::string id;
  DWORD status = 0x0180200A;
  DWORD problem = 0;
  struct Property {
    DWORD type = 0;
    std::string bytes;
  };
  std::map<DWORD, Property> properties;
  bool hasAllocatedConf = false;
  std::vector<win32::Backend::DeviceResource> resources;
  std::map<std::string, DWORD> errors;  // call -> CONFIGRET it fails with
  int parent = -1;
  std::vector<int> children;
};

// Deeper than a real machine's device tree goes (root, buses, bridges, controllers, hubs, disks,
// volumes): refused when the description is read.
constexpr int kMaxDeviceTreeLevels = 32;

class DeviceTreeModel {
 public:
  // Throws DescriptionError on a malformed "devices" section (a tree deeper than
  // kMaxDeviceTreeLevels, a property longer than a device reports); expects the section to have
  // passed the schema (DescriptionCheck.h). A device id may repeat: discovery meets such trees.
  explicit DeviceTreeModel(const nlohmann::json& description);

  DWORD Connect(const std::string& machineName, const std::string& computerName) const;
  DWORD Locate(const std::string& deviceId, DWORD* devInst) const;
  DWORD Related(DWORD devInst, win32::Backend::DevNodeRelation relation, DWORD* related) const;
  DWORD Id(DWORD devInst, std::string* id) const;
  DWORD Status(DWORD devInst, DWORD* status, DWORD* problem) const;
  DWORD Property(DWORD devInst, DWORD property, DWORD* type, std::string* bytes) const;
  DWORD Reenumerate(DWORD devInst) const;
  DWORD LogConf(DWORD devInst, DWORD kind) const;
  DWORD Resource(DWORD devInst, DWORD kind, DWORD index, win32::Backend::DeviceResource* resource) const;
  DWORD ImageListError() const { return imageListError_; }
  // Takes the node with this id (and everything below it) out of the tree, or puts it back, as a
  // device that is unplugged and plugged in again. False when no node has the id.
  bool SetPresent(const std::string& deviceId, bool present);
  bool ImageIndex(const std::string& classGuid, int* index) const;

 private:
  // A node and its children; `at` is the node's JSON pointer, `level` 1 for the root.
  int Add(const nlohmann::json& node, int parent, const std::string& at, int level);
  const DeviceNodeModel* Find(DWORD devInst) const;
  DWORD Error(const DeviceNodeModel& node, const char* call) const;

  bool Present(int node) const;

  std::vector<DeviceNodeModel> nodes_;
  mutable std::mutex absentMutex_;
  std::set<int> absent_;  // nodes taken out by SetPresent
  std::map<std::string, int> classImages_;  // lower-case braced GUID text -> index
  DWORD imageListError_ = 0;
  DWORD connectError_ = 0;
  DWORD reenumerateError_ = 0;
};

}  // namespace machine
