// Start-up of the main program: no disk at all, disks without a supported one, and the language of
// the start-up message.
#include <gtest/gtest.h>

#include "app/Startup.h"
#include "platform/vcl/StringTables.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

// Each case pairs a language id with the base of its string table, and message n is string base +
// n; for the second case the instruction is string 38033 and the title 38037.
TEST(Startup, AMachineWithoutDiskShowsMessage33InTheUsersLanguageAndEnds) {
  struct Case {
    int languageId;
    int base;
  } cases[] = {{0x0409, 30000}, {0x0407, 38000}, {0x0411, 33000}};
  for (const auto& c : cases) {
    testing_support::TempMachine m(MachineWithoutDisks(c.languageId));
    vcl::ScopedDialogService dialogs;
    win32::ScopedShellRecorder shell;
    EXPECT_EQ(WinMain(m->Folder()), 0);  // returns: the message loop ended at its first turn
    const auto requests = dialogs.Requests();
    // A start with no disk shows exactly one dialog, built from messages 33, 37 and 38 of the
    // chosen language.
    ASSERT_EQ(requests.size(), 1u) << c.languageId;
    EXPECT_EQ(requests[0].instruction, LoadStr(c.base + 33).str());
    EXPECT_EQ(requests[0].title, LoadStr(c.base + 37).str());
    EXPECT_EQ(requests[0].content, LoadStr(c.base + 38).str());
    EXPECT_EQ(requests[0].icon, vcl::DialogIcon::Information);
    ASSERT_EQ(requests[0].buttons.size(), 1u);
    EXPECT_EQ(requests[0].buttons[0].caption, "OK");
    // No shell request is made: without any disk the companion is not started, unlike the start
    // with disks but no supported one below.
    EXPECT_TRUE(shell.Requests().empty());
    // Once WinMain returns, no application object and no main form remain.
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(frmMainForm, nullptr);
  }
  // Pins the English text, so the lookups above are known to reach the right message: 30000 + 33
  // gives this string.
  EXPECT_EQ(LoadStr(30033), "No Hard Disk found !");
}

TEST_F(MainWindowTest, DisksWithoutASupportedOneStartTheCompanionOnce) {
  Start(DemoMachineWithoutSupportedDrives());
  ASSERT_EQ(form->drives.size(), 4u);
  EXPECT_EQ(form->supportedCount, 0);
  const auto requests = shell.Requests();
  // The companion is started once, through an "open" request with no parameters and no working
  // folder, in a normal window.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].operation, "open");
  EXPECT_EQ(requests[0].file, "Sorvanta_check.exe");
  EXPECT_EQ(requests[0].parameters, "");
  EXPECT_EQ(requests[0].directory, "");
  EXPECT_EQ(requests[0].showCommand, SW_SHOWNORMAL);
  // The window stays, on the first drive, with the three actions hidden and greyed.
  EXPECT_FALSE(application->Terminated());
  EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
  for (TLabel* click : {form->lbUpdate, form->lbFormat, form->lbScan}) EXPECT_FALSE(click->Visible()) << click->Name();
  for (TLabel* caption : {form->lbUpdateW, form->lbFormatW, form->lbScanW}) EXPECT_EQ(caption->FontColor(), 0x808080);
  EXPECT_TRUE(form->lbClose->Visible());
  EXPECT_TRUE(form->cboDrives->Enabled());
  // No message box is shown beside the companion start.
  EXPECT_TRUE(Instructions(dialogs).empty());
}

TEST_F(MainWindowTest, ASupportedDriveStartsNoCompanionAndLeavesTheActionsUsable) {
  Start(DemoMachine());
  // The demo machine lists two supported drives, so no companion is started and the three action
  // labels stay visible.
  EXPECT_EQ(form->supportedCount, 2);
  EXPECT_TRUE(shell.Requests().empty());
  EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
  for (TLabel* click : {form->lbUpdate, form->lbFormat, form->lbScan}) EXPECT_TRUE(click->Visible()) << click->Name();
}
