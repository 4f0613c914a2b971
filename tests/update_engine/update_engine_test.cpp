// The engine end to end: launch-time and menu checks against a loopback
// HTTPS server serving a signed description, the outcomes of a check, the
// update-available notice and Reset Cache.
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
#include "update_engine/update_engine.h"
#include "update_engine/update_shared.h"
#include "update_engine/update_window_offer.h"
#include "update_engine/update_window_prefs.h"
#include "update_engine/update_window_progress.h"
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

using updtest::TestServer;

namespace {

const updtest::KeyPair &publisher()
{
    static updtest::KeyPair key;
    return key;
}

const char *kBuilt = "2026-06-01 12:00:00";

QDateTime gmt(const char *text)
{
    QDateTime when = QDateTime::currentDateTimeUtc();
    TAV2020::setSQLDateTimeAtGMT(when, QString::fromLatin1(text));
    return when;
}

QJsonObject item(const QString &version, const char *build, const QString &hash = "h1")
{
    return QJsonObject{{"h", hash},
                       {"v", version},
                       {"i", "* Better"},
                       {"t", 3},
                       {"a", QJsonArray{"x86_64", "arm64", "i386", "arm"}},
                       {"d", "2026-12-10 10:00:00"},
                       {"b", build},
                       {"m", "12.0"},
                       {"u", "https://example.invalid/tallowmere.deb"},
                       {"c", 2000000}};
}

QByteArray description(const QJsonArray &items, const QString &bundle = "com.zembrolix.tallowmere")
{
    const QJsonObject root{{"bundleIdentifier", bundle}, {"f", 9}, {"items", items}};
    return publisher().signedFile(QJsonDocument(root).toJson());
}

class Listener : public zbNotificationListener {
public:
    void notificationReceived(const QString &name, const QVariant &value, const QVariant &) override
    {
        values << name + "=" + value.toString();
    }
    QStringList values;
};

class UpdateEngine : public updtest::UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        UpdateHostFacts &facts = updateHostFacts();
        savedFacts = facts;
        facts.buildDateTotalSeconds = double(gmt(kBuilt).toSecsSinceEpoch());
        facts.systemOperatingVersion = {12, 8, 0};
        QVUpdateEngineV9::signingPublicKey = QString::fromLatin1(publisher().publicKeyHex());
        QVUpdateEngineV9::updateFileURLDefault = server.url();
        QVUpdateEngineV9::additionalCaCertificates = {updtest::testPki().ca};
        server.body = description({item("2.1", "2026-12-10 09:00:00")});
        logStart = QVUpdateEngineV9::updateLog().size();
    }
    void TearDown() override
    {
        UpdateTest::TearDown();
        updateHostFacts() = savedFacts;
    }

    // Waits until the shared window's check has ended.
    QVUpdateEngineV9 *finished()
    {
        QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
        EXPECT_TRUE(updtest::waitFor([&] {
            return !w || (!w->check()->isChecking()
                          && w->checkState() != QVUpdateEngineV9::CheckState::checking);
        }, 10000));
        return w;
    }

    void closeWindow()
    {
        QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
        w->close();
        ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }));
    }

    QStringList newLog() const
    {
        return QVUpdateEngineV9::updateLog().mid(logStart);
    }

    bool logged(const QString &text) const
    {
        for (const QString &line : newLog())
            if (line.endsWith(QStringLiteral("  ") + text))
                return true;
        return false;
    }

    // A check set up as its window would set it up, with no window.
    std::unique_ptr<UpdateCheck> newCheck() const
    {
        auto check = std::make_unique<UpdateCheck>();
        check->settings = UpdateShared::checkSettings();
        check->updateFileURL = UpdateShared::updateFileURLDefault;
        QObject::connect(check.get(), &UpdateCheck::updateAvailableFound, &UpdateShared::setUpdateAvailable);
        return check;
    }

    // Waits until the check has ended.
    static bool ended(const UpdateCheck &check)
    {
        return updtest::waitFor(
            [&] { return !check.isChecking() && check.state() != UpdateCheck::State::checking; }, 10000);
    }

    QString cacheFile() const
    {
        return updtest::cachesFolder() + QStringLiteral("/tallowmere.qvuf");
    }

    TestServer server;
    UpdateHostFacts savedFacts;
    qsizetype logStart = 0;
};

} // namespace

