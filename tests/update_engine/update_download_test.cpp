// The download of an update against a loopback HTTPS server: the transfer
// and its checks, its failures and limits, cancelling, and what the update
// window shows of it.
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
#include "update_engine/update_download.h"
#include "update_engine/update_engine.h"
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
#include <QEventLoop>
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
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updtest;
using Stage = UpdateCheck::DownloadStage;

// Drives the update download through the DownloadRoad and DownloadWindow fixtures. Each test
// serves an archive with offer(), often with a scripted ArchiveAnswer, and starts the transfer
// with updateNow(). It then waits with ended() or waitFor() and inspects the stage, the title and
// subtitle, the error texts, the update folder, the extended attributes and the update log. The
// fixtures gather the reported stages in stages and the progress values in percents, so a test can
// check the whole sequence and not only the end state. Every failure, cancel, cache reset,
// deletion of the check, quit or signal is expected to leave no .part file behind. Where a test
// sets server.answers after offer(), that answer is what the server sends for the path.
TEST_F(DownloadRoad, GoodFileIsVerifiedRenamedMarkedAndRecorded)
{
    // With no argument debianBytes() gives the default archive; the same bytes are later compared
    // with the file on disk.
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    // updateNow() returns before any byte has arrived, so the checks right after it see the
    // downloading stage and its first texts.
    check->download()->updateNow();
    EXPECT_TRUE(check->download()->isDownloading());
    EXPECT_EQ(check->download()->stage(), Stage::downloading);
    EXPECT_EQ(check->download()->title(), "Downloading version \"2.1\"...");
    EXPECT_EQ(check->download()->subtitle(), "Calculating time remaining...");
    // The ASSERT stops the test if the transfer does not end in time, so nothing below runs
    // against a half-finished download.
    ASSERT_TRUE(ended());

    // The archive is stored under the last path segment of the served address.
    const QString archive = updateFolder() + "/tallowmere_2.1_amd64.deb";
    EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(check->download()->title(), "Downloaded version 2.1");
    EXPECT_EQ(check->download()->subtitle(), "Click \"Update\" when ready to install.");
    EXPECT_EQ(stages, QList<Stage>({Stage::downloading, Stage::downloaded}));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList{"tallowmere_2.1_amd64.deb"}); // no part file left
    EXPECT_EQ(readFile(archive), bytes);
    EXPECT_EQ(check->downloadedFile(), archive);
    // The preference holds a file URL, so it is turned back into a local path before the
    // comparison.
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), archive);
    EXPECT_EQ(check->state(), UpdateCheck::State::idle); // no error shown

    // The bar went from indeterminate through 0 to 100 once the size matched.
    ASSERT_GE(percents.size(), 3);
    EXPECT_LT(percents.first(), 0);
    EXPECT_EQ(percents[1], 0);
    EXPECT_TRUE(percents.contains(100.0));

    // Each line is searched for in the whole update log; in the Content-Length entry a tab
    // separates the header name from its value.
    for (const char *line : {"downloader.HeadersReceived Status: 200", "File download finished, checking...",
                             "Storing a reference to the download file", "Appending Quarantine"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(logged("Content-Length\t" + QString::number(bytes.size())));
    EXPECT_TRUE(logged(QStringLiteral("downloadRemoteArchive downloading \"%1\" to \"%2\".")
                           .arg(server.url("/downloads/tallowmere_2.1_amd64.deb"), archive)));

    // Without a redirection, the origin attribute holds exactly the offered address.
    EXPECT_EQ(TAV2020::xattrGet(archive, "user.xdg.origin.url"),
              server.url("/downloads/tallowmere_2.1_amd64.deb").toUtf8());
    EXPECT_TRUE(TAV2020::xattrGet(archive, "user.com.apple.quarantine"));

    // A later check recognises the archive for the same item.
    UpdateCheck::Settings same = roadSettings();
    // A fresh check given the same offered item finds the recorded archive instead of downloading
    // it again.
    same.offeredItem = check->offeredItem();
    UpdateCheck later(same);
    EXPECT_TRUE(later.haveAlreadyDownloadThisFile());
    EXPECT_EQ(later.downloadedFile(), archive);
}

// Each case replaces the answer for /update.deb and expects a failed stage, a given error title
// and message, an empty update folder and no recorded download.
TEST_F(DownloadRoad, EveryFailureEndsTheDownloadAndLeavesNoFile)
{
    const QByteArray bytes = debianBytes();
    QByteArray tampered = bytes;
    // Changing only the last byte keeps the size right, so only the fingerprint check can catch
    // it.
    tampered[tampered.size() - 1] = '#';
    struct Case {
        const char *name;
        // Positionally the answer gives status, body, length header name, length value and
        // redirection target, then a byte count; an empty header name sends no length, and an
        // empty value sends the real size.
        ArchiveAnswer answer;
        // served replaces the answer's body, so one answer shape can carry different bytes.
        QByteArray served;
        QString title;
        QString message; // "%1": the archive's address
    } cases[] = {
        {"wrong size header", {200, {}, "Content-Length", "12", {}, -1}, bytes, "The file size doesn't match",
         "Please contact Zembrolix as there may be a configuration error: %1"},
        {"wrong size header in lower case", {200, {}, "content-length", "999999", {}, -1}, bytes,
         "The file size doesn't match", "Please contact Zembrolix as there may be a configuration error: %1"},
        {"wrong fingerprint", {}, tampered, "Unable to validate the downloaded file",
         "\"update.deb\" does not match the contents that we were expecting."},
        {"short body without a length", {200, {}, "", {}, {}, -1}, bytes.left(1000),
         "Unable to validate the downloaded file", "\"update.deb\" is not the same file size as we were expecting."},
        {"404", {404, {}, "Content-Length", {}, {}, -1}, "Not here", "Error accessing URL: 404",
         "The file was not found on the server (404).\n%1"},
        {"500 with the right length", {500, {}, "Content-Length", {}, {}, -1}, bytes, "Error accessing URL: 500",
         "The server had a problem answering (500). Please try again later.\n%1"},
        {"redirection to http", {302, {}, "Content-Length", "0", "http://localhost:1/update.deb", -1}, {},
         "Error accessing URL: 302",
         "The server redirected the download to an address that is not secure (http).\n"
         "http://localhost:1/update.deb"}, // the address refused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // offer() sets the offer up again for the good bytes each round; the answer stored just
        // after decides what the server actually sends.
        offer("/update.deb", bytes);
        ArchiveAnswer answer = c.answer;
        answer.body = c.served;
        server.answers["/update.deb"] = answer;
        // Cleared so that stages.last() below reflects only this round.
        stages.clear();
        // Only the log lines written from here on are searched for the Connection header.
        const qsizetype logFrom = UpdateLog::updateLog().size();
        // An older file of the archive's name goes before the download starts.
        QString error;
        // The update folder has to exist before the stale file can be written into it.
        ASSERT_TRUE(UpdateDownloadJob::makeCacheFolder(error));
        // A stale file under the target name must be gone afterwards too, which is why the folder
        // is expected empty even when the download fails.
        writeFile(updateFolder() + "/update.deb", "older");

        check->download()->updateNow();
        ASSERT_TRUE(ended());
        EXPECT_EQ(check->download()->stage(), Stage::failed);
        EXPECT_EQ(stages.last(), Stage::failed);
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), c.title);
        // Only messages with a %1 get the archive address; the redirection case names the refused
        // http address literally.
        const QString message = c.message.contains("%1") ? c.message.arg(server.url("/update.deb")) : c.message;
        EXPECT_EQ(check->errorMessage(), message) << check->errorMessage().toStdString();
        EXPECT_EQ(folderEntries(updateFolder()), QStringList());
        EXPECT_FALSE(check->downloadedFile());
        EXPECT_EQ(UpdatePreferences::lastDownloadedFileURL(), QString());
        // Every header is logged, also after the download was refused.
        EXPECT_TRUE(UpdateLog::updateLog().mid(logFrom).filter("Connection\tclose").size() == 1);
    }
}

