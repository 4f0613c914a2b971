// The program's windows on a small screen (1024 x 600): each opens inside the
// screen's available area, smaller where it must be. The windows are opened
// in a child run of this test program on an offscreen screen of that size.
#include "app_shell/scratch_config.h"
#include "app_shell/window_utilities.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "inspection/text_window.h"
#include "reset_workflow/window_fixture.h"
#include "supporter/buy_coffee_window.h"
#include "ui_components/animation_settings.h"
#include "update_engine/update_engine.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? n : 0);
}

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

void expectInside(QWidget *w, const char *what)
{
    ASSERT_TRUE(tmtest::waitFor([w] { return w->isVisible(); }, 2000)) << what;
    tmtest::spin(50); // a deferred placement has happened
    EXPECT_TRUE(area().contains(w->frameGeometry()))
        << what << ": frame " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height();
}

} // namespace

TEST(SmallScreenChild, DISABLED_WindowsOpenInsideTheScreen)
{
    if (!qEnvironmentVariableIsSet("TM_SMALL_SCREEN_CHILD"))
        GTEST_SKIP() << "only run as a child process";
    tmtest::useScratchConfig();
    ui_components::setAnimationInUseQuery([] { return false; });
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 600));

    // The log window (800 x 600 by design) and the information window
    // (600 x 600): smaller, their text scrolled inside.
    auto *log = new textWindow;
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    log->displayLog(lines);
    expectInside(log, "log window");
    EXPECT_LT(log->height(), 600);
    EXPECT_EQ(log->width(), 800);
    EXPECT_GT(log->TextArea1()->verticalScrollBar()->maximum(), 0) << "the log scrolls inside";

    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "item.txt", "x", 0644);
    QPointer<textWindow> info;
    textWindow::displayInfoWindow(info, pcore::BytePath(dir / "item.txt"));
    ASSERT_TRUE(info);
    expectInside(info, "information window");
    EXPECT_LT(info->height(), 600);

    // The update window, as it opens and as it grows for release notes.
    auto *update = new QVUpdateEngineV9;
    TAV2020::showWhenReady(update);
    expectInside(update, "update window");
    TAV2020::smoothResize(update, 600, 900);
    tmtest::spin(400);
    EXPECT_TRUE(area().contains(update->frameGeometry())) << "update window grown";

    // The donation window keeps its size and opens inside.
    buyCoffeeWindow donation;
    donation.show();
    expectInside(&donation, "donation window");
    EXPECT_EQ(donation.size(), QSize(400, 400));

    log->close();
    info->close();
    update->close();
}

// The main window keeps one size; on a screen smaller than it (1024 x 600 at
// twice the scale is 512 x 300) it opens with its title bar and menu bar on
// the screen, where it can be moved.
TEST(SmallScreenChild, DISABLED_TheMainWindowOpensWithItsTitleBarOnTheScreen)
{
    if (!qEnvironmentVariableIsSet("TM_SMALL_SCREEN_CHILD"))
        GTEST_SKIP() << "only run as a child process";
    WindowFixture f;
    ASSERT_LT(area().height(), 400) << "the screen is smaller than the window";
    f.w().show();
    ASSERT_TRUE(tmtest::waitFor([&f] { return f.w().isVisible(); }, 2000));
    tmtest::spin(50);
    const QRect frame = f.w().frameGeometry();
    EXPECT_TRUE(area().contains(frame.topLeft()))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in "
        << area().width() << "x" << area().height();
}

namespace {

void runSmallScreenChild(const char *test, const std::string &scale)
{
    tmtest::ScratchDir dir;
    const std::string config = dir / "screen.json";
    tmtest::writeFile(config,
                      R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,)"
                      R"( "width": 1024, "height": 600, "logicalDpi": 96}]})");
    const auto run = tmtest::runProgram(
        {selfPath(), std::string("--gtest_filter=SmallScreenChild.DISABLED_") + test,
         "--gtest_also_run_disabled_tests"},
        false,
        {"QT_QPA_PLATFORM=offscreen:configfile=" + config, "TM_SMALL_SCREEN_CHILD=1",
         "TM_CHILD_CONFIG_HOME=" + dir / "config", "QT_SCALE_FACTOR=" + scale});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

} // namespace

TEST(SmallScreen, WindowsOpenInsideA1024By600Screen)
{
    runSmallScreenChild("WindowsOpenInsideTheScreen", "1");
}

TEST(SmallScreen, TheMainWindowOpensWithItsTitleBarOnA1024By600ScreenAtScale2)
{
    runSmallScreenChild("TheMainWindowOpensWithItsTitleBarOnTheScreen", "2");
}
