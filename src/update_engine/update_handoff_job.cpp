/*
 * Runs the hand-off of one downloaded archive in two steps. First, start reads and checks the
 * archive inside a pool job. Then finish acts on the verdict in the reply callback. A failed
 * verdict becomes the refused signal, and a checked archive that is not a Debian package opens the
 * manual-installation sheet. A Debian package is opened from the path prepare returned, and
 * success becomes reachedInstaller. m_running keeps a second start from running while a verdict is
 * pending.
 */
#include "update_engine/update_handoff_job.h"

#include "update_engine/update_handoff.h"
#include "update_engine/update_install.h"
#include "update_engine/update_log.h"
#include "app_shell/app_info.h"
#include "native/native_path.h"
#include "utilities/file_names.h"

#include <QFileInfo>
#include <QPointer>

UpdateHandOffJob::UpdateHandOffJob(QByteArray fingerprintKey, QObject *parent)
    : QObject(parent), m_fingerprintKey(std::move(fingerprintKey))
{
}

void UpdateHandOffJob::start(const QString &file, const std::optional<QJsonObject> &item)
{
    // A start that arrives while a verdict is outstanding is dropped, not queued. The reply clears
    // m_running just before finish runs.
    if (m_running)
        return;
    UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate ") + TAV2020::shortpath(file));
    // The checks read the whole archive: they run on the pool. Only a Debian
    // package goes to the installer, from a copy in the private update folder
    // checked again on its descriptor; any other file is the user's to install.
    m_running = true;
    UpdateWork::run<UpdateWork::Verdict>(
        this,
        [file, item, key = m_fingerprintKey] {
            UpdateWork::Verdict verdict;
            verdict.debian = UpdateInstaller::isDebianPackage(file);
            // ok is set only on the two passing branches below. Without an item no check runs, and
            // the verdict carries only the reason.
            if (!item) {
                verdict.reason =
                    QStringLiteral("No update is chosen to compare \"%1\" with.").arg(QFileInfo(file).fileName());
            } else if (!verdict.debian) {
                // A file that is not a Debian package is checked in place, and passing only leads
                // to the manual-installation sheet.
                verdict.ok = UpdateVerifier::validate(file, &*item, key, verdict.reason);
            } else if (const std::optional<pcore::BytePath> handed =
                           UpdateHandOff::prepare(file, *item, key, verdict.reason)) {
                // handed is filled only when prepare returns a path; when it returns nothing,
                // prepare has already written the reason.
                verdict.ok = true;
                verdict.handed = *handed;
            }
            return verdict;
        },
        [this, file](const UpdateWork::Verdict &verdict) {
            m_running = false;
            finish(file, verdict);
        });
}

void UpdateHandOffJob::finish(const QString &file, const UpdateWork::Verdict &verdict)
{
    if (!verdict.ok) {
        emit refused(QStringLiteral("Unable to validate the downloaded file"), verdict.reason);
        return;
    }
    if (!verdict.debian) {
        showManualInstallSheet(file);
        return;
    }
    // The installer gets the checked copy's path, while the error box and the reveal below name
    // the file the user downloaded.
    const QString handed = native::pathFromBytes(verdict.handed);
    UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate handing on ") + TAV2020::shortpath(handed));
    QString error;
    if (!UpdateInstaller::open(handed, error)) {
        UpdateLog::addToLog(QStringLiteral("QVUpdateEngineV9.performUpdate ") + error);
        if (m_presenter) {
            m_presenter->showError(
                QStringLiteral("Unable to launch the update file \"%1\".").arg(QFileInfo(file).fileName()),
                QStringLiteral("The system has prevented us from automatically launching this update "
                               "file, please manually double click it to open it."),
                QStringLiteral("QVUpdateEngineV9.performUpdate"));
            m_presenter->reveal(file);
        }
        return;
    }
    emit reachedInstaller();
}

void UpdateHandOffJob::showManualInstallSheet(const QString &file)
{
    if (!m_presenter)
        return;
    const QString app = TAV2020::infoLocalizedAppName();
    const QString explanation =
        QStringLiteral("This version of %1 doesn't know how to install this \"%2\", so please perform a "
                       "manual update.\n1. Quit \"%1\".\n2. Double click the file \"%3\".")
            .arg(app, UpdateInstaller::typeDescription(file), QFileInfo(file).fileName());
    // The sheet's action may run after this job is gone; the QPointer turns that case into doing
    // nothing, and the presenter is checked again since setPresenter may have cleared it.
    QPointer<UpdateHandOffJob> self(this);
    m_presenter->installSheet(QStringLiteral("Please manually install this update."), explanation, [self, file] {
        if (self && self->m_presenter)
            self->m_presenter->reveal(file);
    });
}