TEST_F(DownloadRoad, UnknownTotalKeepsTheBarIndeterminateAndTheFileIsCheckedWhenItArrives)
{
    // With no length header the bar never learns a total, yet the finished body is still checked
    // before it is kept.
    const QByteArray bytes = debianBytes(600000);
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "", {}, {}, -1});
    check->download()->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
    ASSERT_FALSE(percents.isEmpty());
    // A single non-negative value would mean the engine showed a total it was never given.
    for (double percent : percents)
        EXPECT_LT(percent, 0);
    EXPECT_EQ(readFile(updateFolder() + "/update.deb"), bytes);
}

TEST_F(DownloadRoad, RedirectionIsLoggedAndTheFinalAddressIsTheOrigin)
{
    const QByteArray bytes = debianBytes();
    // The first answer is a relative redirection; the log line below shows it resolved to the full
    // mirror address.
    offer("/update.deb", bytes, ArchiveAnswer{302, {}, "Content-Length", "0", "/mirror/update.deb", -1});
    server.answers["/mirror/update.deb"] = ArchiveAnswer{200, bytes, "Content-Length", {}, {}, -1};
    check->download()->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("downloader.HeadersReceived redirected to \"%1\".")
                           .arg(server.url("/mirror/update.deb"))));
    // The origin attribute takes the final address after the redirection, not the offered one.
    EXPECT_EQ(TAV2020::xattrGet(updateFolder() + "/update.deb", "user.xdg.origin.url"),
              server.url("/mirror/update.deb").toUtf8());
}

