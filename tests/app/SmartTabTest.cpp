// The SMART details tab: the grid of the selected drive's attributes, its flagged rows painted in
// red, the header-only grid and the busy state.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

json& Disk(json& m, int number) {
  for (auto& d : m["disks"])
    if (d["number"] == number) return d;
  throw std::runtime_error("no such disk");
}

// True when the band of grid row `row` has text drawn in red.
bool RowHasRedText(const QImage& grid, int row, int rowHeight) {
  const int top = row * (rowHeight + 1);
  for (int y = top; y < top + rowHeight && y < grid.height(); ++y)
    for (int x = 0; x < grid.width(); ++x) {
      const QRgb p = grid.pixel(x, y);
      if (qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110) return true;
    }
  return false;
}

class SmartTab : public MainWindowTest {
 protected:
  void OpenTab() {
    form->btnTab1Click(form->btnTab7);
    ASSERT_EQ(form->currentTab, 7);
    QCoreApplication::processEvents();
  }
  QImage GrabGrid() { return form->StringGrid1->viewport()->grab().toImage(); }
};

}  // namespace

TEST_F(SmartTab, RowBelowItsThresholdIsPaintedRed) {
  json m = DemoMachine();
  // Attribute 05 of the first drive falls below its threshold of 10.
  for (auto& a : Disk(m, 0)["drive"]["smart"]["attributes"])
    if (a["id"] == 5) a["current"] = 5;
  const std::size_t attributes = Disk(m, 0)["drive"]["smart"]["attributes"].size();
  Start(m);
  ShowAndActivate();
  OpenTab();

  TStringGrid* grid = form->StringGrid1;
  ASSERT_EQ(grid->RowCount(), static_cast<int>(attributes) + 1);
  EXPECT_EQ(grid->Cell(0, 0).str(), "ID");
  EXPECT_EQ(grid->Cell(4, 0).str(), "Threshold");
  EXPECT_EQ(grid->Cell(0, 2).str(), "05");
  EXPECT_EQ(grid->Cell(4, 2).str(), " 10");
  EXPECT_EQ(grid->Cell(3, 2).Trim().str(), "5");
  EXPECT_EQ(form->smartRowFlags[1], 1);
  for (std::size_t i = 0; i < form->smartRowFlags.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(form->smartRowFlags[i], 0) << i;
    }
  }
  // English header texts are narrower than the design widths: the widths stay.
  EXPECT_EQ(grid->ColWidth(2), 98);
  EXPECT_EQ(grid->ColWidth(3), 95);
  EXPECT_EQ(grid->ColWidth(4), 100);
  EXPECT_FALSE(grid->ColSizing());

  const QImage shot = GrabGrid();
  ASSERT_TRUE(form->grab().toImage().save("smart-details.png"));
  const int h = grid->DefaultRowHeight();
  EXPECT_TRUE(RowHasRedText(shot, 2, h));
  for (int row : {0, 1, 3}) EXPECT_FALSE(RowHasRedText(shot, row, h)) << row;
  // Stripes: odd rows light grey, even rows white, the header near black.
  EXPECT_EQ(shot.pixel(30, 1 * (h + 1) + 1) & 0xFFFFFF, 0xF1F1F1u);
  EXPECT_EQ(shot.pixel(30, 4 * (h + 1) + 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(30, 1) & 0xFFFFFF, 0x111111u);

  // A click repaints without reading the drive.
  form->deviceReplies = {MESSAGE_REPLY{"kept", 0xFFFFFF}};
  form->StringGrid1Click(grid);
  ASSERT_EQ(form->deviceReplies.size(), 1u);
}

