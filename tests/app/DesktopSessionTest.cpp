// The program on a real X desktop (Xvfb, the openbox window manager, the trayer notification area):
// minimising into the tray and restoring from it with the icon in place throughout, the tray menu,
// a start by autostart, the download dialog brought back by a restore, and the drop-down list, the
// message boxes and the download dialog opened centred on the main window as they are drawn. The program runs as its own process with Qt's X11
// platform; the test looks at its windows through the X server and drives it with xdotool.
// Skipped when one of those programs is not installed. With SORVANTA_SHOTS set to a folder, the
// screen is saved there as PNG at each step worth seeing.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <filesystem>

#include "app/FirmwareUpdate.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/XSession.h"
#include "tests/support/LoopbackHttpServer.h"

using namespace app_tests;
using testing_support::HttpAnswer;
using testing_support::HttpRequest;
using testing_support::LoopbackHttpServer;

namespace {

constexpr const char* kRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kMainTitle = "SorVanta";
constexpr const char* kDownloadTitle = "Downloading";

// Points of the main window's controls, in its client coordinates (from the form definition).
constexpr QPoint kMinimiseLabel{503, 16};
constexpr QPoint kUpdateTabButton{269, 358};
constexpr QPoint kUpdateGo{268, 272};

// The program under test on the session's display; ended (asked, then killed) with this object.
class Program {
 public:
  Program(XSession& x, const std::filesystem::path& machineFolder) : x_(x) {
    QProcessEnvironment env = x.Environment();
    env.insert("SORVANTA_MACHINE", QString::fromStdString(machineFolder.string()));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(SORVANTA_EXE, {});
    started_ = process_.waitForStarted(10000);
  }
  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Started() const { return started_; }
  bool Running() const { return process_.state() == QProcess::Running; }

  std::vector<XWindowInfo> Windows() { return x_.WindowsOf(process_.processId()); }
  // The window of the program that `match` picks; an empty record (id 0) when there is none.
  XWindowInfo Find(const std::function<bool(const XWindowInfo&)>& match) {
    for (const XWindowInfo& w : Windows())
      if (match(w)) return w;
    return {};
  }
  XWindowInfo Main() {
    return Find([](const XWindowInfo& w) { return !w.inTray && w.name == kMainTitle; });
  }
  XWindowInfo Icon() {
    return Find([](const XWindowInfo& w) { return w.inTray; });
  }
  XWindowInfo Named(const std::string& name) {
    return Find([&](const XWindowInfo& w) { return !w.inTray && w.name == name; });
  }
  // A shown window of the given kind (besides the main window and the icon).
  XWindowInfo Shown(const std::string& type) {
    return Find([&](const XWindowInfo& w) { return w.viewable && !w.inTray && w.Is(type) && w.name != kMainTitle; });
  }
  // A shown window the program placed itself (a menu or a list).
  XWindowInfo Popup() {
    return Find([&](const XWindowInfo& w) { return w.viewable && !w.inTray && w.overrideRedirect; });
  }
  bool IconShown() { return Icon().viewable; }
  // The program's windows, one a line, for a failure's message.
  std::string Describe() {
    std::string text;
    for (const XWindowInfo& w : Windows())
      text += "\n  \"" + w.name + "\" " + (w.types.empty() ? "" : w.types.back()) + (w.viewable ? " shown" : " hidden") +
              (w.inTray ? " in tray" : "") + (w.overrideRedirect ? " override" : "") + (w.managed ? " managed" : "") + " at " + std::to_string(w.geometry.x()) + "," +
              std::to_string(w.geometry.y()) + " " + std::to_string(w.geometry.width()) + "x" +
              std::to_string(w.geometry.height());
    return text;
  }

