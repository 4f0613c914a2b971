/*
 * Forwards window events from Qt widgets to registered NSWindowDelegate objects.
 * registerDelegateForWindow stores the delegate in a map keyed by the widget's address. A single
 * Forwarder then filters the widget's events and, once it exists, its QWindow's events. The
 * Forwarder turns moves, full-screen changes, exposure changes and screen changes into delegate
 * calls. It looks the delegate up through the map on every event, so a delegate that is
 * unregistered or gone is not called. init creates this state on first use, and it lasts for the
 * whole process.
 */
#include "macos_bridge/appkit_window_delegates.h"

#include "native/exceptions.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <functional>
#include <memory>

namespace NSWindowDelegates {

namespace {

using Call = std::function<void(NSWindowDelegate *, std::int64_t)>;

// Declared here because Forwarder's filter calls it before its definition further down.
void forward(const QWidget *window, const Call &call);

// Watches registered windows (their widgets and, once made, their QWindows).
class Forwarder : public QObject {
public:
    void watch(QWidget *window)
    {
        window->installEventFilter(this);
        // The QWindow may not exist yet; Show and WinIdChange events retry the hook later.
        hookWindow(window);
    }

    void unwatch(QWidget *window)
    {
        window->removeEventFilter(this);
        // key() looks up in reverse: a widget that was never hooked gives null, and only its own
        // filter is removed.
        if (QWindow *handle = m_hooked.key(window))
            handle->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *window = qobject_cast<QWidget *>(watched)) {
            switch (event->type()) {
            case QEvent::Move:
                forward(window, &NSWindowDelegate::NSWindow_willMove);
                break;
            case QEvent::WindowStateChange: {
                // Only changes into or out of full screen are forwarded. A minimise or maximise
                // with full screen unchanged sends nothing.
                const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowFullScreen;
                const bool is = window->windowState() & Qt::WindowFullScreen;
                if (!was && is)
                    forward(window, &NSWindowDelegate::NSWindow_willEnterFullScreen);
                else if (was && !is)
                    forward(window, &NSWindowDelegate::NSWindow_willExitFullScreen);
                break;
            }
            case QEvent::Show:
            case QEvent::WinIdChange:
                hookWindow(window);
                break;
            default:
                break;
            }
        } else if (auto *handle = qobject_cast<QWindow *>(watched); handle && event->type() == QEvent::Expose) {
            QWidget *window = m_hooked.value(handle);
            const bool exposed = handle->isExposed();
            // Comparing with the last known exposure means repeated Expose events in the same
            // state forward nothing.
            if (window && m_exposed.value(handle, false) != exposed) {
                m_exposed.insert(handle, exposed);
                forward(window, &NSWindowDelegate::NSWindow_didChangeOcclusionState);
            }
        }
        // The filter always returns false, so events still reach the window unchanged.
        return false;
    }

private:
    void hookWindow(QWidget *window)
    {
        QWindow *handle = window->windowHandle();
        // This check keeps repeated Show events from installing the filter and the connections a
        // second time.
        if (!handle || m_hooked.contains(handle))
            return;
        m_hooked.insert(handle, window);
        m_exposed.insert(handle, handle->isExposed());
        handle->installEventFilter(this);
        // The guard makes a screen change that arrives after the widget is destroyed forward
        // nothing.
        QPointer<QWidget> guard(window);
        connect(handle, &QWindow::screenChanged, this, [guard](QScreen *) {
            if (guard)
                forward(guard, &NSWindowDelegate::NSWindow_didChangeScreen);
        });
        // Both tables drop the QWindow when it is destroyed, so no dangling pointer stays as a
        // key.
        connect(handle, &QObject::destroyed, this, [this, handle] {
            m_hooked.remove(handle);
            m_exposed.remove(handle);
        });
    }

    QHash<QWindow *, QPointer<QWidget>> m_hooked;
    QHash<QWindow *, bool> m_exposed;
};

struct State {
    std::unique_ptr<NSObjectToVornMap> map;
    std::unique_ptr<Forwarder> forwarder;
};

State &state()
{
    // The state is never deleted, so the map and the forwarder outlive any static destruction
    // order.
    static auto *s = new State; // lives to the end of the process
    return *s;
}

NSWindowDelegate *delegateOf(std::int64_t handle)
{
    NSObjectToVornMap *map = forwardingMap();
    if (!map)
        return nullptr;
    const auto reference = map->lookup(handle);
    if (!reference || !*reference)
        return nullptr;
    // A registered object that is not an NSWindowDelegate gives null, so no call is made.
    return dynamic_cast<NSWindowDelegate *>(reference->data());
}

void forward(const QWidget *window, const Call &call)
{
    const std::int64_t handle = windowHandle(window);
    if (NSWindowDelegate *delegate = delegateOf(handle))
        call(delegate, handle);
}

} // namespace

void init()
{
    State &s = state();
    // The map marks that init has run, so later calls do nothing.
    if (s.map)
        return;
    s.forwarder = std::make_unique<Forwarder>();
    s.map = std::make_unique<NSObjectToVornMap>();
}

NSObjectToVornMap *forwardingMap()
{
    return state().map.get();
}

std::int64_t windowHandle(const QWidget *window)
{
    // The handle is the widget's address, so it is unique only while the widget lives.
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(window));
}

void registerDelegateForWindow(NSWindowDelegate *delegate, QWidget *window)
{
    if (!window)
        throw native::NilObjectException();
    // Registering first initialises the state if needed, so callers need not call init beforehand.
    if (!forwardingMap())
        init();
    forwardingMap()->registerObject(windowHandle(window), QPointer<QObject>(dynamic_cast<QObject *>(delegate)));
    state().forwarder->watch(window);
}

void unregisterWindow(QWidget *window)
{
    // Unregistering throws for a null window, and also when nothing has ever been registered.
    if (!window || !forwardingMap())
        throw native::NilObjectException();
    const std::int64_t handle = windowHandle(window);
    forwardingMap()->unregisterObject(handle);
    // Watching stops only when the map no longer holds anything for this handle.
    if (!forwardingMap()->lookup(handle))
        state().forwarder->unwatch(window);
}

} // namespace NSWindowDelegates
