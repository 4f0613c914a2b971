// The downloaded archive against a loopback HTTPS server: where it is saved,
// when the archive at hand is reused, and the hand-off to a recording
// package opener, with and without a window.
#include "download_road.h"
#include "archive_server.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "app_shell/app.h"
#include "app_shell/app_info.h"
#include "app_shell/qt_print.h"
#include "common/fixture.h"
#include "common/full_disk.h"
#include "common/wait.h"
#include "utilities/xattr.h"
#include "native/native_path.h"
#include "native/reveal_gui.h"
#include "ui_components/animation_settings.h"
#include "update_engine/update_check.h"
#include "update_engine/host_facts.h"
#include "update_engine/update_download.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_handoff.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "update_engine/update_shared.h"
#include "update_engine/update_preferences.h"
#include "update_window_view.h"
#include "utilities/app_info.h"
#include "utilities/formatting.h"
#include "utilities/message_box_gui.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updtest;
using Stage = UpdateCheck::DownloadStage;

// A plain file standing where the update folder should be makes Update Now ask where to save
// instead. Declining stops there. Accepting downloads to the chosen path and leaves the blocking
// file as it was.
TEST_F(DownloadRoad, WithoutAnUpdateFolderUpdateNowAsksWhereToSave)
{
    const QByteArray bytes = debianBytes();
    offer("/get/tallowmere.deb", bytes);
    // Only the parent is created, so the next line can put a regular file at the folder's own
    // path.
    QDir().mkpath(QFileInfo(updateFolder()).path());
    writeFile(updateFolder(), "a file where the folder should be");
    // The path the save dialog is made to return once the user agrees to choose another place.
    saveChoice = QString::fromStdString(elsewhere / "chosen.deb");
    // Declined: nothing is asked further, nothing downloads.
    answer = false;
    // The first call runs with answer false, so only the question is recorded: no dialog and no
    // download.
    check->download()->updateNow();
    // The title, message and button label of a question arrive joined by '|', so a single
    // startsWith covers all three.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("The update cannot be downloaded into its own folder.|\""
                                        + updateFolder() + "\" is not a folder. Please remove it (the folder is made "
                                        "again at the next check), then try again.\n"
                                        "Please choose where to save it.|Choose..."))
        << questions[0].toStdString();
    EXPECT_EQ(dialogs, QStringList());
    EXPECT_FALSE(check->download()->isDownloading());

    answer = true;
    // With the question accepted, the same call opens the save dialog. The dialog is offered the
    // archive's file name and the "deb" suffix, joined by '|'.
    check->download()->updateNow();
    EXPECT_EQ(dialogs, QStringList{"tallowmere.deb|deb"});
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(readFile(saveChoice), bytes);
    EXPECT_EQ(check->downloadedFile(), saveChoice);
    // The download went to the chosen path, and the blocking file keeps its text.
    EXPECT_EQ(readFile(updateFolder()), "a file where the folder should be");
}

// The archive at hand counts as already downloaded only while the offered item's fingerprint
// matches it and the file still exists. Failing checks log why but keep the stored location.
TEST_F(DownloadRoad, TheArchiveAtHandIsReusedOnlyWhileItMatches)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes);
    // Nothing has been downloaded yet, so no path is stored and the check logs that instead of
    // reading a file.
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged("haveAlreadyDownloadThisFile no path"));

    downloadIntoUpdateFolder();
    const QString archive = updateFolder() + "/update.deb";
    // Kept so the end of the test can show that the failing checks below leave the stored location
    // untouched.
    const QString stored = UpdatePreferences::lastDownloadedFileURL();

    // Update Now with the archive at hand downloads nothing more.
    const int requests = server.requested.size();
    // No new request reaches the server, because the archive in the update folder already matches
    // and goes straight to the opener.
    check->download()->updateNow();
    EXPECT_TRUE(updtest::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(server.requested.size(), requests);
    EXPECT_EQ(opened, QStringList{archive});

    // Another item, or the file gone: not reused, and nothing changes.
    QJsonObject other = *check->offeredItem();
    // Only the expected fingerprint changes, so the file on disk stays the same size but no longer
    // matches.
    other["h"] = fingerprint("other");
    offerItem(other);
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged("haveAlreadyDownloadThisFile \"update.deb\" does not match the contents that we were expecting."));
    // Moving the archive out of the folder makes the existence check fail rather than the
    // fingerprint check.
    ASSERT_TRUE(QFile::rename(archive, QString::fromStdString(elsewhere / "update.deb")));
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged(QStringLiteral("haveAlreadyDownloadThisFile \"%1\" doesn't exist.").arg(archive)));
    EXPECT_EQ(UpdatePreferences::lastDownloadedFileURL(), stored);

    // No item chosen (Reset Cache before any check): false, and no crash.
    offerItem(std::nullopt);
    // With no offered item there is nothing to compare against, so the answer is false.
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
}

