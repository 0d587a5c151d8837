// The executable Sorvanta_check: installs the simulated machine ($SORVANTA_MACHINE, or the built-in
// demo machine) as the platform's backend and the program's shell service, then runs the companion.
#include "app/ProgramMain.h"
#include "check/CheckForm.h"

int main() {
  return app::RunOnMachine("Sorvanta_check", [](const std::filesystem::path&) { return CheckWinMain(); });
}
