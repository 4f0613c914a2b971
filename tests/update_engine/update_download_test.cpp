// The update window's download road against a loopback HTTPS server: the
// download and its checks, cancelling, the downloaded state, saving the
// archive elsewhere, and the hand-off to a recording package opener.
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
#include "native/extended_attributes.h"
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
#include "update_engine/update_window_offer.h"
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
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using updtest::ArchiveAnswer;
using Stage = QVUpdateEngineV9::DownloadStage;

namespace {

QString fingerprint(const QByteArray &bytes)
{
    return QString::fromLatin1(QMessageAuthenticationCode::hash(bytes, UpdateVerifier::defaultFingerprintKey(),
                                                                QCryptographicHash::Sha256)
                                   .toBase64());
}

// An ar archive whose first member is debian-binary, as large as asked.
QByteArray debianBytes(qsizetype size = 200000)
{
    QByteArray bytes("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");
    while (bytes.size() < size)
        bytes += char('a' + bytes.size() % 26);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the download road asks of the desktop and the user, recorded; the
// engine under test is a check (DownloadRoad) or a window (DownloadWindow).
class RoadFixture : public updtest::UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        QVUpdateEngineV9::additionalCaCertificates = {updtest::testPki().ca};
        QVUpdateEngineV9::isQuittingForUpdate = false;
        UpdateInstaller::setOpener([this](const QString &file, QString &error) {
            opened << file;
            error = openerError;
            return openerError.isEmpty();
        });
        native::setFileViewerHandler([this](const QString &path) { revealed << path; });
        TAV2020::setMessageBoxPresenter([this](const QString &text) { boxes << text; });
        ui_components::setOptionKeyQuery([this] { return altDown; });
        logStart = UpdateLog::updateLog().size();
    }

    void TearDown() override
    {
        UpdateInstaller::setOpener(nullptr);
        native::setFileViewerHandler(nullptr);
        TAV2020::setMessageBoxPresenter(nullptr);
        ui_components::setOptionKeyQuery(nullptr);
        QVUpdateEngineV9::isQuittingForUpdate = false;
        UpdateTest::TearDown();
    }

    // Follows the check's download road.
    void follow(UpdateCheck *engine)
    {
        check = engine;
        QObject::connect(check, &UpdateCheck::downloadStageChanged, [this](Stage stage) { stages << stage; });
        QObject::connect(check, &UpdateCheck::downloadProgressChanged, [this](double percent) { percents << percent; });
    }

    void ask(const QString &message, const QString &explanation, const QString &action, std::function<void(bool)> done)
    {
        questions << message + u'|' + explanation + u'|' + action;
        done(answer);
    }
    void saveDialog(const QString &name, const QString &extension, std::function<void(const QString &)> done)
    {
        dialogs << name + u'|' + extension;
        done(saveChoice);
    }
    void installSheet(const QString &message, const QString &explanation, std::function<void()> dismissed)
    {
        sheets << message + u'\n' + explanation;
        dismissed();
    }

    // Serves the bytes at the path and offers them as the update.
    void offer(const QString &path, const QByteArray &bytes, ArchiveAnswer answer = {})
    {
        answer.body = bytes;
        server.answers[path] = answer;
        check->currentUpdate = QJsonObject{{"v", "2.1"},
                                           {"u", server.url(path)},
                                           {"c", bytes.size()},
                                           {"h", fingerprint(bytes)},
                                           {"b", "2026-12-10 09:00:00"}};
    }

    // Waits until no download runs; false when one still runs.
    bool ended(int timeoutMs = 15000)
    {
        return updtest::waitFor([&] { return !check->isDownloading(); }, timeoutMs);
    }

    QString updateFolder() const { return *UpdateCheck::cacheFolder(); }

    QStringList folderEntries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    bool logged(const QString &text) const
    {
        for (const QString &line : UpdateLog::updateLog().mid(logStart))
            if (line.endsWith(QStringLiteral("  ") + text))
                return true;
        return false;
    }

    // "Update Now" of the engine under test.
    virtual void updateNow() { check->updateNow(); }

    // Downloads the offered archive through "Update Now" into the update folder.
    void downloadIntoUpdateFolder()
    {
        updateNow();
        ASSERT_TRUE(ended());
        ASSERT_EQ(check->downloadStage(), Stage::downloaded) << check->errorTitle().toStdString() << check->errorMessage().toStdString();
    }

    updtest::ArchiveServer server;
    QPointer<UpdateCheck> check;
    QList<Stage> stages;
    QList<double> percents;
    QStringList opened, dialogs, sheets, revealed, boxes, questions;
    bool answer = true;
    QString saveChoice;
    QString openerError;
    bool altDown = false;
    qsizetype logStart = 0;
    tmtest::ScratchDir elsewhere;
};

