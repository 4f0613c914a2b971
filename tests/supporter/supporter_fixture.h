// A clean start for each supporter test: scratch preferences without the
// supporter keys, animations off, the Option key up, and nothing opened in a
// browser or shown in a message box.
#pragma once

#include "app_shell/scratch_config.h"
#include "services/preferences.h"
#include "supporter/buy_coffee_window.h"
#include "supporter/join_mailing_list_window.h"
#include "ui_components/animation_settings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace tmtest {

class SupporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useScratchConfig();
        for (const char *key : {"supportedZembrolix", "maillingList.launchCount", "maillingList.hasInteracted"})
            Preferences::remove(QString::fromLatin1(key));
        Preferences::setDrawPinStrips(true);
        // These are static and survive from one test to the next, so each test starts from 3
        // launches and a 60 000 ms timeout even after a test changed them (the launch-step test
        // leaves 3 behind).
        joinMailingListWindow::showOnLaunchNumber = 3;
        joinMailingListWindow::signupTimeoutMs = 60000;
        // The queries read `animate` and `optionDown` at each call, so a test can flip those
        // fields mid-test.
        ui_components::setAnimationInUseQuery([this] { return animate; });
        ui_components::setOptionKeyQuery([this] { return optionDown; });
        buyCoffeeWindow::setURLOpener([this](const QUrl &url) { opened << url; });
        buyCoffeeWindow::setThankYouPresenter([this](const QString &text) { thanks << text; });
        joinMailingListWindow::setURLOpener([this](const QUrl &url) { opened << url; });
    }

    void TearDown() override
    {
        // Deleting the window makes the next test's `existing()` start from null.
        if (joinMailingListWindow *w = joinMailingListWindow::existing()) {
            w->hide();
            delete w;
        }
        // Every hook set in SetUp captures `this`, so each is cleared before the fixture is
        // destroyed.
        ui_components::setAnimationInUseQuery({});
        ui_components::setOptionKeyQuery({});
        buyCoffeeWindow::setURLOpener({});
        buyCoffeeWindow::setThankYouPresenter({});
        joinMailingListWindow::setURLOpener({});
    }

    bool animate = false;
    bool optionDown = false;
    // Gathers URLs from both windows' openers, in the order they were opened.
    QList<QUrl> opened;
    QStringList thanks;
};

} // namespace tmtest