TEST_F(UpdateEngine, MenuCheckFindsTheUpdateAndASecondCheckOnlyAsks)
{
    MenuItem *menu = defaultMenuBar::instance().item(QStringLiteral("HelpCheckforUpdates"));
    ASSERT_TRUE(menu);
    QVUpdateEngineV9::setMenuitem(menu);
    EXPECT_EQ(QVUpdateEngineV9::menuitem(), menu);
    EXPECT_EQ(menu->caption(), QStringLiteral("Check for Updates..."));
    EXPECT_TRUE(defaultMenuBar::instance().isEnabled(nullptr, QStringLiteral("HelpCheckforUpdates")));

    ASSERT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpCheckforUpdates")));
    QVUpdateEngineV9 *w = finished();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->mode, interactive);
    ASSERT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound) << w->errorMessage().toStdString();
    EXPECT_EQ(w->currentUpdate->value("v").toString(), QStringLiteral("2.1"));
    EXPECT_TRUE(w->currentUpdate->value("i").toString().startsWith(QLatin1String("# Version 2.1, released ")));
    EXPECT_EQ(w->updateTitleText(), QStringLiteral("2.1 is now available for this computer."));
    // The update page: size line, notes rendered, options for the item, 600 x 500.
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::updatePage);
    EXPECT_EQ(w->updateSubTitleText(), TAV2020::formatBytes(2000000, QStringLiteral(".00"))
                                           + QStringLiteral(" download. Current version is ")
                                           + TAV2020::infoVersionString() + u'.');
    // The notes are rendered apart and then shown.
    EXPECT_TRUE(updtest::waitFor([&] { return !w->offerPanel()->changeInformation->toPlainText().isEmpty(); }));
    EXPECT_TRUE(w->offerPanel()->changeInformation->document()->begin().text().startsWith(QLatin1String("Version 2.1, released ")));
    EXPECT_TRUE(w->offerPanel()->changeInformation->toPlainText().contains(QStringLiteral("\u2022\tBetter")));
    EXPECT_FALSE(w->offerPanel()->appIcon->pixmap().isNull());
    ASSERT_FALSE(w->offerPanel()->optionsButton->menu()->actions().isEmpty());
    EXPECT_EQ(w->offerPanel()->optionsButton->menu()->actions()[0]->data().toString(), QStringLiteral("now"));
    EXPECT_TRUE(updtest::waitFor([&] { return w->contentWidth() == 600 && w->contentHeight() == 500; }, 2000));
    EXPECT_TRUE(logged("findMatchingRecord"));
    EXPECT_TRUE(logged("fileSync.updatingLocalContent"));
    EXPECT_TRUE(logged("fileSync.connectionChanged isConnected: NO"));
    EXPECT_TRUE(logged("setUpdateAvailable 2026-12-10 09:00:00"));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 1));
    EXPECT_EQ(TAV2020::xattrGet(cacheFile(), QStringLiteral("com.zembrolix.remoteModDate")), server.lastModified);

    closeWindow();
    logStart = QVUpdateEngineV9::updateLog().size();
    ASSERT_TRUE(defaultMenuBar::instance().dispatch(nullptr, QStringLiteral("HelpCheckforUpdates")));
    w = finished();
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(1, 1));
    EXPECT_FALSE(logged("fileSync.updatingLocalContent"));
}

TEST_F(UpdateEngine, WindowHoldingTheDescriptionProcessesItAgainWithoutFetching)
{
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    ASSERT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    QVUpdateEngineV9::checkNow();
    w = finished();
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    EXPECT_TRUE(logged("run processing passed update data."));
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(0, 1));
}

