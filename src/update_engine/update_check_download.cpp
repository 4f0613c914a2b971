// The download road of a check: the archive's download and its checks,
// the downloaded state, saving the archive elsewhere, and the hand-off to
// the package installer.
#include "update_engine/update_check.h"

#include "app_shell/app_info.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "native/user_folders.h"
#include "update_engine/update_download.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "utilities/app_folders.h"
#include "utilities/app_info.h"
#include "utilities/file_names.h"
#include "utilities/formatting.h"
#include "utilities/message_box_gui.h"
#include "utilities/reveal_gui.h"
#include "utilities/trash.h"
#include "utilities/types.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

// Returns an empty string when the key is missing or holds a non-string value, because
// QJsonValue::toString gives an empty string in those cases.
QString itemText(const QJsonObject &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

// The byte count from "c" is put in front only when it is positive, so a missing or zero value
// (toInteger(0)) leaves just the current-version sentence. For example, c = 0 gives "Current
// version is X.".
QString offeredSubtitle(const QJsonObject &item)
{
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    QString subtitle = QStringLiteral("Current version is ") + TAV2020::infoVersionString() + u'.';
    if (size > 0)
        subtitle = TAV2020::formatBytes(std::uint64_t(size)) + QStringLiteral(" download. ") + subtitle;
    return subtitle;
}

} // namespace

// The path is remembered in a function-local static once the bundle identifier is non-empty. While
// the identifier is empty, nothing is stored, so each call tries again and returns nullopt.
std::optional<QString> UpdateCheck::cacheFolder()
{
    static std::optional<QString> remembered;
    if (!remembered) {
        const QString id = TAV2020::infoBundleIdentifier();
        if (!id.isEmpty())
            remembered = QDir(native::cachesFolder()).filePath(id + QStringLiteral("/Updates"));
    }
    return remembered;
}

// Makes sure the cache folder exists, belongs to the effective user and has mode 0700. It returns
// the path, or nullopt with a message in error. The order is fixed: the path must be known, then
// folderCaches prepares the parent, then mkdir, the lstat ownership check and chmod run.
std::optional<QString> UpdateCheck::makeCacheFolder(QString &error)
{
    const std::optional<QString> folder = cacheFolder();
    if (!folder) {
        error = QStringLiteral("There is no folder for updates.");
        return std::nullopt;
    }
    if (!TAV2020::folderCaches(error))
        return std::nullopt;
    const QByteArray path = native::pathBytes(*folder);
    // An existing entry (EEXIST) is accepted here because the lstat that follows decides whether
    // it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path fails S_ISDIR and is refused. A
    // folder owned by another user is refused too.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = QStringLiteral("\"%1\" is not a folder of this user.").arg(*folder);
        return std::nullopt;
    }
    // Only the permission bits are compared. For example, mode 0755 differs from 0700 and is
    // tightened by chmod, while 0700 skips the call.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return folder;
}

// Compares the file's parent folder with the folder after both are resolved by realpath. A path
// that cannot be resolved falls back to its cleaned text, so the match is only textual then. Only
// direct children match, not files in subfolders.
bool UpdateCheck::isInsideFolder(const QString &file, const QString &folder)
{
    const auto canonical = [](const QString &path) {
        char *resolved = ::realpath(native::pathBytes(path).constData(), nullptr);
        if (!resolved)
            return native::pathBytes(QDir::cleanPath(path));
        const QByteArray bytes(resolved);
        // realpath called with a null buffer allocates its result, which must be freed. The bytes
        // are copied into the QByteArray first.
        std::free(resolved);
        return bytes;
    };
    return canonical(QFileInfo(file).absolutePath()) == canonical(folder);
}

// Keeps the member and the stored preference in step; nullopt clears both.
void UpdateCheck::setDownloadedFile(const std::optional<QString> &file)
{
    mdownloadedFile = file;
    UpdatePreferences::setLastDownloadedFile(file);
}

// Emits the current text, percent and stage again, for a listener that connects after they were
// set.
void UpdateCheck::repeatDownloadState()
{
    emit downloadTextChanged(m_downloadTitle, m_downloadSubtitle);
    emit downloadProgressChanged(m_downloadPercent);
    emit downloadStageChanged(m_downloadStage);
}

