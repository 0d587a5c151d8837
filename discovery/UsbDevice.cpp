/*
 * Walks the USB topology. Enumerate opens each host controller, reads its driver key, description
 * and root-hub name. ScanRootHub, ScanPorts and ScanChildHub then recurse through the hub ports,
 * building USBDEVICE records whose buffers come from calloc. ScanPorts and ScanChildHub call each
 * other for every port that names a child hub, and chain_ holds the hub names from the root down
 * so that a hub met again can be refused. The label_ and controllerName_ buffers are reused for
 * every record, so each value is copied into a std::string before the next write. CloseAll, run at
 * each Enumerate and at destruction, frees every buffer and handle of the previous walk.
 */
#include "discovery/UsbDevice.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "discovery/ScopeExit.h"
#include "platform/win32/cfgmgr.h"
#include "platform/win32/errors.h"
#include "platform/win32/handles.h"

// Indexed by connection status; ScanPorts skips any status of kStatusNameCount or more, so
// kStatusNames[status] stays in range everywhere it is used.
const char* const UsbDevice::kStatusNames[UsbDevice::kStatusNameCount] = {
    "NoDeviceConnected",        "DeviceConnected",          "DeviceFailedEnumeration",
    "DeviceGeneralFailure",     "DeviceCausedOvercurrent",  "DeviceNotEnoughPower",
    "DeviceNotEnoughBandwidth", "DeviceHubNestedTooDeeply", "DeviceInLegacyHub",
};

UsbDevice::UsbDevice() {
  classImageList_.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);  // 12 in the 32-bit layout
  // Must run before any Enumerate, since LookupDeviceDescription resolves class image indexes
  // through this list.
  SetupDiGetClassImageList(&classImageList_);
}

UsbDevice::~UsbDevice() {
  CloseAll();
  SetupDiDestroyClassImageList(&classImageList_);
}

// Assigning a value-initialized record resets every field to its default, including hubHandle to
// INVALID_HANDLE_VALUE and imageIndex to -1; it frees nothing, so it is only for records that own
// no buffers.
void UsbDevice::InitDeviceRecord(USBDEVICE& r) { r = USBDEVICE{}; }

void UsbDevice::InitHostControllerRecord(HC& r) { r = HC{}; }

// Frees the four buffers and the handle of this record and, recursively, of each child; every
// pointer is nulled and the handle reset, so a second call on the same record does nothing more.
void UsbDevice::FreeDeviceRecord(USBDEVICE& r) {
  if (r.hubHandle != INVALID_HANDLE_VALUE) CloseHandle(r.hubHandle);
  r.hubHandle = INVALID_HANDLE_VALUE;
  std::free(r.connectionInformation);
  r.connectionInformation = nullptr;
  std::free(r.configurationDescriptor);
  r.configurationDescriptor = nullptr;
  // The string descriptors form a singly linked chain; the next pointer is read before its node is
  // freed.
  while (r.stringDescriptors) {
    STRING_DESCRIPTOR_NODE* next = r.stringDescriptors->next;
    std::free(r.stringDescriptors);
    r.stringDescriptors = next;
  }
  std::free(r.nodeInformation);
  r.nodeInformation = nullptr;
  for (auto& c : r.children) FreeDeviceRecord(c);
  r.children.clear();
}

void UsbDevice::CloseAll() {
  for (auto& hc : hostControllers_) {
    if (hc.handle != INVALID_HANDLE_VALUE) CloseHandle(hc.handle);
    hc.handle = INVALID_HANDLE_VALUE;
    for (auto& d : hc.devices) FreeDeviceRecord(d);
    hc.devices.clear();
  }
  hostControllers_.clear();
  InitHostControllerRecord(building_);  // its copies of the pointers are gone with the list
}