 private:
  XSession& x_;
  QProcess process_;
  bool started_ = false;
};

QPoint Centre(const QRect& r) { return r.center(); }

// `inner` as drawn (its frame and title bar included) is centred on `outer` as drawn, within a
// few pixels; for a failure's message, where it is.
testing::AssertionResult CentredOn(const XWindowInfo& inner, const XWindowInfo& outer) {
  const QPoint d = inner.frame.center() - outer.frame.center();
  if (std::abs(d.x()) <= 3 && std::abs(d.y()) <= 3) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << inner.name << "\" drawn at " << inner.frame.x() << "," << inner.frame.y() << " "
                                     << inner.frame.width() << "x" << inner.frame.height() << ", its centre " << d.x()
                                     << "," << d.y() << " off the centre of \"" << outer.name << "\" drawn at "
                                     << outer.frame.x() << "," << outer.frame.y() << " " << outer.frame.width() << "x"
                                     << outer.frame.height();
}

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> missing = XSession::Missing();
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += " " + m;
      GTEST_SKIP() << "no X desktop for this test; missing:" << names;
    }
    ASSERT_TRUE(x.Start()) << x.Error();
    shots = qEnvironmentVariable("SORVANTA_SHOTS");
    if (!shots.isEmpty()) QDir().mkpath(shots);
  }
  void TearDown() override { std::filesystem::remove_all(app::DownloadFolder(std::filesystem::path(SORVANTA_EXE).parent_path().string())); }

  void Shot(const char* name) {
    if (!shots.isEmpty()) {
      EXPECT_TRUE(x.SaveScreen(shots + "/" + name + ".png"));
    }
  }

  // Waits until `done` holds while checking at every look that the tray icon stays shown.
  bool WhileIconShown(Program& program, const std::function<bool()>& done) {
    bool iconLost = false;
    const bool reached = PollUntil([&] {
      if (!program.IconShown()) iconLost = true;
      return iconLost || done();
    });
    EXPECT_FALSE(iconLost) << "the tray icon went away";
    return reached && !iconLost;
  }

  XSession x;
  QString shots;
};

