// A top-level window as the X server draws it. Qt keeps its own idea of where a window is and of
// the frame the window manager put around it; that idea can lag behind the server or be caught
// while the window manager is still building the frame. What must be right on the screen asks the
// server.
#pragma once
#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

namespace vcl {

struct ServerWindow {
  QRect window;          // in screen coordinates, without the frame
  QMargins frame;        // as the window manager announced it (_NET_FRAME_EXTENTS)
  bool framed = false;   // false: not framed yet, or no window manager
  QRect Drawn() const { return window.marginsAdded(frame); }
};

// `widget`'s window as the server has it; nothing without an X11 connection (another Qt platform,
// or a build without the xcb library) or when the server does not answer.
std::optional<ServerWindow> AskServer(QWidget* widget);

}  // namespace vcl
