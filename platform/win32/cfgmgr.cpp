/*
 * Implements the Configuration Manager calls on top of the installed backend. Each CM_ function
 * checks its pointers and machine handle, asks win32::CurrentBackend() for the device data, and
 * copies the answer into the caller's buffers. Machine handles, log-configuration handles and
 * resource-descriptor handles are ids from one counter, kept in a set and a map under one mutex. A
 * descriptor handle records its device, configuration kind and position, so the next call resumes
 * the walk from there. The base Backend's device answers at the end describe a machine whose
 * device tree cannot be reached.
 */
#include "platform/win32/cfgmgr.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/win32/backend.h"
#include "platform/win32/errors.h"

namespace {

// Connected machines, log configurations and descriptors live in one table of small records.
struct ConfigHandle {
  // False marks a log-configuration handle and true a resource descriptor; the free functions
  // check this flag so neither kind can be freed as the other.
  bool isDescriptor = false;
  DEVINST devInst = 0;
  ULONG kind = 0;       // log configuration kind
  DWORD index = 0;      // descriptor position in its configuration
  RESOURCEID type = 0;  // descriptor resource type
};

// Guards g_machines, g_configs and g_next together; NewId itself takes no lock, so its callers
// must hold this one.
std::mutex g_mutex;
std::set<std::uintptr_t> g_machines;
std::map<std::uintptr_t, ConfigHandle> g_configs;
// Ids start at 0x2000 and step by 4 (0x2000, 0x2004, ...), so none is zero and a null handle never
// matches a table entry.
std::uintptr_t g_next = 0x2000;

// Each id is used once: a freed handle's id is never handed out again.
std::uintptr_t NewId() {
  const std::uintptr_t id = g_next;
  g_next += 4;
  return id;
}

// A null machine is the local one and is always accepted; any other must come from
// CM_Connect_MachineA and must not have been disconnected.
bool MachineOk(HMACHINE machine) {
  if (!machine) return true;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_machines.count(reinterpret_cast<std::uintptr_t>(machine)) != 0;
}

// Copies the record out, so the caller can use it after the lock is released.
bool FindConfig(DWORD_PTR handle, ConfigHandle* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_configs.find(handle);
  if (it == g_configs.end()) return false;
  *out = it->second;
  return true;
}

DWORD_PTR AddConfig(const ConfigHandle& h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uintptr_t id = NewId();
  g_configs[id] = h;
  return id;
}

// *out is zeroed before the other checks, so every failure leaves it 0; an unknown machine is
// reported as CR_INVALID_POINTER and the backend's code passes through unchanged.
CONFIGRET Related(PDEVINST out, DEVINST devInst, win32::Backend::DevNodeRelation relation, HMACHINE machine) {
  if (!out) return CR_INVALID_POINTER;
  *out = 0;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  DEVINST related = 0;
  const CONFIGRET r = win32::CurrentBackend().RelatedDevNode(devInst, relation, &related);
  if (r == CR_SUCCESS) *out = related;
  return r;
}

// The descriptor data in its Windows layout.
std::string EncodeResource(const win32::Backend::DeviceResource& r) {
  std::string data;
  // put replaces data with the record's raw bytes, so the result is exactly one record whose size
  // is the descriptor's Windows size.
  auto put = [&data](const auto& record) { data.assign(reinterpret_cast<const char*>(&record), sizeof record); };
  switch (r.type) {
    case ResType_IO: {
      IO_DES d{};
      d.IOD_Type = 0;
      d.IOD_Alloc_Base = r.base;
      d.IOD_Alloc_End = r.end;
      d.IOD_DesFlags = r.flags;
      put(d);
      break;
    }
    case ResType_Mem: {
      MEM_DES d{};
      d.MD_Alloc_Base = r.base;
      d.MD_Alloc_End = r.end;
      d.MD_Flags = r.flags;
      put(d);
      break;
    }
    // The IRQ number comes from base, and the affinity is always 1.
    case ResType_IRQ: {
      IRQ_DES d{};
      d.IRQD_Flags = r.flags;
      d.IRQD_Alloc_Num = static_cast<ULONG>(r.base);
      d.IRQD_Affinity = 1;
      put(d);
      break;
    }
    // Every type other than IO, Mem and IRQ, DMA included, is encoded as a DMA_DES whose channel
    // comes from base.
    default: {
      DMA_DES d{};
      d.DD_Flags = r.flags;
      d.DD_Alloc_Chan = static_cast<ULONG>(r.base);
      put(d);
      break;
    }
  }
  return data;
}

// The descriptor is read from the backend again on each call; CR_NO_MORE_RES_DES means its
// position is now past the last resource, and that is reported as an invalid handle.
CONFIGRET DescriptorData(RES_DES resDes, std::string* data) {
  ConfigHandle h;
  if (!FindConfig(resDes, &h) || !h.isDescriptor) return CR_INVALID_RES_DES;
  win32::Backend::DeviceResource r;
  const CONFIGRET cr = win32::CurrentBackend().DevNodeResource(h.devInst, h.kind, h.index, &r);
  if (cr != CR_SUCCESS) return cr == CR_NO_MORE_RES_DES ? CR_INVALID_RES_DES : cr;
  *data = EncodeResource(r);
  return CR_SUCCESS;
}

}  // namespace

