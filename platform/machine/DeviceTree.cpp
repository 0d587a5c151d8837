/*
 * Builds the machine's device tree from the description's "devices" section and answers
 * Configuration Manager queries from it. The constructor reads the forced error codes and the
 * class image indices, then Add walks the nodes recursively and stores them flat in nodes_ in
 * depth-first preorder, so a DEVINST handle is a node's index plus one. Every per-node query goes
 * through Find, which refuses handles that are out of range or that lie under a node SetPresent
 * took out. absent_ is the only state that changes after construction and is guarded by
 * absentMutex_. Machine's device-tree methods forward to devices_.
 */
#include "platform/machine/DeviceTree.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/machine/DescriptionValues.h"
#include "platform/machine/Machine.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/guid.h"
#include "platform/win32/registry.h"

namespace machine {
namespace {

using nlohmann::json;

// These are shared empty defaults for MemberOr, so a missing section reads as empty without
// building a temporary.
const json kNoObject = json::object();
const json kNoList = json::array();

// The member `key` of the object `j`, or `none`: read in place (json::value would copy a whole
// subtree at every level of the tree).
const json& MemberOr(const json& j, const char* key, const json& none) {
  const auto it = j.find(key);
  return it == j.end() ? none : *it;
}

struct PropertyName {
  const char* name;
  DWORD number;
};
// Property names are looked up in this table, in order, before any numeric key is tried.
constexpr PropertyName kPropertyNames[] = {
    {"deviceDesc", CM_DRP_DEVICEDESC},
    {"hardwareId", CM_DRP_HARDWAREID},
    {"compatibleIds", CM_DRP_COMPATIBLEIDS},
    {"service", CM_DRP_SERVICE},
    {"class", CM_DRP_CLASS},
    {"classGuid", CM_DRP_CLASSGUID},
    {"driver", CM_DRP_DRIVER},
    {"configFlags", CM_DRP_CONFIGFLAGS},
    {"mfg", CM_DRP_MFG},
    {"friendlyName", CM_DRP_FRIENDLYNAME},
    {"location", CM_DRP_LOCATION_INFORMATION},
    {"pdoName", CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME},
    {"capabilities", CM_DRP_CAPABILITIES},
    {"uiNumber", CM_DRP_UI_NUMBER},
    {"upperFilters", CM_DRP_UPPERFILTERS},
    {"lowerFilters", CM_DRP_LOWERFILTERS},
    {"busTypeGuid", CM_DRP_BUSTYPEGUID},
    {"legacyBusType", CM_DRP_LEGACYBUSTYPE},
    {"busNumber", CM_DRP_BUSNUMBER},
    {"enumeratorName", CM_DRP_ENUMERATOR_NAME},
    {"devType", CM_DRP_DEVTYPE},
    {"address", CM_DRP_ADDRESS},
};

// These are the only call names an "errors" object may use; Id, Status, Related (child and
// sibling) and LogConf look them up through Error.
const char* const kErrorCalls[] = {"id", "status", "child", "sibling", "logConf"};

// Lower is used on class GUID keys and queries, so image lookup ignores case.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

DWORD PropertyNumber(const std::string& key, const std::string& pointer) {
  for (const auto& p : kPropertyNames)
    if (key == p.name) return p.number;
  // A key of one to three decimal digits is a raw CM_DRP number, for example "17" gives 17; three
  // digits keep stoul far below any overflow.
  if (!key.empty() && key.size() <= 3 &&
      std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
    return static_cast<DWORD>(std::stoul(key));
  throw DescriptionError(pointer, "is no device property");
}

// A REG_SZ value carries its terminating NUL, so "hdc" is stored as 4 bytes.
std::string Text(const std::string& s) { return s + '\0'; }

// Each text ends in a NUL and the list ends in one more: ["A","B"] gives "A\0B\0\0" (5 bytes), and
// an empty list gives one NUL.
std::string MultiText(const json& list) {
  std::string bytes;
  for (const auto& s : list) bytes += s.get<std::string>() + '\0';
  return bytes + '\0';
}

// The value is written little-endian: 0x0180200A becomes 0A 20 80 01.
std::string Dword(std::uint64_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

constexpr std::uint64_t kDwordMax = 0xFFFFFFFF;
// A property's value no device reports more of.
constexpr std::size_t kMaxPropertyBytes = 0xFFFF;

// The value is refused above 0xFFFFFFFF, so the cast to DWORD cannot cut it.
DWORD DwordAt(const json& v, const std::string& pointer) {
  return static_cast<DWORD>(DescriptionNumber(v, pointer, kDwordMax));
}

// false for a property marked absent.
bool ReadProperty(const json& v, const std::string& at, DeviceNodeModel::Property* p) {
  // A plain text, list or number is stored directly under its matching registry type.
  if (v.is_string()) {
    *p = {REG_SZ, Text(v.get<std::string>())};
  } else if (v.is_array()) {
    *p = {REG_MULTI_SZ, MultiText(v)};
  } else if (v.is_number()) {
    *p = {REG_DWORD, Dword(DwordAt(v, at))};
  } else if (v.is_object()) {
    // An absent property returns false, and Add then stores nothing under its number.
    if (v.value("absent", false)) return false;
    // The first form present in this order wins: text, multi, number, binary, guid, then bytes.
    if (v.contains("text")) {
      *p = {REG_SZ, Text(v["text"].get<std::string>())};
    } else if (v.contains("multi")) {
      *p = {REG_MULTI_SZ, MultiText(v["multi"])};
    } else if (v.contains("number")) {
      *p = {REG_DWORD, Dword(DwordAt(v["number"], PointerTo(at, "number")))};
    } else if (v.contains("binary")) {
      *p = {REG_BINARY, DescriptionBytes(v["binary"], PointerTo(at, "binary"))};
    } else if (v.contains("guid")) {
      std::string text = v["guid"].get<std::string>();
      // The braced 38-character form is stripped to the 36 characters UuidFromStringA reads.
      if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
      GUID g{};
      // The GUID is stored as the 16 bytes of its in-memory structure.
      if (UuidFromStringA(reinterpret_cast<const unsigned char*>(text.c_str()), &g) != RPC_S_OK)
        throw DescriptionError(PointerTo(at, "guid"), "\"" + text + "\" is not a GUID");
      *p = {REG_BINARY, std::string(reinterpret_cast<const char*>(&g), sizeof g)};
    } else if (v.contains("bytes")) {
      // A raw "bytes" value takes its registry type from "type", so "type" is required with it.
      if (!v.contains("type")) throw DescriptionError(PointerTo(at, "type"), "required with \"bytes\"");
      *p = {DwordAt(v.at("type"), PointerTo(at, "type")), DescriptionBytes(v["bytes"], PointerTo(at, "bytes"))};
    } else {
      throw DescriptionError(at, "has no value (text, multi, number, binary, guid or bytes)");
    }
    // "length" pads the bytes with zeros or cuts them: "hdc" (4 bytes with its NUL) with length 2
    // becomes "hd" with no NUL.
    if (v.contains("length"))
      p->bytes.resize(static_cast<size_t>(DescriptionNumber(v["length"], PointerTo(at, "length"), kMaxPropertyBytes)),
                      '\0');
  } else {
    throw DescriptionError(at, "is no property value (a text, a list of texts, a number or an object)");
  }
  // This check covers every form, including long texts and lists that "length" did not cut.
  if (p->bytes.size() > kMaxPropertyBytes)
    throw DescriptionError(at, "is longer than a device property can be (" + std::to_string(kMaxPropertyBytes) +
                                   " bytes)");
  return true;
}

win32::Backend::DeviceResource ReadResource(const json& r, const std::string& at) {
  win32::Backend::DeviceResource d;
  // range reads a [first, last] pair into base and end, naming each element by its own pointer
  // when it is wrong.
  auto range = [&](const char* key) {
    const json& pair = r.at(key);
    if (!pair.is_array() || pair.size() != 2) throw DescriptionError(PointerTo(at, key), "must be [first, last]");
    d.base = DescriptionNumber(pair[0], PointerTo(PointerTo(at, key), 0));
    d.end = DescriptionNumber(pair[1], PointerTo(PointerTo(at, key), 1));
  };
  if (r.contains("io")) {
    d.type = ResType_IO;
    range("io");
    d.flags = fIOD_IO | fIOD_16_BIT_DECODE;
  } else if (r.contains("memory")) {
    d.type = ResType_Mem;
    range("memory");
    d.flags = fMD_32 | fMD_RAM;
  } else if (r.contains("irq")) {
    d.type = ResType_IRQ;
    // An IRQ or DMA channel is a single number, so base and end are equal.
    d.base = d.end = DwordAt(r["irq"], PointerTo(at, "irq"));
  } else if (r.contains("dma")) {
    d.type = ResType_DMA;
    d.base = d.end = DwordAt(r["dma"], PointerTo(at, "dma"));
  } else {
    throw DescriptionError(at, "is not io, memory, irq or dma");
  }
  // Explicit flags replace the per-type defaults set above.
  if (r.contains("flags")) d.flags = DwordAt(r["flags"], PointerTo(at, "flags"));
  return d;
}

}  // namespace

DeviceTreeModel::DeviceTreeModel(const json& description) {
  const json& devices = MemberOr(description, "devices", kNoObject);
  auto error = [&](const char* key) {
    // A missing error key gives 0, which means the call is not forced to fail.
    return devices.contains(key) ? DwordAt(devices[key], PointerTo("/devices", key)) : DWORD{0};
  };
  imageListError_ = error("imageListError");
  connectError_ = error("connectError");
  reenumerateError_ = error("reenumerateError");
  for (const json& classImages = MemberOr(devices, "classImages", kNoObject);
       const auto& [guid, index] : classImages.items())
    classImages_[Lower(guid)] = index.get<int>();
  // Without a "root" the tree is the single node HTREE\ROOT\0 at level 1 with no parent.
  Add(MemberOr(devices, "root", json{{"id", "HTREE\\ROOT\\0"}}), -1, "/devices/root", 1);
}

int DeviceTreeModel::Add(const json& j, int parent, const std::string& at, int level) {
  // The level is checked before the node is added; the root is level 1, so at most
  // kMaxDeviceTreeLevels levels are stored.
  if (level > kMaxDeviceTreeLevels)
    throw DescriptionError(at, "the device tree is deeper than " + std::to_string(kMaxDeviceTreeLevels) + " levels");
  // self is the node's preorder position, and its handle is self + 1.
  const int self = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  {
    // The reference n is used only inside this block, because the recursive Add calls below can
    // grow nodes_ and move its elements.
    DeviceNodeModel& n = nodes_.back();
    n.id = j.at("id").get<std::string>();  // may repeat: a device met twice in a walk is a case discovery handles
    n.parent = parent;
    if (j.contains("status")) n.status = DwordAt(j["status"], PointerTo(at, "status"));
    if (j.contains("problem")) n.problem = DwordAt(j["problem"], PointerTo(at, "problem"));
    const std::string propertiesAt = PointerTo(at, "properties");
    // An unknown property name throws in PropertyNumber and names the property's pointer.
    for (const json& properties = MemberOr(j, "properties", kNoObject); const auto& [key, value] : properties.items()) {
      DeviceNodeModel::Property p;
      const std::string propertyAt = PointerTo(propertiesAt, key);
      const DWORD number = PropertyNumber(key, propertyAt);
      // When a name and a numeric key map to the same number, the key read later replaces the
      // earlier value.
      if (ReadProperty(value, propertyAt, &p)) n.properties[number] = std::move(p);
    }
    if (j.contains("resources")) {
      // "resources" being present, even as an empty list, is what gives the node an allocated
      // configuration.
      n.hasAllocatedConf = true;
      std::size_t i = 0;
      for (const auto& r : j["resources"]) n.resources.push_back(ReadResource(r, PointerTo(PointerTo(at, "resources"), i++)));
    }
    for (const json& errors = MemberOr(j, "errors", kNoObject); const auto& [call, error] : errors.items()) {
      const std::string errorAt = PointerTo(PointerTo(at, "errors"), call);
      if (std::find(std::begin(kErrorCalls), std::end(kErrorCalls), call) == std::end(kErrorCalls))
        throw DescriptionError(errorAt, "is no call that can fail");
      n.errors[call] = DwordAt(error, errorAt);
    }
  }
  std::size_t i = 0;
  for (const auto& child : MemberOr(j, "children", kNoList)) {
    const int c = Add(child, self, PointerTo(PointerTo(at, "children"), i++), level + 1);
    nodes_[self].children.push_back(c);  // nodes_ may have grown: index again
  }
  return self;
}

const DeviceNodeModel* DeviceTreeModel::Find(DWORD devInst) const {
  // Handle 0, or a handle past the last node, finds nothing; any other handle n is nodes_[n - 1].
  if (devInst == 0 || devInst > nodes_.size()) return nullptr;
  if (!Present(static_cast<int>(devInst - 1))) return nullptr;
  return &nodes_[devInst - 1];
}

bool DeviceTreeModel::Present(int node) const {
  std::lock_guard<std::mutex> lock(absentMutex_);
  // A node counts as present only if neither it nor any of its ancestors is in absent_, so hiding
  // a node hides its whole subtree.
  for (int n = node; n >= 0; n = nodes_[n].parent)
    if (absent_.count(n)) return false;
  return true;
}

bool DeviceTreeModel::SetPresent(const std::string& deviceId, bool present) {
  // Only the first node whose id matches is marked; later nodes with the same id are left as they
  // are.
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (SameName(nodes_[i].id, deviceId)) {
      std::lock_guard<std::mutex> lock(absentMutex_);
      if (present)
        absent_.erase(static_cast<int>(i));
      else
        absent_.insert(static_cast<int>(i));
      return true;
    }
  return false;
}

DWORD DeviceTreeModel::Error(const DeviceNodeModel& node, const char* call) const {
  auto it = node.errors.find(call);
  return it == node.errors.end() ? CR_SUCCESS : it->second;
}

DWORD DeviceTreeModel::Connect(const std::string& machineName, const std::string& computerName) const {
  // A forced connect error wins over any name, even an empty one.
  if (connectError_) return connectError_;
  if (machineName.empty()) return CR_SUCCESS;
  // A remote name needs the "\\" prefix and at least one more character; the rest is matched
  // against the computer name.
  if (machineName.size() < 3 || machineName.compare(0, 2, "\\\\") != 0) return CR_INVALID_MACHINENAME;
  return SameName(machineName.substr(2), computerName) ? CR_SUCCESS : CR_MACHINE_UNAVAILABLE;
}

DWORD DeviceTreeModel::Locate(const std::string& deviceId, DWORD* devInst) const {
  if (deviceId.empty()) {
    *devInst = 1;
    return CR_SUCCESS;
  }
  // The first present node with the id is returned, so a hidden first copy lets a later copy be
  // found.
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (SameName(nodes_[i].id, deviceId) && Present(static_cast<int>(i))) {
      *devInst = static_cast<DWORD>(i + 1);
      return CR_SUCCESS;
    }
  return CR_NO_SUCH_DEVNODE;
}

DWORD DeviceTreeModel::Related(DWORD devInst, win32::Backend::DevNodeRelation relation, DWORD* related) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  int found = -1;
  switch (relation) {
    case win32::Backend::DevNodeRelation::Child:
      // A forced failure comes before the search; hidden children are skipped, and the first
      // present child is returned.
      if (DWORD e = Error(*n, "child")) return e;
      for (int child : n->children)
        if (Present(child)) {
          found = child;
          break;
        }
      break;
    case win32::Backend::DevNodeRelation::Sibling:
      if (DWORD e = Error(*n, "sibling")) return e;
      if (n->parent >= 0) {
        const auto& siblings = nodes_[n->parent].children;
        // The node's own place among its parent's children is found, and the next present child
        // after it is the sibling.
        auto it = std::find(siblings.begin(), siblings.end(), static_cast<int>(devInst - 1));
        if (it != siblings.end())
          while (++it != siblings.end())
            if (Present(*it)) {
              found = *it;
              break;
            }
      }
      break;
    case win32::Backend::DevNodeRelation::Parent:
      // Parent has no forced error and needs no presence check, since Find already proved all
      // ancestors present; the root's parent -1 gives CR_NO_SUCH_DEVNODE.
      found = n->parent;
      break;
  }
  if (found < 0) return CR_NO_SUCH_DEVNODE;
  *related = static_cast<DWORD>(found + 1);
  return CR_SUCCESS;
}

DWORD DeviceTreeModel::Id(DWORD devInst, std::string* id) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  if (DWORD e = Error(*n, "id")) return e;
  *id = n->id;
  return CR_SUCCESS;
}

DWORD DeviceTreeModel::Status(DWORD devInst, DWORD* status, DWORD* problem) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  if (DWORD e = Error(*n, "status")) return e;
  *status = n->status;
  *problem = n->problem;
  return CR_SUCCESS;
}