TEST_F(DownloadRoad, CancelMidwayRemovesThePartFileAndOffersTheUpdateAgain)
{
    const QByteArray bytes = debianBytes(400000);
    // The server sends 150000 of the 400000 bytes at once and then drips the rest every 20 ms, so
    // the transfer can be caught midway.
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 20});
    check->download()->updateNow();
    const QString part = updateFolder() + "/update.deb.part";
    // With 150000 of 400000 bytes sent, the percent is above 0 but stays under 100 while the drip
    // goes on.
    ASSERT_TRUE(updtest::waitFor([&] { return !percents.isEmpty() && percents.last() > 0; }));
    EXPECT_LT(percents.last(), 100);
    EXPECT_TRUE(QFileInfo::exists(part));
    EXPECT_TRUE(check->download()->isDownloading());
    // Once a second the line tells the bytes, the speed and the time left.
    ASSERT_TRUE(updtest::waitFor([&] { return check->download()->subtitle().contains(" of 400 KB at "); }, 3000))
        << check->download()->subtitle().toStdString();
    EXPECT_TRUE(check->download()->subtitle().endsWith(" remaining...")) << check->download()->subtitle().toStdString();

    // cancelDownload() acts at once: stage, percent and texts are back to the offer before the
    // event loop runs again.
    check->download()->cancelDownload();
    EXPECT_FALSE(check->download()->isDownloading());
    EXPECT_EQ(check->download()->stage(), Stage::offered);
    EXPECT_LT(check->download()->percent(), 0);
    EXPECT_EQ(check->download()->title(), "2.1 is now available for this computer.");
    // The subtitle goes back to the offer's size line with the running program's version.
    EXPECT_EQ(check->download()->subtitle(), "400 KB download. Current version is " + TAV2020::infoVersionString() + ".");
    EXPECT_TRUE(logged("Cancelling the download..."));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
    // Spinning the loop for 300 ms lets any late network event arrive; none may move the stage or
    // raise an error.
    updtest::spin(300);
    EXPECT_EQ(check->download()->stage(), Stage::offered); // nothing comes after the cancel
    EXPECT_EQ(check->state(), UpdateCheck::State::idle);
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());

    // A check that goes away during a download takes its part file along.
    check->download()->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo(part).size() > 0; }));
    // The check is deleted directly, and the part file must already be gone when delete returns.
    delete check.data();
    EXPECT_FALSE(QFileInfo::exists(part));
}

