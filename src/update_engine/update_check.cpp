#include "update_engine/update_check.h"

#include "app_shell/app_info.h"
#include "native/native_path.h"
#include "update_engine/archive_file.h"
#include "native/path_files.h"
#include "update_engine/update_download.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_work.h"
#include "utilities/app_folders.h"
#include "utilities/message_box_gui.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

void addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

// The local file name of a description address: its last "/" field, or
// a fixed name when that is empty or names a folder.
QString localNameOf(const QString &url)
{
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("tallowmere.qvuf");
    return name;
}

} // namespace

UpdateCheck::UpdateCheck(Settings settings, QObject *parent)
    : QObject(parent), settings(std::move(settings)), updateFileURL(this->settings.descriptionURL),
      currentUpdate(this->settings.offeredItem)
{
    fileSync = new VUNAFileSync(this);
    fileSync->setTransferTimeout(this->settings.transferTimeoutMs);
    connect(fileSync, &VUNAFileSync::complete, this, &UpdateCheck::fileSync_complete);
    connect(fileSync, &VUNALight::connectionChanged, this, &UpdateCheck::fileSync_connectionChanged);
    connect(fileSync, &VUNAFileSync::syncError, this, &UpdateCheck::fileSync_Error);
    connect(fileSync, &VUNAFileSync::updatingLocalContent, this, &UpdateCheck::fileSync_updatingLocalContent);
    fileSync->validateFileAsync = [this](const QString &file, std::function<void(bool)> answer) {
        fileSync_validateFile(file, std::move(answer));
    };
    // A description has a size and a time it may take, however it comes.
    fileSync->setMaximumFileSize(UpdateWork::kDescriptionLimit);
    fileSync->setRequestDeadline(this->settings.requestDeadlineMs);

    const UpdateHostFacts &facts = updateHostFacts();
    buildDateTotalSeconds = facts.buildDateTotalSeconds;
    systemOperatingVersion = facts.systemOperatingVersion;
    systemCPUArchitecture = facts.systemCPUArchitecture;
    appBundleIdentifier = facts.appBundleIdentifier;
}

UpdateCheck::~UpdateCheck()
{
    if (m_verifyingFile)
        m_verifyingFile->discard();
    PartFiles::remove(m_verifyingSlot);
}

QString UpdateCheck::descriptionDate() const
{
    return fileSync->localFileLastDate();
}

QDateTime UpdateCheck::now() const
{
    return settings.now ? settings.now() : QDateTime::currentDateTime();
}

void UpdateCheck::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void UpdateCheck::raiseError(const QString &title, const QString &message)
{
    m_errorShown = true;
    m_errorTitle = title;
    m_errorMessage = message;
    addToLog(QStringLiteral("QVUpdateEngineV9.displayError ") + title + QStringLiteral("; ") + message);
    emit errorRaised(title, message);
    setState(State::error);
}

void UpdateCheck::run()
{
    if (isChecking()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a check is already under way."));
        emit alreadyUnderWay();
        return;
    }
    m_errorShown = false;
    m_fetchFailed = false;
    m_fromCachedCopy = false;
    m_errorTitle.clear();
    m_errorMessage.clear();
    currentUpdate.reset();
    setState(State::checking);
    emit checking();

    fileSync->signingPublicKey = settings.signingPublicKey;
    fileSync->setAdditionalCaCertificates(settings.additionalCaCertificates);

    if (!updateData.isEmpty()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run processing passed update data."));
        processUpdateData();
        return;
    }
    if (updateFileURL.isEmpty()) {
        raiseError(QStringLiteral("Unable to check for upates"),
                   QStringLiteral("No URL specified for the remote update file."));
        return;
    }
    // The description comes only over a secure connection, as the archive does.
    if (QUrl(updateFileURL).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        raiseError(QStringLiteral("Unable to check for new version"),
                   QStringLiteral("The address of the update description, \"%1\", is not a secure web address "
                                  "(https), so nothing was fetched. Please contact Zembrolix as there may be a "
                                  "configuration error.")
                       .arg(updateFileURL));
        if (mode == silent) {
            setState(State::closing);
            emit closing();
        }
        return;
    }
    fileSync->flushCache();
    fileSync->URL = updateFileURL;

    // The description is kept only in a folder nobody else can change.
    QString error;
    const std::optional<UpdateFolders::Held> folders = UpdateFolders::open(false, error);
    if (!folders) {
        raiseError(QStringLiteral("Unable to perform check as we cannot access our own cache folder"), error);
        if (mode == silent) {
            setState(State::closing);
            emit closing();
        }
        return;
    }
    fileSync->syncWithFile(folders->cachePath + u'/' + localNameOf(updateFileURL));
}