// The backend is asked first, and only a machine it accepts gets an id; a null name means the
// local machine.
CONFIGRET CM_Connect_MachineA(LPCSTR name, PHMACHINE machine) {
  if (!machine) return CR_INVALID_POINTER;
  *machine = nullptr;
  const CONFIGRET r = win32::CurrentBackend().ConnectMachine(name ? name : "");
  if (r != CR_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uintptr_t id = NewId();
  g_machines.insert(id);
  *machine = reinterpret_cast<HMACHINE>(id);
  return CR_SUCCESS;
}

// Disconnecting null succeeds; an unknown or already disconnected handle gives CR_INVALID_POINTER.
// Configuration handles keep no machine, so they stay usable.
CONFIGRET CM_Disconnect_Machine(HMACHINE machine) {
  if (!machine) return CR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_machines.erase(reinterpret_cast<std::uintptr_t>(machine)) ? CR_SUCCESS : CR_INVALID_POINTER;
}

CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG flags) {
  return CM_Locate_DevNode_ExA(devInst, deviceId, flags, nullptr);
}

// The flags are ignored, and a null device id asks for the root.
CONFIGRET CM_Locate_DevNode_ExA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG, HMACHINE machine) {
  if (!devInst) return CR_INVALID_POINTER;
  *devInst = 0;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  DEVINST found = 0;
  const CONFIGRET r = win32::CurrentBackend().LocateDevNode(deviceId ? deviceId : "", &found);
  if (r == CR_SUCCESS) *devInst = found;
  return r;
}

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags) {
  return CM_Get_Child_Ex(child, devInst, flags, nullptr);
}
CONFIGRET CM_Get_Child_Ex(PDEVINST child, DEVINST devInst, ULONG, HMACHINE machine) {
  return Related(child, devInst, win32::Backend::DevNodeRelation::Child, machine);
}
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags) {
  return CM_Get_Sibling_Ex(sibling, devInst, flags, nullptr);
}
CONFIGRET CM_Get_Sibling_Ex(PDEVINST sibling, DEVINST devInst, ULONG, HMACHINE machine) {
  return Related(sibling, devInst, win32::Backend::DevNodeRelation::Sibling, machine);
}
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) {
  return CM_Get_Parent_Ex(parent, devInst, flags, nullptr);
}
CONFIGRET CM_Get_Parent_Ex(PDEVINST parent, DEVINST devInst, ULONG, HMACHINE machine) {
  return Related(parent, devInst, win32::Backend::DevNodeRelation::Parent, machine);
}

CONFIGRET CM_Get_Device_IDA(DEVINST devInst, LPSTR buffer, ULONG bufferLen, ULONG flags) {
  return CM_Get_Device_ID_ExA(devInst, buffer, bufferLen, flags, nullptr);
}

// The buffer must hold the id plus its terminating zero: "ROOT\X" needs bufferLen 7 or more, else
// CR_BUFFER_SMALL and the buffer is left untouched.
CONFIGRET CM_Get_Device_ID_ExA(DEVINST devInst, LPSTR buffer, ULONG bufferLen, ULONG, HMACHINE machine) {
  if (!buffer || bufferLen == 0) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  std::string id;
  const CONFIGRET r = win32::CurrentBackend().DevNodeId(devInst, &id);
  if (r != CR_SUCCESS) return r;
  if (id.size() + 1 > bufferLen) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags) {
  return CM_Get_DevNode_Status_Ex(status, problemNumber, devInst, flags, nullptr);
}

