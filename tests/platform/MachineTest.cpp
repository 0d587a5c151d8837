/*
 * Tests a machine built from a JSON description. Disks open by number or by interface path, with
 * scripted open and ioctl faults. Modules can be missing whole or by single export. A bad or
 * absent description raises an error, and the default folder is chosen from environment variables.
 * The demo description's written counters are checked against the space its volumes use.
 * TempMachine builds each machine and keeps it for the test's scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/drive/Smart.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {
// One ATA disk, number 2. Its opens fail with error 32 twice. The ioctl with code 0x70000 fails
// once with 1167. The test shows these as ERROR_SHARING_VIOLATION on open and
// ERROR_DEVICE_NOT_CONNECTED on IOCTL_DISK_GET_DRIVE_GEOMETRY.
json OneDisk() {
  return json::parse(R"({
    "modules": {"missing": ["shell32.dll"], "missingProcs": {"fmifs.dll": ["FormatEx"]}},
    "disks": [{"number": 2, "path": "\\\\?\\ide#disk1", "transport": "ata",
               "faults": {"open": {"error": 32, "times": 2},
                          "ioctl": [{"code": "0x70000", "error": 1167, "times": 1}]}}]})");
}
}  // namespace

TEST(Machine, OpensItsDisksByNumberOrInterfacePath) {
  TempMachine m(OneDisk());
  // the open fault hits the first two attempts
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive2", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // The third open succeeds once the fault's two uses are spent, and the lower-case name shows
  // drive names match regardless of case.
  HANDLE h = CreateFileA("\\\\.\\physicaldrive2", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  // The interface path matches regardless of case too.
  h = CreateFileA("\\\\?\\IDE#DISK1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  DISK_GEOMETRY g{};
  // The count starts at 99, so the check shows a failed call sets it to zero.
  DWORD returned = 99;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(returned, 0u);
  // An unknown control code fails with ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(DeviceIoControl(h, 0x12345, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(h));
  // A handle stays invalid once closed; a second close fails.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Only disk 2 is described, so disk 0 is not found.
  EXPECT_EQ(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Machine, ModulesFollowTheDescription) {
  TempMachine m(OneDisk());
  // Module names match regardless of case, so "Shell32.dll" hits the listed "shell32.dll" and
  // fails to load.
  EXPECT_EQ(LoadLibraryA("Shell32.dll"), nullptr);
  HMODULE f = LoadLibraryA("fmifs.dll");
  ASSERT_NE(f, nullptr);
  // The module still loads, but only the listed export is missing; others resolve.
  EXPECT_EQ(GetProcAddress(f, "FormatEx"), nullptr);
  EXPECT_NE(GetProcAddress(f, "EnableVolumeCompression"), nullptr);
  FreeLibrary(f);
}

TEST(Machine, BadDescriptionIsReportedWithItsFile) {
  testing_support::TempFolder folder;
  std::ofstream(folder.path() / "machine.json") << "{ not json";
  try {
    // The error must name machine.json, so the broken file can be found.
    machine::Machine::Open(folder.path());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("machine.json"), std::string::npos);
  }
  // A folder that does not exist also throws.
  EXPECT_THROW(machine::Machine::Open(folder.path() / "absent"), std::runtime_error);
}

TEST(Machine, DefaultFolderIsTheNamedOneOrTheDemo) {
  testing_support::TempFolder folder;
  // A folder named in this variable is returned as is.
  setenv("SORVANTA_MACHINE", folder.path().c_str(), 1);
  EXPECT_EQ(machine::Machine::DefaultFolder(), folder.path());
  unsetenv("SORVANTA_MACHINE");
  // Without it, the demo folder lies under XDG_STATE_HOME and must already hold a description with
  // disks.
  setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
  const auto demo = machine::Machine::DefaultFolder();
  EXPECT_TRUE(std::filesystem::exists(demo / "machine.json"));
  auto m = machine::Machine::Open(demo);
  EXPECT_FALSE(m->Disks().empty());
  unsetenv("XDG_STATE_HOME");
}

// The demo drives have written at least what their volumes hold: attribute 0xF1 counts in the unit
// of the drive's type (32 KB on the QX480's BRELLIX 2.0 board, 32 MB on the Zelvo's), as the
// program reads it.
TEST(DemoMachine, WrittenCountersCoverTheDataOnTheDrives) {
  const auto demo = nlohmann::json::parse(machine::Machine::DemoDescription());
  for (const auto& disk : demo["disks"]) {
    // Sums size minus free over this disk's volumes that give a size.
    std::uint64_t used = 0;
    for (const auto& v : demo["volumes"])
      if (v.value("disk", -1) == disk["number"] && v.contains("size"))
        used += v["size"].get<std::uint64_t>() - v["free"].get<std::uint64_t>();
    for (const auto& a : disk["drive"].value("smart", nlohmann::json::object()).value("attributes", nlohmann::json::array()))
      if (a["id"] == 0xF1) {
        // Bytes per counter step are the drive type's sectors per step times 512. For example, 64
        // sectors gives 32768 bytes.
        const std::uint64_t unit = drive::WrittenUnitSectors(drive::ParseDriveDescription(disk["drive"], "demo")) * 512;
        const std::uint64_t written = a["raw"].get<std::uint64_t>() * unit;
        EXPECT_GE(written, used) << disk["drive"]["model"];
        // At most five times the used space is allowed.
        EXPECT_LE(written, used * 5) << disk["drive"]["model"];  // a plausible history, not a lifetime's
      }
  }
}