TEST_F(DownloadRoad, SaveThisUpdateMovesTheArchiveAndResetCacheLeavesTheSavedFileAlone)
{
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere.deb", bytes);
    downloadIntoUpdateFolder();
    const QString inFolder = updateFolder() + "/tallowmere.deb";

    // A move that fails is reported and changes nothing.
    saveChoice = QString::fromStdString(elsewhere / "missing/tallowmere.deb");
    // The chosen folder "missing" does not exist, so the move fails. An error box is shown and the
    // archive stays where it was.
    check->download()->saveUpdateAs();
    EXPECT_TRUE(updtest::waitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(dialogs, QStringList{"tallowmere.deb|deb"});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to move the update file \"tallowmere.deb\".")) << boxes[0].toStdString();
    EXPECT_EQ(check->downloadedFile(), inFolder);
    EXPECT_TRUE(QFileInfo::exists(inFolder));
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), inFolder);
    // A failed move reveals nothing.
    EXPECT_EQ(revealed, QStringList());

    // Saved elsewhere: moved, recorded and revealed.
    const QString saved = QString::fromStdString(elsewhere / "tallowmere.deb");
    saveChoice = saved;
    check->download()->saveUpdateAs();
    EXPECT_TRUE(updtest::waitFor([&] { return !revealed.isEmpty(); }));
    // The log records the destination of a successful move.
    EXPECT_TRUE(logged("optionsButton.Change moving file to " + saved));
    EXPECT_FALSE(QFileInfo::exists(inFolder));
    EXPECT_EQ(readFile(saved), bytes);
    EXPECT_EQ(check->downloadedFile(), saved);
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), saved);
    EXPECT_EQ(revealed, QStringList{saved});
    // The preference now points at the moved file, so it still counts as the archive at hand.
    EXPECT_TRUE(check->haveAlreadyDownloadThisFile());

    // Reset Cache trashes the update folder but not what the user saved.
    check->resetCache();
    EXPECT_EQ(readFile(saved), bytes);
    EXPECT_EQ(check->downloadedFile(), saved);
    EXPECT_FALSE(QFileInfo::exists(updateFolder()));

    // Without an archive at hand the chosen place gets a fresh download.
    QFile::remove(saved);
    const QString chosen = QString::fromStdString(elsewhere / "again.deb");
    saveChoice = chosen;
    // Downloads are counted before the call, so the wait below needs a new one rather than the
    // earlier download.
    const qsizetype downloads = stages.count(Stage::downloaded);
    check->download()->saveUpdateAs();
    // A failure also ends the wait, so a broken download fails within the timeout instead of
    // hanging.
    ASSERT_TRUE(updtest::waitFor([&] { return stages.count(Stage::downloaded) > downloads || stages.contains(Stage::failed); }, 15000));
    EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(readFile(chosen), bytes);
    // No partial file is left beside the chosen path once the download has finished.
    EXPECT_FALSE(QFileInfo::exists(chosen + ".part"));

    // A cancelled dialog does nothing.
    saveChoice.clear();
    const int requests = server.requested.size();
    check->download()->saveUpdateAs();
    EXPECT_EQ(server.requested.size(), requests);
}

