/*
 * Checks several parts of DiskDevice: its reply-list and last-error helpers, the GuardPhase
 * exception convention, the stop-request state and the constructor's binding of format libraries.
 * The win32 platform layer is swapped for test doubles. One is a clock that raises a stop while a
 * wait idles, and another is a backend that hides one module or procedure. The last is a
 * message-box service that records each box instead of showing it. Each test that installs a
 * global clock, backend or service puts back the default (nullptr) before it ends, so later tests
 * see the normal layer.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Guard.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/backend.h"
#include "platform/win32/win32.h"

TEST(DiskDevice, AppendRepliesCopiesInOrderAndEmptiesTheList) {
  DiskDevice d;
  ReplyList replies{{"first", clWhite}};
  std::vector<AnsiString> none;
  // An empty source adds nothing. A non-empty one is appended in order with the given colour and
  // then left empty.
  d.AppendReplies(replies, none, clRed);
  EXPECT_EQ(replies.size(), 1u);
  std::vector<AnsiString> lines = {"a", "b", "c"};
  d.AppendReplies(replies, lines, clYellow);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_TRUE(lines.empty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replies[1 + i].text, AnsiString(std::string(1, char('a' + i))));
    EXPECT_EQ(replies[1 + i].colour, clYellow);
  }
}

TEST(DiskDevice, LastErrorTextNamesTheNumberAndDropsTheLineEnd) {
  DiskDevice d;
  SetLastError(2);
  EXPECT_EQ(d.GetLastErrorText(), "Error Code : <2> -- The system cannot find the file specified.");
  SetLastError(1167);
  EXPECT_EQ(d.GetLastErrorText(), "Error Code : <1167> -- The device is not connected.");
  // An unknown code still gets the prefix, with nothing after the dash.
  SetLastError(424242);
  EXPECT_EQ(d.GetLastErrorText(), "Error Code : <424242> -- ");
}

TEST(DiskDevice, ExceptionConventionGivesTwoLinesForTheClassLibraryAndOneOtherwise) {
  struct Case {
    std::function<void()> thrower;
    bool singleOut;
    std::vector<std::string> lines;
  } cases[] = {
      {[] { throw EConvertError("'x' is not a valid integer value"); }, true,
       {"DiskDevice-Demo(Read) VCL Exception Error : EConvertError - 'x' is not a valid integer value",
        "DiskDevice-Demo(Read) Exception Error : Error Code : <5> -- Access is denied."}},
      {[] { throw EConvertError("ignored"); }, false,
       {"DiskDevice-Demo(Read) Exception Error : Error Code : <5> -- Access is denied."}},
      {[] { throw std::runtime_error("boom"); }, true,
       {"DiskDevice-Demo(Read) Exception Error : Error Code : <5> -- Access is denied."}},
      {[] { throw 7; }, true,
       {"DiskDevice-Demo(Read) Exception Error : Error Code : <5> -- Access is denied."}},
  };
  for (const auto& c : cases) {
    ReplyList replies;
    std::uint8_t result = 1;
    SetLastError(5);
    // On an exception GuardPhase returns false, sets the result to kResultException and writes red
    // lines. With singleOut true, a class-library EConvertError first gets a line naming its class
    // and message. Every case ends with the last-error line, here code 5 from SetLastError.
    EXPECT_FALSE(GuardPhase(replies, "DiskDevice-Demo(Read)", c.singleOut, c.thrower, &result));
    EXPECT_EQ(result, kResultException);
    ASSERT_EQ(replies.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(replies[i].text.str(), c.lines[i]);
      EXPECT_EQ(replies[i].colour, clRed);
    }
  }
  ReplyList replies;
  // With no exception it returns true and leaves the list untouched; the result pointer can be
  // omitted.
  EXPECT_TRUE(GuardPhase(replies, "x", true, [] {}));
  EXPECT_TRUE(replies.empty());
}

namespace {
// A clock whose first idle step lets a stop request in, as the GUI would during a wait.
class StopOnFirstIdle : public win32::VirtualClock {
 public:
  explicit StopOnFirstIdle(DiskDevice& d) : device_(d) {}
  // On the first idle step a stop is requested and only one second passes, so a wait that honours
  // the stop ends long before its deadline; later steps idle the full remaining time.
  void Idle(double remaining) override {
    if (!stopped_) {
      stopped_ = true;
      device_.StopTest();
      VirtualClock::Idle(1.0);
      return;
    }
    VirtualClock::Idle(remaining);
  }

 private:
  DiskDevice& device_;
  bool stopped_ = false;
};
}  // namespace

TEST(DiskDevice, StopTestSetsFlagAndResultAndCancelsItsTimersWait) {
  DiskDevice d;
  EXPECT_EQ(d.StopFlag(), 0);
  StopOnFirstIdle clock(d);
  win32::InstallClock(&clock);
  // The timer waits through the installed clock, so the stop lands during its first idle step.
  d.Timer().Wait(30.0);
  win32::InstallClock(nullptr);
  EXPECT_EQ(d.StopFlag(), 1);
  // A stop records result 2 alongside the raised flag.
  EXPECT_EQ(d.StopResult(), 2u);
  EXPECT_LT(d.Timer().Total(), 2.0);  // the wait ended at the stop, not after 30 s
}

// A held stop request outlives the clearing a run does at its start and after acting on it, until
// the holder releases it; a plain one does not.
TEST(DiskDevice, AHeldStopStaysRaisedUntilReleased) {
  DiskDevice d;
  d.StopTest();
  // Clearing drops a plain stop request.
  d.ClearStopFlag();
  EXPECT_EQ(d.StopFlag(), 0);
  d.HoldStop();
  EXPECT_TRUE(d.StopHeld());
  EXPECT_EQ(d.StopResult(), 2u);
  // A held stop survives repeated clears; only ReleaseStop lowers the flag, and a clear after that
  // keeps it at 0.
  d.ClearStopFlag();
  d.ClearStopFlag();
  EXPECT_EQ(d.StopFlag(), 1);
  d.ReleaseStop();
  EXPECT_FALSE(d.StopHeld());
  EXPECT_EQ(d.StopFlag(), 0);
  d.ClearStopFlag();
  EXPECT_EQ(d.StopFlag(), 0);
}

namespace {
class MissingModules : public win32::Backend {
 public:
  std::string missingModule, missingProc;
  // Reports every module and procedure as present except the one named in the matching field.
  bool ModuleExists(const std::string& m) override { return m != missingModule; }
  bool ProcExists(const std::string&, const std::string& p) override { return p != missingProc; }
};

struct Box {
  std::string text, caption;
  UINT type;
};
}  // namespace

TEST(DiskDevice, MissingFormatLibrariesAreReportedAndConstructionGoesOn) {
  struct Case {
    std::string module, proc;
    bool fmifsBound, shellBound;
    std::vector<std::string> texts;
  } cases[] = {
      {"", "", true, true, {}},
      {"fmifs.dll", "", false, true, {"LoadLibrary:\nfmifs.dll not found."}},
      {"shell32.dll", "", true, false, {"LoadLibrary:\nShell32.dll not found."}},
      {"", "FormatEx", false, true, {"GetFunctionHandle:\nCan't get function handle of FormatEx."}},
      {"", "SHFormatDrive", true, false,
       {"GetFunctionHandle:\nCan't get function handle of SHFormatDrive."}},
      {"", "EnableVolumeCompression", false, true, {}},
  };
  // The last case shows a missing EnableVolumeCompression leaving FormatEx unbound without any
  // message box.
  for (const auto& c : cases) {
    MissingModules backend;
    backend.missingModule = c.module;
    backend.missingProc = c.proc;
    win32::InstallBackend(&backend);
    std::vector<Box> boxes;
    win32::SetMessageBoxService([&](HWND, const std::string& t, const std::string& cap, UINT type) {
      boxes.push_back({t, cap, type});
      return IDOK;
    });
    {
      // The device lives in this inner scope so its destructor has run before the box and module
      // checks below.
      DiskDevice d;
      EXPECT_EQ(d.FormatExBound(), c.fmifsBound) << c.module << c.proc;
      EXPECT_EQ(d.ShFormatDriveBound(), c.shellBound) << c.module << c.proc;
      // A read buffer is allocated even when a library could not be bound.
      EXPECT_NE(d.ReadBuffer(), nullptr);
    }
    ASSERT_EQ(boxes.size(), c.texts.size()) << c.module << c.proc;
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, c.texts[i]);
      // Every box uses the same caption and the hand icon.
      EXPECT_EQ(boxes[i].caption, "Error FS 002");
      EXPECT_EQ(boxes[i].type, MB_ICONHAND);
    }
    // every module the object bound is released again
    EXPECT_EQ(GetModuleHandleA("fmifs.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("shell32.dll"), nullptr);
    win32::SetMessageBoxService(nullptr);
    win32::InstallBackend(nullptr);
  }
}
