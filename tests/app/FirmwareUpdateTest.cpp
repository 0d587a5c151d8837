// The firmware-update tab against a real HTTP server on loopback: the update service's answers to
// the window's messages and the files on disk, the download with its progress dialog and a cancel,
// failed downloads, and the rules that keep the answer from choosing a path or a host.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "app/FirmwareUpdate.h"
#include "platform/vcl/StringTables.h"
#include "platform/win32/program.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/LoopbackHttpServer.h"

using namespace app_tests;
using testing_support::HttpAnswer;
using testing_support::HttpRequest;
using testing_support::LoopbackHttpServer;

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackage = "PACKAGE-QXM37A03";
const std::string kBoxText = "box: ";  // prefix of the web component's own error box

// What the user was shown, in order: the window's messages by their text, the component's error
// box as "box: " + its text.
std::vector<std::string> Shown(const vcl::ScopedDialogService& dialogs) {
  std::vector<std::string> shown;
  for (const auto& r : dialogs.Requests())
    shown.push_back(r.source == vcl::DialogSource::MessageBox ? kBoxText + r.content : r.instruction);
  return shown;
}

std::string English(int n) { return LoadStr(30000 + n).str(); }

// The files in a folder (names), none when it does not exist.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

class FirmwareUpdate : public MainWindowTest {
 protected:
  void SetUp() override {
    fs::remove_all(app::DownloadFolder());
    server = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& r) { return Answer(r); });
    makerHost = server->Host();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    server.reset();
    fs::remove_all(app::DownloadFolder());
  }

  // The update service answers with `check` ("{host}" in it: the maker's host); a package address
  // serves `package`, or what `packageFor` answers when it is set.
  HttpAnswer Answer(const HttpRequest& request) {
    if (request.target.rfind("/file_compare.asp", 0) == 0) {
      HttpAnswer a = check;
      a.body = Replace(a.body, "{host}", "http://" + makerHost);
      return a;
    }
    return packageFor ? packageFor(request) : package;
  }

  // The demo machine with the maker's host on the test server (or on `host`).
  void StartOnDemo(const std::string& host = "") {
    makerHost = host.empty() ? server->Host() : host;
    json m = DemoMachine();
    m["settings"]["makerHost"] = makerHost;
    Start(m);
    ShowAndActivate();
  }

  // The Go button, then messages served until the window is idle again.
  void RunCheck() {
    form->lbUpdateClick(form->lbUpdate);
    ASSERT_TRUE(PumpUntil([&] { return form->busyState == kIdle; }));
  }

  std::vector<HttpRequest> RequestsFor(const std::string& prefix) const {
    std::vector<HttpRequest> found;
    for (const auto& r : server->Requests())
      if (r.target.rfind(prefix, 0) == 0) found.push_back(r);
    return found;
  }

  std::unique_ptr<LoopbackHttpServer> server;
  std::string makerHost;
  HttpAnswer check;
  HttpAnswer package{200, kPackage};
  std::function<HttpAnswer(const HttpRequest&)> packageFor;
};

// An answer of exactly `text`, whatever it holds.
HttpAnswer NotHttp(const std::string& text) {
  HttpAnswer a{200, ""};
  a.head = text;
  return a;
}

// One answer of the update service and what it leads to.
struct AnswerCase {
  const char* name;
  HttpAnswer answer;
  std::vector<std::string> shown;  // "" entries stand for nothing; message numbers as text below
  std::set<std::string> files;     // in the download folder afterwards
  bool downloads;                  // a package was fetched and the folder opened
  int timeoutMs = 30000;           // the request's time-out
};