TEST_F(DownloadRoad, AReadOnlyUpdateFolderOffersAnotherPlace)
{
    QString error;
    // The folder must exist before anything can be mounted on it.
    ASSERT_TRUE(UpdateDownloadJob::makeCacheFolder(error)) << error.toStdString();
    const QString folder = updateFolder();
    // A read-only tmpfs is mounted over the update folder. The test depends on this mount
    // succeeding, as its message says.
    TM_ROOT_REQUIRES(::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") == 0)
        << "a read-only folder needs a mount here";
    offer("/downloads/tallowmere.deb", debianBytes());
    answer = false; // the question is declined
    // The folder is unmounted right after this call and before any assertion, so a failing
    // assertion cannot leave the mount behind.
    check->download()->updateNow();
    ::umount2(folder.toUtf8().constData(), MNT_DETACH);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("The update cannot be downloaded into its own folder.|\"%1\" is on a disk that cannot be "
                             "written to.\nPlease choose where to save it.|Choose...")
                  .arg(folder));
    // Declining the question means no request ever reaches the server.
    EXPECT_EQ(server.requested, QStringList());
}

TEST_F(DownloadWindow, OnlyAVerifiedDebianPackageReachesTheOpener)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes);
    downloadIntoUpdateFolder();
    const QString archive = updateFolder() + "/update.deb";
    window->show();

    // Alt held: only revealed.
    altDown = true;
    uwin::buttonUpdateAction(window)->click();
    altDown = false;
    EXPECT_EQ(revealed, QStringList{archive});
    EXPECT_EQ(opened, QStringList());

    // Changed after it was verified: checked again and refused.
    QByteArray changed = bytes;
    // One byte is replaced, so the size stays the same and only the fingerprint check can notice
    // the change.
    changed[100] = '!';
    writeFile(archive, changed);
    // The second click verifies the archive again rather than trusting the earlier check, and it
    // fails.
    uwin::buttonUpdateAction(window)->click();
    EXPECT_TRUE(updtest::waitFor([&] { return window->check()->download()->stage() == Stage::failed; }));
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(window->check()->errorTitle(), "Unable to validate the downloaded file");
    EXPECT_EQ(window->check()->errorMessage(), "\"update.deb\" does not match the contents that we were expecting.");
    EXPECT_FALSE(UpdateShared::isQuittingForUpdate);

    // Right size and fingerprint but no Debian package: the manual sheet, then revealed.
    const QByteArray script = "#!/bin/sh\necho installed\n";
    const QString fake = updateFolder() + "/fake.deb";
    writeFile(fake, script);
    // The item's size and fingerprint are built from the script itself. Both checks therefore
    // pass, and only the package-type check refuses the file.
    offerItem(QJsonObject{{"v", "2.1"}, {"c", script.size()}, {"h", fingerprint(script)}});
    revealed.clear();
    // Called directly on the check, bypassing the button, with a path other than the downloaded
    // file.
    window->check()->performUpdate(fake);
    EXPECT_TRUE(updtest::waitFor([&] { return !sheets.isEmpty(); }));
    EXPECT_EQ(opened, QStringList());
    ASSERT_EQ(sheets.size(), 1);
    const QString app = TAV2020::infoLocalizedAppName();
    EXPECT_EQ(sheets[0], "Please manually install this update.\nThis version of " + app
                             + " doesn't know how to install this \"" + UpdateInstaller::typeDescription(fake)
                             + "\", so please perform a manual update.\n1. Quit \"" + app
                             + "\".\n2. Double click the file \"fake.deb\".");
    EXPECT_EQ(revealed, QStringList{fake});
    EXPECT_FALSE(UpdateShared::isQuittingForUpdate);

    // An opener that refuses: the error box, the file revealed, the program runs on.
    offerItem(QJsonObject{{"v", "2.1"}, {"c", bytes.size()}, {"h", fingerprint(bytes)}});
    writeFile(archive, bytes);
    // The fixture's opener fails with this reason, playing a system that will not launch the
    // package.
    openerError = "no installer";
    revealed.clear();
    window->check()->performUpdate(archive);
    EXPECT_TRUE(updtest::waitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{archive});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to launch the update file \"update.deb\".")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("The system has prevented us from automatically launching this update file"))
        << boxes[0].toStdString();
    // After a refused launch the file is revealed, so the user can open it by hand.
    EXPECT_EQ(revealed, QStringList{archive});
    EXPECT_FALSE(UpdateShared::isQuittingForUpdate);
    EXPECT_FALSE(window->isHidden());
    // The program keeps running: the window stays visible and the stage never reaches quitting.
    EXPECT_NE(window->check()->download()->stage(), Stage::quitting);
}

