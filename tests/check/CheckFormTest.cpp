// The companion program's dialog on small variants of the demo machine: its three messages and
// their button, the registration address it opens, the user's language, its own event log, and
// where the main program finds it.
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "check/CheckForm.h"
#include "platform/machine/Machine.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/vcl/StringTables.h"
#include "platform/win32/program.h"
#include "platform/win32/shell.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Parsed fresh on every call, so each caller edits its own copy.
json Demo() { return json::parse(machine::Machine::DemoDescription()); }

// The demo machine with only the first `kept` of its supported drives left supported (the others
// carry another maker's model), its Internet connection and its language.
json Machine(int kept, const char* internet = "lan", int languageId = 0x0409) {
  json m = Demo();
  int supported = 0;
  // Only drives whose model starts with one of the two prefixes count as supported; all others are
  // left as they are.
  for (auto& d : m["disks"]) {
    const std::string model = d["drive"].value("model", "");
    if (model.rfind("VANTREL QX", 0) != 0 && model.rfind("Zelvo", 0) != 0) continue;
    // ++supported > kept renames every supported drive after the first kept ones, and kept 0
    // renames all of them. The new model keeps the old one's last three characters.
    if (++supported > kept) d["drive"]["model"] = "ORLIN SSD" + model.substr(model.size() - 3);
  }
  m["windows"]["internet"] = internet;
  m["windows"]["languageId"] = languageId;
  return m;
}

fs::path ProgramFolder() {
  char exe[4096] = {};
  // The current process's module path, truncated at 4096 characters, names the running test
  // executable.
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  return fs::path(exe).parent_path();
}

class CheckDialog : public ::testing::Test {
 protected:
  void Start(const json& description) {
    // The old application goes before the old machine, and the new machine is in place before the
    // new application is created and initialised. Start can therefore run several times within one
    // test.
    application.reset();
    machine.reset();
    machine = std::make_unique<testing_support::TempMachine>(description);
    application = std::make_unique<TApplication>();
    application->Initialize();
    application->CreateForm(form);
    form->show();
  }
  void TearDown() override {
    application.reset();
    machine.reset();
  }
  // Grabs the dialog into $SORVANTA_SCREENSHOTS/<name>.png when that folder is given.
  void Screenshot(const char* name) {
    // Does nothing unless the variable names a folder.
    if (const char* shots = std::getenv("SORVANTA_SCREENSHOTS"))
      form->grab().save(QDir(shots).filePath(QString(name) + ".png"));
  }

  // Fixture members outlive every application a test starts. Calls to Start do not reset them, so
  // shell keeps requests across Starts.
  vcl::ScopedDialogService dialogs;
  win32::ScopedShellRecorder shell;
  std::unique_ptr<testing_support::TempMachine> machine;
  std::unique_ptr<TApplication> application;
  TMainForm* form = nullptr;
};