DWORD DeviceTreeModel::Property(DWORD devInst, DWORD property, DWORD* type, std::string* bytes) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  auto it = n->properties.find(property);
  // A property that was never set, or was marked absent, gives CR_NO_SUCH_VALUE.
  if (it == n->properties.end()) return CR_NO_SUCH_VALUE;
  *type = it->second.type;
  *bytes = it->second.bytes;
  return CR_SUCCESS;
}

DWORD DeviceTreeModel::Reenumerate(DWORD devInst) const {
  if (!Find(devInst)) return CR_INVALID_DEVNODE;
  // Any present node gets the configured error, and 0 means success.
  return reenumerateError_;
}

DWORD DeviceTreeModel::LogConf(DWORD devInst, DWORD kind) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  if (DWORD e = Error(*n, "logConf")) return e;
  // Only the allocated configuration exists, and only for a node that lists resources.
  return kind == ALLOC_LOG_CONF && n->hasAllocatedConf ? CR_SUCCESS : CR_NO_MORE_LOG_CONF;
}

DWORD DeviceTreeModel::Resource(DWORD devInst, DWORD kind, DWORD index,
                                win32::Backend::DeviceResource* resource) const {
  const DeviceNodeModel* n = Find(devInst);
  if (!n) return CR_INVALID_DEVNODE;
  if (kind != ALLOC_LOG_CONF || !n->hasAllocatedConf) return CR_NO_MORE_LOG_CONF;
  // An index past the node's resource list ends the enumeration with CR_NO_MORE_RES_DES.
  if (index >= n->resources.size()) return CR_NO_MORE_RES_DES;
  *resource = n->resources[index];
  return CR_SUCCESS;
}

