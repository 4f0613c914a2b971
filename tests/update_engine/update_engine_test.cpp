// The engine end to end against a loopback HTTPS server serving a signed
// description: menu checks and their outcomes, one check at a time, the
// captions, the log, and a check without a window.
#include "engine_fixture.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "common/fixture.h"
#include "common/full_disk.h"
#include "common/wait.h"
#include "ui_components/notification_center.h"
#include "update_engine/update_check.h"
#include "update_engine/host_facts.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_settings.h"
#include "update_engine/update_shared.h"
#include "update_window_view.h"
#include "utilities/formatting.h"
#include "utilities/xattr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextBlock>
#include "ui_components/progress_wheel.h"
#include <QPointer>
#include <QUrl>

#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updtest;

// Exercises the update check through the QVUpdateEngineV9 window, the menu item and bare
// UpdateCheck objects against a loopback server whose description body, status, stall and
// Last-Modified a test can change. finished() waits for the window's check to end and returns the
// window; newCheck() and ended() do the same for checks made without one, and configure() puts
// settings in force for the engine. Outcomes are read from the check's state and error texts, the
// window's widgets through the uwin helpers, the update log, and the server's HEAD and GET counts.
// Those counts show whether a cached description was fetched anew or only asked about.
TEST_F(UpdateEngine, MenuCheckFindsTheUpdateAndASecondCheckOnlyAsks)
{
    MenuItem *menu = defaultMenuBar::instance().item(QStringLiteral("HelpCheckforUpdates"));
    ASSERT_TRUE(menu);
    QVUpdateEngineV9::setMenuitem(menu);
    EXPECT_EQ(QVUpdateEngineV9::menuitem(), menu);
    EXPECT_EQ(menu->caption(), QStringLiteral("Check for Updates..."));
    EXPECT_TRUE(defaultMenuBar::instance().isEnabled(nullptr, QStringLiteral("HelpCheckforUpdates")));

    // Dispatching the command opens the window and starts an interactive check.
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpCheckforUpdates")));
    QVUpdateEngineV9 *w = finished();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->check()->operationMode(), interactive);
    ASSERT_EQ(w->check()->state(), UpdateCheck::State::updateFound) << w->check()->errorMessage().toStdString();
    EXPECT_EQ(w->check()->offeredItem()->value("v").toString(), QStringLiteral("2.1"));
    EXPECT_TRUE(w->check()->offeredItem()->value("i").toString().startsWith(QLatin1String("# Version 2.1, released ")));
    EXPECT_EQ(uwin::updateTitleText(w), QStringLiteral("2.1 is now available for this computer."));
    // The update page: size line, notes rendered, options for the item, 600 x 500.
    EXPECT_EQ(uwin::pageShown(w), "updatePage");
    // 2000000 bytes formatted with the ".00" pattern give the size at the start of the line,
    // before the current version.
    EXPECT_EQ(uwin::reads(uwin::updateSubTitle(w)), TAV2020::formatBytes(2000000, QStringLiteral(".00"))
                                           + QStringLiteral(" download. Current version is ")
                                           + TAV2020::infoVersionString() + u'.');
    // The notes are rendered apart and then shown.
    EXPECT_TRUE(updtest::waitFor([&] { return !uwin::changeInformation(w)->toPlainText().isEmpty(); }));
    EXPECT_TRUE(uwin::changeInformation(w)->document()->begin().text().startsWith(
        QLatin1String("Version 2.1, released ")));
    EXPECT_TRUE(uwin::changeInformation(w)->toPlainText().contains(QStringLiteral("\u2022\tBetter")));
    EXPECT_FALSE(uwin::appIcon(w)->pixmap().isNull());
    ASSERT_FALSE(uwin::optionsButton(w)->menu()->actions().isEmpty());
    EXPECT_EQ(uwin::optionsButton(w)->menu()->actions()[0]->data().toString(), QStringLiteral("now"));
    // The window may take a moment to reach 600 by 500, so its size is polled for up to 2 seconds.
    EXPECT_TRUE(updtest::waitFor([&] { return uwin::content(w).width() == 600 && uwin::content(w).height() == 500; }, 2000));
    EXPECT_TRUE(logged("findMatchingRecord"));
    EXPECT_TRUE(logged("fileSync.updatingLocalContent"));
    EXPECT_TRUE(logged("fileSync.connectionChanged isConnected: NO"));
    EXPECT_TRUE(logged("setUpdateAvailable 2026-12-10 09:00:00"));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    // One GET and no HEAD: the first check had no cached description to ask about.
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 1));
    // The cached description carries the server's Last-Modified as an extended attribute, which
    // the second check relies on.
    EXPECT_EQ(TAV2020::xattrGet(cacheFile(), QStringLiteral("com.zembrolix.remoteModDate")), server.lastModified);

    closeWindow();
    // logStart moves here so that logged() below looks only at the second check's lines.
    logStart = QVUpdateEngineV9::updateLog().size();
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpCheckforUpdates")));
    w = finished();
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::updateFound);
    // The second check sends only a HEAD and, with the date unchanged, keeps the cached copy
    // without updating it.
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(1, 1));
    EXPECT_FALSE(logged("fileSync.updatingLocalContent"));
}

