// The main window on the demo machine: the drive list in the selector, the pages, the busy state
// and the tab buttons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/FormReader.h"
#include "platform/win32/fileversion.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

// Pairs each drive's summary line with its expected suffix in the form's drive order. The shorter
// list sets the count, so a missing drive shows up as a vector mismatch instead of an out-of-range
// read.
std::vector<std::string> ExpectedItems(const TfrmMainForm& form, const std::vector<std::string>& suffixes) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < form.drives.size() && i < suffixes.size(); ++i)
    items.push_back(form.drives[i].summaryLine + suffixes[i]);
  return items;
}

// Lists the names of the visible pages in tab order. A test expecting a single page compares the
// result with a one-element vector.
std::vector<std::string> VisiblePages(TfrmMainForm& form) {
  std::vector<std::string> pages;
  for (TAdvPanel* page : {form.plTab1, form.plTab2, form.plTab3, form.plTab4, form.plTab5, form.plTab6, form.plTab7})
    if (page->Visible()) pages.push_back(page->Name().str());
  return pages;
}

}  // namespace

TEST_F(MainWindowTest, DemoMachineListsItsDrivesAndShowsTheDriveStatusPage) {
  Start(DemoMachine());
  ShowAndActivate();
  // The four disks in the enumerator's order, each with the letters of its volumes.
  ASSERT_EQ(form->drives.size(), 4u);
  // The suffixes follow the drives' list order, not letter order, which is why F: comes before E:.
  EXPECT_EQ(SelectorItems(*form), ExpectedItems(*form, {" [C:]", " [D:]", " [F:]", " [E:]"}));
  EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
  EXPECT_TRUE(form->cboDrives->isVisible());
  EXPECT_TRUE(form->cboDrives->isEnabled());
  EXPECT_EQ(VisiblePages(*form), std::vector<std::string>{"plTab1"});
  EXPECT_TRUE(form->btnTab1->Down());
  EXPECT_EQ(form->currentTab, 1);
  EXPECT_TRUE(Instructions(dialogs).empty());

  // The window as the screen shows it: 540 x 390, page 1's picture where no control covers it.
  const QImage shot = form->grab().toImage();
  // The grab is saved to the working directory before its size is checked, so a failing run still
  // leaves the picture to look at.
  ASSERT_TRUE(shot.save("main-window.png"));
  EXPECT_EQ(shot.size(), QSize(540, 390));
  const QImage page = app::Picture("page-status");
  for (const QPoint& p : {QPoint(10, 280), QPoint(215, 60), QPoint(500, 287)})
    EXPECT_EQ(shot.pixel(p + QPoint(8, 33)), page.pixel(p)) << p.x() << "," << p.y();
}

TEST_F(MainWindowTest, SelectorItemsCarryTheLettersOfTheirVolumes) {
  json m = DemoMachine();
  json volumes = json::array();
  for (const auto& v : m["volumes"])
    if (v.value("disk", -1) != 2) volumes.push_back(v);  // the third SATA disk loses its volume
  volumes.push_back({{"root", "H:\\"}, {"type", 3}, {"disk", 0}, {"size", 1000000000}, {"free", 1000}});
  m["volumes"] = volumes;
  Start(m);
  ASSERT_EQ(form->drives.size(), 4u);
  // Letters of one disk are joined without a separator, in volume order. The fourth item belongs
  // to disk 2, which now has no volume and so no suffix at all.
  EXPECT_EQ(SelectorItems(*form), ExpectedItems(*form, {" [C:H:]", " [D:]", " [F:]", ""}));
}

TEST_F(MainWindowTest, BusyStateLocksTheWindowsControls) {
  struct Case {
    std::int32_t state;
    bool lock;
    bool closeShown, selectorEnabled, updateShown, formatShown, scanShown;
  } cases[] = {
      // Locking idle (an unsupported drive): only the three actions go.
      {kIdle, true, true, true, false, false, false},
      // A scan keeps its click label as the stop control.
      {kBusyReadScan, true, false, false, false, false, true},
      {kBusyWriteScan, true, false, false, false, false, true},
      {kBusySecureFormat, true, false, false, false, false, false},
      {kBusyFirmwareUpdate, true, false, false, false, false, false},
      // Unlocking from any state gives everything back.
      {kBusySecureFormat, false, true, true, true, true, true},
  };
  Start(DemoMachine());
  for (const auto& c : cases) {
    // Each case starts from an unlocked window so nothing carries over. busyState is set between
    // the two calls because unlocking leaves it idle, as the check below expects.
    form->SetBusyState(false);
    form->busyState = c.state;
    form->SetBusyState(c.lock);
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.lock ? " lock" : " unlock"));
    EXPECT_EQ(form->busyState, c.lock ? c.state : kIdle);
    EXPECT_EQ(form->lbClose->Visible(), c.closeShown);
    EXPECT_EQ(form->cboDrives->Enabled(), c.selectorEnabled);
    const std::pair<TLabel*, TLabel*> actions[] = {
        {form->lbUpdate, form->lbUpdateW}, {form->lbFormat, form->lbFormatW}, {form->lbScan, form->lbScanW}};
    const bool shown[] = {c.updateShown, c.formatShown, c.scanShown};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(actions[i].first->Visible(), shown[i]) << actions[i].first->Name();
      // The W label is the action's caption: white when the action is offered, grey when it is
      // withheld.
      EXPECT_EQ(actions[i].second->FontColor(), shown[i] ? 0xFFFFFF : 0x808080) << actions[i].second->Name();
    }
  }
}