TEST_F(FirmwareUpdate, AnswersOfTheUpdateServiceLeadToTheirMessagesAndFiles) {
  const std::string q43 = English(43), m44 = English(44), m45 = English(45);
  const std::vector<AnswerCase> cases = {
      {"update", {200, "DownLoadURL={host}/fw/QXM37A03.rar<br/>Version=QXM37A03<br/>"}, {q43}, {"QXM37A03.rar"}, true},
      {"address to the end of the answer", {200, "Version=1.0<br/>DownLoadURL={host}/fw/p.rar"}, {q43}, {"1.0.rar"}, true},
      {"version without end marker", {200, "DownLoadURL={host}/fw/p.rar<br/>Version=2.0"}, {q43}, {".rar"}, true},
      {"NULL", {200, "DownLoadURL=NULL<br/>Version=<br/>"}, {m44}, {}, false},
      {"empty", {200, ""}, {m44}, {}, false},
      {"malformed error page", {500, "<html><body>Internal error</body></html>"}, {m44}, {}, false},
      {"hostile version", {200, "DownLoadURL={host}/fw/p.rar<br/>Version=../../outside<br/>"}, {q43}, {"_._outside.rar"}, true},
      {"hostile version with a drive", {200, "DownLoadURL={host}/fw/p.rar<br/>Version=C:\\Windows\\evil\r\n<br/>"},
       {q43}, {"C__Windows_evil__.rar"}, true},
      {"address on another host", {200, "DownLoadURL=http://evil.example/fw.rar<br/>Version=1<br/>"}, {m45}, {}, false},
      {"address on another port", {200, "DownLoadURL=http://127.0.0.1:1/fw.rar<br/>Version=1<br/>"}, {m45}, {}, false},
      {"file address", {200, "DownLoadURL=file:///etc/passwd<br/>Version=1<br/>"}, {m45}, {}, false},
      {"ftp address", {200, "DownLoadURL=ftp://127.0.0.1/fw.rar<br/>Version=1<br/>"}, {m45}, {}, false},
      {"slow server past the time-out", {200, "DownLoadURL=NULL<br/>", 20000},
       {kBoxText + "The operation timed out", m45}, {}, false, 500},
      // Failures while the answer is read: message 45 alone.
      {"an answer that is not HTTP", NotHttp("Service unavailable, call again later\r\n"), {m45}, {}, false},
      {"a malformed status line", NotHttp("HTTP/1.1 OK\r\nContent-Length: 5\r\n\r\nhello"), {m45}, {}, false},
      {"a body that stops after the head until the time-out",
       {200, "DownLoadURL=NULL<br/>", 0, 5}, {m45}, {}, false, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check = c.answer;
    vcl::ScopedDialogService dialogs;
    win32::ScopedShellRecorder shell;
    StartOnDemo();
    form->WebPost1.Timeout = c.timeoutMs;
    RunCheck();
    EXPECT_EQ(Shown(dialogs), c.shown);
    EXPECT_EQ(FilesIn(app::DownloadFolder()), c.files);
    for (const auto& name : c.files) EXPECT_EQ(Contents(fs::path(app::DownloadFolder()) / name), kPackage);
    EXPECT_EQ(RequestsFor("/fw/").size(), c.downloads ? 1u : 0u);
    const auto requests = shell.Requests();
    if (c.downloads) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].operation, "open");
      EXPECT_EQ(requests[0].file, app::DownloadFolder());
    } else {
      EXPECT_TRUE(requests.empty());
    }
    EXPECT_TRUE(form->lbUpdate->Visible());
    EXPECT_TRUE(form->cboDrives->Enabled());
    // Nothing lands beside the download folder.
    EXPECT_FALSE(fs::exists(fs::path(app::DownloadFolder()).parent_path().parent_path() / "outside.rar"));
    TearDown();
    SetUp();
  }
}