TEST_F(UpdateEngine, EveryFailureEndsInAnError)
{
    struct Case {
        const char *name;
        std::function<void(TestServer &, QVUpdateEngineV9 &)> arrange;
        QString title;
        QString messageStart;
        bool cached = false; // a well-signed description is kept
    } cases[] = {
        {"404", [](TestServer &s, QVUpdateEngineV9 &) { s.status = 404; },
         "Unable to check for new version", "The file was not found on the server (404).\nhttps://localhost:"},
        {"tampered body",
         [](TestServer &s, QVUpdateEngineV9 &) { s.body.replace("Better", "Bettor"); },
         "Failed to validate update data", "Data verification failed"},
        {"stall",
         [](TestServer &s, QVUpdateEngineV9 &w) {
             s.stall = true;
             w.fileSync->setTransferTimeout(400);
         },
         "Unable to check for new version", "The server did not answer in time."},
        {"other application",
         [](TestServer &s, QVUpdateEngineV9 &) {
             s.body = description({item("2.1", "2026-12-10 09:00:00")}, "com.other");
         },
         "Invalid update data found", "Not for this application", true},
        {"unusable key",
         [](TestServer &, QVUpdateEngineV9 &) { QVUpdateEngineV9::signingPublicKey = "00ff"; },
         "Failed to validate update data", "VUNA Key failed to validate"},
        {"no address",
         [](TestServer &, QVUpdateEngineV9 &w) { w.updateFileURL.clear(); },
         "Unable to check for upates", "No URL specified for the remote update file."},
    };
    const QString key = QVUpdateEngineV9::signingPublicKey;
    const QByteArray body = server.body;
    for (const Case &c : cases) {
        QDir(updtest::cachesFolder()).removeRecursively();
        server.status = 200;
        server.stall = false;
        server.body = body;
        QVUpdateEngineV9::signingPublicKey = key;
        QVUpdateEngineV9 *w = QVUpdateEngineV9::sharedUpdateWindow();
        c.arrange(server, *w);
        QVUpdateEngineV9::checkNow();
        w = finished();
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::error) << c.name;
        EXPECT_EQ(w->errorTitle(), c.title) << c.name;
        EXPECT_TRUE(w->errorMessage().startsWith(c.messageStart))
            << c.name << ": " << w->errorMessage().toStdString();
        EXPECT_EQ(w->progressTitleText(), c.title) << c.name;
        EXPECT_EQ(QFileInfo::exists(cacheFile()), c.cached) << c.name;
        EXPECT_FALSE(QVUpdateEngineV9::updateAvailable()) << c.name;
        closeWindow();
    }
}

TEST_F(UpdateEngine, BadDownloadKeepsTheCachedCopyAndSaysTheResultIsFromIt)
{
    QVUpdateEngineV9::checkNow();
    ASSERT_EQ(finished()->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    closeWindow();
    const QByteArray good = server.body;
    const QByteArray goodDate = server.lastModified;

    server.body.replace("Better", "Bettor");
    server.lastModified = "Fri, 18 Dec 2026 00:00:00 GMT";
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    EXPECT_TRUE(logged("displayError Failed to validate update data; Data verification failed"));
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    EXPECT_TRUE(w->resultFromCachedCopy());
    EXPECT_TRUE(w->updateSubTitleText().contains(QLatin1String("earlier check")));
    QFile cached(cacheFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), good);
    EXPECT_EQ(TAV2020::xattrGet(cacheFile(), QStringLiteral("com.zembrolix.remoteModDate")), goodDate);
    EXPECT_EQ(std::make_pair(server.heads, server.gets), std::make_pair(1, 2));
}

TEST_F(UpdateEngine, NoMatchingItemIsNoUpdateOnlyWithoutError)
{
    server.body = description({item("2.1", kBuilt)}); // not newer than this build
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::noUpdate);
    EXPECT_EQ(w->progressTitleText(), QStringLiteral("No updates available at this time"));
    // The buttons in place of the wheel, the title centred, the window 200 high.
    EXPECT_TRUE(w->progressPanel()->ProgressWheel1->isHidden());
    EXPECT_TRUE(w->progressPanel()->alertIcon->isHidden());
    for (QWidget *b : std::initializer_list<QWidget *>{w->progressPanel()->checkAgainButton, w->progressPanel()->productPageButton, w->progressPanel()->preferencesButton})
        EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(w->progressPanel()->progressTitle->x(), (w->contentWidth() - w->progressPanel()->progressTitle->width()) / 2);
    EXPECT_TRUE(updtest::waitFor([&] { return w->contentHeight() == 200; }, 2000));
    EXPECT_TRUE(logged("Item 1 reject: build date is older."));
    EXPECT_FALSE(w->currentUpdate);
    closeWindow();

    // The same description after a failed fetch: the error stays.
    server.status = 500;
    server.lastModified = "Sat, 19 Dec 2026 00:00:00 GMT";
    QVUpdateEngineV9::checkNow();
    w = finished();
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::error);
    EXPECT_EQ(w->errorTitle(), QStringLiteral("Unable to check for new version"));
}