TEST_F(UpdateEngine, WindowHoldingTheDescriptionProcessesItAgainWithoutFetching)
{
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    ASSERT_EQ(w->check()->state(), UpdateCheck::State::updateFound);
    // The shared window still holds the description from the first check, so the second check
    // processes it again with no request.
    QVUpdateEngineV9::checkNow();
    w = finished();
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(logged("run processing passed update data."));
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 1));
}

TEST_F(UpdateEngine, EveryFailureEndsInAnError)
{
    struct Case {
        const char *name;
        // arrange changes the server or this case's settings before the check runs.
        std::function<void(TestServer &, UpdateCheck::Settings &)> arrange;
        QString title;
        QString messageStart;
        bool cached = false; // a well-signed description is kept
    } cases[] = {
        {"404", [](TestServer &s, UpdateCheck::Settings &) { s.status = 404; },
         "Unable to check for new version", "The file was not found on the server (404).\nhttps://localhost:"},
        {"tampered body",
         [](TestServer &s, UpdateCheck::Settings &) { s.body.replace("Better", "Bettor"); },
         "Failed to validate update data", "Data verification failed"},
        {"stall",
         [](TestServer &s, UpdateCheck::Settings &settings) {
             s.stall = true;
             // 400 ms keep the stalled case short.
             settings.transferTimeoutMs = 400;
         },
         "Unable to check for new version", "The server did not answer in time."},
        {"other application",
         [](TestServer &s, UpdateCheck::Settings &) {
             // A correctly signed description for another application id; it is cached even though
             // it is rejected.
             s.body = description({item("2.1", "2026-12-10 09:00:00")}, "com.other");
         },
         "Invalid update data found", "Not for this application", true},
        {"unusable key",
         [](TestServer &, UpdateCheck::Settings &settings) { settings.signingPublicKey = "00ff"; },
         "Failed to validate update data", "VUNA Key failed to validate"},
        {"no address",
         [](TestServer &, UpdateCheck::Settings &settings) { settings.descriptionURL.clear(); },
         "Unable to check for upates", "No URL specified for the remote update file."},
    };
    const QByteArray body = server.body;
    for (const Case &c : cases) {
        // Each round starts with no cached description and the server back to its good body.
        QDir(updtest::cachesFolder()).removeRecursively();
        server.status = 200;
        server.stall = false;
        server.body = body;
        UpdateCheck::Settings own = settings();
        c.arrange(server, own);
        // configure() puts the case's settings in force for QVUpdateEngineV9::checkNow().
        configure(own);
        QVUpdateEngineV9::checkNow();
        QVUpdateEngineV9 *w = finished();
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->check()->state(), UpdateCheck::State::error) << c.name;
        EXPECT_EQ(w->check()->errorTitle(), c.title) << c.name;
        EXPECT_TRUE(w->check()->errorMessage().startsWith(c.messageStart))
            << c.name << ": " << w->check()->errorMessage().toStdString();
        EXPECT_EQ(uwin::progressTitleText(w), c.title) << c.name;
        // Only the other-application case is expected to leave a cache file.
        EXPECT_EQ(QFileInfo::exists(cacheFile()), c.cached) << c.name;
        EXPECT_FALSE(QVUpdateEngineV9::updateAvailable()) << c.name;
        closeWindow();
    }
}

