// DiskEnumerator: the device-tree walk and the labelled device properties.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/guid.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

namespace {

// The 25 labelled properties in list order; the first three come from the instance id and the
// status, the others from the registry property of that number.
struct PropertySource {
  const char* label;
  ULONG property;
};
// Each entry's position is the kProp index that the readers use to pick its label and that the
// walk uses to read Class and Service, so the order must be kept; the zero property numbers of the
// first three are never read.
constexpr PropertySource kPropertySources[kDevicePropertyCount] = {
    {"Device Instance: ", 0},
    {"Status: ", 0},
    {"Problem: ", 0},
    {"Service: ", CM_DRP_SERVICE},
    {"Capabilities: ", CM_DRP_CAPABILITIES},
    {"Config Flags: ", CM_DRP_CONFIGFLAGS},
    {"Manufacturer: ", CM_DRP_MFG},
    {"Class: ", CM_DRP_CLASS},
    {"Hardware IDs: ", CM_DRP_HARDWAREID},
    {"Compatible IDs: ", CM_DRP_COMPATIBLEIDS},
    {"Class Guid: ", CM_DRP_CLASSGUID},
    {"Location: ", CM_DRP_LOCATION_INFORMATION},
    {"Bus number: ", CM_DRP_BUSNUMBER},
    {"Enumerator name: ", CM_DRP_ENUMERATOR_NAME},
    {"Description: ", CM_DRP_DEVICEDESC},
    {"Friendly name: ", CM_DRP_FRIENDLYNAME},
    {"Driver: ", CM_DRP_DRIVER},
    {"Physical Object Name: ", CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME},
    {"UI number: ", CM_DRP_UI_NUMBER},
    {"Upper filters: ", CM_DRP_UPPERFILTERS},
    {"Lower filters: ", CM_DRP_LOWERFILTERS},
    {"Bustype GUID: ", CM_DRP_BUSTYPEGUID},
    {"Legacy bus type: ", CM_DRP_LEGACYBUSTYPE},
    {"Device type: ", CM_DRP_DEVTYPE},
    {"Device Address: ", CM_DRP_ADDRESS},
};

// Eight hex digits with leading zeros: 10 gives "0x0000000a", and the 16 bytes hold those 10
// characters and the NUL.
std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The zero-terminated text at the start of `bytes`, never past `length`.
std::string TextOf(const char* bytes, size_t length) { return std::string(bytes, strnlen(bytes, length)); }

// Upper-cases and trims, so " DiskDrive " compares equal to "DISKDRIVE" in the walk.
std::string Normalized(const std::string& text) { return AnsiString(text).UpperCase().Trim().str(); }

// Disconnects the walk's machine however the walk ends.
struct MachineConnection {
  // Holds a reference to the enumerator's machine_, so the destructor nulls the member itself and
  // no stale handle outlives the walk, also when the disk handler throws.
  HMACHINE& machine;
  ~MachineConnection() {
    CM_Disconnect_Machine(machine);
    machine = nullptr;
  }
};

}  // namespace

bool DiskEnumerator::OpenClassImageList() {
  classImageList_ = SP_CLASSIMAGELIST_DATA{};
  classImageList_.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);  // 12 in the 32-bit layout
  return SetupDiGetClassImageList(&classImageList_) != FALSE;
}

void DiskEnumerator::CloseClassImageList() { SetupDiDestroyClassImageList(&classImageList_); }

void DiskEnumerator::ResetDeviceNode(DEVICE_NODE& node) {
  node.name.clear();
  node.properties.clear();
  node.children.clear();
}