TEST_F(UpdateEngine, OnlyOneCheckAtATime)
{
    server.stall = true;
    const auto check = newCheck();
    check->fileSync->setTransferTimeout(1500);
    check->run();
    ASSERT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 5000));
    check->run();
    check->run();
    updtest::spin(200);
    EXPECT_EQ(server.gets, 1);
    EXPECT_TRUE(logged("run a check is already under way."));
    EXPECT_TRUE(ended(*check));
}

TEST_F(UpdateEngine, LaunchWithoutPreferencesRecordsTheCheckAndChecksSilently)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30, 0), Qt::LocalTime);
    QVUpdateEngineV9::setClock([now] { return now; });
    QPointer<QVUpdateEngineV9> w;
    QVUpdateEngineV9::checkAtLaunch();
    w = QVUpdateEngineV9::sharedUpdateWindow();
    EXPECT_EQ(w->mode, silent);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(logged("checkAtLaunch no last check date found in the settings, run the check."));
    EXPECT_EQ(QVUpdateEngineV9::lastUpdateCheck(), now);
    // Found while silent and not to be shown: recorded as pending, the window closes.
    ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }, 10000));
    EXPECT_TRUE(logged("Closeing due to update while silently checking."));
    EXPECT_TRUE(logged("safeClose.Action"));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QStringLiteral("2026-12-10 09:00:00"));

    // The menu then makes a new, interactive window.
    QVUpdateEngineV9::checkNow();
    EXPECT_EQ(QVUpdateEngineV9::sharedUpdateWindow()->mode, interactive);
    finished();
}

TEST_F(UpdateEngine, SilentCheckWithoutUpdateClosesQuietly)
{
    server.body = description({item("2.1", kBuilt)});
    QVUpdateEngineV9::checkAtLaunch();
    QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
    ASSERT_TRUE(updtest::waitFor([&] { return w.isNull(); }, 10000));
    EXPECT_TRUE(logged("Closeing due to no update and silent check."));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
}

TEST_F(UpdateEngine, LaunchFrequencyNeverAndRecentCheckFetchNothing)
{
    QVUpdateEngineV9::setFrequency(UpdatePreferences::never);
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch check for update is set to \"Never\"."));
    EXPECT_FALSE(QVUpdateEngineV9::lastUpdateCheck());

    QVUpdateEngineV9::setFrequency(UpdatePreferences::weekly);
    QVUpdateEngineV9::setLastUpdateCheck(QDateTime::currentDateTime().addDays(-2));
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch it only been 2 days since the last update check, needs to be at least 7."));
    updtest::spin(300);
    EXPECT_EQ(server.heads + server.gets, 0);

    QVUpdateEngineV9::setFrequency(UpdatePreferences::everyLaunch);
    const QDateTime before = *QVUpdateEngineV9::lastUpdateCheck();
    QVUpdateEngineV9::checkAtLaunch();
    EXPECT_TRUE(logged("checkAtLaunch check for update is set to every launch."));
    EXPECT_EQ(QVUpdateEngineV9::lastUpdateCheck(), before);
    EXPECT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 10000));
}

TEST_F(UpdateEngine, NoAddressAtLaunchStillRecordsTheCheck)
{
    QVUpdateEngineV9::updateFileURLDefault.clear();
    EXPECT_EQ(UpdateShared::launchCheck(), UpdateShared::LaunchCheck::none);
    EXPECT_TRUE(UpdatePreferences::lastUpdateCheck());
    updtest::spin(200);
    EXPECT_EQ(server.heads + server.gets, 0);
}

TEST_F(UpdateEngine, PendingNoticeStillValidIsAnnouncedWithoutFetching)
{
    Listener listener;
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
    EXPECT_FALSE(QVUpdateEngineV9::lastUpdateCheck());

    // Shown when found: an interactive check in the hidden window.
    QVUpdateEngineV9::showIfUpdatesFoundWhileOnSilent = true;
    QVUpdateEngineV9::checkAtLaunch();
    QVUpdateEngineV9 *w = finished();
    EXPECT_EQ(w->mode, interactive);
    EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::updateFound);
    EXPECT_EQ(server.gets, 1);
    zbNotificationCenter::stopListening(listener);
}