TEST_F(DesktopSession, TrayMinimiseRestoreDialogsAndTheSelectorsList) {
  const std::string package(256 * 1024, 'P');
  std::unique_ptr<LoopbackHttpServer> server;
  server = std::make_unique<LoopbackHttpServer>([&](const HttpRequest& request) {
    if (request.target.rfind("/file_compare.asp", 0) == 0)
      return HttpAnswer{200, "DownLoadURL=" + server->Url("/package") + "<br/>Version=9.99<br/>"};
    HttpAnswer answer{200, package};
    answer.holdAfter = 4096;  // the download stays running until the test is done with it
    return answer;
  });
  json m = DemoMachine();
  m["settings"]["makerHost"] = server->Host();
  testing_support::TempMachine machine(m);
  Program program(x, machine->Folder());
  ASSERT_TRUE(program.Started());

  // Started: the window and the icon.
  ASSERT_TRUE(PollUntil([&] { return program.Main().viewable && program.IconShown(); }));
  XWindowInfo main = program.Main();
  const QPoint origin = main.geometry.topLeft();

  // The selector's list opens at the selector (its current item over the selector), over the window.
  const QRect selector(origin + QPoint(10, 34), QSize(520, 38));
  ASSERT_TRUE(x.Click(selector.center()));
  ASSERT_TRUE(PollUntil([&] { return program.Popup().id != 0; })) << program.Describe();
  const XWindowInfo list = program.Popup();
  EXPECT_NEAR(list.geometry.left(), selector.left(), 2) << program.Describe();
  EXPECT_TRUE(list.geometry.intersects(selector) || std::abs(list.geometry.top() - selector.bottom()) <= 2)
      << program.Describe();
  ASSERT_TRUE(x.Key("Escape"));
  ASSERT_TRUE(PollUntil([&] { return program.Popup().id == 0; }));

  // Minimise: only the icon remains; a double click on it brings the window back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(x.Click(origin + kMinimiseLabel));
    ASSERT_TRUE(WhileIconShown(program, [&] { return !program.Main().viewable; }));
    if (round == 0) Shot("tray-with-icon");
    ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 1, 2));
    ASSERT_TRUE(WhileIconShown(program, [&] { return program.Main().viewable; }));
  }
  Shot("minimised-then-restored");
  // The icon's menu is there for the rest of the run.
  ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 3));
  ASSERT_TRUE(PollUntil([&] { return program.Popup().id != 0; })) << program.Describe();
  Shot("tray-menu");
  ASSERT_TRUE(x.Key("Escape"));
  ASSERT_TRUE(PollUntil([&] { return program.Popup().id == 0; }));

  // The update check's question opens over the window.
  main = program.Main();
  ASSERT_TRUE(x.Click(main.geometry.topLeft() + kUpdateTabButton));
  ASSERT_TRUE(x.Click(main.geometry.topLeft() + kUpdateGo));
  ASSERT_TRUE(PollUntil([&] { return program.Shown("DIALOG").id != 0; })) << program.Describe();
  // Placed again once the window manager has framed it: looked at until it settles.
  PollUntil([&] { return bool(CentredOn(program.Shown("DIALOG"), program.Main())); }, 5);
  EXPECT_TRUE(CentredOn(program.Shown("DIALOG"), program.Main()));
  Shot("message-box-over-window");
  ASSERT_TRUE(x.Key("Return"));  // "Yes", the default button

  // The download dialog, then a minimise during the download: both windows go, both come back.
  ASSERT_TRUE(PollUntil([&] { return program.Named(kDownloadTitle).viewable; })) << program.Describe();
  EXPECT_TRUE(program.Main().viewable);
  PollUntil([&] { return bool(CentredOn(program.Named(kDownloadTitle), program.Main())); }, 5);
  EXPECT_TRUE(CentredOn(program.Named(kDownloadTitle), program.Main())) << program.Describe();
  ASSERT_TRUE(x.Click(program.Main().geometry.topLeft() + kMinimiseLabel));
  ASSERT_TRUE(WhileIconShown(program, [&] { return !program.Main().viewable && !program.Named(kDownloadTitle).viewable; }));
  ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 1, 2));
  ASSERT_TRUE(WhileIconShown(program, [&] { return program.Main().viewable && program.Named(kDownloadTitle).viewable; }));
  Shot("download-dialog-restored");
  EXPECT_TRUE(program.Running());
}

TEST_F(DesktopSession, AStartByAutostartSitsInTheTrayUntilTheIconIsDoubleClicked) {
  json m = DemoMachine();
  m["registry"][kRunKey] = {{"Sorvanta", std::string("\"") + SORVANTA_EXE + "\""}};
  testing_support::TempMachine machine(m);
  Program program(x, machine->Folder());
  ASSERT_TRUE(program.Started());

  // The window was shown, activated and withdrawn into the tray (the window manager marks it
  // withdrawn once it had managed it); the icon stays.
  ASSERT_TRUE(PollUntil([&] {
    const XWindowInfo main = program.Main();
    return main.id != 0 && main.managed && !main.viewable && program.IconShown();
  })) << program.Describe();
  Shot("autostart-in-tray");
  ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 1, 2));
  ASSERT_TRUE(WhileIconShown(program, [&] { return program.Main().viewable; }));
  // And minimised again, and back again: the icon never goes.
  ASSERT_TRUE(x.Click(program.Main().geometry.topLeft() + kMinimiseLabel));
  ASSERT_TRUE(WhileIconShown(program, [&] { return !program.Main().viewable; }));
  ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 1, 2));
  ASSERT_TRUE(WhileIconShown(program, [&] { return program.Main().viewable; }));
  ASSERT_TRUE(x.Click(Centre(program.Icon().geometry), 3));
  EXPECT_TRUE(PollUntil([&] { return program.Popup().id != 0; })) << program.Describe();
  x.Key("Escape");
}

}  // namespace
