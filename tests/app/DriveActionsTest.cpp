// The window's actions on a drive (secure format, diagnostic scan, the firmware update's Go and the
// tray's firmware item) with another maker's drive selected: none of them reaches the drive, and
// no unlock (the end of a firmware check, of any dialog) makes their labels reachable again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

constexpr int kZelvo = 1;  // a supported drive
constexpr int kOrlin = 2;  // the other maker's hard disk (E:)

class DriveActions : public MainWindowTest {
 protected:
  void StartOnDemo() {
    json m = DemoMachine();
    m["settings"]["makerHost"] = "127.0.0.1:1";  // nothing listens there: a check fails at once
    for (auto& d : m["disks"])
      if (d["number"] == kZelvo) d["drive"]["security"]["frozen"] = false;
    Start(m);
    ShowAndActivate();
    auto& disk = (*machine)->Disks()[kOrlin];
    log = std::make_shared<CommandLog>(disk.drive);
    disk.drive = log;
  }
  void Select(int index) {
    form->cboDrives->SetItemIndex(index);
    form->cboDrivesChange(form->cboDrives);
  }
  void ExpectActionsHidden() {
    EXPECT_FALSE(form->lbFormat->Visible());
    EXPECT_FALSE(form->lbUpdate->Visible());
    EXPECT_FALSE(form->lbScan->Visible());
    EXPECT_EQ(form->lbFormatW->FontColor(), 0x808080u);
    EXPECT_EQ(form->lbUpdateW->FontColor(), 0x808080u);
    EXPECT_EQ(form->lbScanW->FontColor(), 0x808080u);
  }
  // Serves the GUI thread a while, so that a thread or a check started by mistake would show.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      vcl::CheckSynchronize();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

  std::shared_ptr<CommandLog> log;
};

}  // namespace

TEST_F(DriveActions, AnotherMakersDriveIsNeverTouchedByTheActionsNorUnlockedByAFirmwareCheck) {
  struct EntryPoint {
    const char* name;
    std::function<void(TfrmMainForm&)> click;
  };
  const std::vector<EntryPoint> entries = {
      {"secure format", [](TfrmMainForm& f) { f.lbFormatClick(f.lbFormat); }},
      {"diagnostic scan", [](TfrmMainForm& f) { f.lbScanClick(f.lbScan); }},
      {"firmware Go", [](TfrmMainForm& f) { f.lbUpdateClick(f.lbUpdate); }},
      {"tray firmware item", [](TfrmMainForm& f) { f.FWUpdate1Click(f.FWUpdate1); }},
  };
  // How the window came to the unsupported selection.
  struct Phase {
    const char* name;
    std::function<void()> reach;
  };
  const std::vector<Phase> phases = {
      {"chosen in the selector", [] {}},
      {"after a firmware check ended",
       [this] {
         // The check's end unlocks the window (message 45: nothing listens on the host).
         form->CheckFirmwareUpdate();
         ASSERT_EQ(form->busyState, kIdle);
       }},
      {"after a check of the supported drive, then chosen",
       [this] {
         Select(kZelvo);
         form->lbUpdateClick(form->lbUpdate);
         ASSERT_TRUE(PumpUntil([&] { return form->busyState == kIdle; }));
         Select(kOrlin);
       }},
  };
  for (const auto& phase : phases) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(std::string(phase.name) + ", " + entry.name);
      vcl::ScopedDialogService dialogs;
      StartOnDemo();
      Select(kOrlin);
      ASSERT_FALSE(TfrmMainForm::IsSupportedDrive(form->drives[kOrlin]));
      phase.reach();
      ExpectActionsHidden();
      const std::size_t shown = dialogs.Requests().size();
      log->Take();  // what the status refresh read
      entry.click(*form);
      Settle();
      EXPECT_TRUE(log->Take().empty()) << "a command reached the other maker's drive";
      EXPECT_EQ(form->busyState, kIdle);
      EXPECT_EQ(dialogs.Requests().size(), shown) << "no question, no check: " << ::testing::PrintToString(Instructions(dialogs));
      EXPECT_EQ(form->cboDrives->Items().Count(), 4);
      EXPECT_TRUE(form->cboDrives->Enabled());
      ExpectActionsHidden();
      // And an unlock after it, as any ending operation does, keeps them hidden.
      form->SetBusyState(false);
      ExpectActionsHidden();
    }
  }
}

TEST_F(DriveActions, ASupportedDriveGetsItsActionsBackAfterAnUnsupportedOne) {
  vcl::ScopedDialogService dialogs;
  StartOnDemo();
  Select(kOrlin);
  ExpectActionsHidden();
  Select(kZelvo);
  EXPECT_TRUE(form->lbFormat->Visible());
  EXPECT_TRUE(form->lbUpdate->Visible());
  EXPECT_TRUE(form->lbScan->Visible());
  EXPECT_EQ(form->lbFormatW->FontColor(), 0xFFFFFFu);
}
