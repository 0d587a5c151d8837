// The diagnostic scan tab on the demo machine's Zelvo drive (D:) on the virtual clock: the whole
// scan, an injected read failure, stops (also during a retry pause), closing and destroying the
// window during a pass, a rescan held back while a pass holds the drive, and the test thread's
// synchronise hook.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTimer>
#include <filesystem>
#include <future>

#include "app/DiskAccessThread.h"
#include "platform/win32/win32.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

constexpr int kZelvo = 1;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kWhite = 0xFFFFFF;

// The demo machine whose Zelvo reads take 0.25 s each (240 reads fill the 60 s read pass), with
// `faults` added to its drive's faults.
json ScanMachine(const json& faults = json::object()) {
  json m = DemoMachine();
  for (auto& d : m["disks"])
    if (d["number"] == kZelvo) {
      d["drive"]["faults"] = faults;
      d["drive"]["faults"]["slow"] = {{"command", "0x25"}, {"seconds", 0.25}};
    }
  return m;
}

// A virtual clock that moves 10 ms per idle turn of a wait, and counts the time waits spend.
class SteppingClock : public win32::VirtualClock {
 public:
  std::function<void(double remaining)> onIdle;
  void Idle(double remaining) override {
    if (onIdle) onIdle(remaining);
    Advance(0.01);
  }
};

// The virtual clock, which can also act on the GUI thread in the middle of a pass: each time the
// test thread reads the clock, it has `action` run on the GUI thread (and waits for it) until the
// action reports that it has acted. The pass cannot end meanwhile, so the action meets it running.
class ActingClock : public win32::VirtualClock {
 public:
  std::function<bool()> action;
  LONGLONG Now() override {
    if (action && !vcl::IsGuiThread()) {
      std::promise<bool> done;
      QMetaObject::invokeMethod(qApp, [&] { done.set_value(action && action()); }, Qt::QueuedConnection);
      if (done.get_future().get()) action = nullptr;
    }
    return VirtualClock::Now();
  }
};

class ScanTabTest : public MainWindowTest {
 protected:
  void StartOn(const json& description) {
    Start(description);
    ShowAndActivate();
    form->cboDrives->SetItemIndex(kZelvo);
    form->cboDrivesChange(form->cboDrives);
    form->btnTab6->click();
  }
  bool Idle() { return PumpUntil([&] { return form->busyState == kIdle; }); }
  std::filesystem::path TestFile() {
    return machine->folder() / "machine" / "volume-D" / "Test.tmp";
  }
  void ExpectRing(TLabel* label, TAdvCircularProgress* ring, const std::string& text, TColor colour) {
    EXPECT_EQ(label->Caption().str(), text) << label->Name().str();
    EXPECT_EQ(label->FontColor(), colour) << label->Name().str();
    EXPECT_EQ(label->Left(), ring->Left() + (ring->Width() - label->Width()) / 2) << "centred on its ring";
    EXPECT_EQ(OutsideRing(*label, *ring), "");
  }
  void ExpectIdlePage() {
    EXPECT_EQ(form->busyState, kIdle);
    EXPECT_EQ(form->lbScan->Tag, 0);
    EXPECT_TRUE(form->lbScan->Visible());
    EXPECT_EQ(form->lbScanW->Caption().str(), "Diagnostic scan");
    EXPECT_EQ(form->lbScanW->FontColor(), kWhite);
    EXPECT_FALSE(form->tmrScan->Enabled());
    EXPECT_FALSE(form->pgRead->Enabled());
    EXPECT_FALSE(form->pgWrite->Enabled());
    EXPECT_TRUE(form->cboDrives->Enabled());
    EXPECT_TRUE(form->lbClose->Visible());
    EXPECT_FALSE(form->device->HasSynchronizeHook()) << "the ended thread's hook is taken back";
  }

  // Runs `act` on the GUI thread in the middle of the pass of busy state `busy`, once its progress
  // has passed 1 per cent.
  void DuringPass(std::int32_t busy, std::function<void()> act) {
    clock.action = [this, busy, act] {
      if (form->busyState != busy || form->scanReply.progress <= 1) return false;
      act();
      return true;
    };
  }

  ActingClock clock;
  struct Install {
    explicit Install(win32::Clock* c) { win32::InstallClock(c); }
    ~Install() { win32::InstallClock(nullptr); }
  } install{&clock};
};

}  // namespace

