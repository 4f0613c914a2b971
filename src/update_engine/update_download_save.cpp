// The download job's saving elsewhere: the archive at hand moved to a
// place the user chooses (checked on its way there), or the download sent
// there.
#include "update_engine/update_download_job.h"

#include "native/native_path.h"
#include "update_engine/update_download.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "utilities/types.h"

#include <QFileInfo>
#include <QPointer>

// Does nothing without an item on offer or without a presenter. The dialog suggests the file name
// taken from the item's "u" address. withArchiveAtHand then decides: with no archive at hand that
// passes its checks, the download goes to the chosen path; otherwise the archive at hand is moved
// there on the pool and then revealed.
void UpdateDownloadJob::saveUpdateAs()
{
    if (!m_item)
        return;
    const QString name = UpdateDownload::archiveFileName(m_item->value(QStringLiteral("u")).toString());
    if (!m_presenter)
        return;
    // The dialog's answer and the pool's result can arrive after the job is gone, so every later
    // step checks self first.
    QPointer<UpdateDownloadJob> self(this);
    m_presenter->saveDialog(name, TAV2020::nameExtension(name), [self](const QString &chosen) {
        // An empty text means the dialog was cancelled.
        if (!self || chosen.isEmpty())
            return;
        self->withArchiveAtHand([self, chosen](bool atHand) {
            if (!self)
                return;
            if (!atHand) {
                // A download that cannot start is reported through the failed signal.
                self->downloadRemoteArchive(native::bytePath(chosen));
                return;
            }
            UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.optionsButton.Change moving file to ") + chosen);
            // The move reads the whole archive for its check: on the pool.
            const QString from = *self->mdownloadedFile;
            const std::optional<QJsonObject> item = self->m_item;
            const QByteArray key = self->settings.fingerprintKey;
            UpdateWork::run<UpdateWork::Verdict>(
                self.data(),
                [from, chosen, item, key] {
                    UpdateWork::Verdict verdict;
                    verdict.ok = moveArchive(from, chosen, item, key, verdict.reason);
                    return verdict;
                },
                [self, from, chosen](const UpdateWork::Verdict &verdict) {
                    if (self && self->tookMovedArchive(from, chosen, verdict) && self->m_presenter)
                        self->m_presenter->reveal(chosen);
                });
        });
    });
}

// When both paths resolve to the same absolute path, this counts as done, with nothing moved or
// checked.
bool UpdateDownloadJob::moveArchive(const QString &from, const QString &destination, const std::optional<QJsonObject> &item,
                              const QByteArray &key, QString &error)
{
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return true;
    // What takes the chosen name is checked on its way there.
    const QString name = QFileInfo(from).fileName();
    UpdateInstaller::Check check;
    // With no item, check stays empty. Otherwise it refers to this call's item, key and name by
    // reference.
    if (item)
        check = [&item, &key, &name](int fd, QString &reason) {
            return UpdateVerifier::validateDescriptor(fd, &*item, key, reason, name);
        };
    return UpdateInstaller::moveFile(from, destination, error, check);
}

// A failed move is shown with the file's old name and the step's tag, and gives false. A taken
// move makes the destination the downloaded file, which also records it as "lastDownloadedFile".
bool UpdateDownloadJob::tookMovedArchive(const QString &from, const QString &destination, const UpdateWork::Verdict &verdict)
{
    if (!verdict.ok) {
        if (m_presenter)
            m_presenter->showError(
                QStringLiteral("Unable to move the update file \"%1\".").arg(QFileInfo(from).fileName()),
                verdict.reason, QStringLiteral("QVUpdateEngineV9.optionsButton.Change"));
        return false;
    }
    setDownloadedFile(destination);
    return true;
}

// Unlike saveUpdateAs, this moves and checks the archive on the calling thread. It gives false
// when there is no archive at hand.
bool UpdateDownloadJob::moveDownloadedFile(const QString &destination)
{
    if (!mdownloadedFile)
        return false;
    const QString from = *mdownloadedFile;
    UpdateWork::Verdict verdict;
    verdict.ok = moveArchive(from, destination, m_item, settings.fingerprintKey, verdict.reason);
    return tookMovedArchive(from, destination, verdict);
}