// Closed from the tray while the query waits on a server that took the request and never answers
// (and no time-out): the wait ends with the quit, before any answer, and nothing more is shown.
TEST_F(FirmwareUpdate, AQuitDuringTheQueryEndsTheWaitAtOnce) {
  check = {200, "DownLoadURL=NULL<br/>", 60000};
  StartOnDemo();
  form->WebPost1.Timeout = 0;
  bool checked = false;
  QTimer::singleShot(0, form, [&] {
    form->lbUpdateClick(form->lbUpdate);
    checked = true;
  });
  QTimer quit;
  QObject::connect(&quit, &QTimer::timeout, [&] {
    if (RequestsFor("/file_compare.asp").empty()) return;
    quit.stop();
    form->CloseSorvanta1Click(form->CloseSorvanta1);
  });
  quit.start(10);
  application->Run();  // returns once the window closed and the check's wait is over
  EXPECT_TRUE(checked);
  EXPECT_TRUE(application->Terminated());
  EXPECT_TRUE(Shown(dialogs).empty());
  EXPECT_TRUE(form->WebPost1.Response.IsEmpty()) << "the answer was waited for";
  EXPECT_EQ(RequestsFor("/file_compare.asp").size(), 1u);
}

TEST_F(FirmwareUpdate, ServerDownShowsTheSystemErrorThenMessage45) {
  testing_support::RefusingPort down;
  StartOnDemo("127.0.0.1:" + std::to_string(down.Port()));
  RunCheck();
  EXPECT_EQ(Shown(dialogs), (std::vector<std::string>{kBoxText + "A connection with the server could not be established",
                                                      English(45)}));
  EXPECT_TRUE(FilesIn(app::DownloadFolder()).empty());
}

TEST_F(FirmwareUpdate, RequestCarriesTheEscapedFirmwareNameAndTheAgents) {
  check = {200, "DownLoadURL={host}/fw/p.rar<br/>Version=9<br/>"};
  json m = DemoMachine();
  m["settings"]["makerHost"] = server->Host();
  m["disks"][0]["drive"]["vendor"]["firmwareName"] = "A&B C#/x";
  Start(m);
  ShowAndActivate();
  RunCheck();
  const auto checks = RequestsFor("/file_compare.asp");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].method, "POST");
  EXPECT_EQ(checks[0].target, "/file_compare.asp?FWNAME=A%26B%20C%23%2Fx");
  EXPECT_EQ(checks[0].userAgent, "WebPost");
  EXPECT_EQ(checks[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_TRUE(checks[0].body.empty());
  const auto downloads = RequestsFor("/fw/");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].method, "GET");
  EXPECT_EQ(downloads[0].userAgent, "WebCopy");
}

TEST_F(FirmwareUpdate, TheDemoDriveIsQueriedByItsNameAndAnUnsupportedDriveNotAtAll) {
  check = {200, "DownLoadURL=NULL<br/>"};
  StartOnDemo();
  RunCheck();
  form->cboDrives->SetItemIndex(2);  // another maker's drive: no check at all
  RunCheck();
  const auto checks = RequestsFor("/file_compare.asp");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].target, "/file_compare.asp?FWNAME=QXM37A02");
}

TEST_F(FirmwareUpdate, NoToTheQuestionDownloadsNothing) {
  check = {200, "DownLoadURL={host}/fw/p.rar<br/>Version=9<br/>"};
  vcl::ScopedDialogService no([](const vcl::DialogRequest& r) { return r.defaultResult + 1; });
  StartOnDemo();
  RunCheck();
  EXPECT_EQ(Shown(no), std::vector<std::string>{English(43)});
  EXPECT_TRUE(RequestsFor("/fw/").empty());
  EXPECT_FALSE(fs::exists(app::DownloadFolder()));
  EXPECT_TRUE(shell.Requests().empty());
}

