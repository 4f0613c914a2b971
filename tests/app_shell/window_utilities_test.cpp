/*
 * Tests the window helpers on real Qt top-level widgets: which shown window counts as the front
 * document, when full screen may be toggled, delayed showing, animated resizing, the tracked
 * front-to-back and opening orders, and fitting a window onto the screen. Showing, activation and
 * resizing finish only once the event loop runs, so several tests poll with tmtest::waitFor or
 * spin with tmtest::spin before checking. In the order tests, the sequence of show and
 * activateWindow calls is exactly what the expected title lists encode.
 */
#include "app_shell/window_utilities.h"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include "common/wait.h"
#include <QWidget>
#include "app_shell/qt_print.h"
#include "app_shell/object_without_type_info.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

using namespace TAV2020;

TEST(WindowUtilities, FirstDocumentWindowSkipsDialogsAndToolWindows)
{
    QWidget document;
    document.setWindowTitle("doc");
    document.show();
    QDialog modal(&document);
    modal.show();
    // A dialog with a parent and a Qt::Tool window are both shown, yet neither may be chosen over
    // the document.
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    EXPECT_EQ(firstDocumentWindow(), &document);
    document.hide();
    // With the only document window hidden, the answer is null even though the dialog and the tool
    // window are still visible.
    EXPECT_EQ(firstDocumentWindow(), nullptr);
}

TEST(WindowUtilities, FullScreenIsNotToggledWhenTheWindowForbidsIt)
{
    QWidget w;
    w.show();
    // With the property at this value, toggleFullScreen leaves the window as it is. Setting it to
    // 0 lets the next two toggles enter full screen and then leave it.
    w.setProperty("collectionBehavior", QVariant::fromValue<qulonglong>(0x200 | 0x1));
    toggleFullScreen(&w);
    EXPECT_FALSE(isFullScreen(&w));
    w.setProperty("collectionBehavior", QVariant::fromValue<qulonglong>(0));
    toggleFullScreen(&w);
    EXPECT_TRUE(isFullScreen(&w));
    toggleFullScreen(&w);
    EXPECT_FALSE(isFullScreen(&w));
}

TEST(WindowUtilities, AWindowThatCannotBeResizedStaysOutOfFullScreen)
{
    QWidget fixed;
    fixed.setFixedSize(400, 300);
    QWidget laidOut; // a layout that keeps the window at its content's size
    auto *layout = new QVBoxLayout(&laidOut);
    layout->addWidget(new QWidget);
    // SetFixedSize makes the layout hold the window at its content's size hint, so the window
    // cannot be resized even though no fixed size was set on it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QWidget resizable;
    // A minimum alone leaves the maximum open, so this window may grow to full screen.
    resizable.setMinimumSize(400, 300);
    const struct {
        QWidget *window;
        bool staysOut;
    } cases[] = {{&fixed, true}, {&laidOut, true}, {&resizable, false}};
    for (const auto &c : cases) {
        c.window->show();
        EXPECT_EQ(staysOutOfFullScreen(c.window), c.staysOut);
        toggleFullScreen(c.window);
        EXPECT_EQ(isFullScreen(c.window), !c.staysOut);
        toggleFullScreen(c.window);
        // The second toggle must end out of full screen whether the first one entered it or was
        // refused.
        EXPECT_FALSE(isFullScreen(c.window));
    }
    // One already in full screen can still leave it.
    fixed.setWindowState(Qt::WindowFullScreen);
    // Refusing only covers entering: a fixed window that is already in full screen is still taken
    // out.
    toggleFullScreen(&fixed);
    EXPECT_FALSE(isFullScreen(&fixed));
}

TEST(WindowUtilities, ShowWhenReadyHidesAndShowsAgainUnlessAChildWindowIsOpen)
{
    QWidget w;
    showWhenReady(&w); // hidden before the call: shown afterwards too
    EXPECT_FALSE(w.isVisible());
    // The window shows again only after the event loop has run, and the test waits up to 1000 ms
    // for it.
    EXPECT_TRUE(tmtest::waitFor([&] { return w.isVisible(); }, 1000));

    // With a child window open, showWhenReady keeps w visible instead of hiding it first.
    QWidget child(&w, Qt::Window);
    child.show();
    showWhenReady(&w);
    EXPECT_TRUE(w.isVisible());
}