std::optional<QJsonObject> UpdateCheck::findMatchingRecord()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord"));
    QByteArray payload;
    QString error;
    if (!fileSync->validateSignedData(updateData, payload, error)) {
        raiseError(QStringLiteral("Failed to validate update data"), error);
        return std::nullopt;
    }
    const DescriptionCheck check = checkDescription(payload, appBundleIdentifier);
    if (!check.ok) {
        if (!check.logLine.isEmpty())
            addToLog(check.logLine);
        raiseError(check.errorTitle, check.errorMessage);
        return std::nullopt;
    }
    return matchItems(check.root, matchInputs(), [](const QString &line) { addToLog(line); });
}

void UpdateCheck::cancel()
{
    if (!isChecking())
        return;
    addToLog(QStringLiteral("QVUpdateEngineV9.cancel the check was cancelled."));
    ++m_generation;
    m_processing = false;
    fileSync->cancelSync();
    setState(State::idle);
    emit cancelled();
}

MatchInputs UpdateCheck::matchInputs() const
{
    MatchInputs inputs;
    inputs.architecture = systemCPUArchitecture;
    inputs.osVersion = systemOperatingVersion;
    inputs.buildDateTotalSeconds = buildDateTotalSeconds;
    inputs.mode = mode;
    inputs.showPrereleases = UpdatePreferences::showPrereleases();
    inputs.ignoreUpdateID = UpdatePreferences::ignoreUpdateID();
    inputs.now = now();
    return inputs;
}

void UpdateCheck::processUpdateData()
{
    // Verifying, reading and matching run on the pool; the outcome comes back here.
    UpdateWork::MatchJob job;
    job.key = fileSync->signingPublicKey;
    job.data = updateData;
    job.bundleIdentifier = appBundleIdentifier;
    job.inputs = matchInputs();
    job.ownArchitecture = TAV2020::infoArchitecture(false);
    m_processing = true;
    runForThisCheck<UpdateWork::MatchOutcome>(
        [job] { return UpdateWork::match(job); },
        [this](const UpdateWork::MatchOutcome &outcome) {
            m_processing = false;
            takeMatch(outcome);
        });
}

void UpdateCheck::takeMatch(const UpdateWork::MatchOutcome &outcome)
{
    for (const QString &line : outcome.log)
        addToLog(line);
    systemCPUArchitecture = outcome.architecture;
    if (!outcome.errorTitle.isEmpty()) {
        if (!outcome.errorLogLine.isEmpty())
            addToLog(outcome.errorLogLine);
        // After a failed fetch its error stays on screen; that the saved copy
        // cannot be used either goes to the log.
        if (m_fetchFailed && m_errorShown)
            addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord the saved copy cannot be used either: ")
                     + outcome.errorTitle + QStringLiteral("; ") + outcome.errorMessage);
        else
            raiseError(outcome.errorTitle, outcome.errorMessage);
    }
    currentUpdate = outcome.item;

    if (!currentUpdate) {
        if (mode == silent) {
            addToLog(QStringLiteral("Closeing due to no update and silent check."));
            setState(State::closing);
            emit closing();
            return;
        }
        // An error shown in this check stays on screen: a failure is never
        // reported as "No updates available".
        if (m_errorShown)
            return;
        emit noUpdate();
        setState(State::noUpdate);
        return;
    }

    const QString fingerprint = currentUpdate->value(QStringLiteral("h")).toString();
    if (UpdatePreferences::ignoreUpdateID() != fingerprint)
        emit updateAvailableFound(currentUpdate->value(QStringLiteral("b")).toString());
    if (mode == silent && !settings.showIfUpdatesFoundWhileOnSilent) {
        addToLog(QStringLiteral("Closeing due to update while silently checking."));
        setState(State::closing);
        emit closing();
        return;
    }
    emit updateFound();
    setState(State::updateFound);
}

