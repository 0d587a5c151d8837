// The diagnostic scan tab on the demo machine's Zelvo drive (D:) on the virtual clock: the whole
// scan, an injected read failure, stops (also during a retry pause), a cancel at each moment of a
// scan, closing and destroying the window during a pass, a rescan held back while a pass holds the
// drive, a scan clicked while the status refresh waits between its open attempts, and the test
// thread's synchronise hook.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTimer>
#include <filesystem>
#include <future>

#include "app/DiskAccessThread.h"
#include "platform/win32/win32.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/RecordingBackend.h"

using namespace app_tests;
using testing_support::CallKind;
using testing_support::FILE_CALL;
using testing_support::RecordingBackend;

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

namespace {

// Runs `act` on the GUI thread for a call made on another thread, and waits for it.
void OnGuiThread(const std::function<void()>& act) {
  std::promise<void> done;
  QMetaObject::invokeMethod(qApp, [&] {
    act();
    done.set_value();
  }, Qt::QueuedConnection);
  done.get_future().wait();
}

// The test file, or the temporary name it is created and marked under ("Test.tmp.~N").
bool IsTestFile(const FILE_CALL& call) {
  return call.path.find("Test.tmp") != std::string::npos;
}

}  // namespace

// The user's cancel at each moment of a scan: it is honoured, no pass starts after it, and nothing
// is written after it - neither the write pass's test file nor its data.
TEST_F(ScanTabTest, ACancelAtAnyMomentOfAScanEndsItAndNothingIsWrittenAfterIt) {
  // Whether the test thread's call (nullptr: one of its clock readings) is the moment of the
  // cancel; asked on the GUI thread, so the window's state is read where it is written.
  using Moment = std::function<bool(TfrmMainForm&, const FILE_CALL*)>;
  struct Case {
    const char* moment;
    Moment at;  // empty: the cancel follows the start click at once
    const char* readText;
    TColor readColour;
    const char* writeText;
    TColor writeColour;
    std::int32_t lastKind;  // the test kind of the last pass that started
  };
  const auto busy = [](TfrmMainForm& f, std::int32_t state) { return f.busyState == state; };
  const Case cases[] = {
      {"right after the start click", {}, "User Cancel", kRed, "STOP", kWhite, 3},
      {"as the read pass opens the disk",
       [&](TfrmMainForm& f, const FILE_CALL* c) { return c && busy(f, kBusyReadScan); }, "User Cancel", kRed, "STOP",
       kWhite, 3},
      {"during the read pass",
       [&](TfrmMainForm& f, const FILE_CALL* c) { return !c && busy(f, kBusyReadScan) && f.scanReply.progress > 1; },
       "User Cancel", kRed, "STOP", kWhite, 3},
      {"at the end of the read pass",
       [&](TfrmMainForm& f, const FILE_CALL* c) {
         return !c && busy(f, kBusyReadScan) && f.scanReply.progress >= 100;
       },
       "PASS", kLime, "User Cancel", kRed, 3},
      {"as the write pass starts", [&](TfrmMainForm& f, const FILE_CALL* c) { return c && busy(f, kBusyWriteScan); },
       "PASS", kLime, "User Cancel", kRed, 4},
      {"as the test file is created",
       [&](TfrmMainForm& f, const FILE_CALL* c) {
         return c && busy(f, kBusyWriteScan) && c->kind == CallKind::Open && IsTestFile(*c) && c->Writes();
       },
       "PASS", kLime, "User Cancel", kRed, 4},
      {"at the first write",
       [&](TfrmMainForm& f, const FILE_CALL* c) {
         return c && busy(f, kBusyWriteScan) && c->kind == CallKind::Write;
       },
       "PASS", kLime, "User Cancel", kRed, 4},
      {"during the write pass, as a written block is read back",
       [&](TfrmMainForm& f, const FILE_CALL* c) {
         return c && busy(f, kBusyWriteScan) && c->kind == CallKind::Read && f.scanReply.progress > 1;
       },
       "PASS", kLime, "User Cancel", kRed, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    StartOn(ScanMachine());
    RecordingBackend recorder(**machine);
    std::size_t cancelAt = SIZE_MAX;  // calls from this index on came after the cancel
    std::atomic_bool cancelled{false};
    // GUI thread: clicks Cancel when the moment has come.
    auto act = [&](const FILE_CALL* call) {
      if (cancelled || !c.at(*form, call)) return false;
      EXPECT_EQ(form->lbScanW->Caption().str(), "Cancel") << "the stop control is offered";
      EXPECT_TRUE(form->lbScan->Visible());
      form->lbScanClick(form->lbScan);
      cancelAt = recorder.Count();
      cancelled = true;
      return true;
    };
    if (c.at) {
      recorder.onCall = [&](const FILE_CALL& call) {
        if (!cancelled && !vcl::IsGuiThread()) OnGuiThread([&] { act(&call); });
      };
      clock.action = [&] { return act(nullptr) || cancelled; };
    }
    form->lbScanClick(form->lbScan);
    if (!c.at) {
      form->lbScanClick(form->lbScan);
      cancelAt = recorder.Count();
      cancelled = true;
    }
    ASSERT_TRUE(Idle());
    recorder.onCall = nullptr;
    clock.action = nullptr;
    ASSERT_TRUE(cancelled) << "the moment came";

    ExpectRing(form->lbRRet, form->pgRead, c.readText, c.readColour);
    ExpectRing(form->lbWRet, form->pgWrite, c.writeText, c.writeColour);
    EXPECT_EQ(form->scanParams.testKind, c.lastKind) << "no pass started after the cancel";
    for (const FILE_CALL& call : recorder.Calls()) {
      if (call.index >= cancelAt) {
        EXPECT_FALSE(call.Writes()) << "a write after the cancel: call " << call.index << " on " << call.path;
      }
    }
    if (c.lastKind == 3) {
      for (const FILE_CALL& call : recorder.Calls()) EXPECT_FALSE(IsTestFile(call)) << "the write pass never began";
    }
    EXPECT_FALSE(std::filesystem::exists(TestFile()));
    EXPECT_EQ(form->device->StopFlag(), 0) << "the cancel ends with its scan";
    EXPECT_FALSE(form->device->StopHeld());
    ExpectIdlePage();
  }
}

// The status refresh's identification waits between its open attempts of a drive that does not
// open at once; a scan clicked in that wait starts its read pass only after the refresh has
// returned, and while the pass runs the refresh and the SMART fill leave the drive alone: the GUI
// thread's calls and the test thread's never interleave.
TEST_F(ScanTabTest, AScanClickedDuringARefreshsOpenRetriesWaitsForTheRefresh) {
  StartOn(ScanMachine());
  RecordingBackend recorder(**machine);
  const std::thread::id gui = std::this_thread::get_id();
  machine::Disk* zelvo = (*machine)->FindDisk("\\\\.\\PhysicalDrive1");
  ASSERT_NE(zelvo, nullptr);
  zelvo->openFault.error = ERROR_FILE_NOT_FOUND;
  zelvo->openFault.times = 2;  // the refresh's first two attempts fail

  bool clicked = false;
  QTimer::singleShot(0, form, [&] {
    form->lbScanClick(form->lbScan);  // served by the first wait between two open attempts
    clicked = true;
    EXPECT_EQ(form->busyState, kBusyReadScan);
    EXPECT_EQ(form->lbScanW->Caption().str(), "Cancel");
    ExpectRing(form->lbRRet, form->pgRead, "SCANNING", kWhite);
  });
  form->RefreshDriveStatus();
  ASSERT_TRUE(clicked);
  const std::size_t refreshEnd = recorder.Count();
  for (const FILE_CALL& call : recorder.Calls()) EXPECT_EQ(call.thread, gui) << "a pass began under the refresh";
  DuringPass(kBusyReadScan, [&] {
    form->tmrLifeTimer(nullptr);  // the periodic refresh skips while the pass runs
    form->FillSmartGrid();
    form->lbScanClick(form->lbScan);
  });
  ASSERT_TRUE(Idle());
  ExpectRing(form->lbRRet, form->pgRead, "User Cancel", kRed);

  const auto calls = recorder.Calls();
  std::size_t opensBefore = 0, first = calls.size(), last = 0;
  for (const FILE_CALL& call : calls) {
    if (call.thread == gui && call.kind == CallKind::Open && call.index < refreshEnd) ++opensBefore;
    if (call.thread != gui) {
      first = std::min(first, call.index);
      last = call.index;
    }
  }
  EXPECT_GE(opensBefore, 3u) << "the refresh retried its open";
  ASSERT_LT(first, calls.size()) << "the read pass ran";
  EXPECT_GE(first, refreshEnd);
  for (const FILE_CALL& call : calls) {
    if (call.index > first && call.index < last) {
      EXPECT_NE(call.thread, gui) << "GUI call " << call.index << " during the pass: " << call.path;
    }
  }
}

// A cancel while the scan still waits for the refresh ends the scan at once; the waiting read pass
// never starts.
TEST_F(ScanTabTest, ACancelWhileTheScanWaitsForTheRefreshEndsItWithoutAPass) {
  StartOn(ScanMachine());
  RecordingBackend recorder(**machine);
  const std::thread::id gui = std::this_thread::get_id();
  machine::Disk* zelvo = (*machine)->FindDisk("\\\\.\\PhysicalDrive1");
  ASSERT_NE(zelvo, nullptr);
  zelvo->openFault.error = ERROR_FILE_NOT_FOUND;
  zelvo->openFault.times = 2;
  bool cancelled = false;
  QTimer::singleShot(0, form, [&] {
    form->lbScanClick(form->lbScan);
    form->lbScanClick(form->lbScan);  // Cancel, before the refresh has returned
    cancelled = true;
    ExpectRing(form->lbRRet, form->pgRead, "User Cancel", kRed);
    ExpectRing(form->lbWRet, form->pgWrite, "STOP", kWhite);
    ExpectIdlePage();
  });
  form->RefreshDriveStatus();
  ASSERT_TRUE(cancelled);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // what the refresh's end posted
  EXPECT_EQ(form->busyState, kIdle);
  for (const FILE_CALL& call : recorder.Calls()) EXPECT_EQ(call.thread, gui) << "no pass ran";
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
