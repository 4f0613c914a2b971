// Closing the main window: the fly-out animation, and the scanner while the
// window cannot be seen.
#include "reset_workflow/main_window.h"

#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/wait.h"
#include "reset_workflow/window_controls.h"
#include "services/preferences.h"
#include "reset_workflow/window_fixture.h"
#include "ui_components/animation_settings.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineF>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

const bool kScratchConfig = tmtest::useScratchConfig();

} // namespace

TEST(MainWindowClose, ControlsFlyOutWhileTheWindowFadesThenItClosesAndStores)
{
    WindowFixture f;
    ui_components::setAnimationInUseQuery([] { return true; });
    ui_components::setWindowOpacityQuery([] { return true; }); // a compositing desktop
    Preferences::remove("resetWhat");
    f.w().show();
    const QRect groupBox = ctl::summaryBox(f.w())->geometry();
    const QPointF centre(300, 200);

    EXPECT_FALSE(f.w().close()); // the first request only starts the animation
    EXPECT_EQ(f.w().state(), windowState::closing);
    EXPECT_TRUE(f.w().isVisible());
    EXPECT_FALSE(Preferences::resetWhat().has_value());

    ASSERT_TRUE(tmtest::waitFor([&] { return !f.w().isVisible(); }, 5000));
    EXPECT_TRUE(Preferences::resetWhat().has_value());
    EXPECT_EQ(ctl::summaryBox(f.w())->geometry(), groupBox);
    // Each control's centre ended (window width + its width) from the window's
    // centre; the drop ring, centred on the window, went straight right.
    for (QWidget *control : {static_cast<QWidget *>(ctl::dropRing(f.w())),
                             static_cast<QWidget *>(ctl::optionBox(f.w(), 0)),
                             static_cast<QWidget *>(ctl::iconDisplay(f.w()))}) {
        EXPECT_EQ(control->parentWidget(), f.w().contentArea());
        const QPointF own = QRectF(control->geometry()).center();
        EXPECT_NEAR(QLineF(centre, own).length(), 600 + control->width(), 1.5)
            << control->metaObject()->className();
    }
    EXPECT_NEAR(QRectF(ctl::dropRing(f.w())->geometry()).center().y(), 200, 1);
    EXPECT_GT(QRectF(ctl::dropRing(f.w())->geometry()).center().x(), 1200);
}

// Without animations, and where the window cannot fade (the offscreen display,
// like an X server without a compositor), nothing flies out: the window closes
// with its controls in place and stores its preferences.
TEST(MainWindowClose, WithoutAnimationsOrWithoutAFadeItClosesAtOnce)
{
    for (const bool animations : {false, true}) {
        SCOPED_TRACE(animations ? "cannot fade" : "animations off");
        WindowFixture f;
        ui_components::setAnimationInUseQuery([animations] { return animations; });
        ASSERT_FALSE(ui_components::windowOpacityShows());
        Preferences::remove("resetWhat");
        f.w().show();
        const QRect handler = ctl::dropRing(f.w())->geometry();
        QWidget *const handlerParent = ctl::dropRing(f.w())->parentWidget();
        EXPECT_TRUE(f.w().close());
        EXPECT_FALSE(f.w().isVisible());
        EXPECT_NE(f.w().state(), windowState::closing);
        EXPECT_TRUE(Preferences::resetWhat().has_value());
        EXPECT_EQ(ctl::dropRing(f.w())->geometry(), handler);
        EXPECT_EQ(ctl::dropRing(f.w())->parentWidget(), handlerParent);
    }
}

TEST(MainWindowClose, TheScannerPausesWhileTheWindowCannotBeSeen)
{
    WindowFixture f;
    scannerGraphic *scanner = ctl::iconDisplay(f.w());
    const auto exposed = [&] { return f.w().windowHandle() && f.w().windowHandle()->isExposed(); };
    // Not running: coming into sight leaves it stopped.
    f.w().show();
    ASSERT_TRUE(tmtest::waitFor(exposed));
    QCoreApplication::processEvents();
    EXPECT_FALSE(scanner->isRunning());

    scanner->start();
    auto *timer = scanner->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    f.w().hide();
    EXPECT_TRUE(tmtest::waitFor([&] { return !timer->isActive(); })) << "paused out of sight";
    EXPECT_TRUE(scanner->isRunning());
    f.w().show();
    ASSERT_TRUE(tmtest::waitFor(exposed));
    EXPECT_TRUE(tmtest::waitFor([&] { return timer->isActive(); })) << "resumed in sight";
    scanner->stop();
    f.w().hide();
}
