/*
 * Checks that NSWindowDelegates forwards Qt window events to the delegate registered for a widget.
 * Showing or hiding gives occlusion, moving gives move, a screen change gives screen, and full
 * screen gives enter or exit. An unregistered window and a destroyed delegate get nothing. Most
 * events arrive through the event loop, so the tests pump it with settle or waitForExposed before
 * they check the recorded names.
 */
#include "macos_bridge/appkit_window_delegates.h"

#include "native/exceptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// Records each forwarded event's name in arrival order and keeps the window handle of the latest
// one, which is compared with NSWindowDelegates::windowHandle.
class RecordingDelegate : public QObject, public NSWindowDelegates::NSWindowDelegate {
public:
    QStringList events;
    std::int64_t lastWindow = 0;

    void NSWindow_didChangeOcclusionState(std::int64_t w) override { note("occlusion", w); }
    void NSWindow_didChangeScreen(std::int64_t w) override { note("screen", w); }
    void NSWindow_willEnterFullScreen(std::int64_t w) override { note("enterFullScreen", w); }
    void NSWindow_willExitFullScreen(std::int64_t w) override { note("exitFullScreen", w); }
    void NSWindow_willMove(std::int64_t w) override { note("move", w); }

private:
    void note(const char *what, std::int64_t w)
    {
        events << QString::fromLatin1(what);
        lastWindow = w;
    }
};

// Several passes let events posted while handling earlier events be delivered before the test
// checks.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Pumps events for up to 5000 ms until the native window is exposed, then returns the final state
// for the caller to assert on.
bool waitForExposed(QWidget &w)
{
    QElapsedTimer timer;
    timer.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return w.windowHandle() && w.windowHandle()->isExposed();
}

} // namespace

TEST(WindowDelegates, ForwardsMoveScreenFullScreenAndExposure)
{
    QWidget window;
    window.resize(120, 80);
    RecordingDelegate delegate;
    NSWindowDelegates::registerDelegateForWindow(&delegate, &window);
    ASSERT_NE(NSWindowDelegates::forwardingMap(), nullptr);

    window.show();
    ASSERT_TRUE(waitForExposed(window));
    settle();
    EXPECT_TRUE(delegate.events.contains("occlusion"));
    EXPECT_EQ(delegate.lastWindow, NSWindowDelegates::windowHandle(&window));

    delegate.events.clear();
    window.move(40, 50);
    settle();
    EXPECT_TRUE(delegate.events.contains("move"));

    delegate.events.clear();
    // Emitting screenChanged directly is forwarded at once without settle, and it must give
    // exactly the one screen event.
    emit window.windowHandle()->screenChanged(QGuiApplication::primaryScreen());
    EXPECT_EQ(delegate.events, QStringList{"screen"});

    delegate.events.clear();
    // Exactly one enter and no exit on entering full screen, then exactly one exit on returning to
    // normal.
    window.showFullScreen();
    settle();
    EXPECT_EQ(delegate.events.count("enterFullScreen"), 1);
    EXPECT_EQ(delegate.events.count("exitFullScreen"), 0);
    window.showNormal();
    settle();
    EXPECT_EQ(delegate.events.count("exitFullScreen"), 1);

    delegate.events.clear();
    window.hide();
    settle();
    EXPECT_TRUE(delegate.events.contains("occlusion"));

    // After unregistering, showing, moving and full screen must record nothing at all.
    NSWindowDelegates::unregisterWindow(&window);
    delegate.events.clear();
    window.show();
    window.move(70, 70);
    window.showFullScreen();
    settle();
    EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(",").toStdString();
}

TEST(WindowDelegates, GoneOrUnregisteredDelegatesReceiveNothing)
{
    QWidget window, other;
    auto delegate = std::make_unique<RecordingDelegate>();
    RecordingDelegate bystander;
    NSWindowDelegates::registerDelegateForWindow(delegate.get(), &window);
    NSWindowDelegates::registerDelegateForWindow(&bystander, &other);
    // The delegate is destroyed while it is still registered. The bystander's window is never
    // shown, so it must also stay empty.
    delegate.reset();

    window.show();
    window.move(10, 10);
    window.showFullScreen();
    settle(); // must not reach the freed delegate
    EXPECT_TRUE(bystander.events.isEmpty());

    NSWindowDelegates::init(); // a second init keeps the map
    // Both registrations still count after the second init, including the one whose delegate was
    // destroyed.
    EXPECT_EQ(NSWindowDelegates::forwardingMap()->count(), 2);
    EXPECT_THROW(NSWindowDelegates::registerDelegateForWindow(&bystander, nullptr), native::NilObjectException);
    EXPECT_THROW(NSWindowDelegates::unregisterWindow(nullptr), native::NilObjectException);
}
