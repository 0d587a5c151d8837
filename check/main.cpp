// The executable Sorvanta_check: installs the simulated machine ($SORVANTA_MACHINE, or the built-in
// demo machine) as the platform's backend and the program's shell service, then runs the companion.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "check/CheckForm.h"
#include "platform/machine/Machine.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/win32/program.h"

int main() {
  std::unique_ptr<machine::Machine> opened;
  try {
    opened = machine::Machine::Open(machine::Machine::DefaultFolder());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Sorvanta_check: %s\n", e.what());
    return 1;
  }
  machine::ScopedMachine installed(std::move(opened));
  char exe[4096] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  vcl::RouteShellExecute(std::filesystem::path(exe).parent_path().string());
  return CheckWinMain();
}
