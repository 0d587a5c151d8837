#include "app/ProgramMain.h"

#include <cstdio>
#include <memory>

#include "platform/machine/Machine.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/win32/program.h"

namespace app {

int RunOnMachine(const char* programName, const std::function<int(const std::filesystem::path&)>& run) {
  std::filesystem::path folder;
  std::unique_ptr<machine::Machine> opened;
  try {
    folder = machine::Machine::DefaultFolder();
    opened = machine::Machine::Open(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", programName, e.what());
    return 1;
  }
  machine::ScopedMachine installed(std::move(opened));
  char exe[4096] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  vcl::RouteShellExecute(std::filesystem::path(exe).parent_path().string());
  return run(folder);
}

}  // namespace app
