// The machine never follows a symbolic link out of its folder or out of a volume's folder: not for
// a file it creates on a volume, not for a drive's image or the state files beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempFolder;

namespace {

namespace fs = std::filesystem;

// Reads the whole file byte for byte, so the checks can compare it with exactly what the test
// wrote there.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(MachineFolderLinks, AFileOnAVolumeIsNeverCreatedOrOpenedThroughALink) {
  TempFolder outside;
  std::ofstream(outside.path() / "secret") << "keep";
  TempFolder folder;
  fs::create_directories(folder.path() / "volume-C");
  // The first link points at a file that does not exist yet, so creating through it would make a
  // file outside the machine folder. The second points at an existing outside file whose contents
  // must survive.
  fs::create_symlink(outside.path() / "made", folder.path() / "volume-C" / "dangling.txt");
  fs::create_symlink(outside.path() / "secret", folder.path() / "volume-C" / "secret.txt");
  machine::ScopedMachine m(machine::Machine::Create(
      folder.path(), json{{"volumes", json::array({{{"root", "C:\\"}}})}}));
  // Each disposition that can create a file must be refused for the dangling link. The disposition
  // is streamed into the failure message to show which one went through.
  for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, CREATE_NEW}) {
    EXPECT_EQ(CreateFileA("C:\\dangling.txt", GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << disposition;
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  }
  // For a link to an existing file the error must be exactly ERROR_ACCESS_DENIED, a stricter check
  // than the dangling case, where any error will do.
  EXPECT_EQ(CreateFileA("C:\\secret.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The outside folder must show no trace of the calls: no new file, and the old one unchanged.
  EXPECT_FALSE(fs::exists(outside.path() / "made"));
  EXPECT_EQ(Contents(outside.path() / "secret"), "keep");
  // An ordinary file beside them still opens.
  HANDLE h = CreateFileA("C:\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(MachineFolderLinks, ADriveNeverWritesItsImageOrStateThroughALink) {
  TempFolder outside;
  std::ofstream(outside.path() / "image") << "keep";
  TempFolder folder;
  fs::create_directories(folder.path());
  // The image the drive would use for disk 0 is a link to a file outside the folder.
  fs::create_symlink(outside.path() / "image", folder.path() / "disk0.img");
  {
    machine::ScopedMachine m(machine::Machine::Create(
        folder.path(), json{{"disks", json::array({{{"number", 0}, {"drive", {{"model", "M"}}}}})}}));
    HANDLE h = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string sector(512, 'x');
    DWORD written = 0;
    // A sector write must fail and report zero bytes written, rather than land in the linked file.
    EXPECT_FALSE(WriteFile(h, sector.data(), 512, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(h));
  }
  // Checked after the scope closes, so the check also covers whatever the machine writes while it
  // is torn down.
  EXPECT_EQ(Contents(outside.path() / "image"), "keep");
}

TEST(MachineFolderLinks, AStateFileThatIsALinkRefusesTheMachine) {
  // Each state file name gets a fresh pair of folders, so one case's link cannot affect the other.
  for (const char* state : {"disk0.security.json", "disk0.smart.json"}) {
    TempFolder outside;
    std::ofstream(outside.path() / "state") << "keep";
    TempFolder folder;
    fs::create_directories(folder.path());
    fs::create_symlink(outside.path() / "state", folder.path() / state);
    try {
      machine::Machine::Create(folder.path(), json{{"disks", json::array({{{"number", 0}}})}});
      ADD_FAILURE() << state << ": opened";
    } catch (const std::runtime_error& e) {
      // The error message must name the offending state file.
      EXPECT_NE(std::string(e.what()).find(state), std::string::npos) << e.what();
    }
    EXPECT_EQ(Contents(outside.path() / "state"), "keep") << state;
  }
}