CONFIGRET CM_Get_DevNode_Status_Ex(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG, HMACHINE machine) {
  if (!status || !problemNumber) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  DWORD s = 0, p = 0;
  const CONFIGRET r = win32::CurrentBackend().DevNodeStatus(devInst, &s, &p);
  if (r != CR_SUCCESS) return r;
  *status = s;
  *problemNumber = p;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST devInst, ULONG property, PULONG regDataType, LPVOID buffer,
                                            PULONG length, ULONG flags) {
  return CM_Get_DevNode_Registry_Property_ExA(devInst, property, regDataType, buffer, length, flags, nullptr);
}

// A null buffer with *length 0 asks for the size only: a larger answer sets *length to the size
// needed and returns CR_BUFFER_SMALL. regDataType is optional and is written only on success.
CONFIGRET CM_Get_DevNode_Registry_Property_ExA(DEVINST devInst, ULONG property, PULONG regDataType, LPVOID buffer,
                                               PULONG length, ULONG, HMACHINE machine) {
  if (!length || (!buffer && *length != 0)) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  DWORD type = 0;
  std::string bytes;
  const CONFIGRET r = win32::CurrentBackend().DevNodeProperty(devInst, property, &type, &bytes);
  if (r != CR_SUCCESS) return r;
  const ULONG size = static_cast<ULONG>(bytes.size());
  if (size > *length) {
    *length = size;
    return CR_BUFFER_SMALL;
  }
  if (size) std::memcpy(buffer, bytes.data(), size);
  *length = size;
  if (regDataType) *regDataType = type;
  return CR_SUCCESS;
}

CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
  return CM_Reenumerate_DevNode_Ex(devInst, flags, nullptr);
}

CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST devInst, ULONG, HMACHINE machine) {
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  return win32::CurrentBackend().ReenumerateDevNode(devInst);
}

CONFIGRET CM_Get_First_Log_Conf(LOG_CONF* logConf, DEVINST devInst, ULONG kind) {
  return CM_Get_First_Log_Conf_Ex(logConf, devInst, kind, nullptr);
}

