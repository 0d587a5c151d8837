// The drive status tab on the demo machine and on variants of it: the digit pictures, the needle
// targets and their animation, an unsupported drive, the health warning and the busy state.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <cmath>

#include "app/FormReader.h"
#include "platform/win32/clock.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

// The picture of a digit source ("imgS" + 7).
QImage Source(TfrmMainForm& form, const char* prefix, int digit) {
  return app::Component<TImage>(form, (std::string(prefix) + std::to_string(digit)).c_str())->Picture();
}

// Expects each target to hold the source picture of its digit.
void ExpectDigits(TfrmMainForm& form, const std::vector<TImage*>& targets, const char* prefix,
                  const std::vector<int>& digits) {
  ASSERT_EQ(targets.size(), digits.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_TRUE(targets[i]->Picture() == Source(form, prefix, digits[i]))
        << targets[i]->Name().str() << " should show " << prefix << digits[i];
}

void ExpectVisible(const std::vector<TImage*>& pictures, bool visible) {
  for (TImage* p : pictures) EXPECT_EQ(p->Visible(), visible) << p->Name().str();
}

json& Disk(json& m, int number) {
  for (auto& d : m["disks"])
    if (d["number"] == number) return d;
  throw std::runtime_error("no such disk");
}

// The free bytes of the demo volumes on a disk.
std::uint64_t FreeBytesOfDisk(const json& m, int number) {
  std::uint64_t sum = 0;
  for (const auto& v : m["volumes"])
    if (v.value("disk", -1) == number) sum += v["free"].get<std::uint64_t>();
  return sum;
}

int AttributeRaw(const json& disk, int id) {
  for (const auto& a : disk["drive"]["smart"]["attributes"])
    if (a["id"] == id) return a["raw"].get<int>();
  return -1;
}

class DriveStatusTab : public MainWindowTest {
 protected:
  // Serves messages until both needles have arrived.
  void WaitForNeedles() {
    ASSERT_TRUE(PumpUntil([&] { return !form->tmrFree->Enabled() && !form->tmrARS->Enabled(); }));
  }
  // Selects the drive whose model begins with `model` and runs the selector's change handler.
  void Select(const std::string& model) {
    for (std::size_t i = 0; i < form->drives.size(); ++i)
      if (form->drives[i].identify.modelNumber.str().rfind(model, 0) == 0) {
        form->cboDrives->SetItemIndex(static_cast<int>(i));
        form->cboDrivesChange(form->cboDrives);
        return;
      }
    FAIL() << "no drive " << model;
  }
};

}  // namespace

