// The log window and the information window of the main window.
#include "reset_workflow/main_window.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "app_shell/window_utilities.h"
#include "common/wait.h"
#include "common/fixture.h"
#include "inspection/text_window.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "utilities/scoped_env.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lets a closed window's deferred deletion happen.
void settle()
{
    // Deferred deletions are sent explicitly before the event loop runs. Without this, a closed
    // text window would still exist, and the checks that follow would not see it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString shown(textWindow *window)
{
    // The window's content as the tests compare it is the plain text of its first text area.
    return window->TextArea1()->toPlainText();
}

} // namespace

TEST(MainWindowLogWindow, OpensWithTheWholeLogFollowsItAndComesBackAfterClosing)
{
    WindowFixture f;
    f.now = 5;
    f.w().addToLog("first");
    f.w().addToLog("second");
    // No log window exists until one is asked for, so the first click must create it.
    ASSERT_EQ(f.w().myLogWindow(), nullptr);

    ctl::viewLogButton(f.w())->click();
    textWindow *log = f.w().myLogWindow();
    ASSERT_NE(log, nullptr);
    // The new window starts with every entry so far, joined by newlines, and it listens for later
    // entries.
    EXPECT_EQ(shown(log), f.w().windowLog().join('\n'));
    EXPECT_TRUE(log->isListening());

    // New entries follow; the button brings the same window forward.
    f.w().addToLog("third");
    // A new entry is not assumed to reach the window at once, so the check polls until the text
    // ends with it.
    ASSERT_TRUE(tmtest::waitFor([&] { return shown(log).endsWith("third"); }));
    ctl::viewLogButton(f.w())->click();
    // A second click reuses the open window instead of making another.
    EXPECT_EQ(f.w().myLogWindow(), log);

    // View > Log after the window was closed makes a new one from the whole log.
    log->close();
    // The closed window must be deleted before the pointer can read null.
    settle();
    EXPECT_EQ(f.w().myLogWindow(), nullptr);
    // The menu route dispatches by command name through the shared menu bar, and the dispatch must
    // report the command as handled.
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(&f.w(), "ViewLog"));
    textWindow *again = f.w().myLogWindow();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shown(again), f.w().windowLog().join('\n'));
    // The rebuilt window comes from the stored log, which still holds all three entries, so
    // closing the window cleared nothing.
    EXPECT_EQ(f.w().windowLog().size(), 3);
    again->close();
    settle();
}

TEST(MainWindowInfoWindow, FollowsTheCurrentItemAndClosesOnClear)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    // Two real folders give the info window items whose full paths it can show.
    mkdir((dir / "one").c_str(), 0755);
    mkdir((dir / "two").c_str(), 0755);
    const QString one = QString::fromStdString(dir / "one");
    const QString two = QString::fromStdString(dir / "two");

    f.w().setFile(itemPath(one));
    EXPECT_EQ(f.w().myInfoWindow(), nullptr); // nothing opens it unasked
    ctl::infoButton(f.w())->click();
    textWindow *info = f.w().myInfoWindow();
    ASSERT_NE(info, nullptr);
    // The title is the item's last name followed by " -- Permissions".
    EXPECT_EQ(info->windowTitle(), "one -- Permissions");
    EXPECT_TRUE(shown(info).contains(one)) << shown(info).toStdString();
    // Unlike the log window, the info window does not listen for new log entries.
    EXPECT_FALSE(info->isListening());

    // A new item refreshes the same window where it is, behind the main
    // window the user went back to; Get Info brings it forward.
    f.w().show();
    f.w().activateWindow();
    // The main window must really be active before the item changes, or the later check that it
    // stays active would prove nothing.
    ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == &f.w(); }));
    // The raise and activation counters of forward must stay at zero through the refresh and show
    // one raise after Get Info.
    BroughtForward forward(info);
    f.w().setFile(itemPath(two));
    EXPECT_EQ(f.w().myInfoWindow(), info);
    EXPECT_EQ(info->windowTitle(), "two -- Permissions");
    EXPECT_TRUE(shown(info).contains(two));
    // Spinning for 50 ms gives any queued raise or activation time to happen before the counters
    // are read.
    tmtest::spin(50);
    EXPECT_EQ(forward.raised, 0);
    EXPECT_EQ(forward.activated, 0);
    EXPECT_EQ(QApplication::activeWindow(), &f.w());
    // With the window already open, File > Get Info brings that same window forward instead of
    // making a new one.
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(&f.w(), "FileGetInfo"));
    EXPECT_EQ(f.w().myInfoWindow(), info);
    EXPECT_EQ(forward.raised, 1);
    EXPECT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == info; }));

    // Clear drops the current item, and the info window is gone once deletion settles.
    ASSERT_TRUE(ctl::chooseCommand(f.w(), "EditClear"));
    settle();
    EXPECT_EQ(f.w().myInfoWindow(), nullptr);
}