TEST_F(UpdateEngine, StaleNoticeIsClearedAndOnlyTheUpdateFolderArchiveTrashed)
{
    QString error;
    const std::optional<QString> folder = UpdateCheck::makeCacheFolder(error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_EQ(tmtest::modeOf(folder->toStdString()), 0700u);
    const QString inside = *folder + QStringLiteral("/old.deb");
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
    const QString link = *folder + QStringLiteral("/linked.deb");
    ASSERT_EQ(::symlink(target.toUtf8().constData(), link.toUtf8().constData()), 0);
    UpdatePreferences::setUpdateAvailableNotice(QString::fromLatin1(kBuilt));
    UpdatePreferences::setLastDownloadedFile(link);
    EXPECT_EQ(UpdateShared::launchCheck(), UpdateShared::LaunchCheck::none);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QDir(tmtest::q(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"target.deb"});
    EXPECT_TRUE(logged("checkAtLaunch removed \"linked.deb\"."));
}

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

TEST_F(UpdateEngine, ResetCacheTrashesOnlyTheUpdateFolderArchive)
{
    QVUpdateEngineV9::checkNow();
    QVUpdateEngineV9 *w = finished();
    ASSERT_TRUE(QFileInfo::exists(cacheFile()));
    QString error;
    const QString folder = *QVUpdateEngineV9::makeCacheFolder(error);
    const QString saved = updtest::scratchHome() + QStringLiteral("/mine.deb");
    QFile(saved).open(QIODevice::WriteOnly);

    w->setDownloadedFile(saved);
    w->showPreferences();
    EXPECT_EQ(w->preferencesPanel()->PrefsLastDataUpdate->text(), QString::fromLatin1(server.lastModified));
    w->prefsResetCache_Action(false);
    // The date of the copy that is gone goes with it.
    EXPECT_EQ(w->preferencesPanel()->PrefsLastDataUpdate->text(), QString());
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(w->downloadedFile(), saved);
    EXPECT_TRUE(w->updateData.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    EXPECT_FALSE(QFileInfo::exists(folder));

    QVUpdateEngineV9::makeCacheFolder(error);
    const QString archive = folder + QStringLiteral("/update.deb");
    QFile(archive).open(QIODevice::WriteOnly);
    w->setDownloadedFile(archive);
    w->prefsResetCache_Action(false);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_FALSE(w->downloadedFile());
    EXPECT_EQ(UpdatePreferences::lastDownloadedFileURL(), QString());

    // The next check downloads the description again, without asking first.
    const int gets = server.gets;
    QVUpdateEngineV9::checkNow();
    finished();
    EXPECT_EQ(server.gets, gets + 1);
}

TEST_F(UpdateEngine, CaptionsAndConfigurationDefaults)
{
    EXPECT_EQ(QVUpdateEngineV9::kCaptionUpdate(), QStringLiteral("Update"));
    EXPECT_EQ(QVUpdateEngineV9::kCaptionCancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(QVUpdateEngineV9::kCaptionCheckingForUpdates(), QStringLiteral("Checking for updates..."));
    EXPECT_EQ(QVUpdateEngineV9::kMenuCaptionCheckForUpdates(), QStringLiteral("Check for Updates..."));

    UpdateShared::configureFromSettings();
    EXPECT_EQ(UpdateShared::updateFileURLDefault,
              QStringLiteral("https://www.zembrolix.com/tallowmere/tallowmere.qvuf"));
    EXPECT_EQ(UpdateShared::signingPublicKey.size(), 588);
    EXPECT_TRUE(UpdateShared::showIfUpdatesFoundWhileOnSilent);
    EXPECT_TRUE(UpdateShared::additionalCaCertificates.isEmpty());

    const QString pem = updtest::scratchHome() + QStringLiteral("/ca.pem");
    QFile f(pem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(updtest::testPki().caPem);
    f.close();
    qputenv("TALLOWMERE_UPDATE_URL", server.url().toUtf8());
    qputenv("TALLOWMERE_UPDATE_KEY", publisher().publicKeyHex());
    qputenv("TALLOWMERE_UPDATE_CA", pem.toUtf8());
    UpdateShared::configureFromSettings();
    qunsetenv("TALLOWMERE_UPDATE_URL");
    qunsetenv("TALLOWMERE_UPDATE_KEY");
    qunsetenv("TALLOWMERE_UPDATE_CA");
    EXPECT_EQ(UpdateShared::updateFileURLDefault, server.url());
    EXPECT_EQ(UpdateShared::additionalCaCertificates, QList<QSslCertificate>{updtest::testPki().ca});

    // Configured from the settings alone, a check finds the update.
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
}

TEST(UpdateLog, LinesCarryTheTimeAndLoseTheClassName)
{
    const qsizetype before = QVUpdateEngineV9::updateLog().size();
    QVUpdateEngineV9::addToLog(QStringLiteral("QVUpdateEngineV9.run processing passed update data."));
    QVUpdateEngineV9::addToLog(QStringLiteral("Other text"));
    const QStringList lines = QVUpdateEngineV9::updateLog().mid(before);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("  run processing passed update data.")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("  Other text")));
    EXPECT_FALSE(lines[0].startsWith(QLatin1String(" ")));
    EXPECT_GT(lines[0].indexOf(QLatin1String("  run")), 4); // a time stands before
}

TEST_F(UpdateEngine, IgnoredVersionIsShownButNotRecordedAsPending)
{
    UpdatePreferences::setIgnoreUpdateID(QStringLiteral("h1"));
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    EXPECT_FALSE(UpdateShared::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QString());
}

TEST_F(UpdateEngine, NothingForTheMachineRetriesWithTheProgramsOwnArchitecture)
{
    const QString own = TAV2020::infoArchitecture(false);
    updateHostFacts().systemCPUArchitecture = QStringLiteral("PPC");
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(logged(QStringLiteral("No records found for \"PPC\", trying \"%1\".").arg(own)));
    EXPECT_EQ(check->systemCPUArchitecture, own);
}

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

TEST_F(UpdateEngine, ACheckRunsAndReportsWithoutAWindow)
{
    UpdateCheck check;
    check.settings = {publisher().publicKeyHex(), {updtest::testPki().ca}, true, {}};
    check.updateFileURL = server.url();
    QStringList events;
    QObject::connect(&check, &UpdateCheck::checking, [&] { events << "checking"; });
    QObject::connect(&check, &UpdateCheck::updateAvailableFound, [&](const QString &b) { events << "available " + b; });
    QObject::connect(&check, &UpdateCheck::updateFound, [&] { events << "found"; });
    QObject::connect(&check, &UpdateCheck::noUpdate, [&] { events << "none"; });
    QObject::connect(&check, &UpdateCheck::closing, [&] { events << "closing"; });
    QObject::connect(&check, &UpdateCheck::errorRaised,
                     [&](const QString &title, const QString &message) { events << title + ": " + message; });
    const auto ended = [&] {
        return updtest::waitFor(
            [&] { return !check.isChecking() && check.state() != UpdateCheck::State::checking; });
    };

    check.run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check.state(), UpdateCheck::State::updateFound);
    EXPECT_EQ(events, QStringList({"checking", "available 2026-12-10 09:00:00", "found"}));
    ASSERT_TRUE(check.currentUpdate);
    EXPECT_EQ(check.currentUpdate->value("v").toString(), "2.1");

    // A failed fetch is an error in words; the cached copy is still matched.
    events.clear();
    check.updateData.clear();
    server.status = 404;
    server.lastModified = "Sun, 20 Dec 2026 00:00:00 GMT";
    check.run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check.state(), UpdateCheck::State::updateFound);
    EXPECT_TRUE(check.resultFromCachedCopy());
    EXPECT_EQ(events.value(1), "Unable to check for new version: The file was not found on the server (404).\n"
                                   + server.url());

    // Silent and nothing newer: the check closes without a word.
    events.clear();
    check.updateData.clear();
    server.status = 200;
    server.body = description({item("2.0", "2026-01-01 09:00:00")});
    server.lastModified = "Mon, 21 Dec 2026 00:00:00 GMT";
    check.mode = silent;
    check.run();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check.state(), UpdateCheck::State::closing);
    EXPECT_EQ(events, QStringList({"checking", "closing"}));

    // No window was made for any of it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QVUpdateEngineV9 *>(widget), nullptr);
}

