/*
 * Decides whether window opacity is shown by asking Qt for the platform and, on X11, asking the X
 * server over the application's XCB connection. Wayland always counts as compositing. Without a
 * QGuiApplication, or without an X11 connection, the answer is false.
 */
#include "native/display_compositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace native {

namespace {

// Whether a compositing manager owns the selection of the display's screen.
bool x11Compositing(xcb_connection_t *connection)
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // A DISPLAY that cannot be parsed falls back to screen 0; "host:0.1" gives screen 1 and the
    // selection name _NET_WM_CM_S1.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false; // nobody ever claimed it
    // No error is collected; a failed request leaves a null reply, which reads as not compositing.
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

bool displayComposites()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true; // every Wayland display composites
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && x11Compositing(x11->connection());
}

} // namespace native