TEST(MainWindowCommands, ItemCommandsAreEnabledOnlyWithAnItem)
{
    WindowFixture f;
    defaultMenuBar &bar = defaultMenuBar::instance();
    // These commands all act on the current item, so each must be off with no item and on once
    // there is one.
    const QStringList commands{"FileGetInfo", "FileShowInFinder", "ViewRefrresh", "EditClear"};
    f.w().show();
    f.w().activateWindow();
    // Enabled states are refreshed before each round of checks: first after showing and activating
    // the window, and again after setting the item.
    bar.updateMenus();
    for (const QString &name : commands)
        EXPECT_FALSE(bar.isEnabled(&f.w(), name)) << name.toStdString();
    EXPECT_FALSE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_FALSE(ctl::revealButton(f.w())->isEnabled());

    tmtest::ScratchDir dir;
    // A scratch folder serves as the item.
    f.w().setFile(pcore::BytePath(dir.path()));
    bar.updateMenus();
    for (const QString &name : commands)
        EXPECT_TRUE(bar.isEnabled(&f.w(), name)) << name.toStdString();
    EXPECT_TRUE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_TRUE(ctl::revealButton(f.w())->isEnabled());
    // Dumping the database is not one of the item commands, so it stays off even with an item.
    EXPECT_FALSE(bar.isEnabled(&f.w(), "FileDumpDatabase"));
    f.w().hide();
}

