// The main program's entry and the handover between instances.
#pragma once
#include <filesystem>

class TfrmMainForm;
class TSSDSplash;
class TArabMsg;

// The forms the application's form factory creates at start-up.
extern TfrmMainForm* frmMainForm;
extern TSSDSplash* SSDSplash;
extern TArabMsg* ArabMsg;

// The program's name: its mutex, its door and its main window's title.
constexpr const char* kProgramName = "Sorvanta";

// The entry of the main program. A first start (the mutex "Sorvanta" did not exist) creates the
// application and its three forms and runs the message loop until the main window closes or the
// application is told to terminate. A second start knocks at the first instance's door in
// `machineFolder` (the first restores its window from the tray and brings it to the front) and
// returns at once. An exception that reaches here is shown in the exception box. Returns 0.
int WinMain(const std::filesystem::path& machineFolder);

// The running instance's main window: the application's main form if it is a TfrmMainForm whose
// title is "Sorvanta" without regard to case (FindWindowA("TfrmMainForm", "Sorvanta")); nullptr
// before the window exists.
TfrmMainForm* FindMainWindow();

// What a second start does to the running instance: clicks the main window's hidden "Restore"
// button, brings the window to the front and sends it the activation message. Nothing when the
// window does not exist yet.
void ActivateRunningInstance();
