/*
 * Carries one offered update from its offer to the installer's hand-off, keeping a title,
 * subtitle, percent and stage that it re-emits on every change. updateNow first checks the
 * remembered archive on the pool; a valid one goes to performUpdate, otherwise
 * downloadIntoUpdateFolder picks the cache folder, or asks where to save, and
 * downloadRemoteArchive starts the reused UpdateDownload. The downloader's events arrive in order:
 * headers (status 200 and a Content-Length equal to the item's "c" are required), progress, then
 * either a failure or a received file. The received file is verified on the pool, then marked,
 * named and remembered in the preferences. m_generation makes a verification result that arrives
 * after a cancel do nothing.
 */
#include "update_engine/update_download_job.h"

#include "app_shell/app_info.h"
#include "update_engine/archive_file.h"
#include "native/native_path.h"
#include "native/user_folders.h"
#include "platform_core/ending_removals.h"
#include "platform_core/own_folder.h"
#include "platform_core/path_items.h"
#include "update_engine/update_download.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_handoff_job.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_work.h"
#include "utilities/app_folders.h"
#include "utilities/app_info.h"
#include "utilities/file_names.h"
#include "utilities/formatting.h"
#include "utilities/types.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

// A missing key or a value that is not a string gives an empty string, so a missing "v" yields a
// title or stage line with an empty version.
QString itemText(const QJsonObject &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

// With "c" missing or 0 the subtitle is only the current-version sentence; with "c" = 2048 the
// formatted size and " download. " come first.
QString offeredSubtitle(const QJsonObject &item)
{
    const qint64 size = item.value(QStringLiteral("c")).toInteger(0);
    QString subtitle = QStringLiteral("Current version is ") + TAV2020::infoVersionString() + u'.';
    if (size > 0)
        subtitle = TAV2020::formatBytes(std::uint64_t(size)) + QStringLiteral(" download. ") + subtitle;
    return subtitle;
}

} // namespace

UpdateDownloadJob::UpdateDownloadJob(Settings settings, QObject *parent)
    : QObject(parent), settings(std::move(settings))
{
}

// Called while a verification is still running, the received part file is discarded and the slot
// taken by removeAtEnding in downloader_FileReceived is released.
UpdateDownloadJob::~UpdateDownloadJob()
{
    if (m_verifyingFile)
        m_verifyingFile->discard();
    pcore::keepAtEnding(m_verifyingSlot);
}

std::optional<QString> UpdateDownloadJob::cacheFolder()
{
    // Computed once per process and shared by every instance; while the bundle identifier is empty
    // nothing is remembered, so the next call tries again.
    static std::optional<QString> remembered;
    if (!remembered) {
        const QString id = TAV2020::infoBundleIdentifier();
        if (!id.isEmpty())
            remembered = QDir(native::cachesFolder()).filePath(id + QStringLiteral("/Updates"));
    }
    return remembered;
}

std::optional<pcore::BytePath> UpdateDownloadJob::makeCacheFolder(QString &error, bool *unsafe)
{
    bool refused = false;
    std::optional<UpdateFolders::Opened> opened = UpdateFolders::open(true, error, &refused);
    // *unsafe is written whenever it is given, on success as well, so callers can tell a refused
    // folder from another failure.
    if (unsafe)
        *unsafe = refused;
    if (!opened)
        return std::nullopt;
    // A folder that cannot take a file (a read-only disk) is no place for the download.
    if (const int why = pcore::canWriteIn(opened->updates.get()); why != 0) {
        error = UpdateFolders::writeFailure(why, native::pathFromBytes(opened->updatesPath), QString());
        return std::nullopt;
    }
    return opened->updatesPath;
}

// Member and preference are kept in step, so discard and later runs find the same archive.
void UpdateDownloadJob::setDownloadedFile(const std::optional<QString> &file)
{
    mdownloadedFile = file;
    UpdatePreferences::setLastDownloadedFile(file);
}

// Re-emits the current state in the order text, progress, stage without changing any of it.
void UpdateDownloadJob::repeatState()
{
    emit textChanged(m_title, m_subtitle);
    emit progressChanged(m_percent);
    emit stageChanged(m_stage);
}

QString UpdateDownloadJob::offeredTitle(const QJsonObject &item)
{
    return itemText(item, "v") + QStringLiteral(" is now available for this computer.");
}