TEST_F(ScanTabTest, AScanRunsTheReadPassThenTheWritePass) {
  StartOn(ScanMachine());
  const double start = clock.Seconds();
  form->lbScanClick(form->lbScan);
  // The read pass.
  EXPECT_EQ(form->busyState, kBusyReadScan);
  EXPECT_EQ(form->lbScan->Tag, 1);
  EXPECT_EQ(form->lbScanW->Caption().str(), "Cancel");
  EXPECT_TRUE(form->lbScan->Visible()) << "the stop control";
  EXPECT_FALSE(form->lbClose->Visible());
  EXPECT_FALSE(form->cboDrives->Enabled());
  EXPECT_FALSE(form->lbFormat->Visible());
  EXPECT_TRUE(form->pgRead->Enabled());
  EXPECT_FALSE(form->pgWrite->Enabled());
  EXPECT_TRUE(form->tmrScan->Enabled());
  ExpectRing(form->lbRRet, form->pgRead, "SCANNING", kWhite);
  ExpectRing(form->lbWRet, form->pgWrite, "WAITING", kWhite);
  EXPECT_EQ(form->scanParams.testKind, 3);
  EXPECT_EQ(form->scanParams.timeLimitSec, 60);
  EXPECT_EQ(form->scanParams.testFileName.str(), "");
  // The ring follows the progress on every third tick.
  ASSERT_TRUE(PumpUntil([&] { return form->busyState != kBusyReadScan || form->pgRead->Position() > 0; }));
  ASSERT_TRUE(Idle());

  ExpectRing(form->lbRRet, form->pgRead, "PASS", kLime);
  EXPECT_EQ(form->pgRead->Position(), 100);
  EXPECT_GE(clock.Seconds() - start, 60.0) << "the read pass ran for its time limit";
  EXPECT_EQ(form->scanParams.testKind, 4) << "the write pass ran";
  EXPECT_EQ(form->scanParams.testFileName.str(), "Test.tmp");
  EXPECT_EQ(form->scanParams.testFileSizeKb, 524288u);
  EXPECT_EQ(form->scanParams.amountMb, 512);
  ExpectRing(form->lbWRet, form->pgWrite, "PASS", kLime);
  EXPECT_EQ(form->pgWrite->Position(), 100);
  EXPECT_EQ(form->scanReply.result, 1);
  EXPECT_EQ(form->scanReply.totals.randomWriteTotals.bytes, 0u) << "totals are not accumulated";
  EXPECT_FALSE(std::filesystem::exists(TestFile())) << "the test file is gone";
  ExpectIdlePage();
}

TEST_F(ScanTabTest, AStopDuringTheWritePassKeepsTheReadPassAndRemovesTheTestFile) {
  StartOn(ScanMachine());
  DuringPass(kBusyWriteScan, [&] {
    EXPECT_FALSE(form->pgRead->Enabled());
    EXPECT_TRUE(form->pgWrite->Enabled());
    ExpectRing(form->lbWRet, form->pgWrite, "SCANNING", kWhite);
    form->lbScanClick(form->lbScan);
  });
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE(Idle());
  ExpectRing(form->lbRRet, form->pgRead, "PASS", kLime);
  ExpectRing(form->lbWRet, form->pgWrite, "User Cancel", kRed);
  EXPECT_FALSE(std::filesystem::exists(TestFile()));
  ExpectIdlePage();
}

TEST_F(ScanTabTest, AFailingReadShowsTheResultTextAndStopsBeforeTheWritePass) {
  StartOn(ScanMachine({{"badRanges", {{{"first", 0}, {"last", 600000000}}}}}));
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE(Idle());
  ExpectRing(form->lbRRet, form->pgRead, "ReadFile Command Failed", kRed);
  ExpectRing(form->lbWRet, form->pgWrite, "STOP", kWhite);
  EXPECT_EQ(form->scanParams.testKind, 3) << "no write pass";
  ExpectIdlePage();
}

TEST_F(ScanTabTest, AStopEndsTheReadPassAndTheWritePassDoesNotRun) {
  StartOn(ScanMachine());
  DuringPass(kBusyReadScan, [&] {
    form->lbScanClick(form->lbScan);  // Cancel
    EXPECT_EQ(form->lbScanW->FontColor(), 0x808080u);
    EXPECT_FALSE(form->lbScan->Visible());
    EXPECT_FALSE(form->tmrScan->Enabled());
  });
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE(Idle());
  ExpectRing(form->lbRRet, form->pgRead, "User Cancel", kRed);
  ExpectRing(form->lbWRet, form->pgWrite, "STOP", kWhite);
  EXPECT_LT(form->pgRead->Position(), 100);
  EXPECT_EQ(form->scanParams.testKind, 3);
  ExpectIdlePage();
}