// The download road of a check, with no window.
class DownloadRoad : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        follow(new UpdateCheck);
        check->settings = UpdateShared::checkSettings();
        check->presenter.ask = [this](const QString &message, const QString &explanation, const QString &action,
                                      std::function<void(bool)> done) {
            ask(message, explanation, action, std::move(done));
        };
        check->presenter.saveDialog = [this](const QString &name, const QString &extension,
                                             std::function<void(const QString &)> done) {
            saveDialog(name, extension, std::move(done));
        };
        check->presenter.installSheet = [this](const QString &message, const QString &explanation,
                                               std::function<void()> dismissed) {
            installSheet(message, explanation, std::move(dismissed));
        };
    }

    void TearDown() override
    {
        delete check.data();
        RoadFixture::TearDown();
    }
};

// What the update window shows of its check's download road.
class DownloadWindow : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        QVUpdateEngineV9::setSaveDialog([this](QWidget *, const QString &name, const QString &extension,
                                               std::function<void(const QString &)> done) {
            saveDialog(name, extension, std::move(done));
        });
        QVUpdateEngineV9::setInstallSheet([this](QWidget *, const QString &message, const QString &explanation,
                                                 std::function<void()> dismissed) {
            installSheet(message, explanation, std::move(dismissed));
        });
        QVUpdateEngineV9::resetServices();
        QVUpdateEngineV9::services().ask = [this](QWidget *, const QString &message, const QString &explanation,
                                                   const QString &action, std::function<void(bool)> done) {
            ask(message, explanation, action, std::move(done));
        };
        window = new QVUpdateEngineV9;
        follow(window->check());
    }

    void TearDown() override
    {
        if (window)
            delete window.data();
        QVUpdateEngineV9::setSaveDialog(nullptr);
        QVUpdateEngineV9::setInstallSheet(nullptr);
        QVUpdateEngineV9::resetServices();
        RoadFixture::TearDown();
    }

    void updateNow() override { window->updateNow(); }

    QPointer<QVUpdateEngineV9> window;
};

} // namespace

TEST_F(DownloadRoad, GoodFileIsVerifiedRenamedMarkedAndRecorded)
{
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    check->updateNow();
    EXPECT_TRUE(check->isDownloading());
    EXPECT_EQ(check->downloadStage(), Stage::downloading);
    EXPECT_EQ(check->downloadTitle(), "Downloading version \"2.1\"...");
    EXPECT_EQ(check->downloadSubtitle(), "Calculating time remaining...");
    ASSERT_TRUE(ended());

    const QString archive = updateFolder() + "/tallowmere_2.1_amd64.deb";
    EXPECT_EQ(check->downloadStage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(check->downloadTitle(), "Downloaded version 2.1");
    EXPECT_EQ(check->downloadSubtitle(), "Click \"Update\" when ready to install.");
    EXPECT_EQ(stages, QList<Stage>({Stage::downloading, Stage::downloaded}));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList{"tallowmere_2.1_amd64.deb"}); // no part file left
    EXPECT_EQ(readFile(archive), bytes);
    EXPECT_EQ(check->downloadedFile(), archive);
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), archive);
    EXPECT_EQ(check->state(), UpdateCheck::State::idle); // no error shown

    // The bar went from indeterminate through 0 to 100 once the size matched.
    ASSERT_GE(percents.size(), 3);
    EXPECT_LT(percents.first(), 0);
    EXPECT_EQ(percents[1], 0);
    EXPECT_TRUE(percents.contains(100.0));

    for (const char *line : {"downloader.HeadersReceived Status: 200", "File download finished, checking...",
                             "Storing a reference to the download file", "Appending Quarantine"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(logged("Content-Length\t" + QString::number(bytes.size())));
    EXPECT_TRUE(logged(QStringLiteral("downloadRemoteArchive downloading \"%1\" to \"%2\".")
                           .arg(server.url("/downloads/tallowmere_2.1_amd64.deb"), archive)));

    EXPECT_EQ(native::xattr::get(archive.toStdString(), "user.xdg.origin.url"),
              server.url("/downloads/tallowmere_2.1_amd64.deb").toStdString());
    EXPECT_TRUE(native::xattr::get(archive.toStdString(), "user.com.apple.quarantine"));

    // A later check recognises the archive for the same item.
    UpdateCheck later;
    later.currentUpdate = check->currentUpdate;
    EXPECT_TRUE(later.haveAlreadyDownloadThisFile());
    EXPECT_EQ(later.downloadedFile(), archive);
}

TEST_F(DownloadRoad, EveryFailureEndsTheDownloadAndLeavesNoFile)
{
    const QByteArray bytes = debianBytes();
    QByteArray tampered = bytes;
    tampered[tampered.size() - 1] = '#';
    struct Case {
        const char *name;
        ArchiveAnswer answer;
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
        offer("/update.deb", bytes);
        ArchiveAnswer answer = c.answer;
        answer.body = c.served;
        server.answers["/update.deb"] = answer;
        stages.clear();
        const qsizetype logFrom = UpdateLog::updateLog().size();
        // An older file of the archive's name goes before the download starts.
        QString error;
        ASSERT_TRUE(UpdateCheck::makeCacheFolder(error));
        writeFile(updateFolder() + "/update.deb", "older");

        check->updateNow();
        ASSERT_TRUE(ended());
        EXPECT_EQ(check->downloadStage(), Stage::failed);
        EXPECT_EQ(stages.last(), Stage::failed);
        EXPECT_EQ(check->state(), UpdateCheck::State::error);
        EXPECT_EQ(check->errorTitle(), c.title);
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
    const QByteArray bytes = debianBytes(600000);
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "", {}, {}, -1});
    check->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->downloadStage(), Stage::downloaded) << check->errorMessage().toStdString();
    ASSERT_FALSE(percents.isEmpty());
    for (double percent : percents)
        EXPECT_LT(percent, 0);
    EXPECT_EQ(readFile(updateFolder() + "/update.deb"), bytes);
}