// Created once, owned by this job, and reused by every later download, so the connections are made
// only once. The status and part path of fileReceived are dropped; the file itself comes from
// takeReceivedFile.
UpdateDownload *UpdateDownloadJob::downloader()
{
    if (!m_downloader) {
        m_downloader = new UpdateDownload(this);
        connect(m_downloader, &UpdateDownload::headersReceived, this,
                &UpdateDownloadJob::downloader_HeadersReceived);
        connect(m_downloader, &UpdateDownload::progressed, this,
                &UpdateDownloadJob::downloader_ReceivingProgressed);
        connect(m_downloader, &UpdateDownload::progressLineChanged, this, [this](const QString &line) {
            m_subtitle = line;
            emit textChanged(m_title, m_subtitle);
        });
        connect(m_downloader, &UpdateDownload::fileReceived, this,
                [this](const QString &url, int, const QString &) { downloader_FileReceived(url); });
        connect(m_downloader, &UpdateDownload::failed, this, &UpdateDownloadJob::downloader_Error);
    }
    return m_downloader;
}

bool UpdateDownloadJob::isDownloading() const
{
    // The received file's verification is the download's last part.
    return (m_downloader && m_downloader->isRunning()) || !m_verifyingPart.empty();
}

// The failure is emitted first; the stage then turns to failed with the title and subtitle
// unchanged.
void UpdateDownloadJob::fail(const QString &title, const QString &message)
{
    emit failed(title, message);
    setStage(DownloadStage::failed, m_title, m_subtitle);
}

void UpdateDownloadJob::setStage(DownloadStage stage, const QString &title, const QString &subtitle)
{
    m_title = title;
    m_subtitle = subtitle;
    emit textChanged(title, subtitle);
    m_stage = stage;
    emit stageChanged(stage);
}

void UpdateDownloadJob::setPercent(double percent)
{
    m_percent = percent;
    emit progressChanged(percent);
}

// Percent -1 keeps the bar indeterminate: downloader_ReceivingProgressed only moves it after
// downloader_HeadersReceived has set 0 on a matching Content-Length.
bool UpdateDownloadJob::downloadRemoteArchive(const pcore::BytePath &destination)
{
    if (!m_item) {
        addToLog(QStringLiteral("QVUpdateEngineV9.downloadRemoteArchive no update is chosen."));
        return false;
    }
    const QString url = itemText(*m_item, "u");
    setPercent(-1);
    setStage(DownloadStage::downloading,
                     QStringLiteral("Downloading version \"%1\"...").arg(itemText(*m_item, "v")),
                     QStringLiteral("Calculating time remaining..."));
    addToLog(QStringLiteral("QVUpdateEngineV9.downloadRemoteArchive downloading \"%1\" to \"%2\".")
                 .arg(url, native::pathFromBytes(destination)));
    // The archive comes only over a secure connection, as its redirections do.
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("Unable to download new version"),
                   QStringLiteral("The address of the update, \"%1\", is not a secure web address (https), so "
                                  "nothing was downloaded. Please contact Zembrolix as there may be a configuration "
                                  "error.")
                       .arg(url));
        return false;
    }
    // Settings are applied again on each start because the downloader outlives a single transfer.
    downloader()->setAdditionalCaCertificates(settings.additionalCaCertificates);
    downloader()->setPace(settings.pace);
    QString error;
    // The item's size becomes the byte limit: with "c" = 5000000 the transfer fails as soon as
    // more than 5000000 bytes arrive; a missing or 0 size sets no limit.
    const qint64 size = m_item->value(QStringLiteral("c")).toInteger(0);
    if (!downloader()->start(url, destination, error, size)) {
        fail(QStringLiteral("Unable to download new version"), error);
        return false;
    }
    return true;
}

