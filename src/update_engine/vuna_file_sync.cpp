/*
 * Drives one synchronisation of a local file with the remote one through VUNALight's requests.
 * syncWithFile starts with a HEAD request when the local file carries a recorded date, and with a
 * download otherwise. Event_receivedHeaders compares the server's Last-Modified with that date and
 * either finishes or calls downloadToTempFile. A finished download goes to validateFileAsync or
 * validateFile and then to takeDownload, which moves it over the local copy and records its date.
 * m_generation grows with each start and cancel, so answers belonging to an abandoned
 * synchronisation are dropped.
 */
#include "update_engine/vuna_file_sync.h"

#include "native/path_files.h"
#include "update_engine/update_folders.h"
#include "utilities/atomic_write.h"
#include "utilities/trash.h"
#include "utilities/xattr.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>

const QString VUNAFileSync::kDateAttribute = QStringLiteral("com.zembrolix.remoteModDate");

namespace {

// Removes a download's temporary folder with the file in it.
void discardDownload(const QString &file)
{
    QString ignored;
    // The whole folder is removed, not only the file, since downloadToTempFile gives each download
    // a folder of its own; a failure to remove it is ignored.
    TAV2020::deleteViaNSWorkspace(QFileInfo(file).path(), ignored);
}

} // namespace

VUNAFileSync::VUNAFileSync(QObject *parent) : VUNALight(parent)
{
}

VUNAFileSync::~VUNAFileSync()
{
    // A download still in flight would otherwise leave its temporary folder behind.
    if (!m_pendingDownload.isEmpty())
        discardDownload(m_pendingDownload);
}

void VUNAFileSync::syncWithFile(const QString &file)
{
    // Raised first so that a validation answer from any earlier synchronisation no longer matches.
    ++m_generation;
    localFile = file;
    m_downloadedFile = false;
    m_syncing = true;
    // A HEAD request is sent only when both the file and its recorded date exist; otherwise there
    // is nothing to compare against.
    if (native::itemExists(file) && TAV2020::xattrGet(file, kDateAttribute))
        getHeaders();
    else
        downloadToTempFile();
}

void VUNAFileSync::cancelSync()
{
    // The new generation drops pending validation answers, and abortAll disconnects the replies,
    // so neither complete nor syncError follows.
    ++m_generation;
    abortAll();
    if (!m_pendingDownload.isEmpty())
        discardDownload(m_pendingDownload);
    m_pendingDownload.clear();
    m_syncing = false;
}

QString VUNAFileSync::localFileLastDate() const
{
    if (localFile.isEmpty() || !native::itemExists(localFile))
        return QString();
    // A file without the attribute yields empty text, the same as no file.
    return QString::fromLatin1(TAV2020::xattrGet(localFile, kDateAttribute).value_or(QByteArray()));
}

void VUNAFileSync::finish()
{
    m_syncing = false;
    emit complete();
}

void VUNAFileSync::Event_receivedHeaders(QNetworkReply *, const Attributes &attributes,
                                         const QString &, int)
{
    // Headers of GET requests arrive here too and are ignored; only the HEAD answer decides.
    if (attributes.value(QStringLiteral("command")).toString() != QLatin1String("HEAD"))
        return;
    const QString recorded = localFileLastDate();
    // No recorded date, or any difference, leads to a download; an empty server date against a
    // recorded one also differs.
    if (!recorded.isEmpty() && remoteModificationDate == recorded)
        finish();
    else
        downloadToTempFile();
}

void VUNAFileSync::downloadToTempFile()
{
    QString error;
    int why = 0;
    // why receives the errno of a failure; EIO is used below when none was given.
    const std::optional<QString> folder = TAV2020::atomicSaveLocation(localFile, true, error, &why);
    if (!folder) {
        // Ends here without complete, as the signal's description says.
        m_syncing = false;
        const QFileInfo local(localFile);
        emit syncError(-1, UpdateFolders::writeFailure(why != 0 ? why : EIO, local.path(), local.fileName()));
        return;
    }
    emit updatingLocalContent();
    m_pendingDownload = QDir(*folder).filePath(QFileInfo(localFile).fileName());
    getFile(m_pendingDownload);
}

void VUNAFileSync::Event_receivedFile(QNetworkReply *, const Attributes &, const QString &, int,
                                      const QString &file)
{
    // The date is the one of this download, whatever later requests bring.
    const QByteArray date = remoteModificationDate.toLatin1();
    if (validateFileAsync) {
        const QPointer<VUNAFileSync> self(this);
        const int generation = m_generation;
        // The answer may arrive after a cancel or after destruction; the QPointer and the
        // generation drop it then.
        validateFileAsync(file, [self, generation, file, date](bool accepted) {
            if (self && self->m_generation == generation)
                self->takeDownload(file, date, accepted);
        });
        return;
    }
    // With neither handler set, the download is refused.
    takeDownload(file, date, validateFile && validateFile(file));
}

void VUNAFileSync::takeDownload(const QString &file, const QByteArray &date, bool accepted)
{
    // Cleared first: from here the file is handled by this call, and a later cancel or destruction
    // must not remove it again.
    m_pendingDownload.clear();
    if (!accepted) {
        discardDownload(file);
        finish();
        return;
    }
    QString error;
    if (!TAV2020::atomicSaveReplace(localFile, file, error)) {
        emit syncError(-2, error);
        finish();
        return;
    }
    // The date is recorded only after the replace succeeded, so it describes the content now in
    // place.
    TAV2020::xattrSet(localFile, kDateAttribute, date);
    m_downloadedFile = true;
    finish();
}

void VUNAFileSync::Event_Error(QNetworkReply *, const Attributes &attributes, qint64 errorNumber,
                               const QString &message)
{
    // Each download has its own temporary folder; a failed one is removed.
    const QString file = attributes.value(QStringLiteral("folderItem")).toString();
    if (!file.isEmpty()) {
        discardDownload(file);
        if (file == m_pendingDownload)
            m_pendingDownload.clear();
    }
    // The temporary folder is gone and means nothing to the user: the
    // folder of the saved copy is named.
    const QVariant why = attributes.value(kWriteErrno);
    // Only a write failure with a recorded errno gets the sentence naming the local folder; other
    // codes keep VUNALight's message.
    if (errorNumber == kWriteFailed && why.isValid()) {
        const QFileInfo local(localFile);
        emit syncError(errorNumber, UpdateFolders::writeFailure(why.toInt(), local.path(), local.fileName()));
        finish();
        return;
    }
    emit syncError(errorNumber, message);
    finish();
}

void VUNAFileSync::Event_receivedContent(QNetworkReply *, const Attributes &, const QString &, int,
                                         const QByteArray &)
{
}