TEST_F(UpdateEngine, NoMatchingItemIsNoUpdateOnlyWithoutError)
{
    // An item dated at kBuilt is rejected by build date, as the log line below shows.
    server.body = description({item("2.1", kBuilt)}); // not newer than this build
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::noUpdate);
    EXPECT_EQ(uwin::progressTitleText(w), QStringLiteral("No updates available at this time"));
    // The buttons in place of the wheel, the title centred, the window 200 high.
    EXPECT_TRUE(uwin::progressWheel(w)->isHidden());
    EXPECT_TRUE(uwin::alertIcon(w)->isHidden());
    for (QWidget *b :
         std::initializer_list<QWidget *>{uwin::checkAgainButton(w), uwin::productPageButton(w),
                                          uwin::preferencesButton(w)})
        EXPECT_FALSE(b->isHidden());
    // Centred means equal margins: x is half of the width the title leaves in the content.
    EXPECT_EQ(uwin::progressTitle(w)->x(),
              (uwin::content(w).width() - uwin::progressTitle(w)->width()) / 2);
    EXPECT_TRUE(updtest::waitFor([&] { return uwin::content(w).height() == 200; }, 2000));
    EXPECT_TRUE(logged("Item 1 reject: build date is older."));
    EXPECT_FALSE(w->check()->offeredItem());
    closeWindow();

    // The same description after a failed fetch: the error stays.
    server.status = 500;
    // A new date forces a fetch that then fails; unlike the cached update in
    // ACheckRunsAndReportsWithoutAWindow, no update plus a failed fetch ends in error.
    server.lastModified = "Sat, 19 Dec 2026 00:00:00 GMT";
    QVUpdateEngineV9::checkNow();
    w = finished();
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::error);
    EXPECT_EQ(w->check()->errorTitle(), QStringLiteral("Unable to check for new version"));
}

TEST_F(UpdateEngine, OnlyOneCheckAtATime)
{
    server.stall = true;
    UpdateCheck::Settings quick = settings();
    // The stalled transfer times out after 1.5 s, which ends the first check within the wait of
    // ended().
    quick.transferTimeoutMs = 1500;
    const auto check = newCheck(quick);
    check->run();
    // The first GET has arrived before the extra runs, so they meet a check under way.
    ASSERT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 5000));
    check->run();
    check->run();
    updtest::spin(200);
    // Neither extra run reached the server.
    EXPECT_EQ(server.gets, 1);
    EXPECT_TRUE(logged("run a check is already under way."));
    EXPECT_TRUE(ended(*check));
}