TEST_F(SmartTab, ThirtyFlaggedAttributesFillThirtyOneRowsWithoutOverrunningTheFlags) {
  json m = DemoMachine();
  json list = json::array();
  for (int i = 0; i < 30; ++i)
    list.push_back({{"id", 0x10 + i}, {"current", 5}, {"worst", 5}, {"raw", i}, {"threshold", 10}, {"flags", 50}});
  Disk(m, 0)["drive"]["smart"]["attributes"] = list;
  Start(m);
  ShowAndActivate();
  OpenTab();
  EXPECT_EQ(form->StringGrid1->RowCount(), 31);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(form->smartRowFlags[i], 1) << i;
  // The last row scrolled into view is drawn red as well.
  form->StringGrid1->verticalScrollBar()->setValue(form->StringGrid1->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_TRUE(RowHasRedText(GrabGrid(), 1, form->StringGrid1->DefaultRowHeight()));
}

TEST_F(SmartTab, UnsupportedDriveGetsTheHeaderAloneAndABusyWindowKeepsTheGrid) {
  Start(DemoMachine());
  ShowAndActivate();
  OpenTab();
  const int rows = form->StringGrid1->RowCount();
  ASSERT_GT(rows, 1);

  // A worker holds the device: opening the tab leaves the grid as it was.
  form->busyState = kBusyReadScan;
  form->btnTab1Click(form->btnTab1);
  OpenTab();
  EXPECT_EQ(form->StringGrid1->RowCount(), rows);
  form->SetBusyState(false);

  // The selector moves to a drive of another maker while the tab shows.
  for (std::size_t i = 0; i < form->drives.size(); ++i)
    if (!form->IsSupportedDrive(form->drives[i])) {
      form->cboDrives->SetItemIndex(static_cast<int>(i));
      break;
    }
  form->cboDrivesChange(form->cboDrives);
  EXPECT_EQ(form->StringGrid1->RowCount(), 1);
  EXPECT_EQ(form->StringGrid1->Cell(1, 0).str(), "Description");
}

// A supported drive in a USB enclosure whose bridge moves exactly the blocks the command's count
// field asks for: it is identified and its SMART rows are read.
TEST_F(SmartTab, SupportedDriveBehindAStrictBridgeShowsItsRows) {
  json m = DemoMachine();
  Disk(m, 3)["drive"] = Disk(m, 0)["drive"];
  Disk(m, 3)["bridge"] = "strict";
  const std::size_t attributes = Disk(m, 0)["drive"]["smart"]["attributes"].size();
  Start(m);
  ShowAndActivate();
  std::size_t usb = form->drives.size();
  for (std::size_t i = 0; i < form->drives.size(); ++i)
    if (form->drives[i].busText == "USB") usb = i;
  ASSERT_LT(usb, form->drives.size());
  const HARD_DRIVE& d = form->drives[usb];
  EXPECT_EQ(AnsiString(d.model).Trim().str(), "VANTREL QX480");
  EXPECT_EQ(AnsiString(d.serialNumber).Trim().str(), "VQX4800000001234");
  ASSERT_TRUE(form->IsSupportedDrive(d));
  form->cboDrives->SetItemIndex(static_cast<int>(usb));
  form->cboDrivesChange(form->cboDrives);
  OpenTab();
  ASSERT_EQ(form->StringGrid1->RowCount(), static_cast<int>(attributes) + 1);
  EXPECT_EQ(form->StringGrid1->Cell(4, 2).str(), " 10");
}

// The standard's verdict: a normalized value equal to its threshold is failing too.
TEST_F(SmartTab, RowAtItsThresholdIsFlagged) {
  json m = DemoMachine();
  for (auto& a : Disk(m, 0)["drive"]["smart"]["attributes"])
    if (a["id"] == 5) a["current"] = 10;
  Start(m);
  ShowAndActivate();
  OpenTab();
  ASSERT_EQ(form->StringGrid1->Cell(0, 2).str(), "05");
  EXPECT_EQ(form->StringGrid1->Cell(3, 2).Trim().str(), "10");
  EXPECT_EQ(form->smartRowFlags[1], 1);
  EXPECT_EQ(form->smartRowFlags[0], 0);
  EXPECT_TRUE(RowHasRedText(GrabGrid(), 2, form->StringGrid1->DefaultRowHeight()));
}
