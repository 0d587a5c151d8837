// Small machines for the drive-list tests: device-tree nodes, disks and volumes, and one line per
// listed drive record.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"

namespace discovery_tests {

using nlohmann::json;

inline constexpr const char* kHdcGuid = "{4d36e96a-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kScsiAdapterGuid = "{4d36e97b-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kDiskGuid = "{4d36e967-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kUsbGuid = "{36fc9e60-c465-11cf-8056-444553540000}";
inline constexpr const char* kDiskInterfaceSuffix = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// A disk node: class DiskDrive, service disk, its friendly name and enumerator; `extra`
// properties are merged in (a null value removes one).
inline json DiskNode(const std::string& id, const std::string& name, const std::string& enumerator,
                     const json& extra = json::object()) {
  json p = {{"class", "DiskDrive"},
            {"service", "disk"},
            {"classGuid", kDiskGuid},
            {"friendlyName", name},
            {"enumeratorName", enumerator}};
  p.merge_patch(extra);
  return {{"id", id}, {"properties", p}};
}

// Any other node with its properties, children and (when given) allocated resources.
inline json Node(const std::string& id, const json& properties, const std::vector<json>& children = {},
                 const json& resources = nullptr) {
  json n = {{"id", id}, {"properties", properties}, {"children", json::array()}};
  for (const auto& c : children) n["children"].push_back(c);
  if (!resources.is_null()) n["resources"] = resources;
  return n;
}

// A disk of the machine, opened by the interface path of the disk node `instanceId`.
inline json DiskEntry(int number, const std::string& instanceId, const json& extra = json::object()) {
  json d = {{"number", number}, {"path", DiskEnumerator::DiskInterfacePath(instanceId)}, {"transport", "ata"}};
  d.merge_patch(extra);
  return d;
}

// Windows 7 SP1 x64 with the device tree under "HTREE\ROOT\0", the disks and the volumes.
inline json MachineWith(const std::vector<json>& rootChildren, const std::vector<json>& disks,
                        const std::vector<json>& volumes) {
  json children = json::array();
  for (const auto& c : rootChildren) children.push_back(c);
  json m;
  m["windows"] = {{"major", 6},
                  {"minor", 1},
                  {"build", 7601},
                  {"platformId", 2},
                  {"csd", "Service Pack 1"},
                  {"productType", 1},
                  {"productInfo", 1},
                  {"processorArchitecture", 9},
                  {"computerName", "DESK"}};
  m["devices"] = {{"classImages", {{kHdcGuid, 5}, {kDiskGuid, 7}}},
                  {"root", {{"id", "HTREE\\ROOT\\0"}, {"children", children}}}};
  m["disks"] = json::array();
  for (const auto& d : disks) m["disks"].push_back(d);
  m["volumes"] = json::array();
  for (const auto& v : volumes) m["volumes"].push_back(v);
  return m;
}

// One line per record: location key, bus text, controller kind/port, physical drive, drive roots
// (" sys" on the system disk), the device path without "\\?\" and its interface GUID, and which
// interface the controller path names.
inline std::string Describe(const HARD_DRIVE& d) {
  std::string roots;
  for (const auto& r : d.driveRoots) roots += (roots.empty() ? "" : ",") + r;
  std::string path = d.devicePath;
  if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
  if (path.size() > 39 && path.compare(path.size() - 39, 39, kDiskInterfaceSuffix) == 0) path.erase(path.size() - 39);
  const std::string& c = d.controllerInterfacePath;
  const char* controllerPath = c.find("{2accfe60-") != std::string::npos   ? "port"
                               : c.find("{4d36e96a-") != std::string::npos ? "class"
                               : c.find("{a5dcbf10-") != std::string::npos ? "usb"
                                                                           : "?";
  return d.locationKey + " " + d.busText + " " + d.controllerKind + "/" + d.portText + " " +
         d.physicalDrivePath.substr(d.physicalDrivePath.find("PhysicalDrive") == std::string::npos ? 0 : 4) + " [" +
         roots + "]" + (d.isSystemDisk ? " sys" : "") + " " + path + " " + controllerPath;
}

inline std::vector<std::string> Describe(const std::vector<HARD_DRIVE>& drives) {
  std::vector<std::string> lines;
  for (const auto& d : drives) lines.push_back(Describe(d));
  return lines;
}

}  // namespace discovery_tests