TEST_F(DownloadWindow, ACheckAskedForDuringADownloadShowsTheDownload)
{
    // Here the rest drips every 50 ms, which keeps the transfer running through the 1.2 second
    // spin below.
    offer("/update.deb", debianBytes(400000), ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 50});
    window->show();
    window->check()->download()->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return window->check()->download()->percent() > 0; }));
    // Elsewhere meanwhile: the log page.
    uwin::type(window, Qt::Key_L, QStringLiteral("l"));
    ASSERT_EQ(uwin::pageShown(window), "logPage");
    // run() during a download must not start a check: it logs, shows the update page and keeps the
    // download controls.
    window->run();
    EXPECT_TRUE(logged("run a download is under way."));
    EXPECT_TRUE(window->check()->download()->isDownloading());
    EXPECT_EQ(uwin::pageShown(window), "updatePage");
    EXPECT_EQ(window->check()->download()->stage(), Stage::downloading);
    EXPECT_FALSE(uwin::buttonUpdateAction(window)->isHidden());
    EXPECT_EQ(uwin::buttonUpdateAction(window)->text(), QVUpdateEngineV9::kCaptionCancel());
    EXPECT_FALSE(uwin::downloadProgress(window)->isHidden());
    EXPECT_TRUE(uwin::changeInformation(window)->isHidden());
    EXPECT_TRUE(uwin::optionsButton(window)->isHidden());
    EXPECT_EQ(uwin::updateTitleText(window), "Downloading version \"2.1\"...");
    // 1.2 seconds would give a check started by run() time to ask the server for the description.
    updtest::spin(1200);
    EXPECT_EQ(uwin::pageShown(window), "updatePage");
    EXPECT_EQ(window->check()->state(), UpdateCheck::State::idle);
    EXPECT_FALSE(server.requested.contains("/tallowmere.qvuf")); // no check ran
    // During the download the action button reads Cancel, so clicking it stops the transfer.
    uwin::buttonUpdateAction(window)->click();
    EXPECT_FALSE(window->check()->download()->isDownloading());
}

TEST_F(DownloadWindow, StalledTransferShowsTheBytesReceivedAndThatTheServerIsSilent)
{
    const QByteArray bytes = debianBytes(400000);
    // After 100000 of the 400000 bytes the server sends nothing more, so the subtitle turns to the
    // silence message.
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "Content-Length", {}, {}, 100000, 0});
    window->check()->download()->updateNow();
    ASSERT_TRUE(updtest::waitFor(
        [&] { return window->check()->download()->subtitle().contains("The server has not answered for"); }, 8000))
        << window->check()->download()->subtitle().toStdString();
    EXPECT_TRUE(window->check()->download()->subtitle().startsWith("100 KB of 400 KB received.")) << window->check()->download()->subtitle().toStdString();
    // 100000 of 400000 is exactly 25 percent, which the bar shows as 25 of a maximum of 100.
    EXPECT_EQ(window->check()->download()->percent(), 25.0);
    EXPECT_EQ(uwin::downloadProgress(window)->maximum(), 100);
    EXPECT_EQ(uwin::downloadProgress(window)->value(), 25);
    EXPECT_TRUE(window->check()->download()->isDownloading());
    // The transfer would otherwise stay stalled until the fixture tears down.
    window->check()->download()->cancelDownload();
}

