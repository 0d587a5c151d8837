/*
 * Builds a device tree from a JSON machine description and checks the configuration manager,
 * SetupAPI class image list and UUID parsing calls against it. Each test installs a TempMachine
 * whose description supplies the nodes, their status, registry properties, resource descriptors
 * and injected errors, and the calls answer from that tree. The root has two children: a PCI
 * controller holding one disk whose id lookup carries a scripted error, and a node with an empty
 * resource list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/cfgmgr.h"
#include "platform/win32/errors.h"
#include "platform/win32/guid.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// The controller's properties show each form a value may take: a plain string, a list, a number, a
// GUID, a string given only by length, an absent value, and a numbered property with an explicit
// registry type and bytes.
json Tree() {
  return json::parse(R"({
    "windows": {"computerName": "Office-PC"},
    "devices": {
      "classImages": {"{4D36E96A-E325-11CE-BFC1-08002BE10318}": 5},
      "root": {"id": "HTREE\\ROOT\\0", "children": [
        {"id": "PCI\\VEN_8086&DEV_7111\\3&1", "status": "0x0180200A", "problem": 0,
         "properties": {"deviceDesc": "IDE Controller", "hardwareId": ["PCI\\VEN_8086", "PCI\\CC_0101"],
                        "uiNumber": 2, "busTypeGuid": {"guid": "{c8ebdfb0-b510-11d0-80e5-00a0c92542e3}"},
                        "friendlyName": {"text": "Long", "length": 300}, "mfg": {"absent": true},
                        "28": {"type": 3, "bytes": "01 02"}},
         "resources": [{"io": ["0x1F0", "0x1F7"]}, {"irq": 14}, {"memory": ["0xFE000000", "0xFE0003FF"]},
                       {"dma": 3}],
         "children": [{"id": "IDE\\DISK\\0", "errors": {"id": 26}}]},
        {"id": "ROOT\\NONE\\0", "resources": []}
      ]}}})");
}

// Returns whatever the lookup left in dn, which starts at 0; a failed lookup records a test
// failure but does not stop the test.
DEVINST Locate(const char* id) {
  DEVINST dn = 0;
  EXPECT_EQ(CM_Locate_DevNodeA(&dn, const_cast<char*>(id), 0), CR_SUCCESS) << id;
  return dn;
}

}  // namespace

TEST(ConfigurationManager, NavigatesTheTree) {
  TempMachine m(Tree());
  DEVINST root = 0, child = 0, next = 0, parent = 0;
  ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Child(&child, root, 0), CR_SUCCESS);
  // The lookup ignores case: the lower-case path finds the same node as the root's first child.
  EXPECT_EQ(child, Locate("pci\\ven_8086&dev_7111\\3&1"));
  ASSERT_EQ(CM_Get_Sibling(&next, child, 0), CR_SUCCESS);
  EXPECT_EQ(next, Locate("ROOT\\NONE\\0"));
  // The second child is the last one, and the root has no siblings, so both calls ask for a
  // sibling that does not exist.
  EXPECT_EQ(CM_Get_Sibling(&next, next, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Sibling(&next, root, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Child(&next, Locate("ROOT\\NONE\\0"), 0), CR_NO_SUCH_DEVNODE);
  ASSERT_EQ(CM_Get_Parent(&parent, child, 0), CR_SUCCESS);
  EXPECT_EQ(parent, root);
  EXPECT_EQ(CM_Get_Parent(&parent, root, 0), CR_NO_SUCH_DEVNODE);
  // A number that names no node is invalid, which differs from a real node that has no parent.
  EXPECT_EQ(CM_Get_Parent(&parent, 999, 0), CR_INVALID_DEVNODE);
  DEVINST dn = 0;
  EXPECT_EQ(CM_Locate_DevNodeA(&dn, const_cast<char*>("ROOT\\ABSENT"), 0), CR_NO_SUCH_DEVNODE);

  char id[32];
  EXPECT_EQ(CM_Get_Device_IDA(child, id, sizeof id, 0), CR_SUCCESS);
  EXPECT_STREQ(id, "PCI\\VEN_8086&DEV_7111\\3&1");
  // The id is 25 characters long, so a 25-byte buffer holds its text but not its terminator.
  EXPECT_EQ(CM_Get_Device_IDA(child, id, 25, 0), CR_BUFFER_SMALL);  // no room for the zero
  // The disk's description scripts error 26, and the call returns that number as its result.
  EXPECT_EQ(CM_Get_Device_IDA(Locate("IDE\\DISK\\0"), id, sizeof id, 0), 26u);
  ULONG status = 0, problem = 9;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, child, 0), CR_SUCCESS);
  EXPECT_EQ(status, 0x0180200Au);
  EXPECT_EQ(problem, 0u);
}

TEST(ConfigurationManager, AnswersPropertiesByTypeAndSize) {
  TempMachine m(Tree());
  const DEVINST dn = Locate("PCI\\VEN_8086&DEV_7111\\3&1");
  struct Case {
    ULONG property;
    ULONG type;
    std::string bytes;
  };
  // The expected bytes include terminators: 14 letters and a zero for the description, two
  // zero-ended strings plus a final zero (26 bytes) for the list, a little-endian DWORD for the
  // number, and the GUID in binary layout with its first three fields stored little-endian.
  const Case cases[] = {
      {CM_DRP_DEVICEDESC, REG_SZ, std::string("IDE Controller\0", 15)},
      {CM_DRP_HARDWAREID, REG_MULTI_SZ, std::string("PCI\\VEN_8086\0PCI\\CC_0101\0\0", 26)},
      {CM_DRP_UI_NUMBER, REG_DWORD, std::string("\2\0\0\0", 4)},
      {CM_DRP_BUSTYPEGUID, REG_BINARY,
       std::string("\xb0\xdf\xeb\xc8\x10\xb5\xd0\x11\x80\xe5\x00\xa0\xc9\x25\x42\xe3", 16)},
      {28, REG_BINARY, std::string("\1\2", 2)},
  };
  for (const auto& c : cases) {
    char buffer[64] = {};
    ULONG type = 0, length = sizeof buffer;
    ASSERT_EQ(CM_Get_DevNode_Registry_PropertyA(dn, c.property, &type, buffer, &length, 0), CR_SUCCESS) << c.property;
    EXPECT_EQ(type, c.type) << c.property;
    EXPECT_EQ(std::string(buffer, length), c.bytes) << c.property;
  }
  char small[8] = {};
  ULONG length = sizeof small;
  // With an 8-byte buffer the call reports the 15 bytes it needs through length and leaves the
  // buffer untouched.
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_DEVICEDESC, nullptr, small, &length, 0), CR_BUFFER_SMALL);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(small[0], 0);  // nothing written
  char big[1024];
  length = sizeof big;
  // A string described only by its length is answered with that many bytes, 300 here.
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_FRIENDLYNAME, nullptr, big, &length, 0), CR_SUCCESS);
  EXPECT_EQ(length, 300u);
  length = sizeof big;
  // A property marked absent and one never described both report no such value.
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_MFG, nullptr, big, &length, 0), CR_NO_SUCH_VALUE);
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(dn, CM_DRP_CLASS, nullptr, big, &length, 0), CR_NO_SUCH_VALUE);
}

TEST(ConfigurationManager, WalksResourceDescriptorsOfTheAllocatedConfiguration) {
  TempMachine m(Tree());
  const DEVINST dn = Locate("PCI\\VEN_8086&DEV_7111\\3&1");
  LOG_CONF lc = 0;
  // The description gives only allocated resources, so the boot configuration has none.
  EXPECT_EQ(CM_Get_First_Log_Conf(&lc, dn, BOOT_LOG_CONF), CR_NO_MORE_LOG_CONF);
  ASSERT_EQ(CM_Get_First_Log_Conf(&lc, dn, ALLOC_LOG_CONF), CR_SUCCESS);

  RES_DES rd = 0, next = 0;
  RESOURCEID type = 99;
  // ResType_All takes the next descriptor of any kind; the io range is listed first, so its type
  // comes back as IO.
  ASSERT_EQ(CM_Get_Next_Res_Des(&rd, lc, ResType_All, &type, 0), CR_SUCCESS);
  EXPECT_EQ(type, ResType_IO);
  BYTE data[68] = {};
  ASSERT_EQ(CM_Get_Res_Des_Data(rd, data, sizeof data, 0), CR_SUCCESS);
  IO_DES io;
  std::memcpy(&io, data, sizeof io);
  EXPECT_EQ(io.IOD_Alloc_Base, 0x1F0u);
  EXPECT_EQ(io.IOD_Alloc_End, 0x1F7u);
  EXPECT_EQ(io.IOD_DesFlags & fMD_32_24, 0u);
  // One byte less than an IO_DES is refused as too small.
  EXPECT_EQ(CM_Get_Res_Des_Data(rd, data, sizeof(IO_DES) - 1, 0), CR_BUFFER_SMALL);

  // Only the memory descriptors, from the first descriptor on.
  ASSERT_EQ(CM_Get_Next_Res_Des(&next, rd, ResType_Mem, nullptr, 0), CR_SUCCESS);
  // Asking for memory from the io descriptor skips the irq entry between them.
  ASSERT_EQ(CM_Get_Res_Des_Data(next, data, sizeof data, 0), CR_SUCCESS);
  MEM_DES mem;
  std::memcpy(&mem, data, sizeof mem);
  EXPECT_EQ(mem.MD_Alloc_Base, 0xFE000000u);
  // The memory range lies above 24-bit addresses and carries the 32-bit flag.
  EXPECT_EQ(mem.MD_Flags & fMD_32_24, fMD_32);
  RES_DES last = 0;
  // After the memory descriptor the next of any kind is the dma entry, the last one listed.
  ASSERT_EQ(CM_Get_Next_Res_Des(&last, next, ResType_All, &type, 0), CR_SUCCESS);
  EXPECT_EQ(type, ResType_DMA);
  RES_DES none = 7;
  // Past the last descriptor the call fails and sets the handle to 0.
  EXPECT_EQ(CM_Get_Next_Res_Des(&none, last, ResType_All, &type, 0), CR_NO_MORE_RES_DES);
  EXPECT_EQ(none, 0u);
  // Every descriptor handle and the configuration handle are freed one by one; afterwards no
  // configuration handle is left open, and freeing a handle twice is refused.
  for (RES_DES h : {rd, next, last}) EXPECT_EQ(CM_Free_Res_Des_Handle(h), CR_SUCCESS);
  EXPECT_EQ(CM_Free_Res_Des_Handle(rd), CR_INVALID_RES_DES);  // freed already
  EXPECT_EQ(CM_Free_Log_Conf_Handle(lc), CR_SUCCESS);
  EXPECT_EQ(win32::OpenConfigurationHandleCount(), 0u);

  // An empty allocated configuration has no descriptor; the root has no configuration at all.
  ASSERT_EQ(CM_Get_First_Log_Conf(&lc, Locate("ROOT\\NONE\\0"), ALLOC_LOG_CONF), CR_SUCCESS);
  EXPECT_EQ(CM_Get_Next_Res_Des(&rd, lc, ResType_All, &type, 0), CR_NO_MORE_RES_DES);
  CM_Free_Log_Conf_Handle(lc);
  EXPECT_EQ(CM_Get_First_Log_Conf(&lc, Locate("HTREE\\ROOT\\0"), ALLOC_LOG_CONF), CR_NO_MORE_LOG_CONF);
}

TEST(ConfigurationManager, ConnectsToTheMachineByItsName) {
  TempMachine m(Tree());
  HMACHINE h = nullptr;
  // The name is matched without regard to case against the description's computer name; the handle
  // then serves the _Ex calls until it is disconnected.
  ASSERT_EQ(CM_Connect_MachineA("\\\\OFFICE-PC", &h), CR_SUCCESS);
  DEVINST root = 0, child = 0;
  EXPECT_EQ(CM_Locate_DevNode_ExA(&root, nullptr, 0, h), CR_SUCCESS);
  EXPECT_EQ(CM_Get_Child_Ex(&child, root, 0, h), CR_SUCCESS);
  EXPECT_EQ(CM_Disconnect_Machine(h), CR_SUCCESS);
  EXPECT_EQ(CM_Get_Child_Ex(&child, root, 0, h), CR_INVALID_POINTER);  // no longer connected
  // Another name is unavailable, while two backslashes with no name are malformed; a null name
  // connects to the local machine.
  EXPECT_EQ(CM_Connect_MachineA("\\\\ELSEWHERE", &h), CR_MACHINE_UNAVAILABLE);
  EXPECT_EQ(CM_Connect_MachineA("\\\\", &h), CR_INVALID_MACHINENAME);
  EXPECT_EQ(CM_Connect_MachineA(nullptr, &h), CR_SUCCESS);
  CM_Disconnect_Machine(h);
}

TEST(ConfigurationManager, DefaultBackendHasNoTree) {
  // A null backend leaves no machine description, so connecting, locating and building the image
  // list all fail.
  win32::InstallBackend(nullptr);
  DEVINST dn = 0;
  HMACHINE h = nullptr;
  EXPECT_EQ(CM_Connect_MachineA(nullptr, &h), CR_MACHINE_UNAVAILABLE);
  EXPECT_EQ(CM_Locate_DevNodeA(&dn, nullptr, 0), CR_NO_SUCH_DEVNODE);
  SP_CLASSIMAGELIST_DATA list{};
  list.cbSize = sizeof list;
  EXPECT_FALSE(SetupDiGetClassImageList(&list));
}

TEST(SetupApi, ClassImageIndexesComeFromTheBuiltList) {
  TempMachine m(Tree());
  SP_CLASSIMAGELIST_DATA list{};
  list.cbSize = 12 + 4;  // neither layout's size
  // A cbSize of neither accepted size is refused with ERROR_INVALID_USER_BUFFER.
  EXPECT_FALSE(SetupDiGetClassImageList(&list));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  list.cbSize = sizeof list;
  GUID hdc{};
  ASSERT_EQ(UuidFromStringA(reinterpret_cast<const unsigned char*>("4d36e96a-e325-11ce-bfc1-08002be10318"), &hdc),
            RPC_S_OK);
  int index = -1;
  EXPECT_FALSE(SetupDiGetClassImageIndex(&list, &hdc, &index));  // not built yet
  ASSERT_TRUE(SetupDiGetClassImageList(&list));
  EXPECT_TRUE(SetupDiGetClassImageIndex(&list, &hdc, &index));
  EXPECT_EQ(index, 5);
  GUID other = hdc;
  // Flipping one bit of the first field gives a class the list does not hold.
  other.Data1 ^= 1;
  EXPECT_FALSE(SetupDiGetClassImageIndex(&list, &other, &index));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_CLASS);
  // Destroying a second time fails, and a destroyed list answers no index.
  EXPECT_TRUE(SetupDiDestroyClassImageList(&list));
  EXPECT_FALSE(SetupDiDestroyClassImageList(&list));
  EXPECT_FALSE(SetupDiGetClassImageIndex(&list, &hdc, &index));

  json failing = Tree();
  // A description that sets imageListError makes building the list fail with that error code.
  failing["devices"]["imageListError"] = ERROR_NOT_ENOUGH_MEMORY;
  TempMachine f(failing);
  EXPECT_FALSE(SetupDiGetClassImageList(&list));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(UuidFromString, ReadsOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    RPC_STATUS status;
  };
  // Only the bare 36-character form parses, in either case; braces, a short last group, a wrong
  // separator, a non-hex digit and an empty string are refused, and a parsed value prints back
  // lower-case inside braces.
  const Case cases[] = {
      {"53f56307-b6bf-11d0-94f2-00a0c91efb8b", RPC_S_OK},
      {"53F56307-B6BF-11D0-94F2-00A0C91EFB8B", RPC_S_OK},
      {"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", RPC_S_INVALID_STRING_UUID},
      {"53f56307-b6bf-11d0-94f2-00a0c91efb8", RPC_S_INVALID_STRING_UUID},
      {"53f56307xb6bf-11d0-94f2-00a0c91efb8b", RPC_S_INVALID_STRING_UUID},
      {"53f56307-b6bf-11d0-94f2-00a0c91efb8g", RPC_S_INVALID_STRING_UUID},
      {"", RPC_S_INVALID_STRING_UUID},
  };
  for (const auto& c : cases) {
    GUID g{};
    EXPECT_EQ(UuidFromStringA(reinterpret_cast<const unsigned char*>(c.text), &g), c.status) << c.text;
    if (c.status == RPC_S_OK) {
      EXPECT_EQ(win32::GuidText(g), "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    }
  }
  GUID nil;
  std::memset(&nil, 0xAB, sizeof nil);
  // A null string yields the nil GUID; the 0xAB fill shows that every byte is overwritten.
  EXPECT_EQ(UuidFromStringA(nullptr, &nil), RPC_S_OK);
  EXPECT_EQ(win32::GuidText(nil), "{00000000-0000-0000-0000-000000000000}");
}