TEST_F(DownloadRoad, RedirectionIsLoggedAndTheFinalAddressIsTheOrigin)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes, ArchiveAnswer{302, {}, "Content-Length", "0", "/mirror/update.deb", -1});
    server.answers["/mirror/update.deb"] = ArchiveAnswer{200, bytes, "Content-Length", {}, {}, -1};
    check->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->downloadStage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("downloader.HeadersReceived redirected to \"%1\".")
                           .arg(server.url("/mirror/update.deb"))));
    EXPECT_EQ(native::xattr::get((updateFolder() + "/update.deb").toStdString(), "user.xdg.origin.url"),
              server.url("/mirror/update.deb").toStdString());
}

TEST_F(DownloadRoad, CancelMidwayRemovesThePartFileAndOffersTheUpdateAgain)
{
    const QByteArray bytes = debianBytes(400000);
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 20});
    check->updateNow();
    const QString part = updateFolder() + "/update.deb.part";
    ASSERT_TRUE(updtest::waitFor([&] { return !percents.isEmpty() && percents.last() > 0; }));
    EXPECT_LT(percents.last(), 100);
    EXPECT_TRUE(QFileInfo::exists(part));
    EXPECT_TRUE(check->isDownloading());
    // Once a second the line tells the bytes, the speed and the time left.
    ASSERT_TRUE(updtest::waitFor([&] { return check->downloadSubtitle().contains(" of 400 KB at "); }, 3000))
        << check->downloadSubtitle().toStdString();
    EXPECT_TRUE(check->downloadSubtitle().endsWith(" remaining...")) << check->downloadSubtitle().toStdString();

    check->cancelDownload();
    EXPECT_FALSE(check->isDownloading());
    EXPECT_EQ(check->downloadStage(), Stage::offered);
    EXPECT_LT(check->downloadPercent(), 0);
    EXPECT_EQ(check->downloadTitle(), "2.1 is now available for this computer.");
    EXPECT_EQ(check->downloadSubtitle(), "400 KB download. Current version is " + TAV2020::infoVersionString() + ".");
    EXPECT_TRUE(logged("Cancelling the download..."));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
    updtest::spin(300);
    EXPECT_EQ(check->downloadStage(), Stage::offered); // nothing comes after the cancel
    EXPECT_EQ(check->state(), UpdateCheck::State::idle);
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());

    // A check that goes away during a download takes its part file along.
    check->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo(part).size() > 0; }));
    delete check.data();
    EXPECT_FALSE(QFileInfo::exists(part));
}

TEST_F(DownloadWindow, ACheckAskedForDuringADownloadShowsTheDownload)
{
    offer("/update.deb", debianBytes(400000), ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 50});
    window->updateFileURL = server.url("/tallowmere.qvuf");
    window->show();
    window->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return window->downloadPercent() > 0; }));
    // Elsewhere meanwhile: the log page.
    window->showLog();
    window->run();
    EXPECT_TRUE(logged("run a download is under way."));
    EXPECT_TRUE(window->isDownloading());
    EXPECT_EQ(window->PagePanel1->currentIndex(), QVUpdateEngineV9::updatePage);
    EXPECT_EQ(window->downloadStage(), Stage::downloading);
    EXPECT_FALSE(window->offerPanel()->buttonUpdateAction->isHidden());
    EXPECT_EQ(window->offerPanel()->buttonUpdateAction->text(), QVUpdateEngineV9::kCaptionCancel());
    EXPECT_FALSE(window->offerPanel()->downloadProgress->isHidden());
    EXPECT_TRUE(window->offerPanel()->changeInformation->isHidden());
    EXPECT_TRUE(window->offerPanel()->optionsButton->isHidden());
    EXPECT_EQ(window->updateTitleText(), "Downloading version \"2.1\"...");
    updtest::spin(1200);
    EXPECT_EQ(window->PagePanel1->currentIndex(), QVUpdateEngineV9::updatePage);
    EXPECT_EQ(window->checkState(), QVUpdateEngineV9::CheckState::idle);
    EXPECT_FALSE(server.requested.contains("/tallowmere.qvuf")); // no check ran
    window->offerPanel()->buttonUpdateAction->click();
    EXPECT_FALSE(window->isDownloading());
}