TEST_F(DownloadRoad, ResetCacheStopsARunningDownloadAndRemovesItsPartFile)
{
    offer("/update.deb", debianBytes(400000), ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 20});
    check->download()->updateNow();
    const QString part = updateFolder() + "/update.deb.part";
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo(part).size() > 0; }));
    // resetCache() stops the running transfer and removes the whole update folder, part file
    // included.
    check->resetCache();
    EXPECT_FALSE(check->download()->isDownloading());
    EXPECT_EQ(check->download()->stage(), Stage::offered);
    EXPECT_FALSE(QFileInfo::exists(updateFolder()));
    // Nothing of the transfer lives on, in the Trash or elsewhere.
    updtest::spin(300);
    // Every file under the scratch home, hidden ones and those in subfolders included, is searched
    // for a leftover .part name.
    QDirIterator it(updtest::scratchHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(it.next().endsWith(".part")) << it.filePath().toStdString();
    // Removing the folder under a running download must not surface as an error.
    EXPECT_NE(check->state(), UpdateCheck::State::error) << check->errorMessage().toStdString();
}

TEST_F(DownloadRoad, AnEndlessStreamStopsAsSoonAsItPassesTheSignedSize)
{
    ArchiveAnswer endless;
    // No length header and a body that never ends: only the signed size can stop the transfer.
    endless.lengthName.clear();
    endless.endless = true;
    // 215232 is the size the offered item is signed for; the message quotes it as formatBytes
    // writes it.
    offer("/downloads/tallowmere_2.1_amd64.deb", debianBytes(215232), endless);
    check->download()->updateNow();
    // The stream must first pass the signed size before the engine can stop it, hence the 30
    // second limit.
    ASSERT_TRUE(ended(30000));
    EXPECT_EQ(check->download()->stage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
    EXPECT_EQ(check->errorMessage(),
              QStringLiteral("The server sent more than the %1 that the update is signed for, so the download was "
                             "stopped and nothing of it was kept. Please contact Zembrolix as there may be a "
                             "configuration error.")
                  .arg(TAV2020::formatBytes(215232)));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}

TEST_F(DownloadRoad, ADrippingServerEndsTheDownloadAsTooSlow)
{
    // 1000 bytes every 50 ms after the first part; the whole would take seconds.
    const struct {
        const char *name;
        UpdateDownload::Pace pace;
        qsizetype stallAfter;
        bool ends;
    } cases[] = {
        {"too little in a window", {200000, 1000, 0, 0}, 1000, true},
        {"longer in all than the size allows", {0, 0, 200000, 500}, 1000, true},
        {"a slow server that keeps the pace", {10000, 1000, 0, 0}, 150000, false},
    };
    // Each case remakes the check with its own pace before the same dripping answer is offered.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCheck::Settings paced = roadSettings();
        paced.downloadPace = c.pace;
        // remake() builds a new check from the paced settings, so the pace holds from the start of
        // this round.
        remake(paced);
        ArchiveAnswer drip;
        // 1000 bytes are sent at once in the failing cases and 150000 in the one that must pass.
        drip.stallAfter = c.stallAfter;
        drip.dripMs = 50;
        offer("/downloads/tallowmere.deb", debianBytes(200000), drip);
        check->download()->updateNow();
        ASSERT_TRUE(ended(15000));
        // The steady case only has to finish: its remaining 50000 bytes at 1000 per 50 ms take
        // about 2.5 s, well within the 15 s wait.
        if (!c.ends) {
            EXPECT_EQ(check->download()->stage(), Stage::downloaded) << check->errorMessage().toStdString();
            continue;
        }
        EXPECT_EQ(check->download()->stage(), Stage::failed);
        EXPECT_EQ(check->errorTitle(), "Unable to download new version");
        EXPECT_EQ(check->errorMessage(),
                  "The server is sending the update too slowly for the download to finish in reasonable time, so it "
                  "was stopped and nothing of it was kept. Please try again later.");
        EXPECT_EQ(folderEntries(updateFolder()), QStringList());
    }
}

