/*
 * Fetches, reads and matches the signed update description for one check. run hands on a
 * description it already holds, or checks that the address is https, opens the private cache
 * folder and asks fileSync to bring the local copy in step with the server. fileSync calls
 * fileSync_validateFile to weigh each download on the pool, then fileSync_complete, which reuses
 * the accepted bytes or reads the cached file and ends in takeDescription. match and
 * findMatchingRecord then verify the signature and choose an item. The flags m_fetchFailed,
 * m_received and m_processing are shared by these callbacks, and m_generation lets cancel drop
 * pool results that arrive after it.
 */
#include "update_engine/update_feed_check.h"

#include "app_shell/app_info.h"
#include "native/native_path.h"
#include "native/path_files.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "utilities/trash.h"

#include <QUrl>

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

// updateFileURL is read from this->settings because the settings parameter has already been moved
// into the member by then.
UpdateFeedCheck::UpdateFeedCheck(Settings settings, QObject *parent)
    : QObject(parent), settings(std::move(settings)), updateFileURL(this->settings.descriptionURL)
{
    // fileSync is a child of this object, so Qt deletes it with the check.
    fileSync = new VUNAFileSync(this);
    fileSync->setTransferTimeout(this->settings.transferTimeoutMs);
    connect(fileSync, &VUNAFileSync::complete, this, &UpdateFeedCheck::fileSync_complete);
    connect(fileSync, &VUNALight::connectionChanged, this, &UpdateFeedCheck::fileSync_connectionChanged);
    connect(fileSync, &VUNAFileSync::syncError, this, &UpdateFeedCheck::fileSync_Error);
    connect(fileSync, &VUNAFileSync::updatingLocalContent, this, &UpdateFeedCheck::fileSync_updatingLocalContent);
    // The sync asks this callback before it keeps a download; the verdict comes later through
    // answer, once the pool work is done.
    fileSync->validateFileAsync = [this](const QString &file, std::function<void(bool)> answer) {
        fileSync_validateFile(file, std::move(answer));
    };
    // A description has a size and a time it may take, however it comes.
    fileSync->setMaximumFileSize(UpdateWork::kDescriptionLimit);
    fileSync->setRequestDeadline(this->settings.requestDeadlineMs);

    // Host facts are copied once, so every run of this check matches against the same values;
    // match later replaces the architecture with the one it matched for.
    const UpdateHostFacts &facts = updateHostFacts();
    buildDateTotalSeconds = facts.buildDateTotalSeconds;
    systemOperatingVersion = facts.systemOperatingVersion;
    systemCPUArchitecture = facts.systemCPUArchitecture;
    appBundleIdentifier = facts.appBundleIdentifier;
}

QString UpdateFeedCheck::descriptionDate() const
{
    return fileSync->localFileLastDate();
}

void UpdateFeedCheck::run()
{
    // Both flags are reset so that a failure in an earlier run does not mark this run's
    // description as a cached copy.
    m_fetchFailed = false;
    m_fromCachedCopy = false;
    fileSync->signingPublicKey = settings.signingPublicKey;
    fileSync->setAdditionalCaCertificates(settings.additionalCaCertificates);

    // A description already held, from an earlier read, is reused without any fetch; forget clears
    // it so that the next run fetches again.
    if (!updateData.isEmpty()) {
        addToLog(QStringLiteral("QVUpdateEngineV9.run processing passed update data."));
        emit descriptionRead();
        return;
    }
    if (updateFileURL.isEmpty()) {
        emit failed(QStringLiteral("Unable to check for upates"),
                    QStringLiteral("No URL specified for the remote update file."));
        return;
    }
    // The description comes only over a secure connection, as the archive does.
    if (QUrl(updateFileURL).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        emit stopped(QStringLiteral("Unable to check for new version"),
                     QStringLiteral("The address of the update description, \"%1\", is not a secure web address "
                                    "(https), so nothing was fetched. Please contact Zembrolix as there may be a "
                                    "configuration error.")
                         .arg(updateFileURL));
        return;
    }
    fileSync->flushCache();
    fileSync->URL = updateFileURL;

    // The description is kept only in a folder nobody else can change.
    QString error;
    // false asks for the cache folder only, not Updates; on refusal error already names the folder
    // and says what to do.
    const std::optional<UpdateFolders::Opened> folders = UpdateFolders::open(false, error);
    if (!folders) {
        emit stopped(QStringLiteral("Unable to perform check as we cannot access our own cache folder"), error);
        return;
    }
    // The copy is kept under the opened cache path, named after the last field of the address.
    fileSync->syncWithFile(native::pathFromBytes(folders->cachePath) + u'/' + localNameOf(updateFileURL));
}

void UpdateFeedCheck::cancel()
{
    // Each pending runForThisCheck callback carries the old generation, so it no longer calls
    // done; m_processing is cleared here because those callbacks will not clear it.
    ++m_generation;
    m_processing = false;
    fileSync->cancelSync();
}

std::optional<QJsonObject> UpdateFeedCheck::findMatchingRecord(updateOperationModeValue mode)
{
    addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord"));
    QByteArray payload;
    QString error;
    // The signature over updateData is checked with the key that run set on fileSync; only the
    // signed payload goes on to be read.
    if (!fileSync->validateSignedData(updateData, payload, error)) {
        emit failed(QStringLiteral("Failed to validate update data"), error);
        return std::nullopt;
    }
    const DescriptionCheck check = checkDescription(payload, appBundleIdentifier);
    if (!check.ok) {
        if (!check.logLine.isEmpty())
            addToLog(check.logLine);
        emit failed(check.errorTitle, check.errorMessage);
        return std::nullopt;
    }
    // Runs on the calling thread, unlike match, which does the same work on the pool.
    return matchItems(check.root, matchInputs(mode), [](const QString &line) { addToLog(line); });
}

