// What the main program's window needs of the windows layer: broadcasts through a form's window
// procedure, the string grid, the scroll box, the progress ring and the shell launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "Pump.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/CircularProgress.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/ShellLauncher.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win32/messages.h"
#include "tests/support/TempMachine.h"

namespace {

TEST(TForm, BroadcastsPassThroughTheHookedWindowProcedureOnTheGuiThread) {
  TForm form(nullptr, "frmTest");
  std::vector<std::string> log;
  // The hook calls the saved WindowProc, so the form's own handling still runs after each message
  // is logged.
  TWndMethod saved = form.WindowProc;
  form.WindowProc = [&](TMessage& m) {
    log.push_back("hook " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) +
                  (vcl::IsGuiThread() ? " gui" : " worker"));
    saved(m);
  };
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  // From a worker thread the broadcast waits until the GUI thread has handled it.
  bool done = false;
  std::thread worker([&] {
    win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    done = true;
  });
  // Both entries say gui: the worker's broadcast is handled on the GUI thread while events are
  // pumped here, and only then does the worker go on.
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 2; }));
  worker.join();
  EXPECT_TRUE(done);
  // The logged numbers are the decimal values of WM_DEVICECHANGE and of the two DBT_ codes that
  // were sent.
  EXPECT_EQ(log, (std::vector<std::string>{"hook 537 32768 gui", "hook 537 32772 gui"}));
  // Perform hands the message straight to the form's WindowProc and returns 0; it logs 1124, which
  // is WM_USER, 0x400, plus 100.
  EXPECT_EQ(form.Perform(WM_USER + 100, 119, 119), 0);
  EXPECT_EQ(log.back(), "hook 1124 119 gui");
}

TEST(TForm, ADeletedFormReceivesNoBroadcast) {
  int received = 0;
  {
    TForm form(nullptr, "frmGone");
    form.WindowProc = [&](TMessage&) { ++received; };
  }
  // The form was destroyed with its scope, so the broadcast reaches no hook and received stays 0.
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(received, 0);
}

TEST(TStringGrid, CellsRowsAndColumns) {
  TStringGrid grid(nullptr, "StringGrid1");
  grid.SetColCount(5);
  grid.SetRowCount(2);
  // Cells are addressed by column, then row; writes outside the grid, negative indexes included,
  // are ignored, and reads outside give an empty string.
  grid.SetCell(4, 1, "Threshold");
  grid.SetCell(5, 1, "outside");  // no such column
  grid.SetCell(0, 2, "outside");  // no such row
  grid.SetCell(-1, 0, "outside");
  EXPECT_EQ(grid.Cell(4, 1), "Threshold");
  EXPECT_EQ(grid.Cell(5, 1), "");
  EXPECT_EQ(grid.Cell(0, 2), "");
  // Growing the row count keeps existing texts, but shrinking to 1 drops them, so growing again
  // gives empty cells.
  grid.SetRowCount(31);
  EXPECT_EQ(grid.Cell(4, 1), "Threshold");
  grid.SetRowCount(1);  // header row alone: the other rows lose their texts
  grid.SetRowCount(2);
  EXPECT_EQ(grid.Cell(4, 1), "");
  grid.SetColWidth(2, 130);
  // A width set for column 7, past the 5 columns, is ignored and reads back as 0.
  grid.SetColWidth(7, 10);
  EXPECT_EQ(grid.ColWidth(2), 130);
  EXPECT_EQ(grid.ColWidth(7), 0);
}

TEST(TStringGrid, TheDrawHandlerPaintsEveryVisibleCellWithTheCanvas) {
  TStringGrid grid(nullptr, "StringGrid1");
  // At 226 pixels high with 20-pixel rows only the first rows fit, so row 30 is never drawn.
  grid.resize(518, 226);
  grid.SetColCount(5);
  grid.SetRowCount(31);
  grid.SetDefaultRowHeight(20);
  int cells = 0;
  int withCanvas = 0;
  std::set<int> rows;
  grid.OnDrawCell = [&](TObject*, int, int row, const QRect&) {
    ++cells;
    if (grid.Canvas()) ++withCanvas;
    rows.insert(row);
  };
  // grab paints the grid once, off screen, calling OnDrawCell for each visible cell while Canvas
  // is set.
  grid.grab();
  EXPECT_GT(cells, 0);
  EXPECT_EQ(cells, withCanvas);
  // Cells are drawn in whole rows of 5 columns.
  EXPECT_EQ(cells % 5, 0);
  EXPECT_TRUE(rows.count(0));         // the header
  EXPECT_FALSE(rows.count(30));       // below the visible rows
  EXPECT_EQ(grid.Canvas(), nullptr);  // only while painting
}