TEST_F(DownloadRoad, OnlyASecureAddressIsFetched)
{
    offer("/downloads/tallowmere.deb", debianBytes());
    // The same loopback address with only the scheme changed to http.
    const QString insecure = server.url("/downloads/tallowmere.deb").replace("https:", "http:");
    for (const QString &address : {insecure, QStringLiteral("file:///etc/hostname")}) {
        SCOPED_TRACE(address.toStdString());
        // The offered item is copied and only its "u" entry replaced, so the address is the single
        // difference from a good offer.
        QJsonObject item = *check->offeredItem();
        item.insert("u", address);
        offerItem(item);
        check->download()->updateNow();
        // The refusal comes at once: the stage is failed right after updateNow(), with no wait.
        EXPECT_EQ(check->download()->stage(), Stage::failed);
        EXPECT_EQ(check->errorTitle(), "Unable to download new version");
        EXPECT_EQ(check->errorMessage(),
                  QStringLiteral("The address of the update, \"%1\", is not a secure web address (https), so nothing "
                                 "was downloaded. Please contact Zembrolix as there may be a configuration error.")
                      .arg(address));
    }
    // After 200 ms the server must still have had no request, so the refusal came before any
    // connection.
    updtest::spin(200);
    EXPECT_EQ(server.requested, QStringList());
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}