TEST(WindowUtilities, RepresentedItemAndTabbing)
{
    QWidget w;
    // A window with no file path represents nothing, so the answer is an empty string.
    EXPECT_TRUE(representedFolderitem(&w).isEmpty());
    w.setWindowFilePath("/tmp/x");
    EXPECT_EQ(representedFolderitem(&w), "/tmp/x");
    const bool first = supportsTabbing();
    // Only consistency is checked: whatever the platform answers, it answers the same way twice.
    EXPECT_EQ(supportsTabbing(), first);
}

TEST(WindowUtilities, SmoothResizeKeepsTheTopLeftCorner)
{
    QWidget w;
    w.setGeometry(100, 120, 300, 200);
    w.show();
    const QPoint corner = w.geometry().topLeft();
    // A zero side is left as it is, so the width goes to 400 and the height stays at 200.
    smoothResize(&w, 400, 0);
    EXPECT_TRUE(tmtest::waitFor([&] { return w.width() == 400; }, 2000));
    EXPECT_EQ(w.height(), 200);
    // The animation grows only toward the right and the bottom.
    EXPECT_EQ(w.geometry().topLeft(), corner);
    smoothResize(&w, 0, -1);
    tmtest::spin(300);
    // Neither 0 nor -1 changes a side, so nothing moves even after 300 ms.
    EXPECT_EQ(w.size(), QSize(400, 200));
}

TEST(WindowUtilities, SmoothResizeDuringAResizeKeepsBothRequests)
{
    QWidget w;
    w.setGeometry(100, 120, 300, 200);
    w.show();
    smoothResize(&w, 500, 0);
    // The 50 ms wait lets the first animation start but not finish, so the second request arrives
    // in the middle of a resize.
    tmtest::spin(50); // the first resize is under way
    smoothResize(&w, 0, 400);
    // The height request must not cancel the width request: both apply, which gives 500×400.
    EXPECT_TRUE(tmtest::waitFor([&] { return w.size() == QSize(500, 400); }, 2000));
    tmtest::spin(300);
    EXPECT_EQ(w.size(), QSize(500, 400));
    EXPECT_EQ(w.geometry().topLeft(), QPoint(100, 120));

    // A later request alone starts from where the window is.
    smoothResize(&w, 350, 0);
    EXPECT_TRUE(tmtest::waitFor([&] { return w.width() == 350; }, 2000));
    EXPECT_EQ(w.height(), 400);
}

namespace {

// Keeps only the windows in `among`, in the order of `windows`, so other top-level widgets do not
// disturb the comparisons.
QStringList titles(const QList<QWidget *> &windows, const QList<QWidget *> &among)
{
    QStringList result;
    for (QWidget *w : windows)
        if (among.contains(w))
            result << w->windowTitle();
    return result;
}

} // namespace

