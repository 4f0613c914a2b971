#include "update_engine/update_check.h"

#include "app_shell/app_info.h"
#include "native/path_files.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "utilities/app_folders.h"
#include "utilities/message_box_gui.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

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

// Opens the file for reading, byte for byte; false with the reason as a
// file error number and text.
bool openForReading(QFile &file, const QString &path, QString &error)
{
    if (native::openFile(file, path, QIODevice::ReadOnly))
        return true;
    error = QString::number(int(QFileDevice::OpenError)) + u' ' + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent)
{
    fileSync = new VUNAFileSync(this);
    connect(fileSync, &VUNAFileSync::complete, this, &UpdateCheck::fileSync_complete);
    connect(fileSync, &VUNALight::connectionChanged, this, &UpdateCheck::fileSync_connectionChanged);
    connect(fileSync, &VUNAFileSync::syncError, this, &UpdateCheck::fileSync_Error);
    connect(fileSync, &VUNAFileSync::updatingLocalContent, this, &UpdateCheck::fileSync_updatingLocalContent);
    fileSync->validateFile = [this](const QString &file) { return fileSync_validateFile(file); };

    const UpdateHostFacts &facts = updateHostFacts();
    buildDateTotalSeconds = facts.buildDateTotalSeconds;
    systemOperatingVersion = facts.systemOperatingVersion;
    systemCPUArchitecture = facts.systemCPUArchitecture;
    appBundleIdentifier = facts.appBundleIdentifier;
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
    if (fileSync->isSyncing()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run a check is already under way."));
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
    fileSync->flushCache();
    fileSync->URL = updateFileURL;

    QString error;
    const std::optional<QString> folder = TAV2020::folderCaches(error);
    if (!folder) {
        setState(State::idle);
        TAV2020::msgBoxError(QStringLiteral("Unable to perform check as we cannot access our own cache folder"),
                             error, QStringLiteral("QVUpdateEngineV9.run"));
        return;
    }
    fileSync->syncWithFile(QDir(*folder).filePath(localNameOf(updateFileURL)));
}

std::optional<QJsonObject> UpdateCheck::findMatchingRecord()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord"));
    m_descriptionFaulty = true;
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
    MatchInputs inputs;
    inputs.architecture = systemCPUArchitecture;
    inputs.osVersion = systemOperatingVersion;
    inputs.buildDateTotalSeconds = buildDateTotalSeconds;
    inputs.mode = mode;
    inputs.showPrereleases = UpdatePreferences::showPrereleases();
    inputs.ignoreUpdateID = UpdatePreferences::ignoreUpdateID();
    inputs.now = now();
    m_descriptionFaulty = false;
    return matchItems(check.root, inputs, [](const QString &line) { addToLog(line); });
}

void UpdateCheck::processUpdateData()
{
    currentUpdate = findMatchingRecord();
    const QString ownArchitecture = TAV2020::infoArchitecture(false);
    if (!currentUpdate && !m_descriptionFaulty && ownArchitecture != systemCPUArchitecture) {
        addToLog(QStringLiteral("No records found for \"%1\", trying \"%2\".")
                     .arg(systemCPUArchitecture, ownArchitecture));
        systemCPUArchitecture = ownArchitecture;
        currentUpdate = findMatchingRecord();
    }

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
    QFile file;
    QString openError;
    if (!openForReading(file, local, openError)) {
        raiseError(QStringLiteral("Failed to read update data file"), openError);
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        raiseError(QStringLiteral("Failed to read update data file"),
                   QString::number(int(file.error())) + u' ' + file.errorString());
        return;
    }
    updateData = data;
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
    // A status comes with the address; a failed request with its reason.
    const bool status = code >= 100 && code < 600 && message.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    raiseError(QStringLiteral("Unable to check for new version"),
               status ? UpdateErrors::httpStatus(int(code)) + u'\n' + message : UpdateErrors::networkError(code, message));
}

void UpdateCheck::fileSync_updatingLocalContent()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.updatingLocalContent"));
}

bool UpdateCheck::fileSync_validateFile(const QString &file)
{
    // A download replaces the cached copy only when its signature holds.
    QFile downloaded;
    QByteArray payload;
    QString error;
    if (!native::openFile(downloaded, file, QIODevice::ReadOnly)) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (fileSync->validateSignedData(downloaded.readAll(), payload, error)) {
        return true;
    }
    m_fetchFailed = true;
    raiseError(QStringLiteral("Failed to validate update data"), error);
    return false;
}