std::vector<HC>& UsbDevice::Enumerate() {
  CloseAll();
  // Tries the ten names HCD0 to HCD9 in turn; a name that cannot be opened is skipped, so the list
  // may be shorter and a controller's position need not match n.
  for (int n = 0; n <= 9; ++n) {
    InitHostControllerRecord(building_);
    // For n = 3 this writes \\.\HCD3, eight characters, well within the 16-byte buffer.
    std::snprintf(controllerName_, sizeof controllerName_, "\\\\.\\HCD%d", n);
    building_.name = controllerName_;
    HANDLE h = CreateFileA(controllerName_, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    building_.handle = h;
    // A call that throws leaves nothing of this controller behind.
    ScopeExit release([this] {
      CloseHandle(building_.handle);
      for (auto& d : building_.devices) FreeDeviceRecord(d);
      InitHostControllerRecord(building_);
    });
    // When the query fails, driverKey stays empty.
    if (AnsiBlock key = QueryHostControllerDriverKey(h)) building_.driverKey = key.get();
    std::int32_t image = -1;
    const char* description = LookupDeviceDescription(building_.driverKey, &image);
    // Example: with no matching device on controller 2 the description becomes HCD2.
    building_.description = description ? description : "HCD" + std::to_string(n);
    building_.imageIndex = image;
    // Without a root-hub name the controller is still listed, with an empty devices vector.
    if (AnsiBlock rootHub = QueryRootHubName(h)) ScanRootHub(building_.devices, rootHub.get(), "RootHub");
    // The list gets a copy that shares the buffer pointers with building_; Dismiss keeps the guard
    // from freeing them, and CloseAll later frees them through the list and resets building_.
    hostControllers_.push_back(building_);
    release.Dismiss();
  }
  return hostControllers_;
}

// Reads the root hub's node information, opens the hub, walks its ports at tier 0 and appends the
// finished record to target; any failure before the walk frees the partial record through the
// guard and appends nothing.
void UsbDevice::ScanRootHub(std::vector<USBDEVICE>& target, const std::string& hubName, const char* label) {
  USBDEVICE r;
  InitDeviceRecord(r);
  ScopeExit release([&r] { FreeDeviceRecord(r); });
  r.rootHub = 1;
  r.hub = 0;
  r.nodeInformation = static_cast<USB_NODE_INFORMATION*>(std::calloc(1, sizeof(USB_NODE_INFORMATION)));
  r.hubName = hubName;
  r.hubPath = "\\\\.\\" + hubName;
  DWORD returned = 0;
  if (r.nodeInformation) {
    r.hubHandle = CreateFileA(r.hubPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The node-information block serves as both the input and the output buffer of the query.
  if (!r.nodeInformation || r.hubHandle == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(r.hubHandle, IOCTL_USB_GET_NODE_INFORMATION, r.nodeInformation, sizeof(USB_NODE_INFORMATION),
                       r.nodeInformation, sizeof(USB_NODE_INFORMATION), &returned, nullptr))
    return;
  r.imageIndex = -1;
  r.connected = 1;
  r.label = label;
  // The root hub is pushed before its ports are walked, so a port that names it again is refused
  // in ScanChildHub; the guard pops it however the walk ends.
  chain_.push_back(hubName);
  ScopeExit leave([this] { chain_.pop_back(); });
  ScanPorts(r, r.hubHandle, r.nodeInformation->u.HubInformation.HubDescriptor.bNumberOfPorts, 0);
  // The move copies the raw pointers without clearing them in r, so Dismiss is what keeps the
  // guard from freeing the buffers that target now holds.
  target.push_back(std::move(r));
  release.Dismiss();
}

// Turns a port whose device is a hub into a hub record. It reads the hub's node information
// through the hub's own handle, labels the port from the connection information ScanPorts stored,
// and walks the hub's ports one tier deeper. On refusal or failure the port loses its buffers and
// handle but stays a hub record with an empty label.
void UsbDevice::ScanChildHub(USBDEVICE& port, const std::string& hubName, int tier) {
  port.rootHub = 0;
  port.hub = 1;
  // A hub chain deeper than USB allows, or a hub that is already on the chain being walked (its
  // ports would name it again and again): the port keeps neither buffers nor label.
  const bool onChain = std::any_of(chain_.begin(), chain_.end(),
                                   [&hubName](const std::string& hub) { return strcasecmp(hub.c_str(), hubName.c_str()) == 0; });
  // Example: a hub on a root hub's port is tier 1, so hubs at tiers 1 to 5 are walked and a hub at
  // tier 6 is kept only as a bare record.
  if (tier > kMaxExternalHubTiers || onChain) {
    FreeDeviceRecord(port);
    return;
  }
  port.nodeInformation = static_cast<USB_NODE_INFORMATION*>(std::calloc(1, sizeof(USB_NODE_INFORMATION)));
  port.hubName = hubName;
  port.hubPath = "\\\\.\\" + hubName;
  DWORD returned = 0;
  if (port.nodeInformation) {
    port.hubHandle =
        CreateFileA(port.hubPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (!port.nodeInformation || port.hubHandle == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(port.hubHandle, IOCTL_USB_GET_NODE_INFORMATION, port.nodeInformation,
                       sizeof(USB_NODE_INFORMATION), port.nodeInformation, sizeof(USB_NODE_INFORMATION), &returned,
                       nullptr)) {
    FreeDeviceRecord(port);
    return;
  }
  port.connected = 1;
  const USB_NODE_CONNECTION_INFORMATION* info = port.connectionInformation;
  const ULONG status = info->ConnectionStatus;  // below kStatusNameCount: ScanPorts kept the port
  // label_ is copied into port.label before ScanPorts reuses the buffer for the child ports.
  // Example: status 1 on port 3 with an empty description gives [Port3] DeviceConnected :
  // followed by the hub name.
  std::snprintf(label_, sizeof label_, "[Port%d] %s :  %s", static_cast<int>(info->ConnectionIndex),
                kStatusNames[status], port.description.empty() ? hubName.c_str() : port.description.c_str());
  port.label = label_;
  chain_.push_back(hubName);
  ScopeExit leave([this] { chain_.pop_back(); });
  ScanPorts(port, port.hubHandle, port.nodeInformation->u.HubInformation.HubDescriptor.bNumberOfPorts, tier);
}

// Queries each port from 1 to portCount and appends a record to hub.children for each port that
// answered with a known status. A port whose query failed or whose status has no name is freed and
// skipped, and a failed allocation ends the loop for the remaining ports.
void UsbDevice::ScanPorts(USBDEVICE& hub, HANDLE hubHandle, ULONG portCount, int tier) {
  for (ULONG port = 1; port <= portCount; ++port) {
    auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION*>(std::calloc(1, kConnectionInformationSize));
    if (!info) break;
    USBDEVICE p;
    InitDeviceRecord(p);
    p.connectionInformation = info;
    ScopeExit release([&p] { FreeDeviceRecord(p); });  // unless the port is kept below
    info->ConnectionIndex = port;
    DWORD returned = 0;
    // The same block is the input, carrying ConnectionIndex, and the output.
    if (!DeviceIoControl(hubHandle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info, kConnectionInformationSize, info,
                         kConnectionInformationSize, &returned, nullptr))
      continue;
    const ULONG status = info->ConnectionStatus;
    if (status >= kStatusNameCount) continue;  // a status with no name: the port answered nonsense
    if (status == DeviceConnected) {
      p.connected = 1;
      if (info->CurrentConfigurationValue == 0) p.unconfigured = 1;
    }
    if (info->DeviceIsHub) p.hub = 1;
    bool described = false;
    // The driver key and description are looked up for every status but NoDeviceConnected,
    // failures included; the lookup sets p.imageIndex even when it returns null.
    if (status != NoDeviceConnected) {
      if (AnsiBlock key = QueryPortDriverKey(hubHandle, port)) {
        p.driverKey = key.get();
        if (const char* description = LookupDeviceDescription(p.driverKey, &p.imageIndex)) {
          p.description = description;
          described = true;
        }
      }
    }
    // Descriptors are read only from a connected device, and string descriptors only when some
    // string index in the device or configuration descriptor is nonzero.
    if (configDescriptorSwitch_ == 1 && status == DeviceConnected) {
      p.configurationDescriptor = QueryConfigDescriptor(hubHandle, port, 0);
      if (p.configurationDescriptor && HasStringDescriptors(&info->DeviceDescriptor, p.configurationDescriptor))
        p.stringDescriptors =
            QueryAllStringDescriptors(hubHandle, port, &info->DeviceDescriptor, p.configurationDescriptor);
    }
    // Example: port 2 with status 0 and no hub gets the label [Port2] NoDeviceConnected, since no
    // lookup ran and described stays false.
    AnsiBlock childHub = info->DeviceIsHub ? QueryChildHubName(hubHandle, port) : nullptr;
    if (childHub) {
      ScanChildHub(p, childHub.get(), tier + 1);
    } else {
      std::snprintf(label_, sizeof label_, "[Port%d] %s%s%s", static_cast<int>(port), kStatusNames[status],
                    described ? " :  " : "", described ? p.description.c_str() : "");
      p.label = label_;
    }
    // The record is kept even when ScanChildHub stripped it; Dismiss after the move keeps the
    // guard from freeing buffers that children now holds.
    hub.children.push_back(std::move(p));
    release.Dismiss();
  }
}
