// Records of the device-tree walk: one device with its labelled properties and the I/O port ranges
// of a controller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/cfgmgr.h"

// One labelled property of a device.
struct DEVICE_PROPERTIES {
  std::string label;  // one of the 25 labels, trailing blank included
  std::string value;
  std::uint8_t retrieved = 0;  // 1 when the value was read from Windows
};

// Positions in a device's property list (always 25 entries).
enum DevicePropertyIndex : int {
  kPropDeviceInstance = 0,
  kPropStatus = 1,
  kPropProblem = 2,
  kPropService = 3,
  kPropCapabilities = 4,
  kPropConfigFlags = 5,
  kPropManufacturer = 6,
  kPropClass = 7,
  kPropHardwareIds = 8,
  kPropCompatibleIds = 9,
  kPropClassGuid = 10,
  kPropLocation = 11,
  kPropBusNumber = 12,
  kPropEnumeratorName = 13,
  kPropDescription = 14,
  kPropFriendlyName = 15,
  kPropDriver = 16,
  kPropPhysicalObjectName = 17,
  kPropUiNumber = 18,
  kPropUpperFilters = 19,
  kPropLowerFilters = 20,
  kPropBusTypeGuid = 21,
  kPropLegacyBusType = 22,
  kPropDeviceType = 23,
  kPropDeviceAddress = 24,
  kDevicePropertyCount = 25
};

// One device of the Configuration Manager tree. Every child's parent pointer names the node that
// holds it: copying or moving a node (as a growing children list does) points its children at the
// new place, so parent links stay valid for as long as the tree lives.
struct DEVICE_NODE {
  DEVINST devInst = 0;
  DEVINST parentDevInst = 0;      // 0 for the root
  DEVICE_NODE* parent = nullptr;  // null for the root
  std::string name;               // display name
  std::vector<DEVICE_PROPERTIES> properties;
  std::vector<DEVICE_NODE> children;  // in sibling order
  std::int32_t imageIndex = -1;       // class image index, -1 when there is none

  DEVICE_NODE() = default;
  DEVICE_NODE(const DEVICE_NODE& other)
      : devInst(other.devInst),
        parentDevInst(other.parentDevInst),
        parent(other.parent),
        name(other.name),
        properties(other.properties),
        children(other.children),
        imageIndex(other.imageIndex) {
    AdoptChildren();
  }
  DEVICE_NODE(DEVICE_NODE&& other)
  noexcept
      : devInst(other.devInst),
        parentDevInst(other.parentDevInst),
        parent(other.parent),
        name(std::move(other.name)),
        properties(std::move(other.properties)),
        children(std::move(other.children)),
        imageIndex(other.imageIndex) {
    AdoptChildren();
  }
  DEVICE_NODE& operator=(const DEVICE_NODE& other) {
    if (this != &other) *this = DEVICE_NODE(other);
    return *this;
  }
  DEVICE_NODE& operator=(DEVICE_NODE&& other) noexcept {
    devInst = other.devInst;
    parentDevInst = other.parentDevInst;
    parent = other.parent;
    name = std::move(other.name);
    properties = std::move(other.properties);
    children = std::move(other.children);
    imageIndex = other.imageIndex;
    AdoptChildren();
    return *this;
  }

 private:
  void AdoptChildren() noexcept {
    for (auto& c : children) c.parent = this;
  }
};

// Allocated I/O port ranges of a controller: base and end (inclusive) of each range.
struct IO_PORT_RANGE {
  std::uint64_t base = 0;
  std::uint64_t end = 0;
};
struct IO_PORT_RANGES {
  std::uint32_t count = 0;   // command ranges found (at most eight)
  IO_PORT_RANGE command[8];  // eight-port command blocks
  IO_PORT_RANGE control[8];  // the control block that follows each command block
  IO_PORT_RANGE memory;      // a memory range of whole kilobytes
};
