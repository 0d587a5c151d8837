// The machine's USB tree, from machine.json "usb":
//   {"controllers": [{"number": 0,                  opens as "\\.\HCD0"; numbers may leave gaps
//                     "driverKey": "{36fc9e60-c465-11cf-8056-444553540000}\\0000",
//                     "openError": 5,              CreateFile fails with this error
//                     "rootHubNameLength": 0,      the ActualLength the root-hub name request reports
//                     "rootHub": hub}]}
// A hub:  {"name": "USB#ROOT_HUB20#...",            opens as "\\.\" + name (default: made up)
//          "portCount": 4,                           bNumberOfPorts (default: the highest port listed)
//          "openError": 5, "nodeError": 31,          CreateFile / node information fail
//          "ports": [port, ...]}
// A port: {"port": 2,                                (default: its position, from 1)
//          "status": 1,                              connection status (default 1 with a device or hub,
//                                                    else 0)
//          "error": 31,                              the connection-information request fails
//          "driverKey": "{36fc9e6c-...}\\0003",
//          "device": {"vendorId": 4660, "productId": 22136, "class": 0, "iManufacturer": 1,
//                     "iProduct": 2, "iSerialNumber": 3, "bcdUSB": 512, "configurations": 1},
//          "configuration": 1,                       current configuration value (default 1)
//          "config": {"iConfiguration": 0, "interfaces": [{"class": 8, "subClass": 6,
//                     "protocol": 80, "iInterface": 0, "endpoints": 2}]}  or "configBytes": "hex",
//          "strings": {"languages": [1033], "1": "Maker", "2": {"bytes": "hex"}},
//          "hub": hub,                               an external hub on this port
//          "hubName": "..."}                         or only the name the port reports for its hub
// Ports up to the port count that are not listed report NoDeviceConnected.
#pragma once
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/usb.h"

namespace machine {

struct UsbPortModel {
  ULONG number = 0;
  DWORD error = 0;
  ULONG status = NoDeviceConnected;
  std::u16string driverKey;
  USB_DEVICE_DESCRIPTOR device{};
  UCHAR currentConfiguration = 0;
  bool isHub = false;
  std::u16string hubName;
  std::string configuration;             // the whole configuration descriptor
  std::map<UCHAR, std::string> strings;  // string index -> descriptor bytes
  std::vector<USHORT> languages;
};

struct UsbHubModel {
  std::u16string name;
  DWORD openError = 0;
  DWORD nodeError = 0;
  UCHAR portCount = 0;
  std::map<ULONG, UsbPortModel> ports;
};

struct UsbControllerModel {
  int number = 0;
  DWORD openError = 0;
  std::u16string driverKey;
  int rootHub = -1;  // position in the hub list
  std::optional<ULONG> rootHubNameLength;
};

// USB allows five hubs in a chain below the root hub; a description with more is refused.
constexpr int kMaxExternalHubs = 5;

class UsbModel {
 public:
  // Throws DescriptionError on a malformed section (a controller, hub name or port number used
  // twice, a hub chain longer than kMaxExternalHubs); expects the schema's check passed.
  explicit UsbModel(const nlohmann::json& description);
  // The object behind "\\.\HCDn" or "\\.\" + a hub name; nullopt when the path names neither.
  // Holds nullptr after SetLastError when the controller or hub does not open.
  std::optional<std::shared_ptr<win32::KernelObject>> Open(const std::string& path) const;

  const std::vector<UsbControllerModel>& Controllers() const { return controllers_; }
  const std::vector<UsbHubModel>& Hubs() const { return hubs_; }

 private:
  // A hub and the external hubs on its ports; `at` is its JSON pointer, `tier` 0 for a root hub.
  int AddHub(const nlohmann::json& hub, const std::string& at, int tier, const std::string& defaultName);

  std::vector<UsbControllerModel> controllers_;
  std::vector<UsbHubModel> hubs_;
};

// UTF-8 to UTF-16 for the names and strings the USB stack reports.
std::u16string Utf16(const std::string& text);

}  // namespace machine
