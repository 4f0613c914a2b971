// The launch-time check against a loopback HTTPS server: when it runs, what
// it records, a silent check, and the update-available notice.
#include "engine_fixture.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "app_shell/app_info.h"
#include "app_shell/menu_bar.h"
#include "common/fixture.h"
#include "common/full_disk.h"
#include "common/wait.h"
#include "native/native_path.h"
#include "ui_components/notification_center.h"
#include "update_engine/update_check.h"
#include "update_engine/update_engine.h"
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

// The clock is fixed, so the recorded check date can be compared exactly. With no check date
// stored, checkAtLaunch records now and starts a silent check in a hidden window.
TEST_F(UpdateEngine, LaunchWithoutPreferencesRecordsTheCheckAndChecksSilently)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30, 0), Qt::LocalTime);
    UpdateShared::setClock([now] { return now; });
    QPointer<QVUpdateEngineV9> w;
    QVUpdateEngineV9::checkAtLaunch();
    w = QVUpdateEngineV9::sharedUpdateWindow();
    EXPECT_EQ(w->check()->operationMode(), silent);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(logged("checkAtLaunch no last check date found in the settings, run the check."));
    EXPECT_EQ(UpdatePreferences::lastUpdateCheck(), now);
    // Found while silent and not to be shown: recorded as pending, the window closes.
    ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }, 10000));
    EXPECT_TRUE(logged("Closeing due to update while silently checking."));
    EXPECT_TRUE(logged("safeClose.Action"));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QStringLiteral("2026-12-10 09:00:00"));

    // The menu then makes a new, interactive window.
    QVUpdateEngineV9::checkNow();
    EXPECT_EQ(QVUpdateEngineV9::sharedUpdateWindow()->check()->operationMode(), interactive);
    finished();
}

// The only item offered is the build the app already is, so nothing is found and the silent window
// closes.
TEST_F(UpdateEngine, SilentCheckWithoutUpdateClosesQuietly)
{
    server.body = description({item("2.1", kBuilt)});
    QVUpdateEngineV9::checkAtLaunch();
    QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
    ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }, 10000));
    EXPECT_TRUE(logged("Closeing due to no update and silent check."));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
}

// Never: nothing is fetched and no check date is stored. Weekly with a check 2 days old: skipped,
// and a 300 ms wait shows no request. Every launch: it fetches but leaves the stored date as it
// was.
TEST_F(UpdateEngine, LaunchFrequencyNeverAndRecentCheckFetchNothing)
{
    UpdatePreferences::setFrequency(UpdatePreferences::never);
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch check for update is set to \"Never\"."));
    EXPECT_FALSE(UpdatePreferences::lastUpdateCheck());

    UpdatePreferences::setFrequency(UpdatePreferences::weekly);
    UpdatePreferences::setLastUpdateCheck(QDateTime::currentDateTime().addDays(-2));
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch it only been 2 days since the last update check, needs to be at least 7."));
    updtest::spin(300);
    EXPECT_EQ(server.heads + server.gets, 0);

    UpdatePreferences::setFrequency(UpdatePreferences::everyLaunch);
    const QDateTime before = *UpdatePreferences::lastUpdateCheck();
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch check for update is set to every launch."));
    EXPECT_EQ(UpdatePreferences::lastUpdateCheck(), before);
    EXPECT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 10000));
}

// With no description address, the launch check returns none but still stores the check date, and
// no request is sent.
TEST_F(UpdateEngine, NoAddressAtLaunchStillRecordsTheCheck)
{
    UpdateCheck::Settings none = settings();
    none.descriptionURL.clear();
    configure(none);
    EXPECT_EQ(UpdateShared::launchCheck(), UpdateShared::LaunchCheck::none);
    EXPECT_TRUE(UpdatePreferences::lastUpdateCheck());
    updtest::spin(200);
    EXPECT_EQ(server.heads + server.gets, 0);
}

// A notice the launch check still counts as valid is announced from preferences alone, with no
// request and no check date stored.
TEST_F(UpdateEngine, PendingNoticeStillValidIsAnnouncedWithoutFetching)
{
    Listener listener;
    // Delivering first flushes anything queued earlier, so the listener sees only what this test
    // sends.
    zbNotificationCenter::shared().deliver(); // nothing sent earlier reaches this listener
    zbNotificationCenter::listen(listener, {QStringLiteral("QVUpdateEngineV9.updateAvailable")});
    UpdatePreferences::setUpdateAvailableNotice(QStringLiteral("2026-06-01 12:00:01"));
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch this updateAvailable message is still valid."));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    ASSERT_TRUE(updtest::waitFor([&] { return !listener.values.isEmpty(); }));
    EXPECT_EQ(listener.values.last(), QStringLiteral("QVUpdateEngineV9.updateAvailable=true"));
    updtest::spin(200);
    EXPECT_EQ(server.heads + server.gets, 0);
    EXPECT_FALSE(UpdatePreferences::lastUpdateCheck());

    // Shown when found: an interactive check in the hidden window.
    UpdateCheck::Settings shown = settings();
    shown.showIfUpdatesFoundWhileOnSilent = true;
    configure(shown);
    QVUpdateEngineV9::checkAtLaunch();
    QVUpdateEngineV9 *w = finished();
    EXPECT_EQ(w->check()->operationMode(), interactive);
    EXPECT_EQ(w->check()->state(), UpdateCheck::State::updateFound);
    EXPECT_EQ(server.gets, 1);
    zbNotificationCenter::stopListening(listener);
}

