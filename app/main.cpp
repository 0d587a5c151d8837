// The executable Sorvanta: installs the simulated machine ($SORVANTA_MACHINE, or the built-in demo
// machine) as the platform's backend and the program's shell service, then runs the main program.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Startup.h"
#include "platform/machine/Machine.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/win32/program.h"

int main() {
  std::filesystem::path folder;
  std::unique_ptr<machine::Machine> opened;
  try {
    folder = machine::Machine::DefaultFolder();
    opened = machine::Machine::Open(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Sorvanta: %s\n", e.what());
    return 1;
  }
  machine::ScopedMachine installed(std::move(opened));
  char exe[4096] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  vcl::RouteShellExecute(std::filesystem::path(exe).parent_path().string());
  return WinMain(folder);
}
