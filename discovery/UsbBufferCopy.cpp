#include "discovery/UsbBufferCopy.h"

#include <algorithm>
#include <cstring>

namespace {

// Size of a configuration-descriptor block: the request header and the whole descriptor, whose
// total length (16-bit, at data offset 2) the walker checked when it kept the block.
std::size_t ConfigurationBlockSize(const USB_DESCRIPTOR_REQUEST* request) {
  USHORT total = 0;
  std::memcpy(&total, request->Data + offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength), sizeof total);
  return kUsbDescriptorRequestHeader + total;
}

// Size of one string-descriptor node: its header and the descriptor's own length.
std::size_t StringNodeSize(const STRING_DESCRIPTOR_NODE* node) {
  return std::max(sizeof(STRING_DESCRIPTOR_NODE),
                  offsetof(STRING_DESCRIPTOR_NODE, stringDescriptor) + node->stringDescriptor.bLength);
}

}  // namespace

std::shared_ptr<const UsbBufferCopy> UsbBufferCopy::Take(USBDEVICE& record) {
  auto copy = std::make_shared<UsbBufferCopy>();
  copy->CopyBlocks(record);
  return copy;
}

void* UsbBufferCopy::Keep(const void* source, std::size_t size) {
  auto block = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(block.get(), source, size);
  blocks_.push_back(std::move(block));
  return blocks_.back().get();
}

void UsbBufferCopy::CopyBlocks(USBDEVICE& r) {
  r.hubHandle = INVALID_HANDLE_VALUE;
  if (r.nodeInformation)
    r.nodeInformation = static_cast<USB_NODE_INFORMATION*>(Keep(r.nodeInformation, sizeof(USB_NODE_INFORMATION)));
  if (r.connectionInformation)
    r.connectionInformation = static_cast<USB_NODE_CONNECTION_INFORMATION*>(
        Keep(r.connectionInformation, UsbDevice::kConnectionInformationSize));
  if (r.configurationDescriptor)
    r.configurationDescriptor = static_cast<USB_DESCRIPTOR_REQUEST*>(
        Keep(r.configurationDescriptor, ConfigurationBlockSize(r.configurationDescriptor)));
  STRING_DESCRIPTOR_NODE** link = &r.stringDescriptors;
  for (const STRING_DESCRIPTOR_NODE* node = r.stringDescriptors; node; node = node->next) {
    auto* kept = static_cast<STRING_DESCRIPTOR_NODE*>(Keep(node, StringNodeSize(node)));
    kept->next = nullptr;
    *link = kept;
    link = &kept->next;
  }
  for (auto& child : r.children) CopyBlocks(child);
}