QString UpdateCheck::offeredTitle(const QJsonObject &item)
{
    return itemText(item, "v") + QStringLiteral(" is now available for this computer.");
}

// Creates the downloader on first use, as a child of this object, and connects its signals only
// then. Later calls return the same instance without connecting again.
UpdateDownload *UpdateCheck::downloader()
{
    if (!m_downloader) {
        m_downloader = new UpdateDownload(this);
        connect(m_downloader, &UpdateDownload::headersReceived, this,
                &UpdateCheck::downloader_HeadersReceived);
        connect(m_downloader, &UpdateDownload::progressed, this,
                &UpdateCheck::downloader_ReceivingProgressed);
        connect(m_downloader, &UpdateDownload::progressLineChanged, this, [this](const QString &line) {
            m_downloadSubtitle = line;
            emit downloadTextChanged(m_downloadTitle, m_downloadSubtitle);
        });
        // The lambda drops the status argument and passes on the URL and the part file path.
        connect(m_downloader, &UpdateDownload::fileReceived, this,
                [this](const QString &url, int, const QString &part) { downloader_FileReceived(url, part); });
        connect(m_downloader, &UpdateDownload::failed, this, &UpdateCheck::downloader_Error);
    }
    return m_downloader;
}

bool UpdateCheck::isDownloading() const
{
    return m_downloader && m_downloader->isRunning();
}

// The text is emitted before the stage, so a listener reacting to the stage already has the
// matching title and subtitle.
void UpdateCheck::setDownloadStage(DownloadStage stage, const QString &title, const QString &subtitle)
{
    m_downloadTitle = title;
    m_downloadSubtitle = subtitle;
    emit downloadTextChanged(title, subtitle);
    m_downloadStage = stage;
    emit downloadStageChanged(stage);
}

// A negative percent means indeterminate. downloader_ReceivingProgressed advances the bar only
// once the percent is 0 or more.
void UpdateCheck::setDownloadPercent(double percent)
{
    m_downloadPercent = percent;
    emit downloadProgressChanged(percent);
}

// Fetches the chosen item's "u" URL into destination. The percent starts at -1, so the bar stays
// indeterminate until the headers confirm the length. If start fails, the error is raised and the
// stage becomes failed with the current text kept.
void UpdateCheck::downloadRemoteArchive(const QString &destination)
{
    if (!currentUpdate) {
        addToLog(QStringLiteral("QVUpdateEngineV9.downloadRemoteArchive no update is chosen."));
        return;
    }
    const QString url = itemText(*currentUpdate, "u");
    setDownloadPercent(-1);
    setDownloadStage(DownloadStage::downloading,
                     QStringLiteral("Downloading version \"%1\"...").arg(itemText(*currentUpdate, "v")),
                     QStringLiteral("Calculating time remaining..."));
    addToLog(QStringLiteral("QVUpdateEngineV9.downloadRemoteArchive downloading \"%1\" to \"%2\".")
                 .arg(url, destination));
    // The certificates are set before start so that the request built there uses them.
    downloader()->setAdditionalCaCertificates(settings.additionalCaCertificates);
    QString error;
    if (!downloader()->start(url, destination, error)) {
        raiseError(QStringLiteral("Unable to download new version"), error);
        setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
    }
}