TEST_F(FirmwareUpdate, DownloadShowsProgressAndACancelHalfWayLeavesNoFile) {
  check = {200, "DownLoadURL={host}/fw/big.rar<br/>Version=QXM37A03<br/>"};
  package.body.assign(4 * 1024 * 1024, 'F');
  package.holdAfter = package.body.size() / 2;
  StartOnDemo();
  form->move(10, 10);  // away from the screen's centre
  form->lbUpdateClick(form->lbUpdate);
  EXPECT_EQ(form->busyState, kBusyFirmwareUpdate);
  QProgressBar* bar = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    QDialog* dialog = form->WebCopy1->ProgressDialog();
    bar = dialog ? dialog->findChild<QProgressBar*>("pbProgress") : nullptr;
    return server->Holding() && bar && bar->value() >= 40;
  }));
  QDialog* dialog = form->WebCopy1->ProgressDialog();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Downloading");
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  const QPoint offCentre = dialog->frameGeometry().center() - form->frameGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 1) << "the dialog opens centred on the main window";
  EXPECT_EQ(FilesIn(app::DownloadFolder()).count("QXM37A03.rar"), 0u) << "the package has its name only once whole";
  if (const char* shots = std::getenv("SORVANTA_SCREENSHOTS"))
    dialog->grab().save(QDir(shots).filePath("download-progress.png"));
  EXPECT_FALSE(form->lbUpdate->Visible());
  dialog->findChild<QPushButton*>("btnCancel")->click();
  ASSERT_TRUE(PumpUntil([&] { return form->busyState == kIdle; }));
  EXPECT_EQ(Shown(dialogs), (std::vector<std::string>{English(43), English(51)}));
  EXPECT_EQ(form->WebCopy1->Tag, 1);
  EXPECT_EQ(form->WebCopy1->ProgressDialog(), nullptr);
  EXPECT_TRUE(FilesIn(app::DownloadFolder()).empty());
  EXPECT_TRUE(shell.Requests().empty());
}

