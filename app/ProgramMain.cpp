#include "app/ProgramMain.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/program.h"

namespace app {
namespace {

// A desktop to show a box on: the program's Qt application object, or a display the environment
// names for a platform that draws on it (not the offscreen or minimal one).
bool DisplayThere() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Why the machine cannot be opened: on standard error, and in a message box when there is a
// desktop to show it on.
void ReportUnopenedMachine(const char* programName, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", programName, reason.c_str());
  if (!DisplayThere()) return;
  std::unique_ptr<TApplication> application;
  if (!Application) application = std::make_unique<TApplication>();
  vcl::DialogRequest request;
  request.source = vcl::DialogSource::MessageBox;
  request.title = programName;
  request.content = reason;
  request.icon = vcl::DialogIcon::Error;
  request.buttons = {{"OK", IDOK}};
  request.defaultResult = IDOK;
  request.closeResult = IDOK;
  vcl::ShowDialog(request);
}

}  // namespace

int RunOnMachine(const char* programName, const std::function<int(const std::filesystem::path&)>& run) {
  std::filesystem::path folder;
  std::unique_ptr<machine::Machine> opened;
  try {
    folder = machine::Machine::DefaultFolder();
    opened = machine::Machine::Open(folder);
  } catch (const std::exception& e) {
    ReportUnopenedMachine(programName, e.what());
    return 1;
  }
  machine::ScopedMachine installed(std::move(opened));
  char exe[4096] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  vcl::RouteShellExecute(std::filesystem::path(exe).parent_path().string());
  return run(folder);
}

}  // namespace app