// Runs once per transfer, for the final response after redirects, so url is where the body comes
// from.
void UpdateDownloadJob::downloader_HeadersReceived(const QString &url, int status,
                                                  const QList<QPair<QByteArray, QByteArray>> &headers)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.downloader.HeadersReceived Status: %1").arg(status));
    bool ended = false;
    // On a refusal failed is emitted directly and the downloader is cancelled, which raises no
    // failure event of its own; ended then skips the size checks, but every header is still
    // logged, and the stage turns to failed once at the end. With several Location headers the
    // last one is named.
    if (status != 200) {
        QString location;
        for (const auto &[name, value] : headers)
            if (name.compare("Location", Qt::CaseInsensitive) == 0)
                location = QString::fromLatin1(value);
        // The body of a refused request is nobody's archive.
        emit failed(QStringLiteral("Error accessing URL: %1").arg(status),
                     UpdateErrors::httpStatus(status, location) + u'\n' + url);
        m_downloader->cancel();
        ended = true;
    } else if (m_item && url != itemText(*m_item, "u")) {
        addToLog(QStringLiteral("QVUpdateEngineV9.downloader.HeadersReceived redirected to \"%1\".").arg(url));
    }
    // Both sizes are compared as doubles. Example: "c" = 1048576 and "Content-Length: 1048576 "
    // (trimmed) match and the bar starts at 0; "1048575", or a value that is not a number, ends
    // the transfer. With "c" missing, expected is 0, so any positive length fails.
    const double expected = m_item ? m_item->value(QStringLiteral("c")).toDouble(0) : 0;
    for (const auto &[name, value] : headers) {
        addToLog(QString::fromLatin1(name) + u'\t' + QString::fromLatin1(value));
        if (ended || name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool number = false;
        const double length = value.trimmed().toDouble(&number);
        if (!number || length != expected) {
            emit failed(QStringLiteral("The file size doesn't match"),
                         QStringLiteral("Please contact Zembrolix as there may be a configuration error: ") + url);
            m_downloader->cancel();
            ended = true;
        } else {
            setPercent(0);
        }
    }
    if (ended)
        setStage(DownloadStage::failed, m_title, m_subtitle);
}

// Example: 250 of 1000 bytes gives 25; a received count past the total is ignored rather than
// drawn above 100.
void UpdateDownloadJob::downloader_ReceivingProgressed(qint64 received, qint64 total)
{
    // The bar follows only once a matching size was announced; an unknown
    // total keeps it indeterminate.
    if (m_percent >= 0 && total > 0 && received >= 0 && received <= total)
        setPercent(double(received) / double(total) * 100.0);
}

// The raw number and message go to the log; the user sees the text UpdateErrors builds from them.
void UpdateDownloadJob::downloader_Error(qint64 number, const QString &message)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.downloader.Error ") + QString::number(number) + u' ' + message);
    fail(QStringLiteral("Unable to download new version"), UpdateErrors::networkError(number, message));
}

// The subtitle changes before the null check, so with no file to take the job stays on
// "Checking..." and nothing further happens.
void UpdateDownloadJob::downloader_FileReceived(const QString &url)
{
    addToLog(QStringLiteral("File download finished, checking..."));
    const std::shared_ptr<ArchiveFile> file = m_downloader->takeReceivedFile();
    m_subtitle = QStringLiteral("Checking the downloaded file...");
    emit textChanged(m_title, m_subtitle);
    if (!file)
        return;
    // The size and fingerprint are taken on the pool, from the file as written.
    const std::optional<QJsonObject> item = m_item;
    // Item and key are copied so the pool task reads no member of this job while it runs.
    const QByteArray key = settings.fingerprintKey;
    // Setting m_verifyingPart keeps isDownloading true, so cancelDownload and the destructor can
    // still discard the file during verification; removeAtEnding registers the part path for
    // removal when the program ends.
    m_verifyingPart = file->partPath();
    m_verifyingFile = file;
    m_verifyingSlot = pcore::removeAtEnding(m_verifyingPart);
    const int generation = m_generation;
    UpdateWork::run<UpdateWork::Verdict>(
        this,
        [file, item, key] {
            UpdateWork::Verdict verdict;
            verdict.ok = UpdateVerifier::validateDescriptor(file->descriptor(), item ? &*item : nullptr, key,
                                                            verdict.reason, file->name());
            return verdict;
        },
        [this, url, file, generation](const UpdateWork::Verdict &verdict) {
            if (generation != m_generation)
                return; // cancelled meanwhile: the part file is gone
            // Cleared before naming, so neither the destructor nor a later cancel discards a file
            // that has passed.
            m_verifyingFile.reset();
            dropVerifyingFile();
            takeDownloadedFile(url, file, verdict);
        });
}