TEST_F(FirmwareUpdate, FailedDownloadsLeaveNoFileAndAreReported) {
  struct Case {
    const char* name;
    HttpAnswer answer;
    int timeoutMs;
  };
  const std::vector<Case> cases = {
      {"not found", {404, "<html>Not found</html>"}, 30000},
      {"cut short", {200, "PARTIAL", 0, std::string::npos, 4096}, 30000},
      {"stalled past the time-out", {200, std::string(8192, 'S'), 0, 100}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check = {200, "DownLoadURL={host}/fw/p.rar<br/>Version=5<br/>"};
    package = c.answer;
    vcl::ScopedDialogService dialogs;
    win32::ScopedShellRecorder shell;
    StartOnDemo();
    form->WebCopy1->Timeout = c.timeoutMs;
    RunCheck();
    EXPECT_EQ(Shown(dialogs), (std::vector<std::string>{English(43), English(45)}));
    EXPECT_EQ(form->WebCopy1->LastResult(), TWebCopyResult::Failed);
    EXPECT_TRUE(FilesIn(app::DownloadFolder()).empty());
    EXPECT_TRUE(shell.Requests().empty());
    TearDown();
    SetUp();
  }
}

// The proxy variables of this platform, set for a test and restored afterwards.
class ScopedProxyEnvironment {
 public:
  explicit ScopedProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The requests a forward proxy took, as "METHOD host target".
std::vector<std::string> Proxied(const LoopbackHttpServer& proxy) {
  std::vector<std::string> seen;
  for (const auto& r : proxy.Requests()) seen.push_back(r.method + " " + r.proxiedHost + (r.proxiedHost.empty() ? "" : " ") + r.target);
  return seen;
}

// Behind a forward proxy that allows CONNECT only to port 443, with the maker's host a name this
// machine cannot resolve: the query and the download reach the proxy as proxied requests, an
// HTTPS package through CONNECT; no_proxy and the loopback addresses go direct.
TEST_F(FirmwareUpdate, TheSystemProxyCarriesTheQueryAndTheDownload) {
  const std::string maker = "updates.vantrel.example";
  const std::string m45 = English(45), q43 = English(43);
  LoopbackHttpServer proxy([this](const HttpRequest& r) { return Answer(r); }, LoopbackHttpServer::Role::ForwardProxy);
  testing_support::RefusingPort down;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  const std::string credentials = "http://user:s3cret@127.0.0.1:";
  const std::string query = "POST " + maker + " /file_compare.asp?FWNAME=QXM37A02";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string offer;  // the package address the query answers with
    std::vector<std::string> shown;
    std::set<std::string> files;
    std::vector<std::string> proxied;
    std::string proxyAuthorization;
    bool loopbackHost = false;  // the maker's host is the test server's address
  };
  const std::string offer = "DownLoadURL={host}/fw/p.rar<br/>Version=7<br/>";
  const std::vector<Case> cases = {
      {"through the proxy", {{"http_proxy", proxyUrl}}, offer, {q43}, {"7.rar"}, {query, "GET " + maker + " /fw/p.rar"}, ""},
      {"through the proxy with credentials", {{"http_proxy", credentials + std::to_string(proxy.Port())}}, offer, {q43},
       {"7.rar"}, {query, "GET " + maker + " /fw/p.rar"}, "Basic dXNlcjpzM2NyZXQ="},
      {"proxy down", {{"http_proxy", credentials + std::to_string(down.Port())}}, offer,
       {kBoxText + "A connection with the server could not be established", m45}, {}, {}, ""},
      {"HTTPS package through CONNECT", {{"http_proxy", proxyUrl}, {"https_proxy", proxyUrl}},
       "DownLoadURL=https://" + maker + "/fw/p.rar<br/>Version=7<br/>", {q43, m45}, {}, {query, "CONNECT " + maker + ":443"}, ""},
      {"no_proxy names the host", {{"http_proxy", proxyUrl}, {"no_proxy", "example.org," + maker}}, offer,
       {kBoxText + "The server name or address could not be resolved", m45}, {}, {}, ""},
      {"loopback host", {{"http_proxy", proxyUrl}, {"https_proxy", proxyUrl}}, offer, {q43}, {"7.rar"}, {}, "", true},
  };
  std::size_t seen = 0;  // the proxy's requests of the cases before
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedProxyEnvironment environment(c.environment);
    check = {200, c.offer};
    vcl::ScopedDialogService dialogs;
    win32::ScopedShellRecorder shell;
    StartOnDemo(c.loopbackHost ? "" : maker);
    RunCheck();
    EXPECT_EQ(Shown(dialogs), c.shown);
    EXPECT_EQ(FilesIn(app::DownloadFolder()), c.files);
    for (const auto& name : c.files) EXPECT_EQ(Contents(fs::path(app::DownloadFolder()) / name), kPackage);
    const std::vector<std::string> proxied = Proxied(proxy);
    EXPECT_EQ(std::vector<std::string>(proxied.begin() + static_cast<std::ptrdiff_t>(seen), proxied.end()), c.proxied);
    for (std::size_t i = seen; i < proxy.Requests().size(); ++i) {
      EXPECT_EQ(proxy.Requests()[i].proxyAuthorization, c.proxyAuthorization);
      if (proxy.Requests()[i].method != "CONNECT") {
        EXPECT_EQ(proxy.Requests()[i].userAgent, i == seen ? "WebPost" : "WebCopy");
      }
    }
    seen = proxy.Requests().size();
    EXPECT_EQ(server->Requests().size(), c.loopbackHost ? 2u : 0u);
    for (const auto& text : Shown(dialogs)) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    TearDown();
    SetUp();
  }
}