MatchInputs UpdateFeedCheck::matchInputs(updateOperationModeValue mode) const
{
    MatchInputs inputs;
    inputs.architecture = systemCPUArchitecture;
    inputs.osVersion = systemOperatingVersion;
    inputs.buildDateTotalSeconds = buildDateTotalSeconds;
    inputs.mode = mode;
    inputs.showPrereleases = UpdatePreferences::showPrereleases();
    inputs.ignoreUpdateID = UpdatePreferences::ignoreUpdateID();
    // A clock given in the settings replaces the real one for every date the matching compares.
    inputs.now = settings.now ? settings.now() : QDateTime::currentDateTime();
    return inputs;
}

void UpdateFeedCheck::match(updateOperationModeValue mode)
{
    // Verifying, reading and matching run on the pool; the outcome comes back here.
    UpdateWork::MatchJob job;
    // The job holds copies of everything the work needs and is captured by value, so the pool
    // never reads this object's members.
    job.key = fileSync->signingPublicKey;
    job.data = updateData;
    job.bundleIdentifier = appBundleIdentifier;
    job.inputs = matchInputs(mode);
    job.ownArchitecture = TAV2020::infoArchitecture(false);
    m_processing = true;
    runForThisCheck<UpdateWork::MatchOutcome>(
        [job] { return UpdateWork::match(job); },
        [this](const UpdateWork::MatchOutcome &outcome) {
            m_processing = false;
            // Stored so that matchedArchitecture reports the architecture the outcome was matched
            // for.
            systemCPUArchitecture = outcome.architecture;
            emit matched(outcome);
        });
}

void UpdateFeedCheck::forget()
{
    updateData.clear();
    QString ignored;
    // A failure to trash the copy is ignored; updateData is already cleared, so the next run
    // fetches again either way.
    if (!fileSync->localFile.isEmpty() && native::itemExists(fileSync->localFile))
        TAV2020::moveToTrash(fileSync->localFile, ignored);
}

void UpdateFeedCheck::fileSync_complete()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete"));
    const QString local = fileSync->localFile;
    if (local.isEmpty() || !native::itemExists(local)) {
        // After a failed fetch its error says more than the missing copy;
        // nobody sees a silent check's window: its error stays in the log.
        if (m_fetchFailed) {
            addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete Local file doesn't exist"));
            emit stopped(QString(), QString());
        } else {
            emit stopped(QStringLiteral("Failed to receive update data"), QStringLiteral("Local file doesn't exist"));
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
    // Keeps isChecking true while the file is read on the pool.
    m_processing = true;
    runForThisCheck<UpdateWork::ReadFile>(
        [local] { return UpdateWork::readDescription(local); },
        [this](const UpdateWork::ReadFile &read) {
            m_processing = false;
            if (!read.ok) {
                emit stopped(QStringLiteral("Failed to read update data file"), read.error);
                return;
            }
            updateData = read.data;
            takeDescription();
        });
}

void UpdateFeedCheck::takeDescription()
{
    // After a failed fetch the copy came from an earlier check, which fromCachedCopy reports.
    if (m_fetchFailed) {
        m_fromCachedCopy = true;
        addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.complete the fetch failed, using the "
                                "description saved by an earlier check."));
    }
    emit descriptionRead();
}

void UpdateFeedCheck::fileSync_connectionChanged()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.connectionChanged isConnected: ")
             + (fileSync->isConnected() ? QStringLiteral("YES") : QStringLiteral("NO")));
}

void UpdateFeedCheck::fileSync_Error(qint64 code, const QString &message)
{
    // Set before anything else so that fileSync_complete and takeDescription treat the data that
    // follows as a cached copy.
    m_fetchFailed = true;
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.Error ") + QString::number(code) + u' ' + message);
    // A status comes with the address (and a redirection's target, whose
    // scheme the sentence tells); a failed request with its reason.
    const bool status = code >= 100 && code < 600 && message.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    const QString sentence = status ? UpdateErrors::httpStatus(int(code), fileSync->remoteLocation) + u'\n' + message
                                    : UpdateErrors::networkError(code, message);
    emit failed(QStringLiteral("Unable to check for new version"), sentence);
}

void UpdateFeedCheck::fileSync_updatingLocalContent()
{
    addToLog(QStringLiteral("QVUpdateEngineV9.fileSync.updatingLocalContent"));
}

void UpdateFeedCheck::fileSync_validateFile(const QString &file, std::function<void(bool)> answer)
{
    // A download replaces the cached copy only when its signature holds and
    // it is not older than the copy; it is read, unpacked when the server
    // packed it, and weighed on the pool.
    const QByteArray key = fileSync->signingPublicKey;
    const QString cached = fileSync->localFile;
    const QString bundle = appBundleIdentifier;
    const QByteArray encoding = fileSync->remoteContentEncoding;
    // Cleared first, so a rejected download leaves nothing for fileSync_complete to reuse.
    m_received.clear();
    runForThisCheck<UpdateWork::Incoming>(
        [file, cached, key, bundle, encoding] {
            return UpdateWork::weighIncoming(file, cached, key, bundle, encoding);
        },
        [this, answer = std::move(answer)](const UpdateWork::Incoming &incoming) {
            // An error counts as a failed fetch, yet the verdict below is still passed on to the
            // sync.
            if (!incoming.error.isEmpty()) {
                m_fetchFailed = true;
                emit failed(incoming.errorTitle, incoming.error);
            }
            if (!incoming.olderLine.isEmpty())
                addToLog(incoming.olderLine);
            if (incoming.accepted)
                m_received = incoming.data;
            answer(incoming.accepted);
        });
}