// Any status other than 200 cancels the transfer, and the error includes the Location header when
// one is present. A final URL that differs from the item's is only logged. After that, each
// Content-Length header must parse and equal the item's "c" value exactly.
void UpdateCheck::downloader_HeadersReceived(const QString &url, int status,
                                                  const QList<QPair<QByteArray, QByteArray>> &headers)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.downloader.HeadersReceived Status: %1").arg(status));
    bool ended = false;
    if (status != 200) {
        QString location;
        for (const auto &[name, value] : headers)
            if (name.compare("Location", Qt::CaseInsensitive) == 0)
                location = QString::fromLatin1(value);
        // The body of a refused request is nobody's archive.
        raiseError(QStringLiteral("Error accessing URL: %1").arg(status),
                     UpdateErrors::httpStatus(status, location) + u'\n' + url);
        m_downloader->cancel();
        ended = true;
    } else if (currentUpdate && url != itemText(*currentUpdate, "u")) {
        addToLog(QStringLiteral("QVUpdateEngineV9.downloader.HeadersReceived redirected to \"%1\".").arg(url));
    }
    // A missing item or missing "c" makes the expected value 0, so any non-zero length fails the
    // comparison.
    const double expected = currentUpdate ? currentUpdate->value(QStringLiteral("c")).toDouble(0) : 0;
    for (const auto &[name, value] : headers) {
        addToLog(QString::fromLatin1(name) + u'\t' + QString::fromLatin1(value));
        // Every header is still logged, but once the transfer has ended no further check or
        // percent change happens, so it is cancelled only once.
        if (ended || name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool number = false;
        const double length = value.trimmed().toDouble(&number);
        // For example, an expected 1048576 with header "1048576" sets the percent to 0, which
        // enables the bar. A header of "1048575" or a non-number cancels instead. With no
        // Content-Length header the percent stays -1.
        if (!number || length != expected) {
            raiseError(QStringLiteral("The file size doesn't match"),
                         QStringLiteral("Please contact Zembrolix as there may be a configuration error: ") + url);
            m_downloader->cancel();
            ended = true;
        } else {
            setDownloadPercent(0);
        }
    }
    if (ended)
        setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
}

// For example, received 250 and total 1000 with the percent at 0 gives 25.0. Values out of range
// are ignored rather than clamped.
void UpdateCheck::downloader_ReceivingProgressed(qint64 received, qint64 total)
{
    // The bar follows only once a matching size was announced; an unknown
    // total keeps it indeterminate.
    if (m_downloadPercent >= 0 && total > 0 && received >= 0 && received <= total)
        setDownloadPercent(double(received) / double(total) * 100.0);
}

// Each failure the downloader reports ends in the failed stage, keeping the current text.
void UpdateCheck::downloader_Error(qint64 number, const QString &message)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.downloader.Error ") + QString::number(number) + u' ' + message);
    raiseError(QStringLiteral("Unable to download new version"), UpdateErrors::networkError(number, message));
    setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
}

// Validates the part file against the current item and destination, renames it onto destination,
// records it, then marks it as downloaded from url. A validation or rename failure unlinks the
// part file and ends in failed. A marking failure only shows a message box, and the stage still
// becomes downloaded.
void UpdateCheck::downloader_FileReceived(const QString &url, const QString &partFile)
{
    addToLog(QStringLiteral("File download finished, checking..."));
    const QString destination = m_downloader->destination();
    const QByteArray part = native::pathBytes(partFile);
    QString reason;
    if (!UpdateVerifier::validate(partFile, currentUpdate ? &*currentUpdate : nullptr, reason, destination)) {
        ::unlink(part.constData());
        raiseError(QStringLiteral("Unable to validate the downloaded file"), reason);
        setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
        return;
    }
    if (::rename(part.constData(), native::pathBytes(destination).constData()) != 0) {
        // errno is read before unlink runs, because unlink could change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(part.constData());
        raiseError(QStringLiteral("Unable to save the downloaded file"),
                     QStringLiteral("\"%1\": %2").arg(destination, why));
        setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
        return;
    }
    addToLog(QStringLiteral("Storing a reference to the download file"));
    setDownloadedFile(destination);

    addToLog(QStringLiteral("Appending Quarantine"));
    QString error;
    QString recovery;
    if (!UpdateInstaller::markAsDownload(destination, url, error, recovery))
        TAV2020::msgBoxError(QStringLiteral("Failed to Add Quarantine to \"%1\"").arg(QFileInfo(destination).fileName()),
                             error + u'\n' + recovery, QStringLiteral("QVUpdateEngineV9.downloader.FileReceived"));

    // The bar goes back to indeterminate for the downloaded stage.
    setDownloadPercent(-1);
    setDownloadStage(DownloadStage::downloaded,
                     QStringLiteral("Downloaded version ") + itemText(*currentUpdate, "v"),
                     QStringLiteral("Click \"Update\" when ready to install."));
}