TEST_F(UpdateEngine, ACacheFolderThatOthersCouldChangeIsRefusedAndNothingIsWritten)
{
    const QString caches = updtest::scratchHome() + QStringLiteral("/cache");
    const QString ours = updtest::cachesFolder();
    tmtest::ScratchDir elsewhere;
    const QString shared = tmtest::q(elsewhere / "shared");
    const auto clean = [&] {
        ::unlink(ours.toUtf8().constData());
        QDir(ours).removeRecursively();
        QDir(shared).removeRecursively();
        ::chmod(caches.toUtf8().constData(), 0755);
    };
    const struct {
        const char *name;
        std::function<void()> make;
        QString fault;
        const char *words;
        bool needsRoot;
    } cases[] = {
        {"a link to a folder everybody can write",
         [&] {
             QDir().mkpath(shared);
             ::chmod(shared.toUtf8().constData(), 0777);
             ASSERT_EQ(::symlink(shared.toUtf8().constData(), ours.toUtf8().constData()), 0);
         },
         ours, "is a link to another place", false},
        {"our folder, writable by everybody",
         [&] {
             QDir().mkpath(ours);
             ::chmod(ours.toUtf8().constData(), 0777);
         },
         ours, "can be written by other users", false},
        {"another user's folder",
         [&] {
             QDir().mkpath(ours);
             ASSERT_EQ(::chown(ours.toUtf8().constData(), 65534, 65534), 0);
         },
         ours, "belongs to another user", true},
        {"a cache folder others can change",
         [&] { ::chmod(caches.toUtf8().constData(), 0777); }, caches, "can be changed by other users", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !tmtest::isRoot())
            continue;
        clean();
        c.make();
        const auto check = newCheck();
        check->run();
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), "Unable to perform check as we cannot access our own cache folder");
        EXPECT_TRUE(check->errorMessage().startsWith(u'"' + c.fault + QStringLiteral("\" ")))
            << check->errorMessage().toStdString();
        EXPECT_TRUE(check->errorMessage().contains(QLatin1String(c.words))) << check->errorMessage().toStdString();
        EXPECT_TRUE(check->errorMessage().contains(QLatin1String("then try again.")));
        updtest::spin(100);
        EXPECT_EQ(server.heads + server.gets, 0); // nothing fetched
        const QString written = QFileInfo(ours).isSymLink() ? shared : ours;
        EXPECT_TRUE(QDir(written).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(logged("displayError Unable to perform check as we cannot access our own cache folder; "
                           + check->errorMessage()));
    }
    clean();
}