// A failed check discards the file; a failed mark does not stop anything: the file is still named
// and remembered, and the mark error is shown afterwards, only when a presenter is set.
void UpdateDownloadJob::takeDownloadedFile(const QString &url, const std::shared_ptr<ArchiveFile> &file,
                                     const UpdateWork::Verdict &verdict)
{
    if (!verdict.ok) {
        file->discard();
        fail(QStringLiteral("Unable to validate the downloaded file"), verdict.reason);
        return;
    }
    // Marked through the same descriptor, then named: what the name leads
    // to is the file checked, or nothing is kept.
    addToLog(QStringLiteral("Appending Quarantine"));
    QString markError;
    QString recovery;
    const bool marked = UpdateInstaller::markAsDownload(file->descriptor(), url, markError, recovery);
    QString error;
    if (!file->giveFinalName(error)) {
        addToLog(QStringLiteral("QVUpdateEngineV9.downloader.FileReceived ") + error);
        fail(QStringLiteral("Unable to save the downloaded file"), error);
        return;
    }
    addToLog(QStringLiteral("Storing a reference to the download file"));
    setDownloadedFile(native::pathFromBytes(file->destination()));
    if (!marked && m_presenter)
        m_presenter->showError(QStringLiteral("Failed to Add Quarantine to \"%1\"").arg(file->name()),
                               markError + u'\n' + recovery, QStringLiteral("QVUpdateEngineV9.downloader.FileReceived"));

    setPercent(-1);
    // With m_item gone, value_or gives an empty object and the title ends without a version.
    setStage(DownloadStage::downloaded,
                     QStringLiteral("Downloaded version ") + itemText(m_item.value_or(QJsonObject()), "v"),
                     QStringLiteral("Click \"Update\" when ready to install."));
}

// Empties the part path so isDownloading turns false, and gives up the removal slot; -1 marks that
// none is held.
void UpdateDownloadJob::dropVerifyingFile()
{
    m_verifyingPart = pcore::BytePath();
    pcore::keepAtEnding(m_verifyingSlot);
    m_verifyingSlot = -1;
}

// Cancelling reaches the downloader even when only verification is running; the job got the
// verified file from that downloader, so it exists. Raising m_generation makes the pending
// verification result return without acting.
void UpdateDownloadJob::cancelDownload()
{
    if (!isDownloading())
        return;
    addToLog(QStringLiteral("Cancelling the download..."));
    m_downloader->cancel();
    if (!m_verifyingPart.empty()) {
        if (m_verifyingFile)
            m_verifyingFile->discard();
        m_verifyingFile.reset();
        dropVerifyingFile();
        ++m_generation;
    }
    // The job returns to the offered stage with the item's title and subtitle, or empty-version
    // texts when no item is set.
    setPercent(-1);
    const QJsonObject item = m_item.value_or(QJsonObject());
    setStage(DownloadStage::offered, offeredTitle(item), offeredSubtitle(item));
}

void UpdateDownloadJob::discard(const std::optional<QString> &folder)
{
    // A running transfer stops first and takes its part file along.
    if (isDownloading())
        cancelDownload();
    QString ignored;
    // The archive named last goes without being read: only one in the update
    // folder is trashed, and that folder goes as a whole anyway.
    const QString last = UpdatePreferences::lastDownloadedFile();
    // The member wins over the preference; an empty preference means no archive is known.
    const std::optional<QString> downloaded = mdownloadedFile ? mdownloadedFile
                                              : last.isEmpty() ? std::nullopt
                                                               : std::optional<QString>(last);
    // An archive the user saved elsewhere is the user's: only the update
    // folder's own item goes (a link as a link).
    if (downloaded && folder && UpdateFolders::discardArchive(*downloaded, *folder, ignored))
        setDownloadedFile(std::nullopt);
}

// Runs on the calling thread; withArchiveAtHand performs the same check on the pool.
bool UpdateDownloadJob::validateDownloadedFile(const std::optional<QString> &file, QString &reason)
{
    return UpdateVerifier::validate(file, m_item ? &*m_item : nullptr, settings.fingerprintKey, reason);
}

// Only the member is set on success; the preference already holds the same path.
bool UpdateDownloadJob::haveAlreadyDownloadThisFile()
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

