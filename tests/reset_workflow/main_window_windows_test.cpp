// The log window and the information window of the main window.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "common/wait.h"
#include "common/fixture.h"
#include "inspection/text_window.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Lets a closed window's deferred deletion happen.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString shown(textWindow *window)
{
    return window->TextArea1()->toPlainText();
}

} // namespace

TEST(MainWindowLogWindow, OpensWithTheWholeLogFollowsItAndComesBackAfterClosing)
{
    WindowFixture f;
    f.now = 5;
    f.w().addToLog("first");
    f.w().addToLog("second");
    ASSERT_EQ(f.w().myLogWindow(), nullptr);

    ctl::viewLogButton(f.w())->click();
    textWindow *log = f.w().myLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(shown(log), f.w().windowLog().join('\n'));
    EXPECT_TRUE(log->isListening());

    // New entries follow; the button brings the same window forward.
    f.w().addToLog("third");
    ASSERT_TRUE(tmtest::waitFor([&] { return shown(log).endsWith("third"); }));
    ctl::viewLogButton(f.w())->click();
    EXPECT_EQ(f.w().myLogWindow(), log);

    // View > Log after the window was closed makes a new one from the whole log.
    log->close();
    settle();
    EXPECT_EQ(f.w().myLogWindow(), nullptr);
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(&f.w(), "ViewLog"));
    textWindow *again = f.w().myLogWindow();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shown(again), f.w().windowLog().join('\n'));
    EXPECT_EQ(f.w().windowLog().size(), 3);
    again->close();
    settle();
}

TEST(MainWindowInfoWindow, FollowsTheCurrentItemAndClosesOnClear)
{
    WindowFixture f;
    tmtest::ScratchDir dir;
    mkdir((dir / "one").c_str(), 0755);
    mkdir((dir / "two").c_str(), 0755);
    const QString one = QString::fromStdString(dir / "one");
    const QString two = QString::fromStdString(dir / "two");

    f.w().setFile(one);
    EXPECT_EQ(f.w().myInfoWindow(), nullptr); // nothing opens it unasked
    ctl::infoButton(f.w())->click();
    textWindow *info = f.w().myInfoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), "one -- Permissions");
    EXPECT_TRUE(shown(info).contains(one)) << shown(info).toStdString();
    EXPECT_FALSE(info->isListening());

    // A new item refreshes the same window where it is, behind the main
    // window the user went back to; Get Info brings it forward.
    f.w().show();
    f.w().activateWindow();
    ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == &f.w(); }));
    BroughtForward forward(info);
    f.w().setFile(two);
    EXPECT_EQ(f.w().myInfoWindow(), info);
    EXPECT_EQ(info->windowTitle(), "two -- Permissions");
    EXPECT_TRUE(shown(info).contains(two));
    tmtest::spin(50);
    EXPECT_EQ(forward.raised, 0);
    EXPECT_EQ(forward.activated, 0);
    EXPECT_EQ(QApplication::activeWindow(), &f.w());
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(&f.w(), "FileGetInfo"));
    EXPECT_EQ(f.w().myInfoWindow(), info);
    EXPECT_EQ(forward.raised, 1);
    EXPECT_TRUE(tmtest::waitFor([&] { return QApplication::activeWindow() == info; }));

    ASSERT_TRUE(ctl::chooseCommand(f.w(), "EditClear"));
    settle();
    EXPECT_EQ(f.w().myInfoWindow(), nullptr);
}

TEST(MainWindowCommands, ItemCommandsAreEnabledOnlyWithAnItem)
{
    WindowFixture f;
    defaultMenuBar &bar = defaultMenuBar::instance();
    const QStringList commands{"FileGetInfo", "FileShowInFinder", "ViewRefrresh", "EditClear"};
    f.w().show();
    f.w().activateWindow();
    bar.updateMenus();
    for (const QString &name : commands)
        EXPECT_FALSE(bar.isEnabled(&f.w(), name)) << name.toStdString();
    EXPECT_FALSE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_FALSE(ctl::revealButton(f.w())->isEnabled());

    tmtest::ScratchDir dir;
    f.w().setFile(QString::fromStdString(dir.path()));
    bar.updateMenus();
    for (const QString &name : commands)
        EXPECT_TRUE(bar.isEnabled(&f.w(), name)) << name.toStdString();
    EXPECT_TRUE(ctl::infoButton(f.w())->isEnabled());
    EXPECT_TRUE(ctl::revealButton(f.w())->isEnabled());
    EXPECT_FALSE(bar.isEnabled(&f.w(), "FileDumpDatabase"));
    f.w().hide();
}