TEST_F(DownloadWindow, StalledTransferShowsTheBytesReceivedAndThatTheServerIsSilent)
{
    const QByteArray bytes = debianBytes(400000);
    offer("/update.deb", bytes, ArchiveAnswer{200, {}, "Content-Length", {}, {}, 100000, 0});
    window->updateNow();
    ASSERT_TRUE(updtest::waitFor(
        [&] { return window->downloadSubtitle().contains("The server has not answered for"); }, 8000))
        << window->downloadSubtitle().toStdString();
    EXPECT_TRUE(window->downloadSubtitle().startsWith("100 KB of 400 KB received.")) << window->downloadSubtitle().toStdString();
    EXPECT_EQ(window->downloadPercent(), 25.0);
    EXPECT_EQ(window->offerPanel()->downloadProgress->maximum(), 100);
    EXPECT_EQ(window->offerPanel()->downloadProgress->value(), 25);
    EXPECT_TRUE(window->isDownloading());
    window->cancelDownload();
}

TEST_F(DownloadRoad, ResetCacheStopsARunningDownloadAndRemovesItsPartFile)
{
    offer("/update.deb", debianBytes(400000), ArchiveAnswer{200, {}, "Content-Length", {}, {}, 150000, 20});
    check->updateNow();
    const QString part = updateFolder() + "/update.deb.part";
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo(part).size() > 0; }));
    check->resetCache();
    EXPECT_FALSE(check->isDownloading());
    EXPECT_EQ(check->downloadStage(), Stage::offered);
    EXPECT_FALSE(QFileInfo::exists(updateFolder()));
    // Nothing of the transfer lives on, in the Trash or elsewhere.
    updtest::spin(300);
    QDirIterator it(updtest::scratchHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(it.next().endsWith(".part")) << it.filePath().toStdString();
    EXPECT_NE(check->state(), UpdateCheck::State::error) << check->errorMessage().toStdString();
}

TEST_F(DownloadRoad, WithoutAnUpdateFolderUpdateNowAsksWhereToSave)
{
    const QByteArray bytes = debianBytes();
    offer("/get/tallowmere.deb", bytes);
    QDir().mkpath(QFileInfo(updateFolder()).path());
    writeFile(updateFolder(), "a file where the folder should be");
    saveChoice = QString::fromStdString(elsewhere / "chosen.deb");
    // Declined: nothing is asked further, nothing downloads.
    answer = false;
    check->updateNow();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("The update cannot be downloaded into its own folder.|\""
                                        + updateFolder() + "\" is not a folder. Please remove it (the folder is made "
                                        "again at the next check), then try again.\n"
                                        "Please choose where to save it.|Choose..."))
        << questions[0].toStdString();
    EXPECT_EQ(dialogs, QStringList());
    EXPECT_FALSE(check->isDownloading());

    answer = true;
    check->updateNow();
    EXPECT_EQ(dialogs, QStringList{"tallowmere.deb|deb"});
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->downloadStage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(readFile(saveChoice), bytes);
    EXPECT_EQ(check->downloadedFile(), saveChoice);
    EXPECT_EQ(readFile(updateFolder()), "a file where the folder should be");
}