// A kind above OVERRIDE_LOG_CONF is refused before the backend is asked. Each success adds a new
// handle, even for the same device and kind, and each must be freed with CM_Free_Log_Conf_Handle.
CONFIGRET CM_Get_First_Log_Conf_Ex(LOG_CONF* logConf, DEVINST devInst, ULONG kind, HMACHINE machine) {
  if (!logConf) return CR_INVALID_POINTER;
  *logConf = 0;
  if (kind > OVERRIDE_LOG_CONF) return CR_INVALID_FLAG;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  const CONFIGRET r = win32::CurrentBackend().DevNodeLogConf(devInst, kind);
  if (r != CR_SUCCESS) return r;
  ConfigHandle h;
  h.devInst = devInst;
  h.kind = kind;
  *logConf = AddConfig(h);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Next_Res_Des(RES_DES* next, RES_DES current, RESOURCEID forResource, RESOURCEID* resourceId,
                              ULONG flags) {
  return CM_Get_Next_Res_Des_Ex(next, current, forResource, resourceId, flags, nullptr);
}

// ResType_All needs resourceId. The walk starts at index 0 from a log configuration, or at the
// next index from a descriptor, and skips other types. With resources IO, IRQ, IO and asking for
// IO from the descriptor at 0, index 1 is skipped and index 2 gives a new handle. The backend's
// failure past the last resource (such as CR_NO_MORE_RES_DES) ends the walk. current is not freed.
CONFIGRET CM_Get_Next_Res_Des_Ex(RES_DES* next, RES_DES current, RESOURCEID forResource, RESOURCEID* resourceId, ULONG,
                                 HMACHINE machine) {
  if (!next || (forResource == ResType_All && !resourceId)) return CR_INVALID_POINTER;
  *next = 0;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  ConfigHandle from;
  if (!FindConfig(current, &from)) return CR_INVALID_RES_DES;
  for (DWORD index = from.isDescriptor ? from.index + 1 : 0;; ++index) {
    win32::Backend::DeviceResource r;
    const CONFIGRET cr = win32::CurrentBackend().DevNodeResource(from.devInst, from.kind, index, &r);
    if (cr != CR_SUCCESS) return cr;
    if (forResource != ResType_All && r.type != forResource) continue;
    ConfigHandle h = from;
    h.isDescriptor = true;
    h.index = index;
    h.type = r.type;
    *next = AddConfig(h);
    if (resourceId) *resourceId = r.type;
    return CR_SUCCESS;
  }
}

CONFIGRET CM_Get_Res_Des_Data(RES_DES resDes, LPVOID buffer, ULONG bufferLen, ULONG flags) {
  return CM_Get_Res_Des_Data_Ex(resDes, buffer, bufferLen, flags, nullptr);
}

// bufferLen must be at least the encoded size, which CM_Get_Res_Des_Data_Size gives; nothing is
// copied when it is smaller.
CONFIGRET CM_Get_Res_Des_Data_Ex(RES_DES resDes, LPVOID buffer, ULONG bufferLen, ULONG, HMACHINE machine) {
  if (!buffer) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_POINTER;
  std::string data;
  const CONFIGRET r = DescriptorData(resDes, &data);
  if (r != CR_SUCCESS) return r;
  if (data.size() > bufferLen) return CR_BUFFER_SMALL;
  std::memcpy(buffer, data.data(), data.size());
  return CR_SUCCESS;
}

// This call takes no machine and checks none; the size is that of the encoded Windows record.
CONFIGRET CM_Get_Res_Des_Data_Size(PULONG size, RES_DES resDes, ULONG) {
  if (!size) return CR_INVALID_POINTER;
  std::string data;
  const CONFIGRET r = DescriptorData(resDes, &data);
  if (r == CR_SUCCESS) *size = static_cast<ULONG>(data.size());
  return r;
}

// Freeing a log configuration leaves the descriptors taken from it in the table; each must be
// freed with CM_Free_Res_Des_Handle.
CONFIGRET CM_Free_Log_Conf_Handle(LOG_CONF logConf) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_configs.find(logConf);
  if (it == g_configs.end() || it->second.isDescriptor) return CR_INVALID_LOG_CONF;
  g_configs.erase(it);
  return CR_SUCCESS;
}

CONFIGRET CM_Free_Res_Des_Handle(RES_DES resDes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_configs.find(resDes);
  if (it == g_configs.end() || !it->second.isDescriptor) return CR_INVALID_RES_DES;
  g_configs.erase(it);
  return CR_SUCCESS;
}

namespace win32 {

// Counts the log-configuration and descriptor handles not yet freed; machine handles are not
// included.
size_t OpenConfigurationHandleCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_configs.size();
}

// A machine without a device tree: nothing can be reached.
DWORD Backend::ConnectMachine(const std::string&) { return CR_MACHINE_UNAVAILABLE; }
// With these defaults, locating a device reports that none exists and every other device call
// reports an invalid node, so any CM_ walk fails at its first step.
DWORD Backend::LocateDevNode(const std::string&, DWORD*) { return CR_NO_SUCH_DEVNODE; }
DWORD Backend::RelatedDevNode(DWORD, DevNodeRelation, DWORD*) { return CR_INVALID_DEVNODE; }
DWORD Backend::DevNodeId(DWORD, std::string*) { return CR_INVALID_DEVNODE; }
DWORD Backend::DevNodeStatus(DWORD, DWORD*, DWORD*) { return CR_INVALID_DEVNODE; }
DWORD Backend::DevNodeProperty(DWORD, DWORD, DWORD*, std::string*) { return CR_INVALID_DEVNODE; }
DWORD Backend::ReenumerateDevNode(DWORD) { return CR_INVALID_DEVNODE; }
DWORD Backend::DevNodeLogConf(DWORD, DWORD) { return CR_INVALID_DEVNODE; }
DWORD Backend::DevNodeResource(DWORD, DWORD, DWORD, DeviceResource*) { return CR_INVALID_DEVNODE; }

}  // namespace win32