TEST_F(MainWindowTest, TabButtonsShowTheirPageAndHideTheSelectorOnInformationAndSignIn) {
  Start(DemoMachine());
  ShowAndActivate();
  struct Case {
    // A pointer to member lets each case name its button before any form exists.
    TAdvGlowButton* TfrmMainForm::*button;
    const char* page;
    int tab;
    bool selectorShown;
  } cases[] = {
      {&TfrmMainForm::btnTab4, "plTab4", 4, false}, {&TfrmMainForm::btnTab2, "plTab2", 2, true},
      {&TfrmMainForm::btnTab5, "plTab5", 5, false}, {&TfrmMainForm::btnTab3, "plTab3", 3, true},
      {&TfrmMainForm::btnTab6, "plTab6", 6, true},  {&TfrmMainForm::btnTab7, "plTab7", 7, true},
      {&TfrmMainForm::btnTab1, "plTab1", 1, true},
  };
  // The tabs are clicked in a mixed order, so each case also checks that the previous page is
  // hidden. Tab 1 comes last and returns the window to its starting page.
  for (const auto& c : cases) {
    (form->*c.button)->click();
    EXPECT_EQ(VisiblePages(*form), std::vector<std::string>{c.page});
    EXPECT_EQ(form->currentTab, c.tab);
    EXPECT_EQ(form->cboDrives->isVisible(), c.selectorShown) << c.page;
    EXPECT_TRUE((form->*c.button)->Down()) << c.page;
  }
}

TEST_F(MainWindowTest, VersionLabelShowsMajorMinorReleaseOfTheExecutable) {
  const std::string exe = QCoreApplication::applicationFilePath().toStdString();
  struct Case {
    const char* version;
    const char* label;
  } cases[] = {{"1.1.4.0", "v1.1.4"}, {"2.10.300.7", "v2.10.300"}, {"", "v"}};
  for (const auto& c : cases) {
    // The version is registered before Start because the caption is checked straight after the
    // form is built. Only the first three fields appear, and an empty version leaves a bare "v".
    win32::RegisterModuleVersion(exe, c.version);
    Start(DemoMachine());
    EXPECT_EQ(form->lbVersion->Caption(), c.label);
    application.reset();
  }
}

TEST_F(MainWindowTest, CloseLabelEndsTheProgram) {
  Start(DemoMachine());
  ShowAndActivate();
  // The click handler is called directly, with the label as sender, instead of through a mouse
  // event.
  form->lbClose->OnClick(form->lbClose);
  EXPECT_TRUE(application->Terminated());
}

TEST_F(MainWindowTest, AnAutostartValueChecksTheTrayItemAndMinimisesOnActivation) {
  struct Case {
    const char* value;  // nullptr: no value
    int imageIndex;
    bool minimised;
  } cases[] = {{nullptr, -1, false}, {"/opt/other/Sorvanta", 1, true}, {"", -1, false}};
  for (const auto& c : cases) {
    json m = DemoMachine();
    if (c.value)
      m["registry"]["HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"] = {{"Sorvanta", c.value}};
    Start(m);
    SCOPED_TRACE(c.value ? c.value : "no value");
    EXPECT_EQ(form->pmCancel->ImageIndex(), c.imageIndex);
    EXPECT_EQ(form->autostartPresent, c.imageIndex == 1);
    ShowAndActivate();
    EXPECT_EQ(form->RzTrayIcon1->Minimized(), c.minimised);
  }
}

TEST_F(MainWindowTest, ATabClickedBeforeTheFirstActivationKeepsItsPage) {
  Start(DemoMachine());
  form->show();
  // deviceChangeBlocked is still set before activation, so the tab click lands ahead of the first
  // activation's work. The chosen page must survive that activation.
  ASSERT_TRUE(form->deviceChangeBlocked);
  form->btnTab7->click();
  ASSERT_EQ(form->currentTab, 7);
  form->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return !form->deviceChangeBlocked; }));
  EXPECT_EQ(VisiblePages(*form), std::vector<std::string>{"plTab7"});
  EXPECT_EQ(form->currentTab, 7);
  EXPECT_TRUE(form->btnTab7->Down());
}
