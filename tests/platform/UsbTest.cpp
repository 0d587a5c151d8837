/*
 * Tests the USB requests a TempMachine answers. Host controllers open as \\.\HCDn and give their
 * driver key and root hub name, and the root hub, opened by that name, answers node, port
 * connection and descriptor requests. Names of varying length take two calls, one for the length
 * and one for the whole answer. The last test covers the UTF-16 to ANSI conversion that WideAt
 * uses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"
#include "platform/win32/handles.h"
#include "platform/win32/usb.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Controller 0 has a root hub with three ports. Port 2 carries a device with one product string in
// language 1033, and port 3 fails with its described error. Controller 2 only fails its open with
// error 5, and no controller 1 is described.
json UsbTree() {
  return json::parse(R"({"usb": {"controllers": [
    {"number": 0, "driverKey": "{36fc9e60-c465-11cf-8056-444553540000}\\0000",
     "rootHub": {"name": "USB#ROOT_HUB20#4&1", "portCount": 3, "ports": [
       {"port": 2, "driverKey": "{36fc9e60}\\0002", "device": {"vendorId": 4660, "iProduct": 2},
        "strings": {"languages": [1033], "2": "Stick \u00e9"}},
       {"port": 3, "error": 31}]}},
    {"number": 2, "openError": 5}]}})");
}

HANDLE Open(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The UTF-16 name at `offset` of an answer block, as UTF-8.
std::string WideAt(const std::vector<BYTE>& block, size_t offset) {
  // One WCHAR more than the copied bytes fill stays zero, so the name always ends even if the
  // answer has no terminator of its own.
  std::vector<WCHAR> wide((block.size() - offset) / 2 + 1, 0);
  std::memcpy(wide.data(), block.data() + offset, block.size() - offset);
  char text[256] = {};
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text, sizeof text, nullptr, nullptr);
  return text;
}

}  // namespace

TEST(UsbRequests, ControllersOpenByNumber) {
  TempMachine m(UsbTree());
  // Controller names are matched without regard to case. An undescribed number is not found, and
  // controller 2 fails with the access error from its "openError".
  HANDLE hcd0 = Open("\\\\.\\hcd0");
  ASSERT_NE(hcd0, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("\\\\.\\HCD1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("\\\\.\\HCD2"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(hcd0);
}

TEST(UsbRequests, NamesComeInTwoRequests) {
  TempMachine m(UsbTree());
  HANDLE hcd = Open("\\\\.\\HCD0");
  ASSERT_NE(hcd, INVALID_HANDLE_VALUE);
  // The first request gives the length of the whole answer.
  std::vector<BYTE> first(sizeof(USB_HCD_DRIVERKEY_NAME));
  DWORD returned = 0;
  // Six bytes hold the 4-byte length and one UTF-16 unit. The length counts its own 4 bytes plus
  // two bytes for each character and for the terminating zero.
  ASSERT_TRUE(DeviceIoControl(hcd, IOCTL_GET_HCD_DRIVERKEY_NAME, first.data(), 6, first.data(), 6, &returned, nullptr));
  ULONG length = 0;
  std::memcpy(&length, first.data(), 4);
  const std::string key = "{36fc9e60-c465-11cf-8056-444553540000}\\0000";
  EXPECT_EQ(length, 4 + 2 * (key.size() + 1));
  std::vector<BYTE> full(length);
  ASSERT_TRUE(
      DeviceIoControl(hcd, IOCTL_GET_HCD_DRIVERKEY_NAME, full.data(), length, full.data(), length, &returned, nullptr));
  EXPECT_EQ(returned, length);
  EXPECT_EQ(WideAt(full, 4), key);

  // 0x220408 asks a controller for its root hub's name ...
  ASSERT_TRUE(DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, first.data(), 6, &returned, nullptr));
  std::memcpy(&length, first.data(), 4);
  full.assign(length, 0);
  ASSERT_TRUE(
      DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, full.data(), length, full.data(), length, &returned, nullptr));
  const std::string hubName = WideAt(full, 4);
  EXPECT_EQ(hubName, "USB#ROOT_HUB20#4&1");
  CloseHandle(hcd);

  // ... and a hub for its node information.
  HANDLE hub = Open(("\\\\.\\" + hubName).c_str());
  ASSERT_NE(hub, INVALID_HANDLE_VALUE);
  USB_NODE_INFORMATION info{};
  ASSERT_TRUE(
      DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &returned, nullptr));
  EXPECT_EQ(returned, 76u);
  EXPECT_EQ(info.u.HubInformation.HubDescriptor.bNumberOfPorts, 3);

  // Per-port names carry the port number first; a port without a hub has an empty name.
  std::vector<BYTE> port(10, 0);
  port[0] = 2;
  ASSERT_TRUE(
      DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port.data(), 10, port.data(), 10, &returned, nullptr));
  // A port block puts the port number at byte 0, the length at byte 4 and the name at byte 8. Port
  // 2 has no hub behind it, so its length of 10 is that header plus one terminating unit.
  std::memcpy(&length, port.data() + 4, 4);
  EXPECT_EQ(length, 10u);
  // The driver key length comes back even though 10 bytes cannot hold the name: 8 + 2 * 16 = 40.
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port.data(), 10, port.data(), 10,
                              &returned, nullptr));
  std::memcpy(&length, port.data() + 4, 4);
  EXPECT_EQ(length, 8 + 2 * (std::strlen("{36fc9e60}\\0002") + 1));
  port[0] = 4;
  EXPECT_FALSE(
      DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port.data(), 10, port.data(), 10, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(hub);
}

TEST(UsbRequests, PortsAnswerTheirConnectionAndDescriptors) {
  TempMachine m(UsbTree());
  HANDLE hub = Open("\\\\.\\USB#ROOT_HUB20#4&1");
  ASSERT_NE(hub, INVALID_HANDLE_VALUE);
  struct PortCase {
    ULONG port;
    BOOL ok;
    ULONG status;
  };
  for (const PortCase& c : {PortCase{1, TRUE, NoDeviceConnected}, PortCase{2, TRUE, DeviceConnected},
                            PortCase{3, FALSE, 0}, PortCase{0, FALSE, 0}}) {
    // Each port gets a fresh 366-byte block with its number in the first 4 bytes, and the test
    // reads the connection status at byte 31. Port 1 is not described and reads as empty, port 3
    // fails through its described error, and port 0 is refused.
    std::vector<BYTE> block(366, 0);
    std::memcpy(block.data(), &c.port, 4);
    DWORD returned = 0;
    EXPECT_EQ(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, block.data(), 366, block.data(), 366,
                              &returned, nullptr),
              c.ok)
        << c.port;
    if (!c.ok) continue;
    ULONG status = 0;
    std::memcpy(&status, block.data() + 31, 4);
    EXPECT_EQ(status, c.status) << c.port;
    if (c.status == DeviceConnected) {
      EXPECT_EQ(block[4], 18);                            // bLength of the device descriptor
      EXPECT_EQ(block[4 + 8] | block[4 + 9] << 8, 4660);  // idVendor
      EXPECT_EQ(block[19], 2);                            // iProduct
      EXPECT_EQ(block[22], 1);                            // current configuration
      EXPECT_EQ(block[24], 0);                            // not a hub
    }
  }

  // The configuration descriptor: first its 9 bytes, then its total length.
  std::vector<BYTE> request(12 + 9, 0);
  // The block has the port at byte 0 and a setup packet whose byte 7 names the descriptor type and
  // byte 10 the length wanted. The descriptor follows from byte 12, so 12 + 9 = 21 bytes come
  // back.
  request[0] = 2;
  request[7] = USB_CONFIGURATION_DESCRIPTOR_TYPE;
  request[10] = 9;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request.data(), 21, request.data(),
                              21, &returned, nullptr));
  EXPECT_EQ(returned, 21u);
  EXPECT_EQ(request[12], 9);
  EXPECT_EQ(request[13], USB_CONFIGURATION_DESCRIPTOR_TYPE);
  // A total of 9 means the configuration has nothing beyond its own descriptor, so no second
  // request is needed.
  const int total = request[14] | request[15] << 8;
  EXPECT_EQ(total, 9);

  // A string descriptor in UTF-16; a language the device does not have is refused.
  std::vector<BYTE> string(12 + 255, 0);
  // Byte 6 picks string index 2, the device's iProduct. Bytes 8 and 9 give language 0x0409, which
  // is 1033, the one language described.
  string[0] = 2;
  string[6] = 2;
  string[7] = USB_STRING_DESCRIPTOR_TYPE;
  string[8] = 0x09;
  string[9] = 0x04;
  string[10] = 255;
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, string.data(), 267, string.data(),
                              267, &returned, nullptr));
  // "Stick é" is 7 UTF-16 units, so the descriptor takes 2 + 14 = 16 bytes after the 12-byte
  // header. The accented letter is the seventh unit, at byte 14 + 2 * 6.
  EXPECT_EQ(returned, 12u + 2 + 2 * 7);
  EXPECT_EQ(string[12], 2 + 2 * 7);
  EXPECT_EQ(string[13], USB_STRING_DESCRIPTOR_TYPE);
  EXPECT_EQ(string[14 + 12] | string[15 + 12] << 8, 0xE9);  // the accented letter as one UTF-16 unit
  string[8] = 0x07;
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, string.data(), 267, string.data(),
                               267, &returned, nullptr));
  // A hub request sent to a controller is not one it knows.
  HANDLE hcd = Open("\\\\.\\HCD0");
  EXPECT_FALSE(DeviceIoControl(hcd, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, request.data(), 21, request.data(), 21,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(hcd);
  CloseHandle(hub);
}

TEST(WideCharToMultiByte, ConvertsUtf16ToTheAnsiCodePage) {
  // The counts are 'A' 1 byte, the accented letter 2, the surrogate pair 4, the lone high
  // surrogate 3 as the replacement character, 'z' 1 and the terminator 1, giving 12 in UTF-8.
  const WCHAR text[] = {u'A', 0x00E9, 0xD83D, 0xDE00, 0xD800, u'z', 0};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 1 + 2 + 4 + 3 + 1 + 1);
  char out[16] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr), 12);
  EXPECT_STREQ(out, "A\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdz");
  // Two units need 3 bytes, so a 2-byte buffer fails. A count of 1 includes no terminator, so
  // exactly one byte is written.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 2, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 1, out, 1, nullptr, nullptr), 1);
}
