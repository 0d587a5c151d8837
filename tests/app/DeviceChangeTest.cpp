// Device-change broadcasts: a volume's arrival or removal rescans the drive list once the window
// has been activated; other broadcasts, and broadcasts before the first activation, do not.
#include <gtest/gtest.h>

#include "platform/vcl/StringTables.h"
#include "platform/win32/messages.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

// The machine after a disk was plugged or pulled, installed in place of the fixture's.
class ChangedMachine {
 public:
  explicit ChangedMachine(const json& description) : machine_(description) {}
  machine::Machine* operator->() { return &*machine_; }

 private:
  testing_support::TempMachine machine_;
};

void SendVolumeBroadcast(WPARAM event, DWORD deviceType) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = deviceType;
  volume.dbcv_unitmask = 1u << 7;
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

}  // namespace

TEST_F(MainWindowTest, VolumeArrivalAfterActivationRescansAndSelectsTheFirstDrive) {
  Start(DemoMachineWithout({1}));
  ShowAndActivate();
  ASSERT_EQ(form->cboDrives->Items().Count(), 3);
  form->cboDrives->SetItemIndex(2);
  ChangedMachine plugged(DemoMachine());  // the Zelvo drive is plugged in
  ASSERT_TRUE(plugged->AnnounceVolumeChange(true, "D:\\"));
  EXPECT_EQ(form->drives.size(), 4u);
  EXPECT_EQ(form->cboDrives->Items().Count(), 4);
  EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
  EXPECT_EQ(form->supportedCount, 2);
  EXPECT_TRUE(form->cboDrives->Enabled());
  EXPECT_FALSE(form->scanRunning);

  // Pulled again: the list shrinks.
  ChangedMachine pulled(DemoMachineWithout({1}));
  ASSERT_TRUE(pulled->AnnounceVolumeChange(false, "D:"));
  EXPECT_EQ(form->cboDrives->Items().Count(), 3);
  EXPECT_TRUE(Instructions(dialogs).empty());
}

TEST_F(MainWindowTest, VolumeArrivalBeforeTheFirstActivationIsIgnored) {
  Start(DemoMachineWithout({1}));  // created, not yet shown
  ChangedMachine plugged(DemoMachine());
  ASSERT_TRUE(plugged->AnnounceVolumeChange(true, "D:\\"));
  EXPECT_EQ(form->cboDrives->Items().Count(), 3);
  EXPECT_TRUE(form->deviceChangeBlocked);
}

TEST_F(MainWindowTest, BroadcastsThatAreNoVolumeArrivalOrRemovalDoNotRescan) {
  Start(DemoMachineWithout({1}));
  ShowAndActivate();
  ChangedMachine plugged(DemoMachine());
  struct Case {
    const char* what;
    WPARAM event;
    DWORD deviceType;
  } cases[] = {
      {"node change", DBT_DEVNODES_CHANGED, DBT_DEVTYP_VOLUME},
      {"port arrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT},
      {"interface removal", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE},
      {"query remove", 0x8001, DBT_DEVTYP_VOLUME},
  };
  for (const auto& c : cases) {
    SendVolumeBroadcast(c.event, c.deviceType);
    EXPECT_EQ(form->cboDrives->Items().Count(), 3) << c.what;
  }
  // A broadcast without its header.
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(form->cboDrives->Items().Count(), 3);
  // One while a scan runs.
  form->scanRunning = true;
  SendVolumeBroadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME);
  form->scanRunning = false;
  EXPECT_EQ(form->cboDrives->Items().Count(), 3);
  // The same machine's arrival does rescan.
  SendVolumeBroadcast(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME);
  EXPECT_EQ(form->cboDrives->Items().Count(), 4);
}

TEST_F(MainWindowTest, RemovingTheLastDiskShowsMessage33AndEndsTheProgram) {
  Start(DemoMachine());
  ShowAndActivate();
  ChangedMachine empty(MachineWithoutDisks());
  ASSERT_TRUE(empty->AnnounceVolumeChange(false, "C:\\"));
  EXPECT_EQ(Instructions(dialogs), std::vector<std::string>{LoadStr(30033).str()});
  EXPECT_TRUE(application->Terminated());
  EXPECT_EQ(form->cboDrives->Items().Count(), 0);
}

TEST_F(MainWindowTest, VolumeChangeWhileBusyRescansWhenTheWindowIsUnlocked) {
  Start(DemoMachineWithout({1}));
  ShowAndActivate();
  form->busyState = kBusySecureFormat;
  form->SetBusyState(true);
  ChangedMachine plugged(DemoMachine());
  ASSERT_TRUE(plugged->AnnounceVolumeChange(true, "D:\\"));
  // The drive list is in use: it stays as it is.
  EXPECT_EQ(form->cboDrives->Items().Count(), 3);
  form->SetBusyState(false);
  EXPECT_TRUE(PumpUntil([&] { return form->cboDrives->Items().Count() == 4; }));
  EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
}

TEST_F(MainWindowTest, TheSelectorsChangeHandlerStaysAttachedAfterARescan) {
  Start(DemoMachine());
  ShowAndActivate();
  ChangedMachine same(DemoMachine());
  ASSERT_TRUE(same->AnnounceVolumeChange(true, "C:\\"));
  ASSERT_TRUE(form->cboDrives->OnChange);
  // A user's choice of an unsupported drive runs it: the actions lock.
  form->cboDrives->setCurrentIndex(3);
  EXPECT_FALSE(form->lbFormat->Visible());
}