TEST_F(ScanTabTest, AStopDuringARetryPauseEndsThePassAtOnce) {
  // Every read fails: the pass pauses 10 s before each of its three re-reads. The stop comes in the
  // first pause; the waits it cuts short cost at most one 10 ms turn each.
  SteppingClock stepping;
  win32::InstallClock(&stepping);
  StartOn(ScanMachine({{"badRanges", {{{"first", 0}, {"last", 600000000}}}}}));
  std::atomic<int> longWaits{0};
  stepping.onIdle = [&](double remaining) {
    if (remaining > 9.0 && longWaits++ == 0) form->device->StopTest();  // what lbScanClick asks for
  };
  const double start = stepping.Seconds();
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE(Idle());
  stepping.onIdle = nullptr;
  EXPECT_LT(stepping.Seconds() - start, 1.0) << "three pauses of 10 s would take 30 s";
  // The re-reads left run without their pauses and fail as the reads did.
  ExpectRing(form->lbRRet, form->pgRead, "ReadFile Command Failed", kRed);
  ExpectRing(form->lbWRet, form->pgWrite, "STOP", kWhite);
  win32::InstallClock(&clock);
}

TEST_F(ScanTabTest, ClosingTheWindowDuringAPassStopsItAndClosesAfterItsThread) {
  struct Case {
    const char* name;
    std::int32_t busy;  // the pass running when the window is closed
  } cases[] = {{"read pass", kBusyReadScan}, {"write pass", kBusyWriteScan}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn(ScanMachine());
    DuringPass(c.busy, [&] {
      EXPECT_FALSE(form->close()) << "the window waits for the pass's thread";
      EXPECT_TRUE(form->isVisible());
    });
    form->lbScanClick(form->lbScan);
    ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); }));
    EXPECT_EQ((c.busy == kBusyReadScan ? form->lbRRet : form->lbWRet)->Caption().str(), "User Cancel");
    EXPECT_EQ(form->scanParams.testKind, c.busy == kBusyReadScan ? 3 : 4) << "no pass started after the close";
    EXPECT_FALSE(std::filesystem::exists(TestFile())) << "the test file is removed";
  }
}

TEST_F(ScanTabTest, DestroyingTheWindowDuringAPassStopsAndWaitsForIt) {
  StartOn(ScanMachine());
  bool destroyed = false;
  DuringPass(kBusyWriteScan, [&] {
    QTimer::singleShot(0, [&] {
      application.reset();  // deletes the window: the pass is stopped and waited for first
      destroyed = true;
    });
  });
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
  EXPECT_FALSE(std::filesystem::exists(TestFile()));
}

TEST_F(ScanTabTest, ARescanDuringAPassWaitsForTheEndOfTheScan) {
  StartOn(ScanMachine());
  form->lbScanClick(form->lbScan);
  ASSERT_TRUE((*machine)->UnplugDisk(3));  // the USB disk goes: F: is announced as removed
  EXPECT_EQ(form->drives.size(), 4u) << "the list is not rebuilt under the running pass";
  EXPECT_FALSE(form->cboDrives->Enabled());
  form->tmrLifeTimer(nullptr);  // the periodic refresh does not touch the device either
  DuringPass(kBusyReadScan, [&] { form->lbScanClick(form->lbScan); });  // stop
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(PumpUntil([&] { return form->drives.size() == 3u; })) << "the rescan runs after the scan";
}

TEST(DiskAccess, TheTestKindChoosesTheRunnerAndOtherKindsRunNothing) {
  struct Case {
    std::int32_t kind;
    std::uint8_t result;
  } cases[] = {{0, 0}, {5, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    HARD_DRIVE drive;
    DiskDevice device;
    PARAM_LIST params;
    params.testKind = c.kind;
    REPLY_LIST reply;
    std::atomic_bool completed{false};
    reply.onComplete = [&] { completed = true; };
    new DiskAccess(&drive, &device, &params, &reply);
    ASSERT_TRUE(PumpUntil([&] { return completed.load(); }));
    EXPECT_EQ(reply.result, c.result);
    EXPECT_FALSE(device.HasSynchronizeHook());
  }
}

TEST(DiskAccess, BusFlagsFollowTheWholeBusTextInExactCase) {
  struct Case {
    const char* bus;
    std::uint8_t scsi, usbSas, raid;
  } cases[] = {{"SCSI", 1, 0, 0}, {"USB", 0, 1, 0}, {"SAS", 0, 1, 0}, {"RAID", 0, 0, 1},
               {"scsi", 0, 0, 0}, {"USB3", 0, 0, 0}, {"RAID-Intel", 0, 0, 0}, {"ATA", 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    HARD_DRIVE drive;
    drive.busText = c.bus;
    PARAM_LIST params;  // kind 0: the thread ends at once
    REPLY_LIST reply;
    std::atomic_bool completed{false};
    reply.onComplete = [&] { completed = true; };
    auto* thread = new DiskAccess(&drive, nullptr, &params, &reply);
    std::uint8_t scsi = 9, usbSas = 9, raid = 9;
    thread->GetBusFlags(scsi, usbSas, raid);  // before the completion has run, the thread exists
    EXPECT_EQ(scsi, c.scsi);
    EXPECT_EQ(usbSas, c.usbSas);
    EXPECT_EQ(raid, c.raid);
    ASSERT_TRUE(PumpUntil([&] { return completed.load(); }));
  }
}