TEST_F(DownloadRoad, TheArchiveAtHandIsReusedOnlyWhileItMatches)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes);
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged("haveAlreadyDownloadThisFile no path"));

    downloadIntoUpdateFolder();
    const QString archive = updateFolder() + "/update.deb";
    const QString stored = UpdatePreferences::lastDownloadedFileURL();

    // Update Now with the archive at hand downloads nothing more.
    const int requests = server.requested.size();
    check->updateNow();
    EXPECT_TRUE(updtest::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(server.requested.size(), requests);
    EXPECT_EQ(opened, QStringList{archive});

    // Another item, or the file gone: not reused, and nothing changes.
    QJsonObject other = *check->currentUpdate;
    other["h"] = fingerprint("other");
    check->currentUpdate = other;
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged("haveAlreadyDownloadThisFile \"update.deb\" does not match the contents that we were expecting."));
    ASSERT_TRUE(QFile::rename(archive, QString::fromStdString(elsewhere / "update.deb")));
    EXPECT_FALSE(check->haveAlreadyDownloadThisFile());
    EXPECT_TRUE(logged(QStringLiteral("haveAlreadyDownloadThisFile \"%1\" doesn't exist.").arg(archive)));
    EXPECT_EQ(UpdatePreferences::lastDownloadedFileURL(), stored);

    // No item chosen (Reset Cache before any check): false, and no crash.
    check->currentUpdate.reset();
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
    check->saveUpdateAs();
    EXPECT_TRUE(updtest::waitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(dialogs, QStringList{"tallowmere.deb|deb"});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to move the update file \"tallowmere.deb\".")) << boxes[0].toStdString();
    EXPECT_EQ(check->downloadedFile(), inFolder);
    EXPECT_TRUE(QFileInfo::exists(inFolder));
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), inFolder);
    EXPECT_EQ(revealed, QStringList());

    // Saved elsewhere: moved, recorded and revealed.
    const QString saved = QString::fromStdString(elsewhere / "tallowmere.deb");
    saveChoice = saved;
    check->saveUpdateAs();
    EXPECT_TRUE(updtest::waitFor([&] { return !revealed.isEmpty(); }));
    EXPECT_TRUE(logged("optionsButton.Change moving file to " + saved));
    EXPECT_FALSE(QFileInfo::exists(inFolder));
    EXPECT_EQ(readFile(saved), bytes);
    EXPECT_EQ(check->downloadedFile(), saved);
    EXPECT_EQ(QUrl(UpdatePreferences::lastDownloadedFileURL()).toLocalFile(), saved);
    EXPECT_EQ(revealed, QStringList{saved});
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
    const qsizetype downloads = stages.count(Stage::downloaded);
    check->saveUpdateAs();
    ASSERT_TRUE(updtest::waitFor([&] { return stages.count(Stage::downloaded) > downloads || stages.contains(Stage::failed); }, 15000));
    EXPECT_EQ(check->downloadStage(), Stage::downloaded) << check->errorMessage().toStdString();
    EXPECT_EQ(readFile(chosen), bytes);
    EXPECT_FALSE(QFileInfo::exists(chosen + ".part"));

    // A cancelled dialog does nothing.
    saveChoice.clear();
    const int requests = server.requested.size();
    check->saveUpdateAs();
    EXPECT_EQ(server.requested.size(), requests);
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
    window->buttonUpdateAction_Action();
    altDown = false;
    EXPECT_EQ(revealed, QStringList{archive});
    EXPECT_EQ(opened, QStringList());

    // Changed after it was verified: checked again and refused.
    QByteArray changed = bytes;
    changed[100] = '!';
    writeFile(archive, changed);
    window->buttonUpdateAction_Action();
    EXPECT_TRUE(updtest::waitFor([&] { return window->downloadStage() == Stage::failed; }));
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(window->errorTitle(), "Unable to validate the downloaded file");
    EXPECT_EQ(window->errorMessage(), "\"update.deb\" does not match the contents that we were expecting.");
    EXPECT_FALSE(QVUpdateEngineV9::isQuittingForUpdate);

    // Right size and fingerprint but no Debian package: the manual sheet, then revealed.
    const QByteArray script = "#!/bin/sh\necho installed\n";
    const QString fake = updateFolder() + "/fake.deb";
    writeFile(fake, script);
    window->currentUpdate = QJsonObject{{"v", "2.1"}, {"c", script.size()}, {"h", fingerprint(script)}};
    revealed.clear();
    window->performUpdate(fake);
    EXPECT_TRUE(updtest::waitFor([&] { return !sheets.isEmpty(); }));
    EXPECT_EQ(opened, QStringList());
    ASSERT_EQ(sheets.size(), 1);
    const QString app = TAV2020::infoLocalizedAppName();
    EXPECT_EQ(sheets[0], "Please manually install this update.\nThis version of " + app
                             + " doesn't know how to install this \"" + UpdateInstaller::typeDescription(fake)
                             + "\", so please perfom a manual update.\n1. Quit \"" + app
                             + "\".\n2. Double click the file \"fake.deb\".");
    EXPECT_EQ(revealed, QStringList{fake});
    EXPECT_FALSE(QVUpdateEngineV9::isQuittingForUpdate);

    // An opener that refuses: the error box, the file revealed, the program runs on.
    window->currentUpdate = QJsonObject{{"v", "2.1"}, {"c", bytes.size()}, {"h", fingerprint(bytes)}};
    writeFile(archive, bytes);
    openerError = "no installer";
    revealed.clear();
    window->performUpdate(archive);
    EXPECT_TRUE(updtest::waitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{archive});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to launch the update file \"update.deb\".")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("The system has prevented us from automatically launching this update file"))
        << boxes[0].toStdString();
    EXPECT_EQ(revealed, QStringList{archive});
    EXPECT_FALSE(QVUpdateEngineV9::isQuittingForUpdate);
    EXPECT_FALSE(window->isHidden());
    EXPECT_NE(window->downloadStage(), Stage::quitting);
}

TEST_F(DownloadWindow, HandOffQuitsThroughTheShellWithItsUpdateFlagAndNoDonationWindow)
{
    const QByteArray bytes = debianBytes();
    offer("/update.deb", bytes);
    downloadIntoUpdateFolder();
    const QString archive = updateFolder() + "/update.deb";

    auto app = std::make_unique<App>();
    int donations = 0;
    app->setSupporterHooks({[] { return false; }, [&] { ++donations; }, {}});
    window->show();

    QTimer::singleShot(0, window, [this] { window->buttonUpdateAction_Action(); });
    const bool timedOut = !tmtest::execUntilQuit(10000);

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(opened, QStringList{archive});
    EXPECT_TRUE(QVUpdateEngineV9::isQuittingForUpdate);
    EXPECT_TRUE(app->isQuittingForUpdate());
    EXPECT_TRUE(app->isQuitting());
    EXPECT_EQ(donations, 0);
    EXPECT_TRUE(logged("performUpdate ~" + archive.mid(updtest::scratchHome().size())));
    if (window) {
        EXPECT_EQ(window->downloadStage(), Stage::quitting);
    }
}