TEST_F(UpdateEngine, CaptionsAndConfigurationDefaults)
{
    EXPECT_EQ(QVUpdateEngineV9::kCaptionUpdate(), QStringLiteral("Update"));
    EXPECT_EQ(QVUpdateEngineV9::kCaptionCancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(QVUpdateEngineV9::kCaptionCheckingForUpdates(), QStringLiteral("Checking for updates..."));
    EXPECT_EQ(QVUpdateEngineV9::kMenuCaptionCheckForUpdates(), QStringLiteral("Check for Updates..."));

    const UpdateCheck::Settings built = UpdateShared::settingsFromBuild();
    EXPECT_EQ(built.descriptionURL, QStringLiteral("https://www.zembrolix.com/tallowmere/tallowmere.qvuf"));
    // The build's signing key is 588 characters long.
    EXPECT_EQ(built.signingPublicKey.size(), 588);
    EXPECT_EQ(built.fingerprintKey, UpdateSettings::defaultFingerprintKey());
    EXPECT_TRUE(built.showIfUpdatesFoundWhileOnSilent);
    EXPECT_TRUE(built.additionalCaCertificates.isEmpty());

    const QString pem = updtest::scratchHome() + QStringLiteral("/ca.pem");
    QFile f(pem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(updtest::testPki().caPem);
    f.close();
    // The three variables point the settings at the loopback server, the test key and the test CA;
    // they are removed at once so that later settings come from the build alone.
    qputenv("TALLOWMERE_UPDATE_URL", server.url().toUtf8());
    qputenv("TALLOWMERE_UPDATE_KEY", publisher().publicKeyHex());
    qputenv("TALLOWMERE_UPDATE_CA", pem.toUtf8());
    const UpdateCheck::Settings fromEnvironment = UpdateShared::settingsFromBuild();
    qunsetenv("TALLOWMERE_UPDATE_URL");
    qunsetenv("TALLOWMERE_UPDATE_KEY");
    qunsetenv("TALLOWMERE_UPDATE_CA");
    EXPECT_EQ(fromEnvironment.descriptionURL, server.url());
    // The CA file becomes the one extra certificate in the settings.
    EXPECT_EQ(fromEnvironment.additionalCaCertificates, QList<QSslCertificate>{updtest::testPki().ca});

    // Configured from the settings alone, a check finds the update.
    const auto check = newCheck(fromEnvironment);
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
}

TEST(UpdateLog, LinesCarryTheTimeAndLoseTheClassName)
{
    const qsizetype before = QVUpdateEngineV9::updateLog().size();
    // The first line has the "QVUpdateEngineV9." prefix, which the log drops.
    QVUpdateEngineV9::addToLog(QStringLiteral("QVUpdateEngineV9.run processing passed update data."));
    QVUpdateEngineV9::addToLog(QStringLiteral("Other text"));
    const QStringList lines = QVUpdateEngineV9::updateLog().mid(before);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("  run processing passed update data.")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("  Other text")));
    // Each line starts with the time, not with padding.
    EXPECT_FALSE(lines[0].startsWith(QLatin1String(" ")));
    EXPECT_GT(lines[0].indexOf(QLatin1String("  run")), 4); // a time stands before
}

TEST_F(UpdateEngine, IgnoredVersionIsShownButNotRecordedAsPending)
{
    // Marks the update with id h1 as ignored before the check runs.
    UpdatePreferences::setIgnoreUpdateID(QStringLiteral("h1"));
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    // The update is still found, but it is neither recorded as available nor given a notice.
    EXPECT_FALSE(UpdateShared::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QString());
}

TEST_F(UpdateEngine, NothingForTheMachineRetriesWithTheProgramsOwnArchitecture)
{
    // infoArchitecture(false) gives the program's own architecture, the one the retry uses.
    const QString own = TAV2020::infoArchitecture(false);
    // With the machine reported as PPC no record matches, so the check retries with the program's
    // own architecture.
    updateHostFacts().systemCPUArchitecture = QStringLiteral("PPC");
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(logged(QStringLiteral("No records found for \"PPC\", trying \"%1\".").arg(own)));
    EXPECT_EQ(check->matchedArchitecture(), own);
}