TEST(TAdvScrollBox, TheClientGrowsWithItsControls) {
  TAdvScrollBox box(nullptr, "AdvScrollBox1");
  box.resize(491, 232);
  // Controls go on Client(), whose height follows the lowest control's bottom: 400 + 30 = 430,
  // then 500 + 30 = 530 after the move.
  TLabel label(box.Client(), "lbInfo6");
  label.SetBounds(10, 400, 100, 30);
  box.show();
  ASSERT_TRUE(PumpUntil([&] { return box.Client()->height() == 430; }));
  label.SetTop(500);  // moved while shown
  ASSERT_TRUE(PumpUntil([&] { return box.Client()->height() == 530; }));
  // A position of 100 can be set because the client is taller than the 232-pixel box.
  box.SetVertScrollPosition(100);
  EXPECT_EQ(box.VertScrollPosition(), 100);
  box.SetVertScrollPosition(0);
  EXPECT_EQ(box.VertScrollPosition(), 0);
}

TEST(TAdvCircularProgress, PositionStaysWithinTheRingAndOnlyAnEnabledRingTurns) {
  TAdvCircularProgress ring(nullptr, "pgRead");
  ring.resize(84, 84);
  // Positions are clamped to 0..100, so -5 reads 0 and 250 reads 100.
  for (auto [set, read] : {std::pair{-5, 0}, {0, 0}, {37, 37}, {100, 100}, {250, 100}}) {
    ring.SetPosition(set);
    EXPECT_EQ(ring.Position(), read);
  }
  // A 1 ms interval makes the active segment advance quickly once the ring is enabled; once it is
  // disabled, the segment must stay put across a 5 ms sleep and an event pump.
  ring.SetInterval(1);
  ring.SetEnabled(true);
  const int start = ring.ActiveSegment();
  EXPECT_TRUE(PumpUntil([&] { return ring.ActiveSegment() != start; }));
  ring.SetEnabled(false);
  const int stopped = ring.ActiveSegment();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QCoreApplication::processEvents();
  EXPECT_EQ(ring.ActiveSegment(), stopped);
}

TEST(ShellLauncher, StartsOnlyABareProgramNameFoundBesideTheProgram) {
  testing_support::TempFolder folder;
  // make writes a two-line shell script and marks it executable with 0755 or not with 0644.
  auto make = [&](const std::string& name, bool executable) {
    const auto path = folder.path() / name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  };
  make("Sorvanta_check", true);
  make("Tool.exe", true);
  make("Readme.exe", false);
  const std::string dir = folder.path().string();
  // A name ending in .exe also finds a file without that ending, as the first case shows, while a
  // name without .exe is refused.
  struct Case {
    const char* file;
    std::string found;
  } cases[] = {
      {"Sorvanta_check.exe", dir + "/Sorvanta_check"},  // the build's name without ".exe"
      {"Tool.exe", dir + "/Tool.exe"},
      {"TOOL.EXE", ""},    // the host's names keep their case
      {"Readme.exe", ""},  // not executable
      {"Missing.exe", ""},
      {"..\\Sorvanta_check.exe", ""},  // only a bare name
      {"sub/Tool.exe", ""},
      {"C:Tool.exe", ""},
      {"Sorvanta_check", ""},  // not a program name
      {"http://host/registration.asp?sn=1", ""},
  };
  // ProgramBesideUs returns the full path of the matching executable in dir, or an empty string
  // when there is none.
  for (const auto& c : cases) EXPECT_EQ(vcl::ProgramBesideUs(dir, c.file), c.found) << c.file;
}

}  // namespace