// The download follows a redirect only on its own host and at most five times; the query follows
// none.
TEST_F(FirmwareUpdate, RedirectsStayOnTheMakersHostAndEndAfterFive) {
  const std::string m44 = English(44), m45 = English(45), q43 = English(43);
  LoopbackHttpServer other([](const HttpRequest&) { return HttpAnswer{200, kPackage}; });
  const auto redirect = [](const std::string& location) {
    HttpAnswer a{302, ""};
    a.head = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return a;
  };
  struct Case {
    const char* name;
    int hops;              // /fw/r<n> redirects to /fw/r<n+1> until n reaches this, then the package
    std::string away;      // the first redirect goes here instead, when set ("{port}": the server's)
    std::vector<std::string> shown;
    std::set<std::string> files;
    std::size_t requests;  // to the package's paths
  };
  const std::vector<Case> cases = {
      {"five on the same host", 5, "", {q43}, {"7.rar"}, 6},
      {"six", 6, "", {q43, m45}, {}, 6},
      {"to another port", 1, other.Url("/fw/r1"), {q43, m45}, {}, 1},
      {"to another name of the host", 1, "http://localhost:{port}/fw/r1", {q43, m45}, {}, 1},
      {"to https on the host", 1, "https://127.0.0.1:{port}/fw/r1", {q43, m45}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string away = Replace(c.away, "{port}", std::to_string(server->Port()));
    packageFor = [&](const HttpRequest& r) {
      const int n = std::stoi(r.target.substr(std::string("/fw/r").size()));
      if (n == 0 && !away.empty()) return redirect(away);
      return n < c.hops ? redirect("/fw/r" + std::to_string(n + 1)) : HttpAnswer{200, kPackage};
    };
    check = {200, "DownLoadURL={host}/fw/r0<br/>Version=7<br/>"};
    vcl::ScopedDialogService dialogs;
    StartOnDemo();
    RunCheck();
    EXPECT_EQ(Shown(dialogs), c.shown);
    EXPECT_EQ(FilesIn(app::DownloadFolder()), c.files);
    EXPECT_EQ(RequestsFor("/fw/").size(), c.requests);
    EXPECT_TRUE(other.Requests().empty()) << "another host is never contacted";
    TearDown();
    SetUp();
  }
  packageFor = nullptr;
  // The query's answer is the redirect itself: no update named in it, nothing else asked.
  check = redirect("/file_compare.asp?again");
  check.body = "";
  vcl::ScopedDialogService dialogs;
  StartOnDemo();
  RunCheck();
  EXPECT_EQ(Shown(dialogs), std::vector<std::string>{m44});
  EXPECT_EQ(RequestsFor("/file_compare.asp").size(), 1u);
}

// Hostile or broken answers from the network: each ends with its message, keeps no package and
// holds no more than a bounded part of any answer in memory (counted by the components).
TEST_F(FirmwareUpdate, HostileAnswersEndWithTheirMessageKeepNoPackageAndHoldBoundedMemory) {
  using testing_support::kEndless;
  const std::string m45 = English(45), m73 = English(73), q43 = English(43);
  const std::string offer = "DownLoadURL={host}/fw/p.rar<br/>Version=7<br/>";
  const std::string noLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  constexpr qint64 kSmallLimit = 8 * 1024 * 1024;  // the package limit for the endless cases
  constexpr std::uint64_t kLarge = 64 * 1024 * 1024;
  struct Case {
    const char* name;
    HttpAnswer check;
    HttpAnswer package;
    std::vector<std::string> shown;
    std::set<std::string> files;  // in the download folder afterwards
    std::uint64_t packageSize = 0;
    bool downloadFolderIsAFile = false;
  };
  HttpAnswer endlessCheck{200, ""};
  endlessCheck.head = noLength;
  endlessCheck.fillBytes = kEndless;
  HttpAnswer endlessPackage{200, ""};
  endlessPackage.head = noLength;
  endlessPackage.fillBytes = kEndless;
  HttpAnswer endlessChunk{200, "40000000\r\n"};  // one chunk of 1 GB, never ending
  endlessChunk.head = chunked;
  endlessChunk.fillBytes = kEndless;
  HttpAnswer largePackage{200, ""};
  largePackage.fillBytes = kLarge;
  HttpAnswer announcedTooLarge{200, "x"};
  announcedTooLarge.announcedLength = kSmallLimit + 1;
  HttpAnswer malformedChunk{200, "5\r\nHELLO\r\nzz\r\nWORLD\r\n0\r\n\r\n"};
  malformedChunk.head = chunked;
  HttpAnswer unfinishedChunks{200, "5\r\nHELLO\r\n"};
  unfinishedChunks.head = chunked;
  HttpAnswer goodChunks{200, "5\r\nHELLO\r\n6\r\n WORLD\r\n0\r\n\r\n"};
  goodChunks.head = chunked;
  HttpAnswer untilClose{200, "HELLO"};
  untilClose.head = noLength;
  HttpAnswer noChunks{200, "0\r\n\r\n"};
  noChunks.head = chunked;
  const auto lengths = [](const std::string& fields) {
    HttpAnswer a{200, "abcde"};
    a.head = "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n";
    return a;
  };
  const std::vector<Case> cases = {
      {"endless answer to the query", endlessCheck, {}, {m45}, {}},
      {"endless package", {200, offer}, endlessPackage, {q43, m45}, {}},
      {"endless chunk", {200, offer}, endlessChunk, {q43, m45}, {}},
      {"large package", {200, offer}, largePackage, {q43}, {"7.rar"}, kLarge},
      {"announced past the limit", {200, offer}, announcedTooLarge, {q43, m45}, {}},
      {"204", {200, offer}, {204, ""}, {q43, m45}, {}},
      {"206", {200, offer}, {206, "PART"}, {q43, m45}, {}},
      {"malformed chunk", {200, offer}, malformedChunk, {q43, m45}, {}},
      {"chunks without the last one", {200, offer}, unfinishedChunks, {q43, m45}, {}},
      {"body shorter than its Content-Length", {200, offer}, {200, "PARTIAL", 0, std::string::npos, 4096}, {q43, m45}, {}},
      {"body whose end is not announced", {200, offer}, untilClose, {q43, m45}, {}},
      {"chunked package", {200, offer}, goodChunks, {q43}, {"7.rar"}, 11},
      {"empty package", {200, offer}, {200, ""}, {q43, m45}, {}},
      {"chunked package with only its closing chunk", {200, offer}, noChunks, {q43, m45}, {}},
      {"two lengths that disagree", {200, offer}, lengths("Content-Length: 5\r\nContent-Length: 3\r\n"), {q43, m45}, {}},
      {"a list of lengths that disagree", {200, offer}, lengths("Content-Length: 5, 3\r\n"), {q43, m45}, {}},
      {"the same length twice", {200, offer}, lengths("Content-Length: 5\r\nContent-Length: 5\r\n"), {q43}, {"7.rar"}, 5},
      {"300-character version", {200, "DownLoadURL={host}/fw/p.rar<br/>Version=" + std::string(300, 'v') + "<br/>"},
       {200, kPackage}, {q43, m73}, {}},
      {"download folder cannot be made", {200, offer}, {200, kPackage}, {q43, m73}, {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check = c.check;
    package = c.package;
    if (c.downloadFolderIsAFile) std::ofstream(app::DownloadFolder()) << "in the way";
    vcl::ScopedDialogService dialogs;
    win32::ScopedShellRecorder shell;
    StartOnDemo();
    if (c.packageSize != kLarge) form->WebCopy1->MaxFileSize = kSmallLimit;
    RunCheck();
    EXPECT_EQ(Shown(dialogs), c.shown);
    if (!c.downloadFolderIsAFile) {
      EXPECT_EQ(FilesIn(app::DownloadFolder()), c.files);
    }
    for (const auto& name : c.files) EXPECT_EQ(fs::file_size(fs::path(app::DownloadFolder()) / name), c.packageSize);
    EXPECT_EQ(shell.Requests().size(), c.files.size()) << "the folder is opened only for a finished package";
    // The query's answer is held up to its limit; a package only through the read buffers.
    EXPECT_LE(form->WebPost1.HeldBytesHighWater(), 2 * TWebPost::kDefaultMaxAnswer);
    EXPECT_LE(form->WebCopy1->HeldBytesHighWater(), 2 * TWebCopy::kReadBuffer + 16 * 1024);
    if (std::string(c.name) == "300-character version") {
      EXPECT_TRUE(RequestsFor("/fw/").empty()) << "nothing is fetched for a package that cannot be named";
    }
    TearDown();
    fs::remove(app::DownloadFolder());
    SetUp();
  }
}

TEST_F(FirmwareUpdate, TrayItemStartsTheCompanionWithoutSupportedDrivesAndWaitsWhileBusy) {
  Start(DemoMachineWithoutSupportedDrives());
  ShowAndActivate();
  const std::size_t before = shell.Requests().size();
  form->FWUpdate1Click(form->FWUpdate1);
  ASSERT_EQ(shell.Requests().size(), before + 1);
  EXPECT_EQ(shell.Requests().back().file, "Sorvanta_check.exe");

  check = {200, "DownLoadURL=NULL<br/>"};
  StartOnDemo();
  form->busyState = kBusySecureFormat;
  form->SetBusyState(true);
  form->FWUpdate1Click(form->FWUpdate1);
  EXPECT_EQ(form->busyState, kBusySecureFormat) << "the item leaves another operation's lock alone";
  EXPECT_TRUE(RequestsFor("/file_compare.asp").empty());
  form->SetBusyState(false);
  form->FWUpdate1Click(form->FWUpdate1);
  ASSERT_TRUE(PumpUntil([&] { return form->busyState == kIdle; }));
  EXPECT_EQ(RequestsFor("/file_compare.asp").size(), 1u);
}

TEST(FirmwareUpdateRules, ExtractTaggedValue) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"DownLoadURL=abc<br/>Version=1.2<br/>", "DownLoadURL=", "abc"},
      {"DownLoadURL=abc<br/>Version=1.2<br/>", "Version=", "1.2"},
      {"<br/>Version=1.2<br/>", "Version=", "1.2"},  // a marker before the key is passed over
      {"Version=1.2", "Version=", ""},                // no marker after the key
      {"abc<br/>", "Version=", ""},                   // no key
      {"Version=<br/>", "Version=", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TfrmMainForm::ExtractTaggedValue(c.text, c.key, "<br/>"), c.value) << c.text << " / " << c.key;
}

TEST(FirmwareUpdateRules, DownloadFolderBesideTheProgramAndAtARoot) {
  EXPECT_EQ(app::DownloadFolder("/opt/sorvanta"), "/opt/sorvanta/download");
  EXPECT_EQ(app::DownloadFolder("/"), "/download");
  EXPECT_EQ(app::DownloadFolder("C:\\"), "C:\\download");
}

TEST(FirmwareUpdateRules, OnlyTheMakersHostServesPackages) {
  struct Case {
    const char* address;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"http://www.vantrel.example/fw/a.rar", "www.vantrel.example", true},
      {"https://WWW.Vantrel.Example/fw/a.rar", "www.vantrel.example", true},
      {"http://www.vantrel.example:8080/fw/a.rar", "www.vantrel.example", false},
      {"http://127.0.0.1:8080/a.rar", "127.0.0.1:8080", true},
      {"http://127.0.0.1/a.rar", "127.0.0.1:8080", false},
      {"http://www.vantrel.example.evil.example/a.rar", "www.vantrel.example", false},
      {"http://www.vantrel.example@evil.example/a.rar", "www.vantrel.example", false},
      {"//www.vantrel.example/a.rar", "www.vantrel.example", false},
      {"fw/a.rar", "www.vantrel.example", false},
      {"javascript:alert(1)", "www.vantrel.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::IsMakerAddress(c.address, c.host), c.allowed) << c.address;
}

}  // namespace
