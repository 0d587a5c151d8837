/*
 * Tests three groups of calls on a TempMachine: system and version calls answered from its
 * "windows" description, file version resources built from "fileVersions", and reads and writes on
 * its "registry" store, including that writes last into a later opening of its folder. Where a
 * case needs a different description, a second machine is built from a changed copy of Windows().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/fileversion.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {
json Windows() {
  return json::parse(R"({
    "windows": {"major": 5, "minor": 1, "build": 2600, "platformId": 2, "csd": "Service Pack 3",
                "servicePackMajor": 3, "productType": 1, "suiteMask": 256, "productInfo": 6,
                "processorArchitecture": 9, "metrics": {"87": 1}, "computerName": "OFFICE-PC",
                "directory": "D:\\WINNT",
                "fileVersions": {"D:\\WINNT\\ehome\\ehshell.exe": {"version": "5.1.2700.2180", "codePage": 1252}}},
    "registry": {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions":
                   {"ProductType": "WinNT", "Count": 7, "Suites": ["Terminal", "Blade"]}}})");
}
}  // namespace

TEST(Version, GetVersionExFillsEitherStructure) {
  TempMachine m(Windows());
  // dwOSVersionInfoSize tells the call which structure it got, so the extended one goes through a
  // cast to the basic type.
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 2600u);
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_STREQ(ex.szCSDVersion, "Service Pack 3");
  EXPECT_EQ(ex.wServicePackMajor, 3);
  EXPECT_EQ(ex.wSuiteMask, 256);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOA basic{};
  basic.dwOSVersionInfoSize = sizeof basic;
  EXPECT_TRUE(GetVersionExA(&basic));
  // A size that matches neither structure is refused with ERROR_INSUFFICIENT_BUFFER.
  basic.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&basic));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  json old = Windows();
  // With "extendedVersionInfo" false the extended size is refused while the basic one still works.
  // The test expects these calls to answer from o although m still exists.
  old["windows"]["extendedVersionInfo"] = false;
  TempMachine o(old);
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  basic.dwOSVersionInfoSize = sizeof basic;
  EXPECT_TRUE(GetVersionExA(&basic));
}

TEST(Version, SystemAnswers) {
  TempMachine m(Windows());
  DWORD type = 0;
  EXPECT_TRUE(GetProductInfo(6, 0, 0, 0, &type));
  EXPECT_EQ(type, 6u);
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(GetSystemMetrics(SM_MEDIACENTER), 1);
  // A metric the description does not list reads 0.
  EXPECT_EQ(GetSystemMetrics(SM_TABLETPC), 0);

  char name[16];
  // Room for 5 fails with ERROR_BUFFER_OVERFLOW and sets size to 10, the 9 characters of
  // "OFFICE-PC" plus a terminator. On success size is 9, without the terminator.
  DWORD size = 5;
  EXPECT_FALSE(GetComputerNameA(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 10u);
  size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_STREQ(name, "OFFICE-PC");
  EXPECT_EQ(size, 9u);

  char directory[8] = "x";
  // "D:\\WINNT" has 8 characters, so a buffer of 8 leaves no room for the terminator. The call
  // returns the 9 it needs and leaves the buffer alone, while success returns the length without
  // the terminator.
  EXPECT_EQ(GetWindowsDirectoryA(directory, sizeof directory), 9u);  // the size it needs
  EXPECT_STREQ(directory, "x");
  char wide[64];
  EXPECT_EQ(GetWindowsDirectoryA(wide, sizeof wide), 8u);
  EXPECT_STREQ(wide, "D:\\WINNT");

  json none = Windows();
  none["windows"]["directory"] = nullptr;
  none["windows"].erase("productInfo");
  TempMachine n(none);
  EXPECT_EQ(GetWindowsDirectoryA(wide, sizeof wide), 0u);
  EXPECT_FALSE(GetProductInfo(6, 0, 0, 0, &type));
  EXPECT_EQ(type, PRODUCT_UNDEFINED);
}

TEST(Version, FileVersionResources) {
  TempMachine m(Windows());
  // The path differs in case from the described one yet still matches.
  const char* path = "d:\\winnt\\EHOME\\ehshell.exe";
  DWORD handle = 9;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  EXPECT_FALSE(GetFileVersionInfoA(path, 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD translation[2];
  std::memcpy(translation, value, 4);
  // The translation pairs language 0x0409 with the described code page 1252, and the
  // StringFileInfo key spells them in hexadecimal as 0409 and 04e4. A key with another language
  // finds nothing and sets length to 0.
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904e4\\FileVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "5.1.2700.2180");
  // 14 counts the 13 characters of the version plus its terminator.
  EXPECT_EQ(length, 14u);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040704E4\\FileVersion", &value, &length));
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  // Each pair of version numbers shares one DWORD, with the first in the high 16 bits.
  EXPECT_EQ(fixed.dwFileVersionMS, (5u << 16) | 1);
  EXPECT_EQ(fixed.dwFileVersionLS, (2700u << 16) | 2180);

  EXPECT_EQ(GetFileVersionInfoSizeA("D:\\WINNT\\notepad.exe", &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::vector<BYTE> foreign(64, 0);
  EXPECT_FALSE(VerQueryValueA(foreign.data(), "\\", &value, &length));
}

TEST(Registry, ReadsValuesOfTheStore) {
  TempMachine m(Windows());
  HKEY key = nullptr;
  // Key and value names are matched without regard to case, and opening through an opened key
  // joins the subkey path onto it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Absent", 0, KEY_QUERY_VALUE, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  HKEY system = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system", 0, KEY_QUERY_VALUE, &system), 0);
  ASSERT_EQ(RegOpenKeyExA(system, "CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE, &key), 0);

  DWORD type = 0, size = 0;
  // With no data buffer the call gives only the type and size: 6 is "WinNT" plus its terminator.
  ASSERT_EQ(RegQueryValueExA(key, "producttype", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);
  char text[4];
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 6u);
  char big[80];
  size = sizeof big;
  ASSERT_EQ(RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(big), &size), 0);
  EXPECT_STREQ(big, "WinNT");
  DWORD count = 0;
  size = sizeof count;
  ASSERT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(count, 7u);
  size = sizeof big;
  ASSERT_EQ(RegQueryValueExA(key, "Suites", nullptr, &type, reinterpret_cast<BYTE*>(big), &size), 0);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The list holds each string with its terminator, then one more zero: 8 + 1 + 5 + 1 + 1 = 16
  // bytes.
  EXPECT_EQ(std::string(big, size), std::string("Terminal\0Blade\0\0", 16));
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(key), 0);
  // A key closed once is an invalid handle for a second close and for queries.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, nullptr, &size), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(system), 0);
}

TEST(Registry, WritesAndDeletesValuesAndKeepsThemForTheNextOpening) {
  TempMachine m(Windows());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                          KEY_ALL_ACCESS, &key),
            0);
  const char text[] = "C:\\Program Files\\Tool.exe";
  EXPECT_EQ(RegSetValueExA(key, "Tool", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);
  // Null data with a nonzero size is an invalid parameter.
  EXPECT_EQ(RegSetValueExA(key, "Tool", 0, REG_SZ, nullptr, 4), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegDeleteValueA(key, "ProductType"), 0);
  EXPECT_EQ(RegDeleteValueA(key, "ProductType"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(key), 0);
  EXPECT_EQ(RegSetValueExA(key, "Tool", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegDeleteValueA(key, "Tool"), static_cast<LONG>(ERROR_INVALID_HANDLE));

  // A later opening of the machine's folder finds the written value and not the deleted one.
  auto reopened = machine::Machine::Open(m->Folder());
  DWORD type = 0;
  std::string bytes;
  const std::string path = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
  ASSERT_TRUE(reopened->RegistryValue(path, "tool", &type, &bytes));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(bytes, std::string(text, sizeof text));
  EXPECT_FALSE(reopened->RegistryValue(path, "ProductType", &type, &bytes));
  EXPECT_TRUE(reopened->RegistryValue(path, "Count", &type, &bytes));
}
