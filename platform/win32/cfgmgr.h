// Configuration Manager: the device tree (devices by DEVINST handle, their instance ids, status,
// registry properties and allocated resources), answered by the backend.
#pragma once
#include <cstddef>

#include "platform/win32/types.h"

using CONFIGRET = DWORD;
using DEVINST = DWORD;
using DEVNODE = DWORD;
using PDEVINST = DEVINST*;
using DEVINSTID_A = char*;
using HMACHINE = void*;
using PHMACHINE = HMACHINE*;
using LOG_CONF = DWORD_PTR;
using RES_DES = DWORD_PTR;
using RESOURCEID = ULONG;
using PULONG = ULONG*;

// Results.
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_OUT_OF_MEMORY = 0x02;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_INVALID_RES_DES = 0x06;
constexpr CONFIGRET CR_INVALID_LOG_CONF = 0x07;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_NO_MORE_LOG_CONF = 0x0E;
constexpr CONFIGRET CR_NO_MORE_RES_DES = 0x0F;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_REGISTRY_ERROR = 0x1D;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_INVALID_DATA = 0x1F;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_INVALID_MACHINENAME = 0x2F;
constexpr CONFIGRET CR_REMOTE_COMM_FAILURE = 0x30;
constexpr CONFIGRET CR_MACHINE_UNAVAILABLE = 0x31;
constexpr CONFIGRET CR_ACCESS_DENIED = 0x33;

constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0;
constexpr ULONG MAX_DEVICE_ID_LEN = 200;

// Device registry properties (CM_DRP_* numbering).
constexpr ULONG CM_DRP_DEVICEDESC = 1;
constexpr ULONG CM_DRP_HARDWAREID = 2;
constexpr ULONG CM_DRP_COMPATIBLEIDS = 3;
constexpr ULONG CM_DRP_SERVICE = 5;
constexpr ULONG CM_DRP_CLASS = 8;
constexpr ULONG CM_DRP_CLASSGUID = 9;
constexpr ULONG CM_DRP_DRIVER = 10;
constexpr ULONG CM_DRP_CONFIGFLAGS = 11;
constexpr ULONG CM_DRP_MFG = 12;
constexpr ULONG CM_DRP_FRIENDLYNAME = 13;
constexpr ULONG CM_DRP_LOCATION_INFORMATION = 14;
constexpr ULONG CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME = 15;
constexpr ULONG CM_DRP_CAPABILITIES = 16;
constexpr ULONG CM_DRP_UI_NUMBER = 17;
constexpr ULONG CM_DRP_UPPERFILTERS = 18;
constexpr ULONG CM_DRP_LOWERFILTERS = 19;
constexpr ULONG CM_DRP_BUSTYPEGUID = 20;
constexpr ULONG CM_DRP_LEGACYBUSTYPE = 21;
constexpr ULONG CM_DRP_BUSNUMBER = 22;
constexpr ULONG CM_DRP_ENUMERATOR_NAME = 23;
constexpr ULONG CM_DRP_DEVTYPE = 26;
constexpr ULONG CM_DRP_ADDRESS = 29;

// Log configuration kinds.
constexpr ULONG BASIC_LOG_CONF = 0;
constexpr ULONG FILTERED_LOG_CONF = 1;
constexpr ULONG ALLOC_LOG_CONF = 2;
constexpr ULONG BOOT_LOG_CONF = 3;
constexpr ULONG FORCED_LOG_CONF = 4;
constexpr ULONG OVERRIDE_LOG_CONF = 5;

// Resource types.
constexpr RESOURCEID ResType_All = 0;
constexpr RESOURCEID ResType_Mem = 1;
constexpr RESOURCEID ResType_IO = 2;
constexpr RESOURCEID ResType_DMA = 3;
constexpr RESOURCEID ResType_IRQ = 4;

// Descriptor flags: I/O port ranges.
constexpr DWORD fIOD_PortType = 0x1;
constexpr DWORD fIOD_Memory = 0x0;
constexpr DWORD fIOD_IO = 0x1;
constexpr DWORD fIOD_16_BIT_DECODE = 0x10;
// Descriptor flags: memory ranges.
constexpr DWORD fMD_MemoryType = 0x1;
constexpr DWORD fMD_RAM = 0x1;
constexpr DWORD fMD_32_24 = 0x2;
constexpr DWORD fMD_24 = 0x0;
constexpr DWORD fMD_32 = 0x2;
// Descriptor flags: interrupts.
constexpr DWORD fIRQD_Share = 0x1;
constexpr DWORD fIRQD_Edge = 0x2;

// Resource descriptor data, as CM_Get_Res_Des_Data returns it. An allocated configuration carries
// the header alone (count 0). I/O and memory headers share their layout up to the flags.
struct IO_DES {
  DWORD IOD_Count;
  DWORD IOD_Type;
  ULONGLONG IOD_Alloc_Base;
  ULONGLONG IOD_Alloc_End;
  DWORD IOD_DesFlags;
};
static_assert(offsetof(IO_DES, IOD_Alloc_Base) == 8 && offsetof(IO_DES, IOD_DesFlags) == 24);