// The magnifier shows the item in the file manager; when neither a file
// manager nor the desktop's opener shows it, a box says so at once and names
// the item's folder.
TEST(MainWindowCommands, ShowInFileManagerTellsWhenNothingCouldShowTheItem)
{
    // bin becomes the whole PATH, so the only dbus-send and xdg-open that can be found are the
    // scripts each case writes there.
    tmtest::ScratchDir bin, dir;
    const std::string item = dir / "item";
    ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
    // This is the folder as a fully encoded file URL, the exact argument the last case's xdg-open
    // script accepts; on any other argument that script exits 9.
    const QString folderUrl = QUrl::fromLocalFile(QString::fromStdString(dir.path())).toString(QUrl::FullyEncoded);
    const ScopedEnv path("PATH", bin.path());
    struct Case {
        const char *name;
        std::string dbusSend; // the file manager service's answer; empty: no such tool
        std::string xdgOpen;  // empty: no such tool
        bool told;
    } cases[] = {
        {"no D-Bus tool, no xdg-open", "", "", true},
        {"no file manager service, xdg-open has no method", "exit 1", "echo 'no method available' >&2; exit 3", true},
        {"a file manager shows it", "exit 0", "", false},
        {"no file manager service, the opener shows the folder", "exit 1",
         "[ \"$1\" = '" + folderUrl.toStdString() + "' ] || exit 9", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's tools are removed first, so a case with an empty script really has
        // no such tool.
        for (const char *tool : {"dbus-send", "xdg-open"})
            ::unlink((bin / tool).c_str());
        if (!c.dbusSend.empty())
            tmtest::writeFile(bin / "dbus-send", "#!/bin/sh\n" + c.dbusSend + "\n", 0755);
        if (!c.xdgOpen.empty())
            tmtest::writeFile(bin / "xdg-open", "#!/bin/sh\n" + c.xdgOpen + "\n", 0755);
        WindowFixture f;
        QStringList told;
        // The message box is replaced by a recorder for this case, and it is restored after the
        // click so that later cases get the normal service.
        TAV2020::managedMenuServices().tell = [&](const QString &title, const QString &text) {
            told << title + '\n' + text;
        };
        f.w().setFile(pcore::BytePath(item));
        ctl::revealButton(f.w())->click();
        // Whichever way the reveal ends, the busy pointer must be lifted within five seconds.
        EXPECT_TRUE(tmtest::waitFor([] { return QGuiApplication::overrideCursor() == nullptr; }, 5000))
            << "the pointer stays busy";
        TAV2020::resetManagedMenuServices();
        if (!c.told) {
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
            continue;
        }
        // Exactly one box must appear, not one for each way that failed.
        ASSERT_EQ(told.size(), 1);
        // The text names the item by its last name and its folder by its full path.
        EXPECT_EQ(told[0], "The file manager could not be opened\nNo file manager could be opened to show \"item\". "
                           "It is in the folder " +
                               QString::fromStdString(dir.path()) + ".");
    }
}

// A minimized log window comes back by the "View Log..." button and by
// View > Log.
TEST(MainWindowLogWindow, AMinimizedLogComesBackByEveryWayToIt)
{
    const struct {
        const char *way;
        std::function<void(mainWindow &)> bring;
    } ways[] = {
        {"View Log...", [](mainWindow &w) { ctl::viewLogButton(w)->click(); }},
        {"View > Log", [](mainWindow &w) { defaultMenuBar::instance().dispatch(&w, "ViewLog"); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        WindowFixture f;
        f.w().addToLog("first");
        ctl::viewLogButton(f.w())->click();
        textWindow *log = f.w().myLogWindow();
        ASSERT_NE(log, nullptr);
        // The window must be visible before it is minimized, so that restoring it is what the
        // checks measure.
        ASSERT_TRUE(tmtest::waitFor([&] { return log->isVisible(); }));
        log->showMinimized();
        ASSERT_TRUE(log->isMinimized());
        way.bring(f.w());
        // Each way must really restore the window, taking it out of the minimized state, keeping
        // it visible and making no new window.
        EXPECT_FALSE(log->isMinimized());
        EXPECT_TRUE(log->isVisible());
        EXPECT_EQ(f.w().myLogWindow(), log);
        log->close();
        settle();
    }
}

// On a screen smaller than the window the window shrinks and its content
// scrolls: Reset and the options can be scrolled into view.
TEST(MainWindowLogWindow, OnASmallScreenTheMainWindowScrollsWithResetInReach)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "item.txt", "x");
    w.setFile(pcore::BytePath(dir / "item.txt"));
    // maximumSize serves as the natural size, at least 600 by 400, so 320 by 200 is well below it.
    const QSize natural = w.maximumSize();
    EXPECT_GE(natural.width(), 600);
    EXPECT_GE(natural.height(), 400);
    w.resize(320, 200);
    // The resize is honoured, so no minimum size holds the window at its natural size.
    EXPECT_EQ(w.size(), QSize(320, 200));
    auto *scroller = w.findChild<QScrollArea *>(QStringLiteral("contentScroller"));
    ASSERT_NE(scroller, nullptr);
    w.show();
    // Reset and the first option box are each scrolled into view with no margin, and each must
    // then lie wholly inside the 320 by 200 window.
    for (QWidget *control : {static_cast<QWidget *>(ctl::resetButton(w)), static_cast<QWidget *>(ctl::optionBox(w, 0))}) {
        scroller->ensureWidgetVisible(control, 0, 0);
        const QRect inWindow(control->mapTo(&w, QPoint()), control->size());
        EXPECT_TRUE(QRect(QPoint(), w.size()).contains(inWindow)) << control->objectName().toStdString();
    }
    // It keeps one size as far as full screen goes.
    EXPECT_TRUE(TAV2020::staysOutOfFullScreen(&w));
}