bool DeviceTreeModel::ImageIndex(const std::string& classGuid, int* index) const {
  auto it = classImages_.find(Lower(classGuid));
  if (it == classImages_.end()) return false;
  *index = it->second;
  return true;
}

// --- Machine: the device tree part of the backend ---

DWORD Machine::ConnectMachine(const std::string& machineName) {
  std::string computer;
  // The computer name is fetched on each connect, so a remote name is matched against the current
  // one.
  ComputerName(&computer);
  return devices_.Connect(machineName, computer);
}
DWORD Machine::LocateDevNode(const std::string& deviceId, DWORD* devInst) { return devices_.Locate(deviceId, devInst); }
DWORD Machine::RelatedDevNode(DWORD devInst, DevNodeRelation relation, DWORD* related) {
  return devices_.Related(devInst, relation, related);
}
DWORD Machine::DevNodeId(DWORD devInst, std::string* id) { return devices_.Id(devInst, id); }
DWORD Machine::DevNodeStatus(DWORD devInst, DWORD* status, DWORD* problem) {
  return devices_.Status(devInst, status, problem);
}
DWORD Machine::DevNodeProperty(DWORD devInst, DWORD property, DWORD* type, std::string* bytes) {
  return devices_.Property(devInst, property, type, bytes);
}
DWORD Machine::ReenumerateDevNode(DWORD devInst) { return devices_.Reenumerate(devInst); }
DWORD Machine::DevNodeLogConf(DWORD devInst, DWORD kind) { return devices_.LogConf(devInst, kind); }
DWORD Machine::DevNodeResource(DWORD devInst, DWORD kind, DWORD index, DeviceResource* resource) {
  return devices_.Resource(devInst, kind, index, resource);
}
DWORD Machine::ClassImageListError() { return devices_.ImageListError(); }
bool Machine::ClassImageIndex(const std::string& classGuid, int* index) {
  return devices_.ImageIndex(classGuid, index);
}

}  // namespace machine