void DiskEnumerator::ScanDeviceTree() {
  ResetDeviceNode(rootNode_);
  std::memset(machineName_, 0, sizeof machineName_);
  // The connect call takes the machine in the "\\name" form; the name is written after the two
  // backslashes, and size leaves room for them.
  machineName_[0] = machineName_[1] = '\\';
  DWORD size = sizeof machineName_ - 2;
  if (!GetComputerNameA(machineName_ + 2, &size)) {
    // Without the name the connection below is refused; the log says why the tree stays empty.
    WriteLogLine("Device tree : GetComputerName failed, error " + std::to_string(GetLastError()) +
                 "; no device is listed");
  }
  if (const CONFIGRET result = CM_Connect_MachineA(machineName_, &machine_); result != CR_SUCCESS) {
    WriteLogLine("Device tree : CM_Connect_Machine(" + std::string(machineName_) + ") failed, CONFIGRET " +
                 std::to_string(result) + "; no device is listed");
    machine_ = nullptr;
    return;
  }
  // From here on, every return, including one by exception, disconnects the machine.
  MachineConnection connection{machine_};
  DEVINST root = 0;
  // A null id locates the root of the device tree; when this fails, the tree stays as reset.
  if (CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, machine_) != CR_SUCCESS) return;
  rootNode_.devInst = root;
  rootNode_.parentDevInst = 0;
  rootNode_.parent = nullptr;
  rootNode_.name = machineName_ + 2;
  ReadDeviceProperties(root, rootNode_.properties);
  DEVINST child = 0;
  if (CM_Get_Child_Ex(&child, root, 0, machine_) == CR_SUCCESS)
    WalkDeviceNodes(root, child, &rootNode_, rootNode_.children);
}

void DiskEnumerator::WalkDeviceNodes(DEVINST parentDevInst, DEVINST firstChild, DEVICE_NODE* parentNode,
                                     std::vector<DEVICE_NODE>& children) {
  DEVINST dn = firstChild;
  bool more = true;
  while (more) {
    DEVINST sibling = 0;
    // The next sibling is read before this node is handled; when there is none, `more` becomes
    // false and the loop ends after this node.
    more = CM_Get_Sibling_Ex(&sibling, dn, 0, machine_) == CR_SUCCESS;

    DEVICE_NODE node;
    bool hasClass = false;
    // A node without a class GUID gets placeholder properties whose Class is empty after
    // normalizing, so it never counts as a disk below.
    node.imageIndex = ClassImageIndex(dn, &hasClass);
    if (hasClass)
      ReadDeviceProperties(dn, node.properties);
    else
      ReadDefaultProperties(dn, node.properties);
    node.devInst = dn;
    node.parentDevInst = parentDevInst;
    node.parent = parentNode;
    node.name = GetDeviceName(dn);
    children.push_back(std::move(node));
    // The node is moved into the vector and reached through back(); the recursion and the handler
    // below use this reference before the next push_back into `children` can move it.
    DEVICE_NODE& appended = children.back();

    DEVINST child = 0;
    // Children are walked first, so the disk handler sees the controller with every child and
    // their subtrees already read.
    if (CM_Get_Child_Ex(&child, dn, 0, machine_) == CR_SUCCESS)
      WalkDeviceNodes(dn, child, &appended, appended.children);

    // Disks: the children of this (now complete) node whose class is DiskDrive and service Disk
    // or SFFDisk, in sibling order.
    for (size_t i = 0; i < appended.children.size(); ++i) {
      const auto& properties = appended.children[i].properties;
      // Guards the Class and Service indexes below against a list shorter than the full table.
      if (properties.size() != kDevicePropertyCount) continue;
      const std::string deviceClass = Normalized(properties[kPropClass].value);
      const std::string service = Normalized(properties[kPropService].value);
      if (deviceClass == "DISKDRIVE" && (service == "DISK" || service == "SFFDISK") && diskHandler_)
        diskHandler_(appended, static_cast<std::int32_t>(i));
    }
    dn = sibling;
  }
}

std::int32_t DiskEnumerator::ClassImageIndex(DEVINST devInst, bool* hasClass) {
  // A braced GUID is 38 characters plus the NUL, with the opening brace at 0 and the closing one
  // at 37; cutting there and skipping the first character gives the plain form UuidFromStringA
  // parses.
  char guidText[39] = {};
  ULONG length = sizeof guidText;
  *hasClass = CM_Get_DevNode_Registry_Property_ExA(devInst, CM_DRP_CLASSGUID, nullptr, guidText, &length, 0,
                                                   machine_) == CR_SUCCESS;
  if (!*hasClass) return -1;
  guidText[37] = '\0';  // drops the closing brace
  GUID guid{};
  int index = 0;
  // Gives -1 for an empty text, a GUID that does not parse, or a class without an image in the
  // list.
  if (guidText[0] == '\0' || UuidFromStringA(reinterpret_cast<const unsigned char*>(guidText + 1), &guid) != RPC_S_OK ||
      !SetupDiGetClassImageIndex(&classImageList_, &guid, &index))
    return -1;
  return index;
}

