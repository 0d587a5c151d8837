/*
 * Asks the X server directly for a widget's window rectangle in root-window coordinates and, when
 * the window manager publishes it, the frame around it. A build without SORVANTA_XCB gives no
 * answer, and so does a run without an X11 connection or native window. A missing or implausible
 * frame still gives the rectangle, with only that filled in.
 */
#include "platform/vcl/ServerWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>

#ifdef SORVANTA_XCB
#include <xcb/xcb.h>
#endif

namespace vcl {

std::optional<ServerWindow> AskServer(QWidget* widget) {
#ifdef SORVANTA_XCB
  // The X11 native interface is null on other platforms, which then gives no answer.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !widget || !widget->windowHandle()) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return std::nullopt;
  // The property's name is asked of the server once; the window's questions are then asked together
  // and answered together: one wait for the server, as for its position alone.
  static xcb_atom_t extentsAtom = XCB_ATOM_NONE;
  // The atom stays cached for all later calls; if interning fails it stays NONE and is tried again
  // on the next call.
  if (extentsAtom == XCB_ATOM_NONE) {
    static constexpr char kExtents[] = "_NET_FRAME_EXTENTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kExtents - 1, kExtents), nullptr),
        &std::free);
    if (atom) extentsAtom = atom->atom;
  }
  const auto id = static_cast<xcb_window_t>(widget->winId());
  const auto geometryCookie = xcb_get_geometry(connection, id);
  // Translating the window's origin to the root gives its position on the screen, while the
  // geometry reply supplies only its size.
  const auto placeCookie = xcb_translate_coordinates(connection, id, screen->root, 0, 0);
  const bool askFrame = extentsAtom != XCB_ATOM_NONE;
  xcb_get_property_cookie_t extentsCookie{};
  if (askFrame) extentsCookie = xcb_get_property(connection, 0, id, extentsAtom, XCB_ATOM_CARDINAL, 0, 4);
  // xcb allocates its replies, and they are released with free, hence the deleters.
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, geometryCookie, nullptr), &std::free);
  const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
      xcb_translate_coordinates_reply(connection, placeCookie, nullptr), &std::free);
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> extents(
      askFrame ? xcb_get_property_reply(connection, extentsCookie, nullptr) : nullptr, &std::free);
  if (!geometry || !place) return std::nullopt;
  ServerWindow result;
  result.window = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
  // The property must hold exactly four 32-bit values (16 bytes); otherwise only the rectangle is
  // returned.
  if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) != 16) return result;
  // left, right, top, bottom; a frame wider than a screen is not one.
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
  constexpr std::uint32_t kWidest = 1000;
  if (v[0] > kWidest || v[1] > kWidest || v[2] > kWidest || v[3] > kWidest) return result;
  // QMargins takes left, top, right, bottom, so v[2] and v[1] trade places.
  result.frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
  result.framed = true;
  return result;
#else
  (void)widget;
  return std::nullopt;
#endif
}

}  // namespace vcl