// The download road of a check with no window at all.
class CheckDownload : public updtest::UpdateTest {};

TEST_F(CheckDownload, DownloadsVerifiesAndHandsOffWithoutAWindow)
{
    updtest::ArchiveServer server;
    const QByteArray bytes = debianBytes();
    server.answers["/update.deb"] = ArchiveAnswer{200, bytes, "Content-Length", {}, {}, -1};
    UpdateCheck check;
    check.settings.additionalCaCertificates = {updtest::testPki().ca};
    check.currentUpdate = QJsonObject{{"v", "2.1"}, {"u", server.url("/update.deb")}, {"c", bytes.size()},
                                      {"h", fingerprint(bytes)}, {"b", "2026-12-10 09:00:00"}};
    QList<Stage> stages;
    int handedOff = 0;
    QObject::connect(&check, &UpdateCheck::downloadStageChanged, [&](Stage stage) { stages << stage; });
    QObject::connect(&check, &UpdateCheck::handedOff, [&] { ++handedOff; });
    QStringList opened;
    UpdateInstaller::setOpener([&](const QString &file, QString &) {
        opened << file;
        return true;
    });

    check.updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return !check.isDownloading(); }, 15000));
    const QString archive = *QVUpdateEngineV9::cacheFolder() + "/update.deb";
    EXPECT_EQ(stages, QList<Stage>({Stage::downloading, Stage::downloaded})) << check.errorMessage().toStdString();
    EXPECT_EQ(check.downloadedFile(), archive);
    EXPECT_EQ(readFile(archive), bytes);

    check.performUpdate(archive);
    EXPECT_TRUE(updtest::waitFor([&] { return handedOff == 1; }));
    EXPECT_EQ(opened, QStringList{archive});
    EXPECT_EQ(handedOff, 1);
    EXPECT_EQ(check.downloadStage(), Stage::quitting);
    UpdateInstaller::setOpener(nullptr);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QVUpdateEngineV9 *>(widget), nullptr);
}

namespace {

std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? size_t(n) : 0);
}

// The names in a folder, by their bytes.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    const QByteArray home = qgetenv("TM_UPDATE_TEST_HOME");
    ASSERT_FALSE(home.isEmpty());
    setenv("HOME", home.constData(), 1);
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
    descriptions.body = publisher.signedFile(QJsonDocument(root).toJson());

    UpdateCheck check;
    check.settings.signingPublicKey = publisher.publicKeyHex();
    check.settings.additionalCaCertificates = {updtest::testPki().ca};
    check.updateFileURL = descriptions.url();
    check.buildDateTotalSeconds = double(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    check.systemOperatingVersion = {12, 8, 0};
    check.run();
    ASSERT_TRUE(updtest::waitFor([&] { return check.state() != UpdateCheck::State::checking; }));
    ASSERT_EQ(check.state(), UpdateCheck::State::updateFound) << check.errorMessage().toStdString();

    check.updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return !check.isDownloading(); }, 15000));
    ASSERT_EQ(check.downloadStage(), Stage::downloaded) << check.errorMessage().toStdString();
    const QString archive = native::pathFromBytes(home) + "/.cache/" + TAV2020::infoBundleIdentifier()
                            + "/Updates/update.deb";
    EXPECT_EQ(check.downloadedFile(), archive);
    EXPECT_EQ(UpdatePreferences::lastDownloadedFile(), archive);
    EXPECT_TRUE(check.haveAlreadyDownloadThisFile());
}