TEST_F(UpdateEngine, ADescriptionThatComesTooSlowlyEndsAtTheWholeRequestsTimeLimit)
{
    server.dripMs = 500; // 4 bytes a second: the description would take minutes
    const auto check = newCheck();
    check->fileSync->setRequestDeadline(1500);
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    EXPECT_EQ(check->errorMessage(), "The server did not send everything within 1.5 seconds. Please try again later.");
    // Neither a copy nor the temporary folder of the download stays.
    EXPECT_TRUE(QDir(updtest::cachesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(UpdateEngine, ADescriptionTooLargeOrBadlyCompressedIsRefusedWithItsReason)
{
    const struct {
        const char *name;
        QByteArray body;
        QByteArray encoding;
        const char *message;
    } cases[] = {
        {"5 MB", QByteArray(5 * 1024 * 1024, 'x'), {},
         "The server sent more than 4 MB, far more than the update information ever takes, so the download was "
         "stopped and nothing of it was used."},
        {"damaged gzip", QByteArray::fromHex("1f8b0800000000000003") + QByteArray(4096, '\xff'), "gzip",
         "The server sent compressed data that could not be unpacked: it is damaged or far larger than it should be. "
         "Please try again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.body = c.body;
        server.contentEncoding = c.encoding;
        const auto check = newCheck();
        check->run();
        ASSERT_TRUE(ended(*check));
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
        EXPECT_EQ(check->errorMessage(), QString::fromLatin1(c.message));
        EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    }
}

TEST_F(UpdateEngine, CancelEndsTheCheckAndASecondCheckSaysOneIsUnderWay)
{
    server.stall = true;
    QVUpdateEngineV9::checkNow();
    QPointer<QVUpdateEngineV9> w = QVUpdateEngineV9::sharedUpdateWindow();
    ASSERT_TRUE(updtest::waitFor([&] { return server.gets == 1; }, 5000));
    EXPECT_TRUE(w->progressPanel()->cancelCheckButton->isVisibleTo(w));
    EXPECT_EQ(w->progressPanel()->cancelCheckButton->text(), "Cancel");

    QVUpdateEngineV9::checkNow();
    EXPECT_EQ(w->progressTitleText(), "Checking for updates...");
    EXPECT_EQ(w->progressMessageText(), "A check for updates is already under way. Please wait for it to end, or "
                                        "click \"Cancel\" to stop it.");
    EXPECT_TRUE(w->progressPanel()->progressMessage->isVisibleTo(w));
    updtest::spin(200);
    EXPECT_EQ(server.gets, 1);

    w->progressPanel()->cancelCheckButton->click();
    EXPECT_TRUE(updtest::waitFor([&] { return w.isNull(); }));
    EXPECT_TRUE(logged("cancel the check was cancelled."));
    EXPECT_TRUE(QDir(updtest::cachesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(UpdateEngine, AnOlderDescriptionNeverReplacesTheSavedOne)
{
    QJsonObject newer = item("9.9", "2026-12-10 09:00:00", "h9");
    newer["d"] = "2026-12-10 10:00:00";
    server.body = description({newer});
    server.lastModified = "Thu, 10 Dec 2026 10:00:00 GMT";
    auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    ASSERT_EQ(check->state(), UpdateCheck::State::updateFound) << check->errorMessage().toStdString();
    QFile saved(cacheFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray newerBytes = saved.readAll();
    saved.close();

    // A signed description from 2020, replayed under a new date.
    QJsonObject older = item("2.0", "2020-01-01 00:00:00", "h2");
    older["d"] = "2020-01-02 00:00:00";
    server.body = description({older});
    server.lastModified = "Fri, 11 Dec 2026 00:00:00 GMT";
    check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::updateFound) << check->errorMessage().toStdString();
    ASSERT_TRUE(check->currentUpdate);
    EXPECT_EQ(check->currentUpdate->value("v").toString(), "9.9");
    EXPECT_FALSE(check->resultFromCachedCopy());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), newerBytes);
    EXPECT_TRUE(logged("fileSync.validateFile the update information from the server is dated 2020-01-02T00:00:00Z, "
                       "older than the saved copy of 2026-12-10T10:00:00Z: the saved copy is kept."));
}

TEST_F(UpdateEngine, AFailedFetchKeepsItsErrorWhenTheSavedCopyIsBadToo)
{
    QDir().mkpath(updtest::cachesFolder());
    QFile bad(cacheFile());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[00]{\"bundleIdentifier\":\"com.zembrolix.tallowmere\"}");
    bad.close();
    ASSERT_TRUE(TAV2020::xattrSet(cacheFile(), VUNAFileSync::kDateAttribute, "Mon, 01 Jun 2026 00:00:00 GMT"));
    server.status = 404;
    const auto check = newCheck();
    check->run();
    ASSERT_TRUE(ended(*check));
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    EXPECT_TRUE(check->errorMessage().startsWith("The file was not found on the server (404)."))
        << check->errorMessage().toStdString();
    EXPECT_TRUE(logged("findMatchingRecord the saved copy cannot be used either: Failed to validate update data; "
                       "Data verification failed"));
}

TEST_F(UpdateEngine, ACacheFolderThatCannotBeWrittenIsNamed)
{
    const QString ours = updtest::cachesFolder();
    QDir().mkpath(ours);
    if (::mount("tmpfs", ours.toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "a read-only folder needs a mount here";
    const auto check = newCheck();
    check->run();
    const bool done = ended(*check);
    ::umount2(ours.toUtf8().constData(), MNT_DETACH);
    ASSERT_TRUE(done);
    EXPECT_EQ(check->state(), UpdateCheck::State::error);
    EXPECT_EQ(check->errorTitle(), "Unable to check for new version");
    EXPECT_EQ(check->errorMessage(),
              QStringLiteral("Nothing can be saved in \"%1\": Read-only file system. Please make it writable for "
                             "you, then try again.")
                  .arg(ours));
}