std::string DiskEnumerator::GetDeviceName(DEVINST devInst) {
  // The friendly name is tried first, then the description; the reported length is clamped to the
  // buffer, and the text ends at its first NUL.
  std::vector<char> buffer(460, '\0');
  for (ULONG property : {CM_DRP_FRIENDLYNAME, CM_DRP_DEVICEDESC}) {
    ULONG length = static_cast<ULONG>(buffer.size());
    if (CM_Get_DevNode_Registry_Property_ExA(devInst, property, nullptr, buffer.data(), &length, 0, machine_) ==
        CR_SUCCESS)
      return TextOf(buffer.data(), std::min<size_t>(length, buffer.size()));
  }
  return "Unknown Device";
}

void DiskEnumerator::ReadIdAndStatus(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties) {
  char id[460] = {};
  // Appends exactly three entries in table order, each with retrieved 1 on success or 0 with a
  // failure text, so the later indexes line up.
  if (CM_Get_Device_ID_ExA(devInst, id, sizeof id, 0, machine_) == CR_SUCCESS)
    properties.push_back({kPropertySources[kPropDeviceInstance].label, TextOf(id, sizeof id), 1});
  else
    properties.push_back({kPropertySources[kPropDeviceInstance].label, "Fail to retrieve Device ID", 0});
  ULONG status = 0, problem = 0;
  if (CM_Get_DevNode_Status_Ex(&status, &problem, devInst, 0, machine_) == CR_SUCCESS) {
    properties.push_back({kPropertySources[kPropStatus].label, Hex32(status), 1});
    properties.push_back({kPropertySources[kPropProblem].label, Hex32(problem), 1});
  } else {
    properties.push_back({kPropertySources[kPropStatus].label, "Fail to retrieve Device Status", 0});
    properties.push_back({kPropertySources[kPropProblem].label, "Fail to retrieve Device Problem", 0});
  }
}

void DiskEnumerator::ReadDeviceProperties(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties) {
  ReadIdAndStatus(devInst, properties);
  // A value of an unexpected type leaves the flag as the previous entry left it.
  std::uint8_t retrieved = properties.back().retrieved;
  for (int i = kPropService; i < kDevicePropertyCount; ++i) {
    std::string value = ReadRegistryPropertyText(devInst, kPropertySources[i].property, &retrieved);
    properties.push_back({kPropertySources[i].label, std::move(value), retrieved});
  }
}

void DiskEnumerator::ReadDefaultProperties(DEVINST devInst, std::vector<DEVICE_PROPERTIES>& properties) {
  ReadIdAndStatus(devInst, properties);
  // Fills the other entries with " " and retrieved 0, so the list has the same length and order as
  // a full read and index lookups stay in range.
  for (int i = kPropService; i < kDevicePropertyCount; ++i) properties.push_back({kPropertySources[i].label, " ", 0});
}

std::string DiskEnumerator::ReadRegistryPropertyText(DEVINST devInst, ULONG property, std::uint8_t* retrieved) {
  char buffer[1024] = {};
  ULONG length = sizeof buffer;
  ULONG type = REG_NONE;
  // A property the node lacks, or any other failure, gives "" with retrieved 0.
  if (CM_Get_DevNode_Registry_Property_ExA(devInst, property, &type, buffer, &length, 0, machine_) != CR_SUCCESS) {
    *retrieved = 0;
    return "";
  }
  length = std::min<ULONG>(length, sizeof buffer);
  switch (type) {
    case REG_DWORD: {
      DWORD value = 0;
      std::memcpy(&value, buffer, sizeof value);
      *retrieved = 1;
      return Hex32(value);
    }
    case REG_MULTI_SZ: {
      std::string joined;
      // Strings are joined with commas up to the empty string that ends the list or the end of the
      // data, so "A<NUL>B<NUL><NUL>" gives "A,B"; at moves past each string and its NUL.
      for (size_t at = 0; at < length && buffer[at] != '\0';) {
        const std::string item = TextOf(buffer + at, length - at);
        if (!joined.empty()) joined += ',';
        joined += item;
        at += item.size() + 1;
      }
      *retrieved = 1;
      return joined;
    }
    case REG_SZ:
      *retrieved = 1;
      return TextOf(buffer, length);
    // Other types, such as binary, are read as text up to the first NUL and leave *retrieved as
    // the caller passed it.
    default:
      return TextOf(buffer, length);
  }
}