struct MEM_DES {
  DWORD MD_Count;
  DWORD MD_Type;
  ULONGLONG MD_Alloc_Base;
  ULONGLONG MD_Alloc_End;
  DWORD MD_Flags;
  DWORD MD_Reserved;
};
static_assert(offsetof(MEM_DES, MD_Flags) == offsetof(IO_DES, IOD_DesFlags));

struct IRQ_DES {
  DWORD IRQD_Count;
  DWORD IRQD_Type;
  DWORD IRQD_Flags;
  ULONG IRQD_Alloc_Num;
  ULONG_PTR IRQD_Affinity;
};

struct DMA_DES {
  DWORD DD_Count;
  DWORD DD_Type;
  DWORD DD_Flags;
  ULONG DD_Alloc_Chan;
};

// Machine connection. A null or empty name is the local machine; otherwise "\\" + computer name.
// CR_SUCCESS and a handle for the Ex functions, or the failure the backend reports.
CONFIGRET CM_Connect_MachineA(LPCSTR uncServerName, PHMACHINE machine);
// CR_SUCCESS, or CR_INVALID_POINTER for a handle that is not connected.
CONFIGRET CM_Disconnect_Machine(HMACHINE machine);

// Device look-up and navigation. A null or empty id locates the root. CR_NO_SUCH_DEVNODE when there
// is no such device (or no child, sibling, parent); CR_INVALID_DEVNODE for a handle that is no device.
// The Ex forms take a connected machine handle (null: the local machine; any other handle that is
// not connected: CR_INVALID_POINTER).
CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG flags);
CONFIGRET CM_Locate_DevNode_ExA(PDEVINST devInst, DEVINSTID_A deviceId, ULONG flags, HMACHINE machine);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Child_Ex(PDEVINST child, DEVINST devInst, ULONG flags, HMACHINE machine);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling_Ex(PDEVINST sibling, DEVINST devInst, ULONG flags, HMACHINE machine);
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Parent_Ex(PDEVINST parent, DEVINST devInst, ULONG flags, HMACHINE machine);

// The instance id, zero-terminated; CR_BUFFER_SMALL (nothing written) when it does not fit.
CONFIGRET CM_Get_Device_IDA(DEVINST devInst, LPSTR buffer, ULONG bufferLen, ULONG flags);
CONFIGRET CM_Get_Device_ID_ExA(DEVINST devInst, LPSTR buffer, ULONG bufferLen, ULONG flags, HMACHINE machine);

// Status word (DN_*) and problem number.
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_DevNode_Status_Ex(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags, HMACHINE machine);

// A registry property by CM_DRP_* number: its REG_* type and bytes. *length carries the buffer size
// in and the property size out; CR_BUFFER_SMALL (nothing written) when the property does not fit,
// CR_NO_SUCH_VALUE when the device does not have it.
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST devInst, ULONG property, PULONG regDataType, LPVOID buffer,
                                            PULONG length, ULONG flags);
CONFIGRET CM_Get_DevNode_Registry_Property_ExA(DEVINST devInst, ULONG property, PULONG regDataType, LPVOID buffer,
                                               PULONG length, ULONG flags, HMACHINE machine);

// Asks the machine to enumerate the devices below this one again.
CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST devInst, ULONG flags, HMACHINE machine);

// Log configurations and their resource descriptors. A handle obtained here stays valid until it is
// freed with CM_Free_Log_Conf_Handle / CM_Free_Res_Des_Handle. CR_NO_MORE_LOG_CONF when the device
// has no configuration of that kind, CR_NO_MORE_RES_DES after the last descriptor.
CONFIGRET CM_Get_First_Log_Conf(LOG_CONF* logConf, DEVINST devInst, ULONG kind);
CONFIGRET CM_Get_First_Log_Conf_Ex(LOG_CONF* logConf, DEVINST devInst, ULONG kind, HMACHINE machine);
// `current` is a log configuration (gives its first descriptor) or a descriptor (gives the next).
// forResource ResType_All walks every type and then needs `resourceId`.
CONFIGRET CM_Get_Next_Res_Des(RES_DES* next, RES_DES current, RESOURCEID forResource, RESOURCEID* resourceId,
                              ULONG flags);
CONFIGRET CM_Get_Next_Res_Des_Ex(RES_DES* next, RES_DES current, RESOURCEID forResource, RESOURCEID* resourceId,
                                 ULONG flags, HMACHINE machine);
// The descriptor's data (IO_DES, MEM_DES, IRQ_DES or DMA_DES); CR_BUFFER_SMALL when it does not fit.
CONFIGRET CM_Get_Res_Des_Data(RES_DES resDes, LPVOID buffer, ULONG bufferLen, ULONG flags);
CONFIGRET CM_Get_Res_Des_Data_Ex(RES_DES resDes, LPVOID buffer, ULONG bufferLen, ULONG flags, HMACHINE machine);
CONFIGRET CM_Get_Res_Des_Data_Size(PULONG size, RES_DES resDes, ULONG flags);
CONFIGRET CM_Free_Log_Conf_Handle(LOG_CONF logConf);
CONFIGRET CM_Free_Res_Des_Handle(RES_DES resDes);

namespace win32 {
// Log-configuration and descriptor handles not yet freed (tests check that callers free them).
size_t OpenConfigurationHandleCount();
}  // namespace win32
