// The application shell with the supporter windows installed: the donation
// window at quit (both ways of quitting, once, never when bought or when
// quitting for an update), the two Help items and the launch step.
#include "app_shell/app.h"
#include "app_shell/menu_bar.h"
#include "common/wait.h"
#include "supporter/shell_hooks.h"
#include "supporter/supporter_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

const bool kWebEnginePrepared = (supporter::prepareWebEngine(), true);

// Answers every donation window that comes up with "Maybe Later" and
// remembers the tint of each.
class DonationWatcher {
public:
    DonationWatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *w = qobject_cast<buyCoffeeWindow *>(QApplication::activeModalWidget());
            if (!w || w == m_last)
                return;
            m_last = w;
            tints.push_back(w->tint());
            w->cancelButton->click();
        });
        m_timer.start();
    }

    std::vector<buyCoffeeWindow::ColorValue> tints;

private:
    QTimer m_timer;
    QPointer<buyCoffeeWindow> m_last;
};

class SupporterShell : public tmtest::SupporterTest {
protected:
    void SetUp() override
    {
        SupporterTest::SetUp();
        app = std::make_unique<App>();
        supporter::installShellHooks(*app);
        QApplication::setQuitOnLastWindowClosed(true);
    }
    void TearDown() override
    {
        app.reset();
        SupporterTest::TearDown();
    }

    // Runs the event loop until the program quits the way `how` makes it.
    // False when it did not quit within the time.
    bool runUntilQuit(const std::function<void(QWidget &)> &how)
    {
        QWidget window;
        window.show();
        QTimer::singleShot(10, [&] { how(window); });
        // A quit raised by the last window of this run does not reach the next.
        return tmtest::execUntilQuit(10000);
    }

    std::unique_ptr<App> app;
};

TEST_F(SupporterShell, EitherWayOfQuittingShowsTheDonationWindowOnce)
{
    const std::pair<const char *, std::function<void(QWidget &)>> ways[] = {
        {"File > Quit", [this](QWidget &) { app->quitProgram(); }},
        {"last window closed", [](QWidget &window) { window.close(); }},
    };
    for (const auto &[name, how] : ways) {
        app = std::make_unique<App>();
        supporter::installShellHooks(*app);
        DonationWatcher watcher;
        ASSERT_TRUE(runUntilQuit(how)) << name;
        ASSERT_EQ(watcher.tints.size(), 1u) << name;
        EXPECT_EQ(watcher.tints[0], buyCoffeeWindow::kShellTint) << name;
    }
}

TEST_F(SupporterShell, NoDonationWindowWhenBoughtOrQuittingForAnUpdate)
{
    struct Case {
        bool bought, forUpdate;
        size_t shown;
    };
    for (const Case c : {Case{true, false, 0}, Case{false, true, 0}, Case{true, true, 0}, Case{false, false, 1}}) {
        app = std::make_unique<App>();
        supporter::installShellHooks(*app);
        buyCoffeeWindow::setBought(c.bought);
        app->setQuittingForUpdate(c.forUpdate);
        DonationWatcher watcher;
        ASSERT_TRUE(runUntilQuit([this](QWidget &) { app->quitProgram(); }));
        EXPECT_EQ(watcher.tints.size(), c.shown) << c.bought << c.forUpdate;
    }
}

TEST_F(SupporterShell, HelpShowsTheDonationWindowEvenAfterADonation)
{
    buyCoffeeWindow::setBought(true);
    DonationWatcher watcher;
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpBuyZembrolixacupofcoffee")));
    ASSERT_EQ(watcher.tints.size(), 1u);
    EXPECT_EQ(watcher.tints[0], buyCoffeeWindow::kShellTint);
}

TEST_F(SupporterShell, HelpShowsTheMailingListWithoutDontAskAgain)
{
    joinMailingListWindow::setHasInteracted(true);
    EXPECT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpJointheZembrolixMailingList")));
    joinMailingListWindow *w = joinMailingListWindow::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->dontAskAgainVisible());
}

TEST_F(SupporterShell, LaunchStepShowsTheMailingListEveryThirdLaunch)
{
    QList<bool> shown;
    for (int launch = 1; launch <= 6; ++launch) {
        joinMailingListWindow::showOnLaunchNumber = 5; // the step sets its own interval
        supporter::mailingListLaunchStep();
        joinMailingListWindow *w = joinMailingListWindow::existing();
        shown << (w && w->isVisible());
        if (w) {
            EXPECT_TRUE(w->dontAskAgainVisible()) << "a launch showing offers \"Don't Ask Me Again\"";
            w->hide();
            delete w;
        }
    }
    EXPECT_EQ(joinMailingListWindow::showOnLaunchNumber, 3);
    EXPECT_EQ(shown, (QList<bool>{false, false, true, false, false, true}));
}

} // namespace