TEST(WindowUtilities, WindowOrderFollowsActivationThenCreation)
{
    // Made, never shown: creation order, whatever the addresses.
    std::vector<std::unique_ptr<QWidget>> made;
    QList<QWidget *> ours;
    for (const char *name : {"a", "b", "c", "d", "e", "f"}) {
        made.push_back(std::make_unique<QWidget>());
        made.back()->setWindowTitle(name);
        ours << made.back().get();
    }
    // None of these windows has been activated yet, so both lists fall back to creation order.
    EXPECT_EQ(titles(windowsFrontToBack(), ours), (QStringList{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(titles(windowsInOpeningOrder(), ours), (QStringList{"a", "b", "c", "d", "e", "f"}));

    // Activated ones come first, the latest in front; the rest keep their order.
    for (QWidget *w : {ours[3], ours[1], ours[4]}) {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(tmtest::waitFor([w] { return w->isActiveWindow(); }, 2000));
    }
    EXPECT_EQ(titles(windowsFrontToBack(), ours), (QStringList{"e", "b", "d", "a", "c", "f"}));
    // Activating d again moves it to the front, and e and b keep their relative order.
    ours[3]->activateWindow();
    ASSERT_TRUE(tmtest::waitFor([&] { return ours[3]->isActiveWindow(); }, 2000));
    EXPECT_EQ(titles(windowsFrontToBack(), ours), (QStringList{"d", "e", "b", "a", "c", "f"}));
    EXPECT_EQ(firstDocumentWindow(), ours[3]);
    EXPECT_EQ(titles(windowsInOpeningOrder(), ours), (QStringList{"a", "b", "c", "d", "e", "f"}));
    // Only the shown windows d, e and b count as open. a, c and f were never shown.
    EXPECT_EQ(titles(openWindowsFrontToBack(), ours), (QStringList{"d", "e", "b"}));

    // A window that goes leaves the order; the next one is in front.
    made[3].reset();
    // ours stays in step with made, so after the removal ours[3] is e, the new front window.
    ours.removeAt(3);
    EXPECT_EQ(titles(windowsFrontToBack(), ours), (QStringList{"e", "b", "a", "c", "f"}));
    EXPECT_EQ(firstDocumentWindow(), ours[3]);
}

// The window order watches every event of the application. Objects of some
// of Qt's classes carry no type information (the web view's items): their
// events pass untouched, the object asked nothing (the undefined-behaviour
// sanitizer stops at any call on one).
TEST(WindowUtilities, WindowOrderAsksNothingOfObjectsWithoutTypeInfo)
{
    const QList<QWidget *> before = windowsFrontToBack();
    // Each of the four events must still reach the object, which received() counts, while the
    // tracked order stays the same.
    const tmtest::ObjectWithoutTypeInfo item;
    QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QEvent enter(QEvent::Enter);
    QEvent update(QEvent::UpdateRequest);
    for (QEvent *event : std::initializer_list<QEvent *>{&focusIn, &focusOut, &enter, &update})
        QCoreApplication::sendEvent(item.object(), event);
    EXPECT_EQ(item.received(), 4);
    EXPECT_EQ(windowsFrontToBack(), before);
}

TEST(WindowUtilities, FitOnScreenKeepsTheWholeFrameInsideTheAvailableArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 200 pixels more than the available area each way makes the window too large in both
    // directions.
    const QSize larger(area.width() + 200, area.height() + 200);
    const struct {
        const char *what;
        QSize minimum, maximum, size;
        QPoint at;
        bool keepsSize;
    } cases[] = {
        {"resizable, larger than the screen", {100, 100}, {32000, 32000}, larger, {0, 0}, false},
        {"minimum larger than the screen", larger, {32000, 32000}, larger, {0, 0}, false},
        {"fixed size, partly off the bottom right", {300, 200}, {300, 200}, {300, 200},
         area.bottomRight() - QPoint(100, 50), true},
        {"already inside", {100, 100}, {32000, 32000}, {300, 200}, area.topLeft() + QPoint(40, 60), true},
    };
    for (const auto &c : cases) {
        QWidget w;
        w.setMinimumSize(c.minimum);
        w.setMaximumSize(c.maximum);
        w.resize(c.size);
        w.move(c.at);
        const QPoint before = w.pos();
        // The call before show covers a window that has no frame yet. Only the state after the
        // second call is checked.
        fitOnScreen(&w);
        w.show();
        ASSERT_TRUE(tmtest::waitFor([&] { return w.isVisible(); }, 1000));
        fitOnScreen(&w); // framed now: the frame is known
        EXPECT_TRUE(area.contains(w.frameGeometry())) << c.what;
        if (c.keepsSize) {
            EXPECT_EQ(w.size(), c.size) << c.what;
        } else {
            // A window that could not keep its size only has to end up shorter than the area.
            EXPECT_LT(w.height(), area.height()) << c.what;
        }
        if (QString(c.what) == QLatin1String("already inside")) {
            EXPECT_EQ(w.pos(), before) << "a window that fits stays where it is";
        }
    }
}
