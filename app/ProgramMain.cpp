/*
 * Opens the simulated machine and installs it as the backend, points the shell at the executable's
 * folder, then runs the program; if the machine cannot be opened, the failure is reported and 1 is
 * returned.
 */
#include "app/ProgramMain.h"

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

// Why the machine cannot be opened: on standard error, and in a message box when there is a
// desktop to show it on.
void ReportUnopenedMachine(const char* programName, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", programName, reason.c_str());
  // Without a desktop, the line on standard error is the only report.
  if (!vcl::DesktopReachable()) return;
  std::unique_ptr<TApplication> application;
  // The message box needs an application object, so a temporary one is made when none exists; it
  // is destroyed on return.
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
  // The machine stays installed until this function returns, so it covers the whole of `run`.
  machine::ScopedMachine installed(std::move(opened));
  char exe[4096] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  vcl::RouteShellExecute(std::filesystem::path(exe).parent_path().string());
  return run(folder);
}

}  // namespace app