TEST_F(DownloadRoad, AFullDiskStopsTheDownloadAtTheFirstFailedWriteAndSaysSo)
{
    QString error;
    // The update folder has to exist before a filesystem can be mounted on it.
    ASSERT_TRUE(UpdateDownloadJob::makeCacheFolder(error)) << error.toStdString();
    const QString folder = updateFolder();
    // A small disk of its own for the update folder where one can be
    // mounted, else a limit on the size of the files this process writes.
    const bool mounted = ::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    std::unique_ptr<tmtest::FileSizeLimit> limit;
    if (!mounted)
        limit = std::make_unique<tmtest::FileSizeLimit>(65536);
    offer("/downloads/tallowmere.deb", debianBytes(400000));
    check->download()->updateNow();
    const bool done = ended();
    // The limit is lifted as soon as the download has ended, before the folder is listed.
    limit.reset();
    const QStringList left = folderEntries(folder);
    // MNT_DETACH unmounts lazily, so the mount goes even if something still holds the folder open.
    if (mounted)
        ::umount2(folder.toUtf8().constData(), MNT_DETACH);
    ASSERT_TRUE(done);
    EXPECT_EQ(check->download()->stage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
    // The message depends on how the space ran out: a full disk, or a file refused further growth.
    if (mounted)
        EXPECT_EQ(check->errorMessage(),
                  QStringLiteral("The disk that holds \"%1\" is full. Please make room on it, then try again.").arg(folder));
    else
        EXPECT_EQ(check->errorMessage(),
                  QStringLiteral("\"tallowmere.deb.part\" cannot grow any further in \"%1\": the system limits the "
                                 "size of the files this program may write.")
                      .arg(folder));
    EXPECT_EQ(left, QStringList()); // the part file went at once
}

TEST_F(DownloadRoad, AProgramEndedByASignalLeavesNoPartFile)
{
    ArchiveAnswer stalled;
    stalled.body = debianBytes();
    stalled.stallAfter = 50000; // the rest never comes
    server.answers["/downloads/tallowmere.deb"] = stalled;
    // The child writes into a scratch folder of its own and verifies the server against the test
    // CA passed as a PEM file.
    tmtest::ScratchDir folder;
    const QString destination = tmtest::q(folder / "tallowmere.deb");
    const QString ca = tmtest::q(folder / "ca.pem");
    writeFile(ca, updtest::testPki().caPem);
    QProcess child;
    // The child downloads the address to the destination and is expected to print "receiving" once
    // bytes arrive.
    child.start(QString::fromStdString(tmtest::builtProgram("update_part_child")),
                {server.url("/downloads/tallowmere.deb"), destination, ca});
    // A child built with the sanitizers may take long to start and shake hands on a busy machine.
    ASSERT_TRUE(updtest::waitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                                 60000))
        << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readLine().trimmed(), "receiving") << child.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(destination + ".part"));
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(updtest::waitFor([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
    EXPECT_FALSE(QFileInfo::exists(destination + ".part"));
}

TEST_F(DownloadWindow, CloseDuringAQuitStopsTheTransferBeforeTheQuitGoesOn)
{
    ArchiveAnswer drip;
    drip.stallAfter = 50000;
    drip.dripMs = 20; // the rest keeps coming, 50 KB a second
    // The remaining 1950000 bytes at 50 KB a second would take about 39 s, so the transfer is
    // still running when the quit comes.
    offer("/update.deb", debianBytes(2000000), drip);
    // An App is needed for quitProgram() and for the supporter hooks it calls while quitting.
    auto app = std::make_unique<App>();
    const QString part = updateFolder() + "/update.deb.part";
    // A second name of the part file tells whether bytes land after it is gone.
    const QString watch = updtest::scratchHome() + "/watch";
    const auto watchedSize = [&] { return QFileInfo(watch).size(); };
    // The donation window is shown at quit, modally: a loop of its own runs
    // while it is up.
    bool partAtDonation = true;
    qint64 sizeAfterDonation = -1;
    int donations = 0;
    // The first hook answers false; the second stands in for the modal donation window with a 500
    // ms event loop and records the part file and the watched size around it.
    app->setSupporterHooks({[] { return false; }, [&] {
                                ++donations;
                                partAtDonation = QFileInfo::exists(part);
                                QEventLoop shown;
                                QTimer::singleShot(500, &shown, &QEventLoop::quit);
                                shown.exec();
                                sizeAfterDonation = watchedSize();
                            }, {}});
    qint64 sizeAtAnswer = -1;
    bool partAtAnswer = true;
    // The close question is answered Close at once; right after done(true) returns, the transfer
    // must be stopped and its part file removed.
    QVUpdateEngineV9::services().ask = [&](QWidget *, const QString &message, const QString &explanation,
                                           const QString &action, std::function<void(bool)> done) {
        questions << message + u'|' + explanation + u'|' + action;
        done(true); // "Close"
        sizeAtAnswer = watchedSize();
        partAtAnswer = QFileInfo::exists(part);
    };
    window->show();
    window->check()->download()->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo(part).size() > 60000; }));
    // The second name is made only once more than 60000 bytes are on disk, so any later growth can
    // only come from writes after the quit.
    ASSERT_EQ(::link(part.toUtf8().constData(), watch.toUtf8().constData()), 0) << std::strerror(errno);

    // quitProgram() is queued on the event loop, which execUntilQuit() then runs for up to 10
    // seconds.
    QTimer::singleShot(0, app.get(), [&] { app->quitProgram(); });
    const bool timedOut = !tmtest::execUntilQuit(10000);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Are you sure you wish to Close the current download?|"));
    EXPECT_TRUE(app->isQuitting());
    EXPECT_FALSE(partAtAnswer);
    EXPECT_EQ(donations, 1);
    EXPECT_FALSE(partAtDonation);
    // The server goes on sending; nothing of it is written any more.
    EXPECT_GT(sizeAtAnswer, 60000);
    // Equal sizes across the 500 ms donation loop show that nothing was written after the answer.
    EXPECT_EQ(sizeAfterDonation, sizeAtAnswer);
    EXPECT_FALSE(QFileInfo::exists(part));
}

TEST_F(DownloadRoad, ARedirectionLoopSaysTheServerRedirectedTooOften)
{
    offer("/loop.deb", debianBytes());
    ArchiveAnswer loop;
    loop.status = 302;
    loop.body = "moved";
    // /loop.deb redirects to itself, so the chain never ends.
    loop.location = server.url("/loop.deb").toLatin1();
    server.answers["/loop.deb"] = loop;
    check->download()->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->download()->stage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
    EXPECT_EQ(check->errorMessage(), "The server redirected the download too many times.");
    // More than 20 requests show the redirections were followed up to a limit before the engine
    // gave up.
    EXPECT_GT(server.requested.size(), 20);
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}