// Does nothing unless a transfer is running. Otherwise it cancels and returns to the offered
// stage, using an empty item when none is chosen so that the title and subtitle can still be
// built.
void UpdateCheck::cancelDownload()
{
    if (!isDownloading())
        return;
    addToLog(QStringLiteral("Cancelling the download..."));
    m_downloader->cancel();
    setDownloadPercent(-1);
    const QJsonObject item = currentUpdate.value_or(QJsonObject());
    setDownloadStage(DownloadStage::offered, offeredTitle(item), offeredSubtitle(item));
}

void UpdateCheck::resetCache()
{
    // The folder is looked up before the cancel, and each removal below ignores its error text.
    const std::optional<QString> folder = cacheFolder();
    // A running transfer stops first and takes its part file along.
    if (isDownloading())
        cancelDownload();
    QString ignored;
    // Called for its side effect: when the remembered file still validates, it sets
    // mdownloadedFile before downloadedFile() is read.
    haveAlreadyDownloadThisFile();
    const std::optional<QString> downloaded = downloadedFile();
    if (downloaded && native::itemExists(*downloaded)) {
        // An archive the user saved elsewhere is the user's: only the update
        // folder's own copy goes.
        if (folder && isInsideFolder(*downloaded, *folder)) {
            TAV2020::moveToTrash(*downloaded, ignored);
            setDownloadedFile(std::nullopt);
        }
    }
    // The in-memory data is cleared, then the feed's local copy and finally the whole cache folder
    // go to the trash, each only if it exists.
    updateData.clear();
    if (!fileSync->localFile.isEmpty() && native::itemExists(fileSync->localFile))
        TAV2020::moveToTrash(fileSync->localFile, ignored);
    if (folder && native::folderExists(*folder))
        TAV2020::moveToTrash(*folder, ignored);
}

// Validates without a destination, unlike the check made right after a download.
bool UpdateCheck::validateDownloadedFile(const std::optional<QString> &file, QString &reason)
{
    return UpdateVerifier::validate(file, currentUpdate ? &*currentUpdate : nullptr, reason);
}

// True only when a path is stored and it still validates against the current item; that path then
// becomes mdownloadedFile. A file that fails is only logged. It is not removed, and the preference
// is left as it was.
bool UpdateCheck::haveAlreadyDownloadThisFile()
{
    const QString file = UpdatePreferences::lastDownloadedFile();
    if (file.isEmpty()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.haveAlreadyDownloadThisFile no path"));
        return false;
    }
    QString reason;
    if (!validateDownloadedFile(file, reason)) {
        addToLog(QStringLiteral("QVUpdateEngineV9.haveAlreadyDownloadThisFile ") + reason);
        return false;
    }
    mdownloadedFile = file;
    return true;
}

// A valid earlier download is installed directly. Otherwise the archive is downloaded into the
// cache folder. If that folder cannot be made, the user is asked and then offered a save dialog.
void UpdateCheck::updateNow()
{
    if (!currentUpdate)
        return;
    if (haveAlreadyDownloadThisFile()) {
        performUpdate(*mdownloadedFile);
        return;
    }
    const QString name = UpdateDownload::archiveFileName(itemText(*currentUpdate, "u"));
    QString error;
    if (const std::optional<QString> folder = makeCacheFolder(error)) {
        const QString destination = *folder + u'/' + name;
        const QByteArray native = native::pathBytes(destination);
        struct stat st {};
        // An entry already at destination is unlinked first. A folder, or an unlink that fails,
        // stops here. Because lstat is used, a link itself is removed rather than its target, and
        // a leftover archive from an earlier run is deleted.
        if (::lstat(native.constData(), &st) == 0 && (S_ISDIR(st.st_mode) || ::unlink(native.constData()) != 0)) {
            raiseError(QStringLiteral("Unable to download new version"),
                         QStringLiteral("\"%1\" is in the way and cannot be removed.").arg(destination));
            return;
        }
        downloadRemoteArchive(destination);
        return;
    }
    addToLog(QStringLiteral("QVUpdateEngineV9.updateNow no update folder: ") + error);
    // The user learns why before being asked where to save.
    if (!presenter.ask || !presenter.saveDialog)
        return;
    // QPointer lets each asynchronous callback see whether this object was destroyed before the
    // answer came, and if so it returns.
    QPointer<UpdateCheck> self(this);
    presenter.ask(QStringLiteral("The update cannot be downloaded into its own folder."),
                  error + QStringLiteral("\nPlease choose where to save it."), QStringLiteral("Choose..."),
                  [self, name](bool choose) {
                      if (!self || !choose)
                          return;
                      self->presenter.saveDialog(name, TAV2020::nameExtension(name), [self](const QString &chosen) {
                          if (self && !chosen.isEmpty())
                              self->downloadRemoteArchive(chosen);
                      });
                  });
}

