// The SMART details tab: the grid of the selected drive's attributes, its flagged rows painted in
// red, the header-only grid, the busy state and the written and read totals against the drive.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "platform/win32/win32.h"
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

// The written and read totals of the demo machine's QX480 against what the drive holds: the counts
// its description gives in the drive's own units (0xF1 in 32 KB units on its BRELLIX 2.0 board,
// 0xF2 in 32 MB units), more written than its C: volume holds, and data moved afterwards counted
// once, in megabytes, on the page.
TEST_F(SmartTab, WrittenAndReadTotalsAgreeWithTheDrivesData) {
  const json m = DemoMachine();
  const json& qx480 = m["disks"][0];
  ASSERT_EQ(qx480["drive"]["model"], "VANTREL QX480");
  std::uint64_t writtenUnits = 0, readUnits = 0;
  for (const auto& a : qx480["drive"]["smart"]["attributes"]) {
    if (a["id"] == 0xF1) writtenUnits = a["raw"].get<std::uint64_t>();
    if (a["id"] == 0xF2) readUnits = a["raw"].get<std::uint64_t>();
  }
  const std::uint64_t writtenMb = writtenUnits * 32 / 1024;  // 32 KB units
  const std::uint64_t readMb = readUnits * 32;               // 32 MB units
  std::uint64_t usedOnC = 0;
  for (const auto& v : m["volumes"])
    if (v["root"] == "C:\\") usedOnC = v["size"].get<std::uint64_t>() - v["free"].get<std::uint64_t>();

  Start(m);
  ShowAndActivate();
  ASSERT_EQ(form->cboDrives->ItemIndex(), 0);
  OpenTab();
  struct Figure {
    std::string text;
    std::uint64_t megabytes = 0;
  };
  auto figure = [&](const char* id) {
    for (int r = 1; r < form->StringGrid1->RowCount(); ++r)
      if (form->StringGrid1->Cell(0, r).str() == id) {
        const auto i = static_cast<std::size_t>(r - 1);
        return Figure{form->StringGrid1->Cell(2, r).Trim().str(), form->smartRows[i].rawValue};
      }
    ADD_FAILURE() << "no row " << id;
    return Figure{};
  };
  const Figure written = figure("F1");
  const Figure read = figure("F2");
  EXPECT_EQ(written.megabytes, writtenMb);
  EXPECT_EQ(written.text, "187.50 GB");
  EXPECT_EQ(read.megabytes, readMb);
  EXPECT_EQ(read.text, "287.50 GB");
  EXPECT_GT(written.megabytes * 1048576, usedOnC) << "the drive has written more than C: holds";

  // 96 MB written to the disk and 96 MB read from it show as 96 MB more on each line.
  constexpr DWORD kChunk = 4 * 1048576;
  std::vector<std::uint8_t> data(kChunk, 0x5A);
  HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  for (bool writing : {true, false}) {
    LARGE_INTEGER at{};
    at.QuadPart = 1LL << 30;
    ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
    for (int i = 0; i < 24; ++i) {
      DWORD moved = 0;
      ASSERT_TRUE(writing ? WriteFile(disk, data.data(), kChunk, &moved, nullptr)
                          : ReadFile(disk, data.data(), kChunk, &moved, nullptr));
      ASSERT_EQ(moved, kChunk);
    }
  }
  CloseHandle(disk);
  form->btnTab1Click(form->btnTab1);
  OpenTab();
  EXPECT_EQ(figure("F1").megabytes, writtenMb + 96);
  EXPECT_EQ(figure("F1").text, "187.59 GB");
  EXPECT_EQ(figure("F2").megabytes, readMb + 96);
  EXPECT_EQ(figure("F2").text, "287.59 GB");
}
