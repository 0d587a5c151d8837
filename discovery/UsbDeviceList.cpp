// DiskEnumerator: the flat USB device list and the port chains.
#include "discovery/DiskEnumerator.h"
#include "platform/vcl/SysUtils.h"

void DiskEnumerator::BuildUsbDeviceList(const std::vector<HC>& controllers) {
  if (controllers.empty()) return;
  usbDevices_.clear();
  usbDeviceBuffers_.clear();
  portChainNames_.clear();
  int k = 1;
  for (const auto& hc : controllers) CollectUsbDevices(hc.devices, IntToStr(k++));
}

void DiskEnumerator::CollectUsbDevices(std::vector<USBDEVICE> list, const AnsiString& prefix) {
  int position = 1;
  for (const auto& entry : list) {
    const AnsiString chain = prefix + "-" + IntToStr(position++);
    if (entry.connected == 1 && entry.hub != 1 && entry.unconfigured != 1) {
      usbDevices_.push_back(entry);
      // The walker frees its blocks at its next rescan; the list (and the drive records that copy
      // its entries) point into copies of their own.
      usbDeviceBuffers_.push_back(UsbBufferCopy::Take(usbDevices_.back()));
      portChainNames_.push_back(chain);
    }
    CollectUsbDevices(entry.children, chain);
  }
}
