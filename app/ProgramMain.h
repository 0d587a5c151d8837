// What both executables do before their program runs.
#pragma once
#include <filesystem>
#include <functional>

namespace app {

// Opens the simulated machine ($SORVANTA_MACHINE, or the built-in demo machine) and installs it as
// the platform's backend, routes the shell to the executable's folder (the programs beside it),
// then returns what `run` returns for the machine's folder. 1 when the machine cannot be opened:
// the reason on standard error prefixed by `programName`, and in an error box titled
// `programName` (through vcl::ShowDialog) when there is a desktop (vcl::DesktopReachable).
int RunOnMachine(const char* programName, const std::function<int(const std::filesystem::path&)>& run);

}  // namespace app