// With no remembered path done(false) is called at once; otherwise done gets the verdict from the
// pool, and mdownloadedFile is set only when it passes.
void UpdateDownloadJob::withArchiveAtHand(std::function<void(bool)> done)
{
    const QString file = UpdatePreferences::lastDownloadedFile();
    if (file.isEmpty()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.haveAlreadyDownloadThisFile no path"));
        done(false);
        return;
    }
    const std::optional<QJsonObject> item = m_item;
    const QByteArray key = settings.fingerprintKey;
    UpdateWork::run<UpdateWork::Verdict>(
        this,
        [file, item, key] {
            UpdateWork::Verdict verdict;
            verdict.ok = UpdateVerifier::validate(file, item ? &*item : nullptr, key, verdict.reason);
            return verdict;
        },
        [this, file, done = std::move(done)](const UpdateWork::Verdict &verdict) {
            if (!verdict.ok) {
                addToLog(QStringLiteral("QVUpdateEngineV9.haveAlreadyDownloadThisFile ") + verdict.reason);
                done(false);
                return;
            }
            mdownloadedFile = file;
            done(true);
        });
}

// Without an item nothing happens and no callback runs.
void UpdateDownloadJob::updateNow()
{
    if (!m_item)
        return;
    // The archive at hand is weighed on the pool first.
    withArchiveAtHand([this](bool atHand) {
        if (atHand)
            performUpdate(*mdownloadedFile);
        else
            downloadIntoUpdateFolder();
    });
}

void UpdateDownloadJob::downloadIntoUpdateFolder()
{
    if (!m_item)
        return;
    // The name comes from the item's address, so the archive keeps its published file name in the
    // cache folder.
    const QString name = UpdateDownload::archiveFileName(itemText(*m_item, "u"));
    QString error;
    bool unsafe = false;
    if (const std::optional<pcore::BytePath> folder = makeCacheFolder(error, &unsafe)) {
        const pcore::BytePath destination = *folder / native::bytePath(name).bytes();
        // Anything left at the destination must go first; when it cannot, failed is emitted while
        // the stage stays as it was.
        if (pcore::clearForFile(destination) != 0) {
            emit failed(QStringLiteral("Unable to download new version"),
                         QStringLiteral("\"%1\" is in the way and cannot be removed.")
                             .arg(native::pathFromBytes(destination)));
            return;
        }
        downloadRemoteArchive(destination);
        return;
    }
    // Reached only when no cache folder could be used; error says why.
    addToLog(QStringLiteral("QVUpdateEngineV9.updateNow no update folder: ") + error);
    // A folder others could change is refused outright: nothing is written anywhere.
    if (unsafe) {
        fail(QStringLiteral("Unable to download new version"), error);
        return;
    }
    // The user learns why before being asked where to save.
    if (!m_presenter)
        return;
    askWhereToSave(name, error);
}

// self turns null if the job is destroyed while a question or dialog is open, so each callback
// checks it before touching the job; an empty choice means the dialog was dismissed and nothing
// starts.
void UpdateDownloadJob::askWhereToSave(const QString &name, const QString &error)
{
    QPointer<UpdateDownloadJob> self(this);
    m_presenter->ask(QStringLiteral("The update cannot be downloaded into its own folder."),
                     error + QStringLiteral("\nPlease choose where to save it."), QStringLiteral("Choose..."),
                     [self, name](bool choose) {
                         if (!self || !choose || !self->m_presenter)
                             return;
                         self->m_presenter->saveDialog(name, TAV2020::nameExtension(name),
                                                       [self](const QString &chosen) {
                                                           if (self && !chosen.isEmpty())
                                                               self->downloadRemoteArchive(native::bytePath(chosen));
                                                       });
                     });
}

// The hand-off job is made once and reused; the presenter is passed on each call since it may have
// changed. A refusal becomes this job's failure, and reaching the installer moves the stage to
// quitting before handedOff is emitted.
void UpdateDownloadJob::performUpdate(const QString &file)
{
    if (!m_handOffJob) {
        m_handOffJob = new UpdateHandOffJob(settings.fingerprintKey, this);
        connect(m_handOffJob, &UpdateHandOffJob::refused, this, [this](const QString &title, const QString &reason) {
            fail(title, reason);
        });
        connect(m_handOffJob, &UpdateHandOffJob::reachedInstaller, this, [this] {
            setStage(DownloadStage::quitting, m_title, m_subtitle);
            emit handedOff();
        });
    }
    m_handOffJob->setPresenter(m_presenter);
    m_handOffJob->start(file, m_item);
}