TEST_F(CheckDialog, ShowsItsMessageForTheMachine) {
  const std::string en = "http://www.vantrel.example/en/registration.asp?";
  struct Case {
    const char* name;
    json machine;
    int message;
    const char* button;
    std::string address;
  };
  // message is an offset into the 30000 string table. Only 28 shows a Register button (Tag 1); 31
  // and 32 show OK. The address is still built when there is no network.
  const std::vector<Case> cases = {
      {"no-supported-drive", Machine(0), 32, "OK", en},
      {"one-supported-drive", Machine(1), 28, "Register", en + "sn=VQX4800000001234"},
      {"two-supported-drives", Machine(2), 28, "Register", en + "sn=VQX4800000001234&sn=ZS2560000000ABCD"},
      {"no-network", Machine(2, "none"), 31, "OK", en + "sn=VQX4800000001234&sn=ZS2560000000ABCD"},
      {"offline", Machine(1, "offline"), 31, "OK", en + "sn=VQX4800000001234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.machine);
    // For example message 28 expects string 30028.
    EXPECT_EQ(form->lbMsg->Caption(), LoadStr(30000 + c.message));
    EXPECT_EQ(form->lbOK->Caption(), c.button);
    EXPECT_EQ(form->lbOK->Tag, c.message == 28 ? 1 : 0);
    // The button is centred horizontally over Image2, with integer division rounding the offset
    // down.
    EXPECT_EQ(form->lbOK->Left(), form->Image2->Left() + (form->Image2->Width() - form->lbOK->Width()) / 2);
    EXPECT_EQ(form->registrationUrl, c.address);
    // The combo box lists one item per drive, and the first is selected.
    EXPECT_EQ(form->ComboBox1->Items().Count(), static_cast<int>(form->drives.size()));
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
    Screenshot(c.name);
  }
}

TEST_F(CheckDialog, RegisterOpensTheAddressAndClosesOKOnlyCloses) {
  Start(Machine(2));
  form->lbGOClick(form->lbGO);
  // Register makes exactly one shell "open" request with the registration address and hides the
  // dialog.
  ASSERT_EQ(shell.Requests().size(), 1u);
  EXPECT_EQ(shell.Requests()[0].operation, "open");
  EXPECT_EQ(shell.Requests()[0].file,
            "http://www.vantrel.example/en/registration.asp?sn=VQX4800000001234&sn=ZS2560000000ABCD");
  EXPECT_FALSE(form->isVisible());

  Start(Machine(2, "none"));
  form->lbGOClick(form->lbGO);
  // The count stays 1 because the recorder still holds the first request. With no network, the OK
  // button adds no request but still hides the dialog.
  EXPECT_EQ(shell.Requests().size(), 1u);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(CheckDialog, SpeaksTheUsersLanguage) {
  struct Case {
    int languageId;
    std::uint16_t base;
    const char* folder;
  };
  // Each language id selects a string table base and the address's folder; 0x0401 expects the same
  // base 30000 and folder "en" as the default 0x0409.
  const Case cases[] = {{0x0411, 33000, "jp"}, {0x0401, 30000, "en"}, {0x0407, 38000, "de"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languageId);
    Start(Machine(1, "lan", c.languageId));
    EXPECT_EQ(form->languageBase, c.base);
    // The message is base + 28 and the button text base + 29 in every language.
    EXPECT_EQ(form->lbMsg->Caption(), LoadStr(c.base + 28));
    EXPECT_EQ(form->lbOK->Caption(), LoadStr(c.base + 29));
    EXPECT_EQ(form->lbOK->Left(), form->Image2->Left() + (form->Image2->Width() - form->lbOK->Width()) / 2);
    EXPECT_EQ(form->registrationUrl,
              std::string("http://www.vantrel.example/") + c.folder + "/registration.asp?sn=VQX4800000001234");
    EXPECT_FALSE(form->imgS28->Visible());
  }
}

TEST_F(CheckDialog, SerialNumbersAreEscapedAndTheHostIsTheMachinesSetting) {
  json m = Machine(2);
  m["settings"]["makerHost"] = "reg.vantrel.test";
  // The serial holds &, = and a comma. The address must percent-encode them (%26, %3D, %2C), so
  // they cannot split or add parameters. The host comes from settings.makerHost.
  m["disks"][0]["drive"]["serial"] = "A1B2&x=2,sn=";
  Start(m);
  EXPECT_EQ(form->registrationUrl,
            "http://reg.vantrel.test/en/registration.asp?sn=A1B2%26x%3D2%2Csn%3D&sn=ZS2560000000ABCD");
  EXPECT_EQ(form->lbLink->Caption(), "http://reg.vantrel.test");
}

TEST_F(CheckDialog, KeepsItsOwnEventLogBesideTheMainPrograms) {
  const fs::path log = ProgramFolder() / "Log";
  fs::create_directories(log);
  { std::ofstream(log / "DevEventLog.log", std::ios::binary) << "main program's lines\r\n"; }
  Start(Machine(2));
  std::ifstream main(log / "DevEventLog.log", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(main), {}), "main program's lines\r\n");
  EXPECT_TRUE(fs::file_size(log / "CheckEventLog.log") > 0);
}

TEST(CheckProgram, IsFoundBesideTheMainProgram) {
  const std::string folder = fs::path(SORVANTA_EXE).parent_path().string();
  // Given the name with ".exe", the expected path is the bare name in the main program's folder,
  // which comes from the SORVANTA_EXE define.
  const std::string program = vcl::ProgramBesideUs(folder, "Sorvanta_check.exe");
  EXPECT_EQ(fs::path(program), fs::path(folder) / "Sorvanta_check");
}

}  // namespace
