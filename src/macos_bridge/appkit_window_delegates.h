// Window-delegate forwarding: events of a window reach the object registered
// for it, through the interface NSWindowDelegate.
//
// The events come from Qt: a move of the window (after it moved), a change of
// its screen, entering and leaving full screen, and a change of its exposure
// (occlusion). A window's handle is its widget's address. Registrations live
// in an NSObjectToVornMap and hold the delegate weakly: a delegate that is
// gone receives nothing. Main thread only.
#pragma once

#include "macos_bridge/object_map.h"

#include <QRectF>

#include <cstdint>

class QWidget;

namespace NSWindowDelegates {

// Implemented by a QObject (the window itself, as a rule).
class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    virtual void NSWindow_didChangeOcclusionState(std::int64_t window) {}
    virtual void NSWindow_didChangeScreen(std::int64_t window) {}
    virtual void NSWindow_willEnterFullScreen(std::int64_t window) {}
    virtual void NSWindow_willExitFullScreen(std::int64_t window) {}
    virtual void NSWindow_willMove(std::int64_t window) {}
};

// Sets the forwarding up (the map); later calls do nothing.
void init();
// Nil before init.
NSObjectToVornMap *forwardingMap();

// The handle of a window (its top-level widget's address).
std::int64_t windowHandle(const QWidget *window);

// The delegate (a QObject implementing NSWindowDelegate) receives the events
// of the window from now on. Runs init first when needed. A nil window raises
// the framework's nil-object error.
void registerDelegateForWindow(NSWindowDelegate *delegate, QWidget *window);
// Ends the latest registration of the window. A nil window, or a call before
// init, raises the framework's nil-object error.
void unregisterWindow(QWidget *window);

} // namespace NSWindowDelegates
