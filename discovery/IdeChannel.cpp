// DiskEnumerator: the I/O port ranges of a controller and the legacy IDE channel probe.
#include <cstdlib>
#include <cstring>

#include "discovery/DiskEnumerator.h"
#include "discovery/TextHelpers.h"

using discovery::PropertyOf;
using discovery::TryNumberOf;

namespace {

constexpr std::uint64_t kPrimaryCommandBlock = 0x1F0;
constexpr std::uint64_t kPrimaryControlBlock = 0x3F6;
constexpr std::uint64_t kSecondaryCommandBlock = 0x170;
constexpr std::uint64_t kSecondaryControlBlock = 0x376;

// Copies the command and control range at `index` (below the count) as the channel's legacy ports.
void TakeLegacyPorts(HARD_DRIVE& c, const IO_PORT_RANGES& r, std::uint32_t index) {
  c.legacyPortsFlag = 1;
  c.commandBlockBase = r.command[index].base;
  c.controlBlockBase = r.control[index].base;
  c.controlBlockLength = static_cast<std::uint8_t>(r.control[index].end - r.control[index].base + 1);
}

void TakeMemoryRange(HARD_DRIVE& c, const IO_PORT_RANGES& r) {
  if (r.memory.base == 0) return;
  c.memoryRangeFlag = 1;
  c.memoryBase = r.memory.base;
  c.memoryLength = r.memory.end - r.memory.base + 1;
}

}  // namespace

bool DiskEnumerator::ReadIoPorts(DEVINST devInst, ULONG kind, IO_PORT_RANGES& ranges) {
  ranges = IO_PORT_RANGES{};
  BYTE buffer[68] = {};
  LOG_CONF logConf = 0;
  if (CM_Get_First_Log_Conf_Ex(&logConf, devInst, kind, machine_) != CR_SUCCESS) return false;
  bool found = false;
  bool latestStored = false;  // the latest command range found a place among the eight
  RES_DES current = logConf;
  bool haveDescriptor = false;
  RES_DES next = 0;
  RESOURCEID type = 0;
  while (CM_Get_Next_Res_Des_Ex(&next, current, ResType_All, &type, 0, machine_) == CR_SUCCESS) {
    if (haveDescriptor) CM_Free_Res_Des_Handle(current);
    current = next;
    haveDescriptor = true;
    if (CM_Get_Res_Des_Data_Ex(current, buffer, sizeof buffer, 0, machine_) != CR_SUCCESS) break;
    // Interrupts and DMA channels have no port or memory range to offer.
    if (type != ResType_IO && type != ResType_Mem) continue;
    IO_DES header;
    std::memcpy(&header, buffer, sizeof header);
    const std::uint64_t base = header.IOD_Alloc_Base;
    const std::uint64_t end = header.IOD_Alloc_End;
    if (base == 0 || end == 0 || end < base) continue;
    const std::uint64_t length = end - base + 1;
    if ((header.IOD_DesFlags & fMD_32_24) == 0) {  // an I/O port range
      if (length == 8) {
        found = true;
        latestStored = ranges.count < 8;
        if (latestStored) ranges.command[ranges.count++] = {base, end};
      } else if (length >= 1 && length <= 4 && ranges.count > 0 && latestStored) {
        ranges.control[ranges.count - 1] = {base, end};
      }
    } else if (length % 1024 == 0) {  // a 32-bit memory range of whole kilobytes
      ranges.memory = {base, end};
    }
  }
  if (haveDescriptor) CM_Free_Res_Des_Handle(current);
  CM_Free_Log_Conf_Handle(logConf);
  return found;
}

void DiskEnumerator::DetectIdeChannel(HARD_DRIVE& c, const DEVICE_NODE& controller) {
  // 1-2. The UI number of the controller, else of its nearest ancestor that has one.
  c.channelUiNumberFlag = 0;
  for (const DEVICE_NODE* node = &controller; node; node = node->parent) {
    const DEVICE_PROPERTIES& uiNumber = PropertyOf(node->properties, kPropUiNumber);
    std::int32_t ui = 0;
    if (uiNumber.retrieved == 1 && TryNumberOf(uiNumber, ui)) {
      c.channelUiNumberFlag = 1;
      c.channelUiNumber = static_cast<std::uint8_t>(ui & 0xFF);
      c.busService = PropertyOf(node->properties, kPropService).value;
      c.channelDescription = PropertyOf(controller.properties, kPropDescription).value;
      break;
    }
  }
  // 3. A disk enumerated by SCSI sits on the channel of its path id.
  if (c.diskEnumerator == "SCSI") c.channelNumber = c.scsiAddress.PathId;
  // 4-5. The controller's own port ranges.
  c.commandBlockBase = 0;
  IO_PORT_RANGES r;
  if (ReadIoPorts(controller.devInst, ALLOC_LOG_CONF, r)) {
    c.busService = PropertyOf(controller.properties, kPropService).value;
    c.channelDescription = PropertyOf(controller.properties, kPropDescription).value;
    TakeMemoryRange(c, r);
    if (r.count == 1) {
      TakeLegacyPorts(c, r, 0);
      if (c.diskUiNumberFlag == 1) c.masterFlag = c.diskUiNumber == 0 ? 1 : 0;
    } else if (c.channelNumber < r.count) {
      TakeLegacyPorts(c, r, c.channelNumber);
      if (c.diskUiNumberFlag == 1) c.masterFlag = c.diskUiNumber == 0 ? 1 : 0;
    }
  }
  // 6. Else the port ranges of the controller's parent, else the fixed ports of a PCI IDE channel.
  if (c.commandBlockBase == 0) {
    if (ReadIoPorts(controller.parentDevInst, ALLOC_LOG_CONF, r)) {
      const DEVICE_NODE* parent = controller.parent;
      c.busService = parent ? PropertyOf(parent->properties, kPropService).value : std::string();
      c.channelDescription = PropertyOf(controller.properties, kPropDescription).value;
      TakeMemoryRange(c, r);
      if (r.count == 1) {
        TakeLegacyPorts(c, r, 0);
        if (parent && parent->children.size() == 2 && c.diskUiNumberFlag == 1)
          c.masterFlag = c.controllerUiNumber == 0 ? 1 : 0;
      } else if (c.channelNumber < r.count) {
        TakeLegacyPorts(c, r, c.channelNumber);
        if (c.diskUiNumberFlag == 1) c.masterFlag = c.diskUiNumber == 0 ? 1 : 0;
      }
    } else if (c.channelUiNumberFlag == 1 && c.channelUiNumber == 0 &&
               c.controllerInstanceId.find("PCIIDE\\IDECHANNEL") != std::string::npos) {
      c.busService = "atapi";
      c.channelDescription = PropertyOf(controller.properties, kPropDescription).value;
      if (c.channelNumber == 0) {
        c.legacyPortsFlag = 1;
        c.commandBlockBase = kPrimaryCommandBlock;
        c.controlBlockBase = kPrimaryControlBlock;
        c.controlBlockLength = 1;
        c.masterFlag = 1;
      } else if (c.channelNumber == 1) {
        c.legacyPortsFlag = 1;
        c.commandBlockBase = kSecondaryCommandBlock;
        c.controlBlockBase = kSecondaryControlBlock;
        c.controlBlockLength = 1;
        c.masterFlag = 0;
      }
    }
  }
  // 7. A channel at or below the primary ports is channel UI number 0.
  if (c.commandBlockBase > 0 && c.commandBlockBase <= kPrimaryCommandBlock) {
    c.channelUiNumberFlag = 1;
    c.channelUiNumber = 0;
  }
}
