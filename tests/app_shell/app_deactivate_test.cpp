// The application's deactivation: the hook runs each time the program stops
// being the active application, and only then.
#include "app_shell/app.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(AppDeactivate, TheHookRunsOnEveryLeaveOfTheActiveState)
{
    App app;
    int runs = 0;
    app.setDeactivateHook([&runs] { ++runs; });
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    ASSERT_NE(gui, nullptr);
    const struct {
        Qt::ApplicationState state;
        int runsAfter;
    } steps[] = {
        {Qt::ApplicationActive, 0},   {Qt::ApplicationInactive, 1}, {Qt::ApplicationHidden, 1},
        {Qt::ApplicationActive, 1},   {Qt::ApplicationSuspended, 2}, {Qt::ApplicationInactive, 2},
    };
    for (const auto &step : steps) {
        emit gui->applicationStateChanged(step.state);
        EXPECT_EQ(runs, step.runsAfter) << int(step.state);
    }
    app.Event_Deactivate();
    EXPECT_EQ(runs, 3);
}