// A notice equal to the build is not valid. It is cleared and the flag is dropped, but the
// download record keeps its key. The recorded archive is removed only when it lies inside the
// update cache folder, made with mode 0700.
TEST_F(UpdateEngine, StaleNoticeIsClearedAndOnlyTheUpdateFolderArchiveTrashed)
{
    QString error;
    const std::optional<pcore::BytePath> made = UpdateDownloadJob::makeCacheFolder(error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_EQ(tmtest::modeOf(made->bytes()), 0700u);
    const QString folder = native::pathFromBytes(*made);
    const QString inside = folder + QStringLiteral("/old.deb");
    const QString outside = updtest::scratchHome() + QStringLiteral("/saved.deb");
    for (const QString &path : {inside, outside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    UpdatePreferences::setFrequency(UpdatePreferences::never);

    struct Case {
        QString archive;
        bool trashed;
    } cases[] = {{outside, false}, {inside, true}};
    for (const Case &c : cases) {
        UpdatePreferences::setUpdateAvailableNotice(QString::fromLatin1(kBuilt)); // equal: not valid
        UpdatePreferences::setLastDownloadedFile(c.archive);
        EXPECT_EQ(UpdateShared::launchCheck(), UpdateShared::LaunchCheck::none);
        EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QString());
        EXPECT_FALSE(UpdateShared::updateAvailable());
        EXPECT_TRUE(logged(QStringLiteral("checkAtLaunch update \"%1\" is not valid compared to app \"%1\".").arg(kBuilt)));
        EXPECT_EQ(QFileInfo::exists(c.archive), !c.trashed) << c.archive.toStdString();
        EXPECT_FALSE(UpdatePreferences::lastDownloadedFileURL().isEmpty()); // the key stays
    }
    EXPECT_TRUE(logged("checkAtLaunch removed \"old.deb\"."));

    // A link in the update folder recorded as the download goes as a link:
    // its target on another volume stays, and that volume gets no Trash.
    tmtest::TinyFileSystem volume(256);
    tmtest::ScratchDir plain;
    const std::string root = volume.active() ? volume / "" : plain / "";
    const QString target = tmtest::q(root + "target.deb");
    tmtest::writeFile(target.toStdString(), "not ours");
    const QString link = folder + QStringLiteral("/linked.deb");
    ASSERT_EQ(::symlink(target.toUtf8().constData(), link.toUtf8().constData()), 0);
    UpdatePreferences::setUpdateAvailableNotice(QString::fromLatin1(kBuilt));
    UpdatePreferences::setLastDownloadedFile(link);
    EXPECT_EQ(UpdateShared::launchCheck(), UpdateShared::LaunchCheck::none);
    // The link itself goes and its target stays. The volume root still holds only target.deb, so
    // no Trash folder was made there.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QDir(tmtest::q(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"target.deb"});
    EXPECT_TRUE(logged("checkAtLaunch removed \"linked.deb\"."));
}

// A notice of only spaces counts as blank. It clears the flag and the stored notice, and the
// listener gets true then false, in order.
TEST_F(UpdateEngine, BlankNoticeClearsTheFlagAndAnnouncesIt)
{
    Listener listener;
    zbNotificationCenter::shared().deliver(); // nothing sent earlier reaches this listener
    zbNotificationCenter::listen(listener, {QStringLiteral("QVUpdateEngineV9.updateAvailable")});
    UpdateShared::setUpdateAvailable(QStringLiteral("2027-01-01 00:00:00"));
    EXPECT_TRUE(UpdateShared::updateAvailable());
    UpdateShared::setUpdateAvailable(QStringLiteral("   "));
    EXPECT_FALSE(UpdateShared::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QString());
    ASSERT_TRUE(updtest::waitFor([&] { return listener.values.size() == 2; }));
    EXPECT_EQ(listener.values, QStringList({"QVUpdateEngineV9.updateAvailable=true",
                                            "QVUpdateEngineV9.updateAvailable=false"}));
    zbNotificationCenter::stopListening(listener);
}

// A 404 during a silent check closes the window itself. The error goes only to the log, with the
// server address, and the flag stays false.
TEST_F(UpdateEngine, SilentCheckThatFailsClosesItsWindowAndKeepsTheErrorInTheLog)
{
    server.status = 404;
    QVUpdateEngineV9::checkAtLaunch();
    QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
    ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }, 10000));
    EXPECT_TRUE(logged("fileSync.Error 404 " + server.url()));
    EXPECT_TRUE(logged("displayError Unable to check for new version; The file was not found on the server (404).\n"
                       + server.url()));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
}