// Lets the user pick a location. A valid earlier download is moved there and revealed; otherwise a
// new download goes straight to the chosen path.
void UpdateCheck::saveUpdateAs()
{
    if (!currentUpdate)
        return;
    const QString name = UpdateDownload::archiveFileName(itemText(*currentUpdate, "u"));
    if (!presenter.saveDialog)
        return;
    QPointer<UpdateCheck> self(this);
    presenter.saveDialog(name, TAV2020::nameExtension(name), [self](const QString &chosen) {
        if (!self || chosen.isEmpty())
            return;
        if (!self->haveAlreadyDownloadThisFile()) {
            self->downloadRemoteArchive(chosen);
            return;
        }
        addToLog(QStringLiteral("QVUpdateEngineV9.optionsButton.Change moving file to ") + chosen);
        if (self->moveDownloadedFile(chosen))
            TAV2020::showInFinder(chosen);
    });
}

// Returns true without moving when both paths have the same absolute form. After a successful move
// the new path is recorded through setDownloadedFile.
bool UpdateCheck::moveDownloadedFile(const QString &destination)
{
    if (!mdownloadedFile)
        return false;
    const QString from = *mdownloadedFile;
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return true;
    QString error;
    if (!UpdateInstaller::moveFile(from, destination, error)) {
        TAV2020::msgBoxError(QStringLiteral("Unable to move the update file \"%1\".").arg(QFileInfo(from).fileName()),
                             error, QStringLiteral("QVUpdateEngineV9.optionsButton.Change"));
        return false;
    }
    setDownloadedFile(destination);
    return true;
}

// Validates the file again, then opens a Debian package or shows manual steps for any other type.
// If opening fails, the user is told and the file is revealed. If it succeeds, the stage becomes
// quitting and handedOff is emitted.
void UpdateCheck::performUpdate(const QString &file)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate ") + TAV2020::shortpath(file));
    // The file may have changed since it was verified: size and contents
    // are checked again right before it is opened.
    QString reason;
    if (!validateDownloadedFile(file, reason)) {
        raiseError(QStringLiteral("Unable to validate the downloaded file"), reason);
        setDownloadStage(DownloadStage::failed, m_downloadTitle, m_downloadSubtitle);
        return;
    }
    if (!UpdateInstaller::isDebianPackage(file)) {
        showManualInstallSheet(file);
        return;
    }
    QString error;
    if (!UpdateInstaller::open(file, error)) {
        addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate ") + error);
        TAV2020::msgBoxError(QStringLiteral("Unable to launch the update file \"%1\".").arg(QFileInfo(file).fileName()),
                             QStringLiteral("The system has prevented us from automatically launching this update "
                                            "file, please manually double click it to open it."),
                             QStringLiteral("QVUpdateEngineV9.performUpdate"));
        TAV2020::showInFinder(file);
        return;
    }
    setDownloadStage(DownloadStage::quitting, m_downloadTitle, m_downloadSubtitle);
    emit handedOff();
}

// Uses the presenter's install sheet when one is set, with a callback that reveals the file.
// Without a sheet the file is revealed directly.
void UpdateCheck::showManualInstallSheet(const QString &file)
{
    const QString app = TAV2020::infoLocalizedAppName();
    const QString explanation =
        QStringLiteral("This version of %1 doesn't know how to install this \"%2\", so please perfom a "
                       "manual update.\n1. Quit \"%1\".\n2. Double click the file \"%3\".")
            .arg(app, UpdateInstaller::typeDescription(file), QFileInfo(file).fileName());
    if (presenter.installSheet)
        presenter.installSheet(QStringLiteral("Please manually install this update."), explanation,
                               [file] { TAV2020::showInFinder(file); });
    else
        TAV2020::showInFinder(file);
}
