// The tray menu and the autostart value: switching autostart on and off as the registry reads it
// back, hiding to the tray and back, and what the three items do in each busy state.
#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "platform/win32/registry.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

constexpr const char* kRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value "Sorvanta" as a fresh opening of the machine's folder reads it (what the next start of
// the program finds); nullopt when it is absent.
std::optional<std::string> StoredAutostart(const std::filesystem::path& machineFolder) {
  auto reopened = machine::Machine::Open(machineFolder);
  DWORD type = 0;
  std::string bytes;
  if (!reopened->RegistryValue(kRunKey, "Sorvanta", &type, &bytes)) return std::nullopt;
  EXPECT_EQ(type, REG_SZ);
  return std::string(bytes.c_str());
}

class TrayTest : public MainWindowTest {
 protected:
  std::filesystem::path MachineFolder() { return (*machine)->Folder(); }
  std::string QuotedExe() { return "\"" + application->ExeName().str() + "\""; }
};

}  // namespace

TEST_F(TrayTest, StayOnCornerSwitchesAutostartOnOffAndOnAgain) {
  Start(DemoMachine());
  ShowAndActivate();
  ASSERT_EQ(form->pmCancel->ImageIndex(), -1);
  struct Step {
    int imageIndex;
    bool stored;
  } steps[] = {{1, true}, {-1, false}, {1, true}};
  for (const auto& step : steps) {
    form->pmCancel->trigger();
    EXPECT_EQ(form->pmCancel->ImageIndex(), step.imageIndex);
    // Read back through the registry calls and from the machine's folder.
    EXPECT_EQ(form->ReadAutostartValue().str(), step.stored ? QuotedExe() : "");
    const auto stored = StoredAutostart(MachineFolder());
    EXPECT_EQ(stored.has_value(), step.stored);
    if (stored) {
      EXPECT_EQ(*stored, QuotedExe());
    }
  }
  // This run does not minimise because of the new value; the next start does.
  EXPECT_FALSE(form->autostartPresent);
  EXPECT_FALSE(form->RzTrayIcon1->Minimized());
  EXPECT_TRUE(Instructions(dialogs).empty());

  application.reset();
  application = std::make_unique<TApplication>();
  application->Initialize();
  application->CreateForm(form);
  EXPECT_TRUE(form->autostartPresent);
  EXPECT_EQ(form->pmCancel->ImageIndex(), 1);
  ShowAndActivate();
  EXPECT_TRUE(form->RzTrayIcon1->Minimized());
}

TEST_F(TrayTest, WithoutTheRunKeyTheItemKeepsItsPicture) {
  json m = DemoMachine();
  m.erase("registry");
  Start(m);
  form->pmCancel->trigger();
  EXPECT_EQ(form->pmCancel->ImageIndex(), -1);
  EXPECT_FALSE(StoredAutostart(MachineFolder()).has_value());
  // A checked item whose value cannot be deleted stays checked.
  form->pmCancel->SetImageIndex(1);
  form->pmCancel->trigger();
  EXPECT_EQ(form->pmCancel->ImageIndex(), 1);
  EXPECT_TRUE(Instructions(dialogs).empty());
}

TEST_F(TrayTest, MinimiseHidesToTheTrayAndTheRestoreButtonBringsTheWindowBack) {
  Start(DemoMachine());
  ShowAndActivate();
  form->lbMiniClick(form->lbMini);
  EXPECT_TRUE(form->RzTrayIcon1->Minimized());
  // Offscreen there is no notification area: the window is minimised, not lost, and nothing is said.
  EXPECT_TRUE(form->isMinimized() || !form->isVisible());
  EXPECT_TRUE(Instructions(dialogs).empty());
  form->Button1->click();
  EXPECT_FALSE(form->RzTrayIcon1->Minimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  // A bare minimise of the application goes to the tray as well.
  application->Minimize();
  EXPECT_TRUE(form->RzTrayIcon1->Minimized());
  application->Restore();
  EXPECT_FALSE(form->RzTrayIcon1->Minimized());
}

TEST_F(TrayTest, MenuItemsInEachBusyState) {
  Start(DemoMachine());
  ShowAndActivate();
  ASSERT_GT(form->supportedCount, 0);
  EXPECT_EQ(form->pmCancel->Caption().str(), "Stay on Corner");
  EXPECT_EQ(form->FWUpdate1->Caption().str(), "Firmware Update");
  EXPECT_EQ(form->CloseSorvanta1->Caption().str(), "Close Sorvanta");
  for (std::int32_t state : {kBusyReadScan, kBusyWriteScan, kBusySecureFormat, kBusyFirmwareUpdate}) {
    SCOPED_TRACE(state);
    form->SetBusyState(false);
    form->busyState = state;
    form->SetBusyState(true);
    const std::size_t boxes = dialogs.Requests().size();
    // No check while another operation holds the window: it would end that operation's lock.
    form->FWUpdate1->trigger();
    EXPECT_EQ(form->busyState, state);
    EXPECT_EQ(dialogs.Requests().size(), boxes);
    // Autostart switches in every state.
    form->pmCancel->trigger();
    EXPECT_EQ(form->pmCancel->ImageIndex(), 1);
    form->pmCancel->trigger();
    EXPECT_EQ(form->pmCancel->ImageIndex(), -1);
    EXPECT_EQ(form->busyState, state);
  }
  EXPECT_TRUE(shell.Requests().empty());
  // Close goes through the window's own close, whatever the state, and unlocks nothing.
  form->busyState = kBusySecureFormat;
  form->CloseSorvanta1->trigger();
  EXPECT_EQ(form->busyState, kBusySecureFormat);
  EXPECT_TRUE(application->Terminated());
}

TEST_F(TrayTest, FirmwareItemStartsTheCompanionWhenNoSupportedDriveIsListed) {
  Start(DemoMachineWithoutSupportedDrives());
  ShowAndActivate();
  const std::size_t atStart = shell.Requests().size();  // the start-up's own start of it
  for (std::int32_t state : {kIdle, kBusySecureFormat}) {
    form->busyState = state;
    form->FWUpdate1->trigger();
  }
  const auto requests = shell.Requests();
  ASSERT_EQ(requests.size(), atStart + 2);
  EXPECT_EQ(requests.back().file, "Sorvanta_check.exe");
}