// A successful hand-off quits through the App shell and marks the quit as being for an update. The
// supporter hook's donation callback is never called along this path.
TEST_F(DownloadWindow, HandOffQuitsThroughTheShellWithItsUpdateFlagAndNoDonationWindow)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes);
    downloadIntoUpdateFolder();
    const QString archive = updateFolder() + "/update.deb";

    // A real App is needed so that the quit goes through it and its own flags can be checked.
    auto app = std::make_unique<App>();
    int donations = 0;
    // The second callback counts each time it is run. The test expects zero runs.
    app->setSupporterHooks({[] { return false; }, [&] { ++donations; }, {}});
    window->show();

    // Deferred with a zero timer, so the click happens inside the event loop started below, and
    // the quit it causes ends that loop.
    QTimer::singleShot(0, window, [this] { uwin::buttonUpdateAction(window)->click(); });
    // execUntilQuit returns false when the ten seconds run out before the loop quits.
    const bool timedOut = !tmtest::execUntilQuit(10000);

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(opened, QStringList{archive});
    EXPECT_TRUE(UpdateShared::isQuittingForUpdate);
    EXPECT_TRUE(app->isQuittingForUpdate());
    EXPECT_TRUE(app->isQuitting());
    EXPECT_EQ(donations, 0);
    // The log line shortens the scratch home to "~". For example, with home "/h", the path
    // "/h/cache/x.deb" is logged as "~/cache/x.deb".
    EXPECT_TRUE(logged("performUpdate ~" + archive.mid(updtest::scratchHome().size())));
    // Guarded because the window may already be gone once the quit has run.
    if (window) {
        EXPECT_EQ(window->check()->download()->stage(), Stage::quitting);
    }
}

// The download road of a check with no window at all.
class CheckDownload : public updtest::UpdateTest {};

// The download road on a bare UpdateCheck, with no window: download, verify, then hand off to a
// recording opener.
TEST_F(CheckDownload, DownloadsVerifiesAndHandsOffWithoutAWindow)
{
    updtest::ArchiveServer server;
    const QByteArray bytes = debianBytes();
    server.answers["/update.deb"] = ArchiveAnswer{200, bytes, "Content-Length", {}, {}, -1};
    UpdateCheck::Settings settings;
    settings.fingerprintKey = updtest::fingerprintKey();
    settings.additionalCaCertificates = {updtest::testPki().ca};
    // The item is given directly in the settings, so no description is fetched. Its u, c and h
    // drive the download and its verification.
    settings.offeredItem = QJsonObject{{"v", "2.1"}, {"u", server.url("/update.deb")}, {"c", bytes.size()},
                                       {"h", fingerprint(bytes)}, {"b", "2026-12-10 09:00:00"}};
    UpdateCheck check(settings);
    QList<Stage> stages;
    int handedOff = 0;
    QObject::connect(check.download(), &UpdateDownloadJob::stageChanged, [&](Stage stage) { stages << stage; });
    QObject::connect(check.download(), &UpdateDownloadJob::handedOff, [&] { ++handedOff; });
    QStringList opened;
    // Returning true makes the hand-off count as launched, so the stage can move on to quitting.
    UpdateInstaller::setOpener([&](const QString &file, QString &) {
        opened << file;
        return true;
    });

    check.download()->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return !check.download()->isDownloading(); }, 15000));
    const QString archive = *QVUpdateEngineV9::cacheFolder() + "/update.deb";
    // A clean download passes through exactly two stages.
    EXPECT_EQ(stages, QList<Stage>({Stage::downloading, Stage::downloaded})) << check.errorMessage().toStdString();
    EXPECT_EQ(check.downloadedFile(), archive);
    EXPECT_EQ(readFile(archive), bytes);

    check.performUpdate(archive);
    EXPECT_TRUE(updtest::waitFor([&] { return handedOff == 1; }));
    EXPECT_EQ(opened, QStringList{archive});
    EXPECT_EQ(handedOff, 1);
    EXPECT_EQ(check.download()->stage(), Stage::quitting);
    // The opener is reset because its lambda captures locals that die at the end of this test.
    UpdateInstaller::setOpener(nullptr);
    // No top-level QVUpdateEngineV9 was ever created along the way.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QVUpdateEngineV9 *>(widget), nullptr);
}