void UpdateCheck::fileSync_complete()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete"));
    const QString local = fileSync->localFile;
    if (local.isEmpty() || !native::itemExists(local)) {
        // After a failed fetch its error says more than the missing copy.
        if (m_fetchFailed)
            addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete Local file doesn't exist"));
        else
            raiseError(QStringLiteral("Failed to receive update data"), QStringLiteral("Local file doesn't exist"));
        // Nobody sees a silent check's window: its error stays in the log.
        if (mode == silent) {
            setState(State::closing);
            emit closing();
        }
        return;
    }
    // A download that just replaced the copy was read once, when it was weighed.
    if (fileSync->downloadedNewCopy() && !m_received.isEmpty()) {
        updateData = m_received;
        m_received.clear();
        takeDescription();
        return;
    }
    m_processing = true;
    runForThisCheck<UpdateWork::ReadFile>(
        [local] { return UpdateWork::readDescription(local); },
        [this](const UpdateWork::ReadFile &read) {
            m_processing = false;
            if (!read.ok) {
                raiseError(QStringLiteral("Failed to read update data file"), read.error);
                if (mode == silent) {
                    setState(State::closing);
                    emit closing();
                }
                return;
            }
            updateData = read.data;
            takeDescription();
        });
}

void UpdateCheck::takeDescription()
{
    if (m_fetchFailed) {
        m_fromCachedCopy = true;
        addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete the fetch failed, using the "
                                "description saved by an earlier check."));
    }
    processUpdateData();
}

void UpdateCheck::fileSync_connectionChanged()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.connectionChanged isConnected: ")
             + (fileSync->isConnected() ? QStringLiteral("YES") : QStringLiteral("NO")));
}

void UpdateCheck::fileSync_Error(qint64 code, const QString &message)
{
    m_fetchFailed = true;
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.Error ") + QString::number(code) + u' ' + message);
    // A status comes with the address (and a redirection's target, whose
    // scheme the sentence tells); a failed request with its reason.
    const bool status = code >= 100 && code < 600 && message.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    const QString sentence = status ? UpdateErrors::httpStatus(int(code), fileSync->remoteLocation) + u'\n' + message
                                    : UpdateErrors::networkError(code, message);
    raiseError(QStringLiteral("Unable to check for new version"), sentence);
}

void UpdateCheck::fileSync_updatingLocalContent()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.updatingLocalContent"));
}

void UpdateCheck::fileSync_validateFile(const QString &file, std::function<void(bool)> answer)
{
    // A download replaces the cached copy only when its signature holds and
    // it is not older than the copy; it is read, unpacked when the server
    // packed it, and weighed on the pool.
    const QByteArray key = fileSync->signingPublicKey;
    const QString cached = fileSync->localFile;
    const QString bundle = appBundleIdentifier;
    const QByteArray encoding = fileSync->remoteContentEncoding;
    m_received.clear();
    runForThisCheck<UpdateWork::Incoming>(
        [file, cached, key, bundle, encoding] {
            return UpdateWork::weighIncoming(file, cached, key, bundle, encoding);
        },
        [this, answer = std::move(answer)](const UpdateWork::Incoming &incoming) {
            if (!incoming.error.isEmpty()) {
                m_fetchFailed = true;
                raiseError(incoming.errorTitle, incoming.error);
            }
            if (!incoming.olderLine.isEmpty())
                addToLog(incoming.olderLine);
            if (incoming.accepted)
                m_received = incoming.data;
            answer(incoming.accepted);
        });
}