TEST_F(UpdateEngine, ACheckRunsAndReportsWithoutAWindow)
{
    UpdateCheck::Settings own = settings();
    own.showIfUpdatesFoundWhileOnSilent = true;
    own.now = {};
    QStringList events;
    // Each check starts without a description of its own: it fetches one.
    std::unique_ptr<UpdateCheck> made;
    // fresh() replaces the previous check and records each of its signals as a word in events.
    const auto fresh = [&]() -> UpdateCheck & {
        made = std::make_unique<UpdateCheck>(own);
        UpdateCheck *check = made.get();
        QObject::connect(check, &UpdateCheck::checking, [&] { events << "checking"; });
        QObject::connect(check, &UpdateCheck::updateAvailableFound,
                         [&](const QString &b) { events << "available " + b; });
        QObject::connect(check, &UpdateCheck::updateFound, [&] { events << "found"; });
        QObject::connect(check, &UpdateCheck::noUpdate, [&] { events << "none"; });
        QObject::connect(check, &UpdateCheck::closing, [&] { events << "closing"; });
        QObject::connect(check, &UpdateCheck::errorRaised,
                         [&](const QString &title, const QString &message) { events << title + ": " + message; });
        return *check;
    };
    // The check has ended once it neither reports checking nor is in the checking state.
    const auto ended = [&] {
        return updtest::waitFor(
            [&] { return !made->isChecking() && made->state() != UpdateCheck::State::checking; });
    };

    UpdateCheck *check = &fresh();
    check->run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    EXPECT_EQ(events, QStringList({"checking", "available 2026-12-10 09:00:00", "found"}));
    ASSERT_TRUE(check->offeredItem());
    EXPECT_EQ(check->offeredItem()->value("v").toString(), "2.1");

    // A failed fetch is an error in words; the cached copy is still matched.
    events.clear();
    check = &fresh();
    // A 404 with a newer date: the fetch fails, yet the cached description from the first check
    // still yields the update.
    server.status = 404;
    server.lastModified = "Sun, 20 Dec 2026 00:00:00 GMT";
    check->run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(check->resultFromCachedCopy());
    // events.value(1) is what follows "checking"; value() gives an empty string if nothing does,
    // so the comparison fails instead of reading past the end.
    EXPECT_EQ(events.value(1), "Unable to check for new version: The file was not found on the server (404).\n"
                                   + server.url());

    // Silent and nothing newer: the check closes without a word.
    events.clear();
    check = &fresh();
    server.status = 200;
    server.body = description({item("2.0", "2026-01-01 09:00:00")});
    server.lastModified = "Mon, 21 Dec 2026 00:00:00 GMT";
    // In silent mode, with nothing newer, only closing is emitted: no noUpdate and no error.
    check->setOperationMode(silent);
    check->run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->state(), UpdateCheck::State::closing);
    EXPECT_EQ(events, QStringList({"checking", "closing"}));

    // No window was made for any of it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QVUpdateEngineV9 *>(widget), nullptr);
}

TEST_F(UpdateEngine, CancelEndsTheCheckAndASecondCheckSaysOneIsUnderWay)
{
    server.stall = true;
    QVUpdateEngineV9::checkNow();
    // A QPointer so that the window's deletion after Cancel can be observed.
    QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
    ASSERT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 5000));
    EXPECT_TRUE(uwin::cancelCheckButton(w)->isVisibleTo(w));
    EXPECT_EQ(uwin::cancelCheckButton(w)->text(), "Cancel");

    // A second checkNow() during the stalled check only shows a message and makes no new request.
    QVUpdateEngineV9::checkNow();
    EXPECT_EQ(uwin::progressTitleText(w), "Checking for updates...");
    EXPECT_EQ(uwin::reads(uwin::progressMessage(w)), "A check for updates is already under way. Please wait for it to end, or "
                                        "click \"Cancel\" to stop it.");
    EXPECT_TRUE(uwin::progressMessage(w)->isVisibleTo(w));
    updtest::spin(200);
    EXPECT_EQ(server.gets, 1);

    uwin::cancelCheckButton(w)->click();
    EXPECT_TRUE(updtest::waitFor([&] { return w.isNull(); }));
    EXPECT_TRUE(logged("cancel the check was cancelled."));
    // After the cancel the caches folder is empty, hidden entries included.
    EXPECT_TRUE(QDir(updtest::cachesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(UpdateEngine, SettingsInForceCannotBeReplaced)
{
    const QWidget *before = QVUpdateEngineV9::sharedUpdateWindow();
    UpdateCheck::Settings other = settings();
    other.descriptionURL = QStringLiteral("https://example.invalid/other.qvuf");
    other.signingPublicKey = "00ff";
    {
        // A second configuration while this test's is in force changes nothing.
        const UpdateShared::Configuration second(other);
        EXPECT_EQ(UpdateShared::settings().descriptionURL, server.url());
        EXPECT_EQ(UpdateShared::settings().signingPublicKey, publisher().publicKeyHex());
    }
    // The test's settings are still in force after the second configuration goes out of scope.
    EXPECT_EQ(UpdateShared::settings().descriptionURL, server.url());

    // A check keeps the settings it was made with, whatever is in force later.
    configure(other);
    EXPECT_EQ(QVUpdateEngineV9::sharedUpdateWindow(), before);
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::updateFound) << w->check()->errorMessage().toStdString();
    // The single GET reached the loopback server, so the check used the address it was made with.
    EXPECT_EQ(server.gets, 1);
}