namespace {

// The running binary's path, so the test below can start itself again. readlink adds no
// terminator, so n is used as the length. A failure gives an empty string.
std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? size_t(n) : 0);
}


// Reads a file through its raw byte path with POSIX calls, so names that are not UTF-8 reach the
// system unchanged. Returns an empty string if the file cannot be opened. A read error ends the
// loop early.
std::string fileBytes(const std::string &path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    ::close(fd);
    return bytes;
}

} // namespace

// Run by the test below in its own process, under a home it is given: the
// update folder is then first worked out under that home.
TEST_F(CheckDownload, DISABLED_CheckAndDownloadUnderTheGivenHome)
{
    // Only runs as a child process: the parent passes the home directory in this variable.
    const QByteArray home = qgetenv("TM_UPDATE_TEST_HOME");
    ASSERT_FALSE(home.isEmpty());
    setenv("HOME", home.constData(), 1);
    // Unsetting it makes the cache fall back to HOME/.cache, which the expected archive path below
    // relies on.
    unsetenv("XDG_CACHE_HOME");

    updtest::ArchiveServer archives;
    const QByteArray bytes = debianBytes();
    archives.answers["/update.deb"] = ArchiveAnswer{200, bytes, "Content-Length", {}, {}, -1};
    const updtest::KeyPair publisher;
    const QJsonObject item{{"h", fingerprint(bytes)}, {"v", "2.1"}, {"i", "* Better"}, {"t", 3},
                           {"a", QJsonArray{"x86_64", "arm64", "i386", "arm"}}, {"d", "2026-12-10 10:00:00"},
                           {"b", "2026-12-10 09:00:00"}, {"m", "12.0"}, {"u", archives.url("/update.deb")},
                           {"c", bytes.size()}};
    const QJsonObject root{{"bundleIdentifier", TAV2020::infoBundleIdentifier()}, {"f", 9},
                           {"items", QJsonArray{item}}};
    updtest::TestServer descriptions;
    // The description served is the root JSON signed by the test publisher, whose public key goes
    // into the settings.
    descriptions.body = publisher.signedFile(QJsonDocument(root).toJson());

    UpdateCheck::Settings settings;
    settings.fingerprintKey = updtest::fingerprintKey();
    settings.descriptionURL = descriptions.url();
    settings.signingPublicKey = publisher.publicKeyHex();
    settings.additionalCaCertificates = {updtest::testPki().ca};
    // The facts of a build older than the item, on a system it supports.
    const UpdateHostFacts saved = updateHostFacts();
    updateHostFacts().buildDateTotalSeconds =
        double(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    updateHostFacts().systemOperatingVersion = {12, 8, 0};
    UpdateCheck check(settings);
    updateHostFacts() = saved;
    check.run();
    ASSERT_TRUE(updtest::waitFor([&] { return check.state() != UpdateCheck::State::checking; }));
    ASSERT_EQ(check.state(), UpdateCheck::State::updateFound) << check.errorMessage().toStdString();

    check.download()->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return !check.download()->isDownloading(); }, 15000));
    ASSERT_EQ(check.download()->stage(), Stage::downloaded) << check.errorMessage().toStdString();
    // pathFromBytes keeps the home's raw bytes, so the expected path matches even though the name
    // is not UTF-8.
    const QString archive = native::pathFromBytes(home) + "/.cache/" + TAV2020::infoBundleIdentifier()
                            + "/Updates/update.deb";
    EXPECT_EQ(check.downloadedFile(), archive);
    EXPECT_EQ(UpdatePreferences::lastDownloadedFile(), archive);
    EXPECT_TRUE(check.haveAlreadyDownloadThisFile());
}