TEST_F(DriveStatusTab, SupportedDriveShowsTheEmulatedDrivesValues) {
  const json m = DemoMachine();
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  ASSERT_TRUE(form->IsSupportedDrive(form->drives[0]));
  const json& disk = m["disks"][0];
  const json& vendor = disk["drive"]["vendor"];

  // Capacity in decimal GB from the sector count: 4 small digits.
  const auto capacity = static_cast<int>(disk["drive"]["sectors"].get<std::uint64_t>() * 512 / 1000000000ULL);
  ExpectDigits(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, "imgS",
               {capacity / 1000, capacity / 100 % 10, capacity / 10 % 10, capacity % 10});
  ExpectVisible({form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, true);

  // Free space in GB of 2^30 bytes: 3 large digits; the needle in percent of the capacity, both
  // sides in decimal bytes.
  const std::uint64_t freeBytes = FreeBytesOfDisk(m, 0);
  const int freeGb = static_cast<int>(freeBytes >> 30);
  ExpectDigits(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, "imgN",
               {freeGb / 100, freeGb / 10 % 10, freeGb % 10});
  ExpectVisible({form->imgFree1, form->imgFree2, form->imgFree3}, true);
  const double freeTarget = static_cast<double>(freeBytes) * 100.0 / (capacity * 1e9);
  EXPECT_DOUBLE_EQ(form->freeNeedleTarget, freeTarget);
  EXPECT_DOUBLE_EQ(form->freeNeedleValue, freeTarget);
  EXPECT_TRUE(form->imgFree->Visible());

  // Health: the needle at 100 - reserved space; the digits chosen from the normal set, hidden.
  const int reserved = vendor["reservedSpace"].get<int>();
  EXPECT_DOUBLE_EQ(form->healthNeedleTarget, 100.0 - reserved);
  EXPECT_DOUBLE_EQ(form->healthNeedleValue, 100.0 - reserved);
  EXPECT_TRUE(form->imgARS->Visible());
  ExpectDigits(*form, {form->imgLife1, form->imgLife2, form->imgLife3}, "imgN",
               {reserved / 100, reserved / 10 % 10, reserved % 10});
  ExpectVisible({form->imgLife1, form->imgLife2, form->imgLife3}, false);

  // Temperature state 0: the low thermometer.
  ASSERT_EQ(vendor["temperature"], 0);
  EXPECT_TRUE(form->imgTemp1->Visible());
  EXPECT_FALSE(form->imgTemp2->Visible());

  // Link speed code 3: 6.0.
  ASSERT_EQ(vendor["linkSpeed"], 3);
  EXPECT_DOUBLE_EQ(form->sataSpeed, 6.0);
  ExpectDigits(*form, {form->imgSata1, form->imgSata2}, "imgS", {6, 0});
  ExpectVisible({form->imgSata1, form->imgDot, form->imgSata2}, true);

  // Power-on hours from attribute 09, five digits with leading zeros.
  const int hours = AttributeRaw(disk, 9);
  ExpectDigits(*form, {form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5}, "imgS",
               {hours / 10000, hours / 1000 % 10, hours / 100 % 10, hours / 10 % 10, hours % 10});
  ExpectVisible({form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5}, true);

  // The action labels are free; no message.
  EXPECT_TRUE(form->lbUpdate->Visible());
  EXPECT_TRUE(form->lbFormat->Visible());
  EXPECT_TRUE(form->lbScan->Visible());
  EXPECT_TRUE(Instructions(dialogs).empty());

  const QImage shot = form->grab().toImage();
  ASSERT_TRUE(shot.save("drive-status.png"));
}

TEST_F(DriveStatusTab, UnsupportedDriveLocksTheActionsAndKeepsOnlyCapacityAndFreeSpace) {
  const json m = DemoMachine();
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  // The health needle is still on its way when the drive changes: the hidden gauge stays hidden.
  form->healthNeedleValue = 0.0;
  form->healthNeedleStep = 1.0;
  form->healthNeedleTarget = 90.0;
  form->tmrARS->SetEnabled(true);
  Select("ORLIN");
  WaitForNeedles();

  for (TLabel* action : {form->lbUpdate, form->lbFormat, form->lbScan}) EXPECT_FALSE(action->Visible());
  for (TLabel* caption : {form->lbUpdateW, form->lbFormatW, form->lbScanW}) EXPECT_EQ(caption->FontColor(), 0x808080);
  EXPECT_TRUE(form->lbClose->Visible());
  EXPECT_TRUE(form->cboDrives->isEnabled());
  EXPECT_EQ(form->busyState, kIdle);

  // Capacity and free space of the drive stay on display.
  ExpectVisible({form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, true);
  ExpectDigits(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, "imgS", {1, 0, 0, 0});
  const int freeGb = static_cast<int>(FreeBytesOfDisk(m, 2) >> 30);
  ExpectDigits(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, "imgN",
               {freeGb / 100, freeGb / 10 % 10, freeGb % 10});
  ExpectVisible({form->imgFree1, form->imgFree2, form->imgFree3}, true);
  EXPECT_TRUE(form->imgFree->Visible());

  // Everything else is cleared.
  ExpectVisible({form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5}, false);
  ExpectVisible({form->imgSata1, form->imgDot, form->imgSata2}, false);
  ExpectVisible({form->imgLife1, form->imgLife2, form->imgLife3}, false);
  EXPECT_FALSE(form->imgARS->Visible());
  EXPECT_FALSE(form->imgTemp1->Visible());
  EXPECT_FALSE(form->imgTemp2->Visible());
  EXPECT_EQ(form->healthNeedleValue, 0.0);
  ASSERT_TRUE(form->grab().toImage().save("drive-status-unsupported.png"));

  // Back on a supported drive the actions are free again and the health needle starts from 0.
  Select("VANTREL QX");
  WaitForNeedles();
  for (TLabel* action : {form->lbUpdate, form->lbFormat, form->lbScan}) EXPECT_TRUE(action->Visible());
  for (TLabel* caption : {form->lbUpdateW, form->lbFormatW, form->lbScanW}) EXPECT_EQ(caption->FontColor(), 0xFFFFFF);
  EXPECT_TRUE(form->imgARS->Visible());
  EXPECT_TRUE(form->imgTemp1->Visible());
}

// Reserved space -> needle target, digit set and warning.
struct HealthCase {
  int reserved;
  double target;
  const char* digitSet;
  bool warning;
};

class HealthValues : public DriveStatusTab, public ::testing::WithParamInterface<HealthCase> {};

TEST_P(HealthValues, ReservedSpaceSetsTheNeedleTheDigitsAndTheWarning) {
  const HealthCase& c = GetParam();
  json m = DemoMachine();
  Disk(m, 0)["drive"]["vendor"]["reservedSpace"] = c.reserved;
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  EXPECT_DOUBLE_EQ(form->healthNeedleTarget, c.target);
  EXPECT_DOUBLE_EQ(form->healthNeedleValue, c.target);
  if (c.reserved <= 999)
    ExpectDigits(*form, {form->imgLife1, form->imgLife2, form->imgLife3}, c.digitSet,
                 {c.reserved / 100, c.reserved / 10 % 10, c.reserved % 10});
  const auto texts = Instructions(dialogs);
  if (c.warning) {
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], form->Message(12).str());
  } else {
    EXPECT_TRUE(texts.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HealthValues,
                         ::testing::Values(HealthCase{19, 81.0, "imgR", true}, HealthCase{20, 80.0, "imgN", false},
                                           HealthCase{100, 0.0, "imgN", false},
                                           // above 100: the needle rests at 0 instead of wrapping
                                           HealthCase{150, 0.0, "imgN", false},
                                           HealthCase{5000, 0.0, "imgN", false}));

TEST_F(DriveStatusTab, TheHealthWarningDoesNotStackWhenTheRefreshComesBackWhileItIsOpen) {
  json m = DemoMachine();
  Disk(m, 0)["drive"]["vendor"]["reservedSpace"] = 10;
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  int open = 0;
  int deepest = 0;
  int shown = 0;
  vcl::ScopedDialogService answering([&](const vcl::DialogRequest& request) {
    ++open;
    ++shown;
    deepest = std::max(deepest, open);
    // The periodic refresh arrives while the box is open, and so does a refresh of another handler.
    if (shown == 1) {
      form->tmrLifeTimer(form->tmrLife);
      form->RefreshDriveStatus();
    }
    --open;
    return request.defaultResult;
  });
  form->tmrLifeTimer(form->tmrLife);
  WaitForNeedles();
  EXPECT_EQ(deepest, 1);
  // The refresh asked for during the box runs after it: one more box, after the first was closed.
  EXPECT_EQ(shown, 2);
}

// Free space against capacity, in one unit: an empty drive reads 100, half of it 50.
struct FreeCase {
  double freeShare;  // of the capacity in bytes
  double target;
};

class FreeSpaceValues : public DriveStatusTab, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreeSpaceValues, TheNeedleTargetIsTheFreeShareOfTheCapacity) {
  json m = DemoMachine();
  const std::uint64_t sectors = 500000000;  // 256 000 000 000 bytes: 256 GB
  Disk(m, 0)["drive"]["sectors"] = sectors;
  const auto freeBytes = static_cast<std::uint64_t>(GetParam().freeShare * 256e9);
  for (auto& v : m["volumes"])
    if (v.value("disk", -1) == 0) v["free"] = freeBytes;
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  EXPECT_NEAR(form->freeNeedleTarget, GetParam().target, 1e-9);
  EXPECT_EQ(form->freeNeedleValue, form->freeNeedleTarget);
  const int freeGb = static_cast<int>(freeBytes >> 30);
  ExpectDigits(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, "imgN",
               {freeGb / 100, freeGb / 10 % 10, freeGb % 10});
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSpaceValues,
                         ::testing::Values(FreeCase{1.0, 100.0}, FreeCase{0.5, 50.0}, FreeCase{0.0, 0.0}));

TEST_F(DriveStatusTab, NeedleMovesOneUnitPerTickAndStopsOnAFractionalTarget) {
  Start(DemoMachine());
  ShowAndActivate();
  WaitForNeedles();
  form->freeNeedleValue = 0.0;
  form->freeNeedleStep = 1.0;
  form->freeNeedleTarget = 37.6;
  int ticks = 0;
  do {
    form->tmrFreeTimer(form->tmrFree);
    ++ticks;
  } while (form->tmrFree->Enabled() && ticks < 1000);
  EXPECT_EQ(ticks, 38);  // 1, 2, ... 37, then 37.6 drawn as 37
  EXPECT_DOUBLE_EQ(form->freeNeedleValue, 37.6);
  EXPECT_FALSE(form->tmrFree->Enabled());
}

TEST_F(DriveStatusTab, NeedleTipLiesOnTheGaugeArc) {
  Start(DemoMachine());
  ShowAndActivate();
  WaitForNeedles();
  struct Tip {
    int value, x, y;
  };
  for (const Tip& t : {Tip{0, 38, 142}, Tip{50, 85, 12}, Tip{100, 133, 142}}) {
    form->DrawGaugeNeedle(form->imgFree, t.value);
    const QImage needle = form->imgFree->Picture();
    ASSERT_EQ(needle.size(), QSize(172, 172));
    EXPECT_GT(qAlpha(needle.pixel(t.x, t.y)), 0) << t.value;
    EXPECT_EQ(qAlpha(needle.pixel(5, 5)), 0) << t.value;  // the rest stays transparent
  }
  form->DrawGaugeNeedle(form->imgFree, -1);
  EXPECT_FALSE(form->imgFree->Visible());
}

TEST_F(DriveStatusTab, NothingTouchesTheDeviceWhileAWorkerHoldsIt) {
  Start(DemoMachine());
  ShowAndActivate();
  WaitForNeedles();
  form->busyState = kBusySecureFormat;
  form->deviceReplies = {MESSAGE_REPLY{"worker line", 0xFFFFFF}};
  form->RefreshDriveStatus();
  form->tmrLifeTimer(form->tmrLife);
  form->cboDrivesChange(form->cboDrives);
  form->FillSmartGrid();
  ASSERT_EQ(form->deviceReplies.size(), 1u);
  EXPECT_EQ(form->deviceReplies[0].text, "worker line");
  EXPECT_EQ(form->busyState, kBusySecureFormat);  // the change handler did not unlock
}

TEST_F(DriveStatusTab, AnotherDriveChosenWhileTheWarningBoxIsOpenIsShownAfterIt) {
  json m = DemoMachine();
  Disk(m, 0)["drive"]["vendor"]["reservedSpace"] = 10;
  Start(m);
  ShowAndActivate();
  WaitForNeedles();
  int boxes = 0;
  vcl::ScopedDialogService answering([&](const vcl::DialogRequest& request) {
    // The user picks the Zelvo drive while the first drive's warning is open.
    if (++boxes == 1) Select("Zelvo");
    return request.defaultResult;
  });
  form->tmrLifeTimer(form->tmrLife);
  WaitForNeedles();
  EXPECT_EQ(boxes, 1);
  const json& zelvo = m["disks"][1];
  ASSERT_EQ(form->cboDrives->ItemIndex(), 1);
  const auto capacity = static_cast<int>(zelvo["drive"]["sectors"].get<std::uint64_t>() * 512 / 1000000000ULL);
  ExpectDigits(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, "imgS",
               {capacity / 1000, capacity / 100 % 10, capacity / 10 % 10, capacity % 10});
  const int reserved = zelvo["drive"]["vendor"]["reservedSpace"].get<int>();
  EXPECT_DOUBLE_EQ(form->healthNeedleTarget, 100.0 - reserved);
  ExpectDigits(*form, {form->imgLife1, form->imgLife2, form->imgLife3}, "imgN",
               {reserved / 100, reserved / 10 % 10, reserved % 10});
  ExpectDigits(*form, {form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5}, "imgS",
               {0, 5, 3, 1, 0});
}

TEST_F(DriveStatusTab, AnotherDriveChosenDuringTheOpenRetriesOfADeadDriveIsShownAfterThem) {
  json m = DemoMachine();
  Disk(m, 0)["faults"]["open"] = {{"error", 2}};  // the first drive never opens
  win32::ScopedVirtualClock clock;
  Start(m);
  ShowAndActivate();
  // The retries' waits serve the message queue: the choice of the Zelvo drive comes in there.
  QTimer::singleShot(0, form, [&] { Select("Zelvo"); });
  form->cboDrives->SetItemIndex(0);
  form->RefreshDriveStatus();
  WaitForNeedles();
  const json& zelvo = m["disks"][1];
  const auto capacity = static_cast<int>(zelvo["drive"]["sectors"].get<std::uint64_t>() * 512 / 1000000000ULL);
  ExpectDigits(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, "imgS",
               {capacity / 1000, capacity / 100 % 10, capacity / 10 % 10, capacity % 10});
  ExpectVisible({form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, true);
  EXPECT_DOUBLE_EQ(form->healthNeedleTarget, 100.0 - zelvo["drive"]["vendor"]["reservedSpace"].get<int>());
}