TEST_F(CheckDownload, AHomeWhoseNameIsNotUtf8GetsTheDescriptionAndTheArchiveInItsOwnFolders)
{
    tmtest::ScratchDir dir;
    const std::string home = dir / "h\xffme";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const auto child = tmtest::runProgram({selfPath(), "--gtest_filter=CheckDownload.DISABLED_CheckAndDownloadUnderTheGivenHome",
                                           "--gtest_also_run_disabled_tests"},
                                          false, {"TM_UPDATE_TEST_HOME=" + home, "QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;

    // Everything sits under the exact name; nothing under a look-alike.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"h\xffme"});
    const std::string own = home + "/.cache/" + TAV2020::infoBundleIdentifier().toStdString();
    EXPECT_EQ(namesIn(home), std::vector<std::string>{".cache"});
    EXPECT_EQ(namesIn(own), (std::vector<std::string>{"Updates", "tallowmere.qvuf"}));
    EXPECT_EQ(namesIn(own + "/Updates"), std::vector<std::string>{"update.deb"});
    EXPECT_EQ(fileBytes(own + "/Updates/update.deb"), debianBytes().toStdString());
    EXPECT_EQ(fileBytes(own + "/tallowmere.qvuf").rfind("[", 0), 0u);
    struct stat st {};
    EXPECT_EQ(::lstat((own + "/Updates").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(::lstat((dir / "h\xef\xbf\xbdme").c_str(), &st), -1);
}

TEST_F(DownloadRoad, NobodyElseCanSwapTheArchiveWhenTheHandOffStarts)
{
    if (!tmtest::isRoot())
        GTEST_SKIP() << "the other user is played by root dropping to nobody";
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    downloadIntoUpdateFolder();
    const std::string caches = (updtest::scratchHome() + "/cache").toStdString();
    const std::string bundle = updtest::cachesFolder().toStdString();
    tmtest::ScratchDir attacker;
    QByteArray evilBytes = bytes;
    evilBytes.replace(100, 5, "EVIL!");
    tmtest::writeFile(attacker / "evil.deb", evilBytes.toStdString(), 0644);

    int attack = -2;
    QByteArray seen;
    UpdateInstaller::setOpener([&](const QString &file, QString &) {
        opened << file;
        // As soon as the installer is started, another user tries every way
        // to put its own package where the installer looks.
        const std::string target = file.toStdString();
        const std::string script =
            "mv '" + bundle + "/Updates' '" + bundle + "/gone' 2>/dev/null && exit 0; "
            "mv '" + bundle + "' '" + caches + "/gone' 2>/dev/null && exit 0; "
            "rm -f '" + target + "' 2>/dev/null; cp '" + (attacker / "evil.deb") + "' '" + target +
            "' 2>/dev/null && exit 0; exit 1";
        attack = tmtest::runProgram({"/bin/sh", "-c", script}, true).exitCode;
        seen = readFile(file);
        return true;
    });
    check->performUpdate(*check->downloadedFile());
    ASSERT_TRUE(updtest::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(attack, 1);
    EXPECT_EQ(seen, bytes); // what the installer opens is the verified archive
    char *real = ::realpath(updateFolder().toUtf8().constData(), nullptr);
    ASSERT_TRUE(real);
    EXPECT_EQ(opened, QStringList{QString::fromUtf8(real) + "/tallowmere_2.1_amd64.deb"});
    std::free(real);
    EXPECT_EQ(check->downloadStage(), Stage::quitting);
}

TEST_F(DownloadRoad, TheHandOffIsRefusedBelowAFolderOthersCanChange)
{
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere_2.1_amd64.deb", bytes);
    downloadIntoUpdateFolder();
    const QString caches = updtest::scratchHome() + "/cache";
    ASSERT_EQ(::chmod(caches.toUtf8().constData(), 0777), 0);
    check->performUpdate(*check->downloadedFile());
    EXPECT_TRUE(updtest::waitFor([&] { return check->downloadStage() == Stage::failed; }));
    ::chmod(caches.toUtf8().constData(), 0755);
    EXPECT_EQ(opened, QStringList());
    EXPECT_EQ(check->errorTitle(), "Unable to validate the downloaded file");
    EXPECT_TRUE(check->errorMessage().startsWith("\"" + caches + "\" can be changed by other users"))
        << check->errorMessage().toStdString();
}

TEST_F(DownloadRoad, AnArchiveSavedElsewhereIsInstalledFromACopyInTheUpdateFolder)
{
    const QByteArray bytes = debianBytes();
    offer("/downloads/tallowmere.deb", bytes);
    downloadIntoUpdateFolder();
    const QString saved = QString::fromStdString(elsewhere / "tallowmere.deb");
    ASSERT_TRUE(check->moveDownloadedFile(saved));
    check->performUpdate(saved);
    ASSERT_TRUE(updtest::waitFor([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0]).path(), QFileInfo(updateFolder()).canonicalFilePath());
    EXPECT_EQ(readFile(opened[0]), bytes);
    EXPECT_EQ(readFile(saved), bytes); // the user's copy stays
}

TEST_F(DownloadRoad, AnEndlessStreamStopsAsSoonAsItPassesTheSignedSize)
{
    ArchiveAnswer endless;
    endless.lengthName.clear();
    endless.endless = true;
    offer("/downloads/tallowmere_2.1_amd64.deb", debianBytes(215232), endless);
    check->updateNow();
    ASSERT_TRUE(ended(30000));
    EXPECT_EQ(check->downloadStage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
    EXPECT_EQ(check->errorMessage(),
              QStringLiteral("The server sent more than the %1 that the update is signed for, so the download was "
                             "stopped and nothing of it was kept. Please contact Zembrolix as there may be a "
                             "configuration error.")
                  .arg(TAV2020::formatBytes(215232)));
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}

TEST_F(DownloadRoad, OnlyASecureAddressIsFetched)
{
    offer("/downloads/tallowmere.deb", debianBytes());
    const QString insecure = server.url("/downloads/tallowmere.deb").replace("https:", "http:");
    for (const QString &address : {insecure, QStringLiteral("file:///etc/hostname")}) {
        SCOPED_TRACE(address.toStdString());
        check->currentUpdate->insert("u", address);
        check->updateNow();
        EXPECT_EQ(check->downloadStage(), Stage::failed);
        EXPECT_EQ(check->errorTitle(), "Unable to download new version");
        EXPECT_EQ(check->errorMessage(),
                  QStringLiteral("The address of the update, \"%1\", is not a secure web address (https), so nothing "
                                 "was downloaded. Please contact Zembrolix as there may be a configuration error.")
                      .arg(address));
    }
    updtest::spin(200);
    EXPECT_EQ(server.requested, QStringList());
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}

TEST_F(DownloadRoad, AFullDiskStopsTheDownloadAtTheFirstFailedWriteAndSaysSo)
{
    QString error;
    ASSERT_TRUE(UpdateCheck::makeCacheFolder(error)) << error.toStdString();
    const QString folder = updateFolder();
    // A small disk of its own for the update folder where one can be
    // mounted, else a limit on the size of the files this process writes.
    const bool mounted = ::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    std::unique_ptr<tmtest::FileSizeLimit> limit;
    if (!mounted)
        limit = std::make_unique<tmtest::FileSizeLimit>(65536);
    offer("/downloads/tallowmere.deb", debianBytes(400000));
    check->updateNow();
    const bool done = ended();
    limit.reset();
    const QStringList left = folderEntries(folder);
    if (mounted)
        ::umount2(folder.toUtf8().constData(), MNT_DETACH);
    ASSERT_TRUE(done);
    EXPECT_EQ(check->downloadStage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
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

TEST_F(DownloadRoad, AReadOnlyUpdateFolderOffersAnotherPlace)
{
    QString error;
    ASSERT_TRUE(UpdateCheck::makeCacheFolder(error)) << error.toStdString();
    const QString folder = updateFolder();
    if (::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "a read-only folder needs a mount here";
    offer("/downloads/tallowmere.deb", debianBytes());
    answer = false; // the question is declined
    check->updateNow();
    ::umount2(folder.toUtf8().constData(), MNT_DETACH);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("The update cannot be downloaded into its own folder.|\"%1\" is on a disk that cannot be "
                             "written to.\nPlease choose where to save it.|Choose...")
                  .arg(folder));
    EXPECT_EQ(server.requested, QStringList());
}

TEST_F(DownloadRoad, AProgramEndedByASignalLeavesNoPartFile)
{
    ArchiveAnswer stalled;
    stalled.body = debianBytes();
    stalled.stallAfter = 50000; // the rest never comes
    server.answers["/downloads/tallowmere.deb"] = stalled;
    tmtest::ScratchDir folder;
    const QString destination = tmtest::q(folder / "tallowmere.deb");
    const QString ca = tmtest::q(folder / "ca.pem");
    writeFile(ca, updtest::testPki().caPem);
    QProcess child;
    child.start(QString::fromStdString(tmtest::builtProgram("update_part_child")),
                {server.url("/downloads/tallowmere.deb"), destination, ca});
    ASSERT_TRUE(updtest::waitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }))
        << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readLine().trimmed(), "receiving") << child.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(destination + ".part"));
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(updtest::waitFor([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
    EXPECT_FALSE(QFileInfo::exists(destination + ".part"));
}

TEST_F(DownloadWindow, QuitDuringADownloadQuitsOnceCloseIsChosen)
{
    ArchiveAnswer stalled;
    stalled.stallAfter = 50000; // the rest never comes
    offer("/update.deb", debianBytes(), stalled);
    auto app = std::make_unique<App>();
    int donations = 0;
    app->setSupporterHooks({[] { return true; }, [&] { ++donations; }, {}});
    window->show();
    window->updateNow();
    ASSERT_TRUE(updtest::waitFor([&] { return QFileInfo::exists(updateFolder() + "/update.deb.part"); }));

    answer = true; // "Close"
    QTimer::singleShot(0, app.get(), [&] { app->quitProgram(); });
    const bool timedOut = !tmtest::execUntilQuit(10000);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Are you sure you wish to Close the current download?|"));
    EXPECT_TRUE(app->isQuitting());
    EXPECT_FALSE(QFileInfo::exists(updateFolder() + "/update.deb.part"));
}

TEST_F(DownloadRoad, ARedirectionLoopSaysTheServerRedirectedTooOften)
{
    offer("/loop.deb", debianBytes());
    ArchiveAnswer loop;
    loop.status = 302;
    loop.body = "moved";
    loop.location = server.url("/loop.deb").toLatin1();
    server.answers["/loop.deb"] = loop;
    check->updateNow();
    ASSERT_TRUE(ended());
    EXPECT_EQ(check->downloadStage(), Stage::failed);
    EXPECT_EQ(check->errorTitle(), "Unable to download new version");
    EXPECT_EQ(check->errorMessage(), "The server redirected the download too many times.");
    EXPECT_GT(server.requested.size(), 20);
    EXPECT_EQ(folderEntries(updateFolder()), QStringList());
}