TEST_F(CheckDownload, AHomeWhoseNameIsNotUtf8GetsTheDescriptionAndTheArchiveInItsOwnFolders)
{
    tmtest::ScratchDir dir;
    // The home's name contains a byte that is not valid UTF-8.
    const std::string home = dir / "h\xffme";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // Runs this same binary in a child process, limited to the disabled test above.
    // gtest_also_run_disabled_tests lets that test run, and the environment hands it the home and
    // an offscreen platform.
    const auto child = tmtest::runProgram({selfPath(), "--gtest_filter=CheckDownload.DISABLED_CheckAndDownloadUnderTheGivenHome",
                                           "--gtest_also_run_disabled_tests"},
                                          false, {"TM_UPDATE_TEST_HOME=" + home, "QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    // A filter that matched nothing would also exit 0, so the pass line is checked as well.
    ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;

    // Everything sits under the exact name; nothing under a look-alike.
    EXPECT_EQ(tmtest::namesIn(dir.path()), std::vector<std::string>{"h\xffme"});
    const std::string own = home + "/.cache/" + TAV2020::infoBundleIdentifier().toStdString();
    // Exactly these entries exist: nothing stray was created beside them.
    EXPECT_EQ(tmtest::namesIn(home), std::vector<std::string>{".cache"});
    EXPECT_EQ(tmtest::namesIn(own), (std::vector<std::string>{"Updates", "tallowmere.qvuf"}));
    EXPECT_EQ(tmtest::namesIn(own + "/Updates"), std::vector<std::string>{"update.deb"});
    EXPECT_EQ(fileBytes(own + "/Updates/update.deb"), debianBytes().toStdString());
    // rfind with position 0 is a starts-with test: the description copy begins with "[".
    EXPECT_EQ(fileBytes(own + "/tallowmere.qvuf").rfind("[", 0), 0u);
    struct stat st {};
    EXPECT_EQ(::lstat((own + "/Updates").c_str(), &st), 0);
    // The update folder is private to its owner. lstat looks at the folder itself, not through a
    // link.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Nothing was created under the other spelling of the home's name.
    EXPECT_EQ(::lstat((dir / "h\xef\xbf\xbdme").c_str(), &st), -1);
}

TEST_F(CheckDownload, AnArchiveWhoseNameAndFoldersAreNotUtf8IsHandedOnByteForByte)
{
    tmtest::ScratchDir dir;
    // The literal is split in two so the hex escape ends at e9. Otherwise the 'c' that follows
    // would be read as one more hex digit.
    const std::string cache = dir / "c\xe9" "che";
    const std::string saved = dir / "s\xffved";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(saved.c_str(), 0700), 0);
    struct RestoreCache {
        QByteArray value = qgetenv("XDG_CACHE_HOME");
        ~RestoreCache() { setenv("XDG_CACHE_HOME", value.constData(), 1); }
    } restore;
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    const QByteArray bytes = debianBytes();
    const std::string name = "upd\xe9te.deb";
    tmtest::writeFile(saved + "/" + name, bytes.toStdString(), 0600);
    // prepare needs only the expected size and fingerprint from the item.
    const QJsonObject item{{"c", bytes.size()}, {"h", fingerprint(bytes)}};
    // Resolved so that the expected path matches the canonical path prepare hands back. realpath
    // allocates the buffer, hence the free below.
    char *real = ::realpath(cache.c_str(), nullptr);
    ASSERT_TRUE(real);
    const std::string updates = std::string(real) + "/" + TAV2020::infoBundleIdentifier().toStdString() + "/Updates";
    std::free(real);

    // Saved elsewhere: copied into the update folder under the same bytes
    // and handed on from there; once there, handed on from where it is.
    for (const std::string &from : {saved + "/" + name, updates + "/" + name}) {
        QString reason;
        const std::optional<pcore::BytePath> handed =
            UpdateHandOff::prepare(native::pathFromBytes(from), item, fingerprintKey(), reason);
        ASSERT_TRUE(handed) << from << ": " << reason.toStdString();
        // Compared as raw bytes, since the name is not UTF-8.
        EXPECT_EQ(handed->bytes(), updates + "/" + name);
        EXPECT_EQ(tmtest::namesIn(updates), std::vector<std::string>{name});
        EXPECT_EQ(fileBytes(updates + "/" + name), bytes.toStdString());
    }
    // The user's saved file is left as it was.
    EXPECT_EQ(fileBytes(saved + "/" + name), bytes.toStdString());
}

TEST_F(DownloadRoad, NobodyElseCanSwapTheArchiveWhenTheHandOffStarts)
{
    TM_ROOT_ONLY() << "the other user is played by root dropping to nobody";
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    downloadIntoUpdateFolder();
    const std::string caches = (updtest::scratchHome() + "/cache").toStdString();
    const std::string bundle = updtest::cachesFolder().toStdString();
    tmtest::ScratchDir attacker;
    // The substitute package differs from the real one by five bytes at offset 100.
    QByteArray evilBytes = bytes;
    evilBytes.replace(100, 5, "EVIL!");
    tmtest::writeFile(attacker / "evil.deb", evilBytes.toStdString(), 0644);

    // -2 is not a shell exit code, so it shows whether the opener ever ran the script.
    int attack = -2;
    QByteArray seen;
    UpdateInstaller::setOpener([&](const QString &file, QString &) {
        opened << file;
        // As soon as the installer is started, another user tries every way
        // to put its own package where the installer looks.
        const std::string target = file.toStdString();
        // The three attempts run in turn: move the Updates folder, move the bundle's cache folder,
        // then replace the file. Each one exits 0 if it succeeds, so exit 1 means all three were
        // refused.
        const std::string script =
            "mv '" + bundle + "/Updates' '" + bundle + "/gone' 2>/dev/null && exit 0; "
            "mv '" + bundle + "' '" + caches + "/gone' 2>/dev/null && exit 0; "
            "rm -f '" + target + "' 2>/dev/null; cp '" + (attacker / "evil.deb") + "' '" + target +
            "' 2>/dev/null && exit 0; exit 1";
        // Per the comment at the top of the test, the script runs as another user.
        attack = tmtest::runProgram({"/bin/sh", "-c", script}, true).exitCode;
        // Read after the attempts, so this shows what the installer would actually open.
        seen = readFile(file);
        return true;
    });
    check->performUpdate(*check->downloadedFile());
    ASSERT_TRUE(updtest::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(attack, 1);
    EXPECT_EQ(seen, bytes); // what the installer opens is the verified archive
    char *real = ::realpath(updateFolder().toUtf8().constData(), nullptr);
    ASSERT_TRUE(real);
    // The opener is given the canonical path of the archive.
    EXPECT_EQ(opened, QStringList{QString::fromUtf8(real) + "/tallowmere_2.1_amd64.deb"});
    std::free(real);
    EXPECT_EQ(check->download()->stage(), Stage::quitting);
}

TEST_F(DownloadRoad, TheHandOffIsRefusedBelowAFolderOthersCanChange)
{
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    downloadIntoUpdateFolder();
    const QString caches = updtest::scratchHome() + "/cache";
    // Making the caches folder writable by everyone puts the update folder below a folder others
    // can change.
    ASSERT_EQ(::chmod(caches.toUtf8().constData(), 0777), 0);
    check->performUpdate(*check->downloadedFile());
    // The hand-off fails before the opener is reached, and the permissions are put back right
    // after.
    EXPECT_TRUE(updtest::waitFor([&] { return check->download()->stage() == Stage::failed; }));
    ::chmod(caches.toUtf8().constData(), 0755);
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(check->errorTitle(), "Unable to validate the downloaded file");
    EXPECT_TRUE(check->errorMessage().startsWith("\"" + caches + "\" can be changed by other users"))
        << check->errorMessage().toStdString();
}

TEST_F(DownloadRoad, ASavedUpdateSwappedBeforeItIsCheckedIsReportedAsNotSaved)
{
    // A folder the user's group may change, without the sticky bit.
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere.deb", bytes);
    const std::string shared = elsewhere / "shared";
    // mkdir's mode is reduced by the umask, so chmod sets the exact group-writable mode
    // afterwards.
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
    const QString chosen = QString::fromStdString(shared + "/tallowmere.deb");
    saveChoice = chosen;

    // Once the file is written, another user puts a copy of its own in its
    // place: the very bytes of the update, which that user can change later.
    bool swapped = false;
    // This subtitle marks the moment after the file is written and before it is checked. The swap
    // happens once.
    QObject::connect(check->download(), &UpdateDownloadJob::textChanged, [&](const QString &, const QString &subtitle) {
        if (swapped || subtitle != "Checking the downloaded file...")
            return;
        swapped = true;
        // The substitute holds the same bytes but is writable by anyone, and is owned by another
        // account when run as root.
        const std::string theirs = shared + "/theirs";
        tmtest::writeFile(theirs, bytes.toStdString(), 0666);
        ::chmod(theirs.c_str(), 0666);
        if (tmtest::isRoot()) {
            EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        }
        // The rename replaces the .part file the download was written to.
        EXPECT_EQ(::rename(theirs.c_str(), (shared + "/tallowmere.deb.part").c_str()), 0);
    });
    check->download()->saveUpdateAs();
    ASSERT_TRUE(updtest::waitFor([&] { return stages.contains(Stage::downloaded) || stages.contains(Stage::failed); },
                                 15000));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(check->download()->stage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to save the downloaded file");
    EXPECT_EQ(check->errorMessage(),
              QStringLiteral("\"%1\" was changed by someone else while the update was being saved there, so nothing "
                             "was kept under that name. Other users can change the files in \"%2\"; please save the "
                             "update in a folder of your own.")
                  .arg(chosen, QString::fromStdString(shared)));
    // The title must not claim the version was downloaded.
    EXPECT_NE(check->download()->title(), "Downloaded version 2.1");
    // Nothing unchecked is left, there or in the update folder, and nothing is recorded.
    EXPECT_EQ(folderEntries(QString::fromStdString(shared)), QStringList());
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
    EXPECT_EQ(check->downloadedFile(), std::nullopt);
    // Nothing was recorded as downloaded.
    EXPECT_EQ(UpdatePreferences::lastDownloadedFile(), QString());
}

namespace {

// One parameter of the test below: a test name, whether the saved file is altered, and the
// expected stage and error.
struct SavedArchiveCase {
    const char *name;
    bool changedWhereSaved;
    Stage stage;
    const char *errorTitle;
    const char *errorMessage;
};

// Lets gtest print a parameter as its name rather than as raw bytes.
void PrintTo(const SavedArchiveCase &c, std::ostream *out)
{
    *out << c.name;
}

class SavedArchiveHandOff : public DownloadRoad, public ::testing::WithParamInterface<SavedArchiveCase> {};

} // namespace

// The last argument names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedArchiveHandOff,
    ::testing::Values(SavedArchiveCase{"unchanged", false, Stage::quitting, "", ""},
                      SavedArchiveCase{"changedWhereItWasSaved", true, Stage::failed,
                                       "Unable to validate the downloaded file",
                                       "\"tallowmere.deb\" does not match the contents that we were expecting."}),
    [](const ::testing::TestParamInfo<SavedArchiveCase> &info) { return std::string(info.param.name); });

// An archive the user saved elsewhere is installed from a copy in the update
// folder, checked again: the opener gets that copy, or, when the saved file
// was changed there, nothing, and no copy is left behind. The user's file
// stays as it is either way.
TEST_P(SavedArchiveHandOff, GoesThroughACheckedCopyInTheUpdateFolder)
{
    const SavedArchiveCase &c = GetParam();
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere.deb", bytes);
    downloadIntoUpdateFolder();
    const QString saved = QString::fromStdString(elsewhere / "tallowmere.deb");
    // Moves the downloaded archive out of the update folder to the user's chosen place.
    ASSERT_TRUE(check->download()->moveDownloadedFile(saved));
    QByteArray there = bytes;
    if (c.changedWhereSaved) {
        there[100] = '!';
        // The saved copy keeps its size, and only byte 100 differs.
        writeFile(saved, there);
    }
    check->performUpdate(saved);
    // Waits for either ending, so both cases share a single wait.
    ASSERT_TRUE(updtest::waitFor(
        [&] { return check->download()->stage() == Stage::quitting || check->download()->stage() == Stage::failed; }));
    EXPECT_EQ(check->download()->stage(), c.stage);
    EXPECT_EQ(check->errorTitle(), c.errorTitle);
    EXPECT_EQ(check->errorMessage(), c.errorMessage);
    if (c.changedWhereSaved) {
        EXPECT_EQ(opened, QStringList());
        EXPECT_EQ(folderEntries(updateFolder()), QStringList());
    } else {
        ASSERT_EQ(opened.size(), 1);
        // The opener got a file in the canonical update folder, not the user's saved file.
        EXPECT_EQ(QFileInfo(opened[0]).path(), QFileInfo(updateFolder()).canonicalFilePath());
        EXPECT_EQ(folderEntries(updateFolder()), QStringList{QFileInfo(opened[0]).fileName()});
        EXPECT_EQ(readFile(opened[0]), bytes);
    }
    // The user's file holds what it held before the hand-off: the original bytes, or the altered
    // ones.
    EXPECT_EQ(readFile(saved), there);
}
