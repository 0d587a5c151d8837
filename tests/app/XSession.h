// A private X desktop for window tests: an Xvfb server on a free display number, the openbox window
// manager and the trayer notification area, started by the test and ended with it. The windows of a
// program on that display are found through their process id, looked at (mapped or not, where on
// the screen, of which kind) and driven with xdotool; the screen can be saved as PNG.
//
// The X library is kept out of this header (its macros clash with Qt and GoogleTest).
#pragma once
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_tests {

// A window of the display, as the X server describes it.
struct XWindowInfo {
  unsigned long id = 0;
  std::string name;       // WM_NAME
  std::vector<std::string> types;  // _NET_WM_WINDOW_TYPE, each without that prefix ("NORMAL", "DIALOG", ...)
  QRect geometry;         // in screen coordinates
  QRect frame;            // as drawn: with the window manager's frame (_NET_FRAME_EXTENTS), if any
  bool viewable = false;  // mapped, and every ancestor mapped
  bool inTray = false;    // embedded in the notification area
  bool managed = false;   // the window manager has managed it (openbox leaves its marks on the window)
  bool overrideRedirect = false;  // placed by the program itself (menus, lists)
  bool Is(const std::string& type) const;
};

class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The programs the session needs that are not installed (Xvfb, openbox, trayer, xdotool), and
  // whether the test was built with the X library; empty when the session can run.
  static std::vector<std::string> Missing();

  // Starts the server, the window manager and the tray host; false (with Error()) when one did not
  // come up.
  bool Start();
  const std::string& Error() const { return error_; }
  QString DisplayName() const { return ":" + QString::number(display_); }

  // The environment for a program to run on this display with Qt's X11 platform.
  QProcessEnvironment Environment() const;

  // The windows created by the process `pid` (top-level ones, and the tray icon inside the
  // notification area).
  std::vector<XWindowInfo> WindowsOf(qint64 pid);

  // Input through xdotool: a click (or a double click) of `button` at a screen point, a key.
  bool Click(const QPoint& at, int button = 1, int count = 1);
  bool Key(const std::string& key);

  // Saves the whole screen as PNG.
  bool SaveScreen(const QString& file);

 private:
  bool StartProgram(QProcess& process, const QString& program, const QStringList& arguments);
  bool RunXdotool(const QStringList& arguments);

  struct Connection;
  std::unique_ptr<Connection> x_;
  int display_ = -1;
  QProcess server_;
  QProcess windowManager_;
  QProcess tray_;
  std::string error_;
};

// Polls `done` (serving this process's messages between looks) until it holds or `seconds`
// passed. The limit only keeps a broken run from hanging.
bool PollUntil(const std::function<bool()>& done, int seconds = 30);

}  // namespace app_tests
