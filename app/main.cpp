// The executable Sorvanta: installs the simulated machine ($SORVANTA_MACHINE, or the built-in demo
// machine) as the platform's backend and the program's shell service, then runs the main program.
#include "app/ProgramMain.h"
#include "app/Startup.h"

int main() { return app::RunOnMachine("Sorvanta", WinMain); }
