/*
 * Runs a private X desktop for the tests. Start launches Xvfb, reads the display number it reports
 * through a pipe, opens one Xlib connection to it, then launches openbox and trayer and waits
 * after each until it shows itself on the root window. Every child program gets its variables from
 * Environment, which points it at that display. WindowsOf walks the window tree through the shared
 * connection to collect the windows whose _NET_WM_PID is a given process. SaveScreen reads the
 * root window's pixels, and Click and Key run xdotool. Without SORVANTA_X11_TESTS, Start fails
 * with an error text and the window queries return nothing.
 */
#include "tests/app/XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#ifdef SORVANTA_X11_TESTS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace app_tests {

// A plain linear scan for an exact match against the names as WindowsOf stores them, with the
// _NET_WM_WINDOW_TYPE_ prefix already stripped, e.g. "DIALOG".
bool XWindowInfo::Is(const std::string& type) const {
  for (const std::string& t : types)
    if (t == type) return true;
  return false;
}

// done is looked at before any waiting, so a condition that already holds returns true even with a
// limit of 0. Each later round serves pending Qt events for up to 20 ms and then sleeps 20 ms, so
// looks come about 40 ms apart.
bool PollUntil(const std::function<bool()>& done, int seconds) {
  QDeadlineTimer limit(seconds * 1000);
  while (!done()) {
    // The deadline is only checked after a look has failed, so false means done was false at the
    // last look.
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  return true;
}

#ifdef SORVANTA_X11_TESTS

namespace {
// Windows come and go while the tree is walked: a request about a window that has just gone is not
// an error of the test.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A 32-bit property of a window as a list of values; empty when the window has none.
std::vector<unsigned long> Cardinals(Display* d, Window w, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // Asks for at most 64 items without deleting the property. A property of another type or format
  // leaves values empty, and items past the 64th are not read.
  if (XGetWindowProperty(d, w, property, 0, 64, False, type, &actualType, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands format-32 data back as an array of C longs, so it is read as unsigned long
    // whatever the machine's word size.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  // Freed whenever Xlib allocated a buffer, including a reply with the wrong format.
  if (data) XFree(data);
  return values;
}

std::string TextProperty(Display* d, Window w, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // Reads up to 1024 32-bit units (4096 bytes) of format-8 data. count bytes are copied, so no
  // terminator is needed. A missing property or one of another type gives an empty string.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actualType, &format, &count, &after, &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}
}  // namespace

// Owns the Display and closes it on destruction. Intern creates the atom on the server when it
// does not yet exist.
struct XSession::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  Atom Intern(const char* name) const { return XInternAtom(display, name, False); }
};

std::vector<std::string> XSession::Missing() {
  // Each program is looked up on PATH. Names are reported in the fixed order of the list, so an
  // empty result means all four were found.
  std::vector<std::string> missing;
  for (const char* program : {"Xvfb", "openbox", "trayer", "xdotool"})
    if (QStandardPaths::findExecutable(program).isEmpty()) missing.emplace_back(program);
  return missing;
}

#else

struct XSession::Connection {};

// The build without X always reports one entry, so a caller that skips on a non-empty result never
// tries to start a session.
std::vector<std::string> XSession::Missing() { return {"the X library (libx11-dev) at build time"}; }

#endif

XSession::XSession() = default;

XSession::~XSession() {
  // The connection is closed first, while the server is still running.
  x_.reset();
  // The programs of the session, newest first; each is asked to end, then killed.
  for (QProcess* process : {&tray_, &windowManager_, &server_}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->terminate();
    // Each program gets 5 s to end after terminate. A kill follows with another 5 s wait, so the
    // destructor can block up to 10 s per program.
    if (!process->waitForFinished(5000)) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
}

// Only waits for the process to be started, not for it to be ready; Start polls for readiness
// itself. Standard error is forwarded to the test's own, and standard output is discarded.
bool XSession::StartProgram(QProcess& process, const QString& program, const QStringList& arguments) {
  process.setProcessEnvironment(Environment());
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) {
    error_ = program.toStdString() + " does not start";
    return false;
  }
  return true;
}

QProcessEnvironment XSession::Environment() const {
  // Built on the test process's own variables. Before Start has found a number, display_ is -1 and
  // DISPLAY becomes ":-1".
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", DisplayName());
  env.insert("QT_QPA_PLATFORM", "xcb");
  // No session bus: the tray icon is the X11 one, embedded in the tray host.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  env.remove("WAYLAND_DISPLAY");
  env.remove("XAUTHORITY");
  return env;
}

#ifdef SORVANTA_X11_TESTS

bool XSession::Start() {
  // The handler is process-wide and is set before the first request. Errors about vanished windows
  // in WindowsOf then return quietly instead of ending the process.
  XSetErrorHandler(IgnoreXErrors);
  // The server picks a free display number itself and writes it to a pipe once it accepts
  // connections.
  int pipeFds[2] = {-1, -1};
  if (::pipe(pipeFds) != 0) {
    error_ = "no pipe for the X server";
    return false;
  }
  ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  server_.setProcessChannelMode(QProcess::MergedChannels);
  server_.setStandardOutputFile(QProcess::nullDevice());
  server_.start("Xvfb", {"-displayfd", QString::number(pipeFds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
  ::close(pipeFds[1]);
  std::string number;
  if (server_.waitForStarted(10000)) {
    // Reads one character per look without blocking (poll timeout 0). It stops on a newline, on
    // end of file or a read error, or when the server has exited. Digits gather in number;
    // PollUntil's result is not used, only whether digits arrived.
    PollUntil([&] {
      pollfd ready{pipeFds[0], POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) return server_.state() == QProcess::NotRunning;
      char c = 0;
      if (::read(pipeFds[0], &c, 1) != 1) return true;
      if (c == '\n') return true;
      number += c;
      return false;
    });
  }
  ::close(pipeFds[0]);
  if (!number.empty()) {
    // For example "99\n" gives 99, and DisplayName() then yields ":99".
    display_ = std::stoi(number);
    const QByteArray name = DisplayName().toLatin1();
    // If the connection cannot be opened, x_ stays empty and the check below reports the failure.
    if (Display* d = XOpenDisplay(name.constData())) {
      x_ = std::make_unique<Connection>();
      x_->display = d;
    }
  }
  if (!x_) {
    error_ = "no X server could be started";
    return false;
  }
  Display* d = x_->display;
  const Window root = DefaultRootWindow(d);
  // The window manager is up when it has announced itself on the root window.
  if (!StartProgram(windowManager_, "openbox", {"--sm-disable"})) return false;
  const Atom wmCheck = x_->Intern("_NET_SUPPORTING_WM_CHECK");
  // The root window's _NET_SUPPORTING_WM_CHECK property holds a window id once openbox has set it;
  // until then Cardinals returns empty.
  if (!PollUntil([&] { return !Cardinals(d, root, wmCheck, XA_WINDOW).empty(); })) {
    error_ = "openbox did not come up";
    return false;
  }
  // The tray host is up when it owns the notification area's selection.
  if (!StartProgram(tray_, "trayer",
                    {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                     "--transparent", "false", "--SetDockType", "true", "--expand", "true"}))
    return false;
  // The selection name carries the screen number, e.g. _NET_SYSTEM_TRAY_S0 for screen 0.
  const Atom traySelection = x_->Intern(("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d))).c_str());
  if (!PollUntil([&] { return XGetSelectionOwner(d, traySelection) != 0; })) {
    error_ = "trayer did not take the notification area";
    return false;
  }
  // A failure at any step leaves the programs already started running until the destructor ends
  // them.
  return true;
}

std::vector<XWindowInfo> XSession::WindowsOf(qint64 pid) {
  std::vector<XWindowInfo> found;
  if (!x_) return found;
  Display* d = x_->display;
  // Flushes pending requests and waits for the server, so the tree read below reflects everything
  // this connection has sent.
  XSync(d, False);
  const Atom pidAtom = x_->Intern("_NET_WM_PID");
  const Atom typeAtom = x_->Intern("_NET_WM_WINDOW_TYPE");
  const Atom nameAtom = x_->Intern("_NET_WM_NAME");
  const Atom frameAtom = x_->Intern("_NET_FRAME_EXTENTS");
  const Atom utf8 = x_->Intern("UTF8_STRING");
  const Window root = DefaultRootWindow(d);
  // The tray's pid is taken once. Any window carrying it marks its whole subtree as inside the
  // tray.
  const unsigned long trayPid = static_cast<unsigned long>(tray_.processId());
  // Depth-first over the whole tree; `inTray`: below a window of the tray host.
  std::function<void(Window, bool)> walk = [&](Window w, bool inTray) {
    const std::vector<unsigned long> owner = Cardinals(d, w, pidAtom, XA_CARDINAL);
    // Only the first value of _NET_WM_PID is compared, here and for pid below.
    const bool trayWindow = !owner.empty() && owner[0] == trayPid;
    if (!owner.empty() && owner[0] == static_cast<unsigned long>(pid)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(d, w, &attributes)) {
        XWindowInfo info;
        info.id = w;
        info.viewable = attributes.map_state == IsViewable;
        int x = 0, y = 0;
        Window child = 0;
        // Translates the window's origin to root coordinates, so the position is on screen even
        // when the window manager has reparented it into a frame.
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        info.geometry = QRect(x, y, attributes.width, attributes.height);
        const std::vector<unsigned long> extents = Cardinals(d, w, frameAtom, XA_CARDINAL);  // left, right, top, bottom
        // Values come as left, right, top, bottom. Extents {1,1,20,1} on QRect(100,120,300,200)
        // give adjusted(-1,-20,1,1), i.e. x 99, y 100, 302 by 221. Any count other than 4 leaves
        // the frame equal to the geometry.
        info.frame = extents.size() == 4 ? info.geometry.adjusted(-static_cast<int>(extents[0]), -static_cast<int>(extents[2]),
                                                                  static_cast<int>(extents[1]), static_cast<int>(extents[3]))
                                         : info.geometry;
        info.name = TextProperty(d, w, nameAtom, utf8);
        // Falls back to WM_NAME of any type when the UTF-8 _NET_WM_NAME is missing or empty.
        if (info.name.empty()) info.name = TextProperty(d, w, XA_WM_NAME, AnyPropertyType);
        for (const unsigned long type : Cardinals(d, w, typeAtom, XA_ATOM)) {
          if (char* atomName = XGetAtomName(d, type)) {
            std::string full = atomName;
            XFree(atomName);
            const std::string prefix = "_NET_WM_WINDOW_TYPE_";
            // rfind(prefix, 0) == 0 is a starts-with test. Type names without the prefix are kept
            // whole.
            if (full.rfind(prefix, 0) == 0) full = full.substr(prefix.size());
            info.types.push_back(full);
          }
        }
        info.inTray = inTray;
        // Any non-empty _OB_APP_TYPE text counts as managed.
        info.managed = !TextProperty(d, w, x_->Intern("_OB_APP_TYPE"), AnyPropertyType).empty();
        info.overrideRedirect = attributes.override_redirect != 0;
        found.push_back(info);
      }
      // Returning here stops the descent below a matching window.
      return;  // a program's own child windows are not looked at
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished during the walk fails here; its subtree is skipped, and the X error
    // is swallowed by IgnoreXErrors.
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) return;
    // The ids are copied so Xlib's array can be freed before recursing.
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    for (Window c : list) walk(c, inTray || trayWindow);
  };
  walk(root, false);
  return found;
}

bool XSession::SaveScreen(const QString& file) {
  if (!x_) return false;
  Display* d = x_->display;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, root, &attributes);
  // Takes the whole root window in one request.
  XImage* image = XGetImage(d, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The low 24 bits of each pixel are used as the RGB value, and alpha is forced opaque.
      picture.setPixel(x, y, static_cast<QRgb>(0xFF000000u | (pixel & 0xFFFFFFu)));
    }
  XDestroyImage(image);
  // QImage picks the file format from the name's suffix.
  return picture.save(file);
}

#else

bool XSession::Start() {
  error_ = "built without the X library";
  return false;
}
std::vector<XWindowInfo> XSession::WindowsOf(qint64) { return {}; }
bool XSession::SaveScreen(const QString&) { return false; }

#endif

// The child gets the session's Environment and forwards both output channels. It has 10 s to start
// and 30 s to finish, after which it is killed. Only a normal exit with code 0 counts as success.
bool XSession::RunXdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.setProcessEnvironment(Environment());
  xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
  xdotool.start("xdotool", arguments);
  if (!xdotool.waitForStarted(10000)) return false;
  if (!xdotool.waitForFinished(30000)) {
    xdotool.kill();
    xdotool.waitForFinished();
    return false;
  }
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool XSession::Click(const QPoint& at, int button, int count) {
  // --sync waits until the pointer has arrived. The clicks repeat count times, 100 ms apart, so
  // count 2 gives a double click.
  return RunXdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                     QString::number(count), "--delay", "100", QString::number(button)});
}

// The text goes to xdotool's key command as one argument, e.g. "Escape" or "ctrl+s".
bool XSession::Key(const std::string& key) { return RunXdotool({"key", QString::fromStdString(key)}); }

}  // namespace app_tests
