// A machine that cannot be opened ends both programs with 1 and the reason: on standard error, and
// in an error box when there is a desktop (here the tests' offscreen application object).
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ProgramMain.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/TempMachine.h"

namespace {

// SORVANTA_MACHINE names `folder` for its lifetime.
class MachineChoice {
 public:
  explicit MachineChoice(const std::filesystem::path& folder) {
    if (const char* before = std::getenv("SORVANTA_MACHINE")) before_ = before, had_ = true;
    setenv("SORVANTA_MACHINE", folder.c_str(), 1);
  }
  ~MachineChoice() {
    if (had_) setenv("SORVANTA_MACHINE", before_.c_str(), 1);
    else unsetenv("SORVANTA_MACHINE");
  }

 private:
  std::string before_;
  bool had_ = false;
};

}  // namespace

TEST(ProgramMain, AMachineThatCannotBeOpenedIsShownInAnErrorBoxAndEndsWithOne) {
  struct Case {
    const char* name;
    const char* text;  // machine.json
    const char* says;  // a part of the message
  } cases[] = {
      {"broken", R"({"disks": [)", "/disks/0: line 1, column 12: not valid JSON"},
      {"empty", "", "(the whole file): the file is empty"},
      {"mistyped", R"({"disks": [{"number": "zero"}]})", "/disks/0/number: has the wrong type: it takes a whole number"},
  };
  for (const char* program : {"Sorvanta", "Sorvanta_check"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      testing_support::TempFolder folder;
      std::ofstream(folder.path() / "machine.json", std::ios::binary) << c.text;
      MachineChoice choice(folder.path());
      vcl::ScopedDialogService dialogs;
      bool ran = false;
      testing::internal::CaptureStderr();
      const int code = app::RunOnMachine(program, [&](const std::filesystem::path&) {
        ran = true;
        return 0;
      });
      const std::string error = testing::internal::GetCapturedStderr();
      EXPECT_EQ(code, 1);
      EXPECT_FALSE(ran);
      const std::string message = (folder.path() / "machine.json").string() + ": ";
      EXPECT_EQ(error.rfind(std::string(program) + ": " + message, 0), 0u) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      const auto requests = dialogs.Requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].title, program);
      EXPECT_EQ(std::string(program) + ": " + requests[0].content + "\n", error);
      EXPECT_EQ(requests[0].icon, vcl::DialogIcon::Error);
      ASSERT_EQ(requests[0].buttons.size(), 1u);
      EXPECT_EQ(requests[0].buttons[0].caption, "OK");
      EXPECT_EQ(Application, nullptr);  // the box's application object is gone with it
    }
  }
}

// A display named but not there (no X server answers on it): no box, and the program still ends
// with 1 and the reason instead of being ended by the windows layer for want of a display.
TEST(ProgramMain, AMachineThatCannotBeOpenedOnADisplayThatIsNotThereEndsWithOne) {
  int display = 900;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
  testing_support::TempFolder folder;
  std::ofstream(folder.path() / "machine.json", std::ios::binary) << R"({"disks": [)";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("SORVANTA_MACHINE", QString::fromStdString(folder.path().string()));
  env.insert("DISPLAY", QString(":%1").arg(display));
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(SORVANTA_EXE, {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  const QByteArray error = program.readAllStandardError();
  EXPECT_TRUE(error.contains("not valid JSON")) << error.toStdString();
}
