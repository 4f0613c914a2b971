/*
 * Drives one update check. The constructor wires the feed job's signals to the error, silent-close
 * and match handlers, and the download job's failures to raiseError. run clears the last outcome
 * and starts the feed, whose match comes back to takeMatch. takeMatch logs, raises errors, sets
 * the item on offer and ends in closing, noUpdate or updateFound. setCurrentUpdate keeps the
 * download job offered the same item as currentUpdate.
 */
#include "update_engine/update_check.h"

#include "native/path_files.h"
#include "update_engine/update_log.h"
#include "update_engine/update_preferences.h"
#include "utilities/trash.h"

namespace {

void addToLog(const QString &text)
{
    UpdateLog::addToLog(text);
}

} // namespace

UpdateCheck::UpdateCheck(Settings settings, QObject *parent)
    : QObject(parent), settings(std::move(settings))
{
    const Settings &given = this->settings;
    m_feed = new UpdateFeedCheck({given.descriptionURL, given.signingPublicKey, given.additionalCaCertificates,
                                  given.now, given.transferTimeoutMs, given.requestDeadlineMs},
                                 this);
    connect(m_feed, &UpdateFeedCheck::failed, this, &UpdateCheck::raiseError);
    // A stop with an empty title raises nothing. In either case a silent check then closes.
    connect(m_feed, &UpdateFeedCheck::stopped, this, [this](const QString &title, const QString &message) {
        if (!title.isEmpty())
            raiseError(title, message);
        closeIfSilent();
    });
    connect(m_feed, &UpdateFeedCheck::descriptionRead, this, &UpdateCheck::processUpdateData);
    connect(m_feed, &UpdateFeedCheck::matched, this, &UpdateCheck::takeMatch);

    m_download = new UpdateDownloadJob({given.fingerprintKey, given.additionalCaCertificates, given.downloadPace},
                                       this);
    connect(m_download, &UpdateDownloadJob::failed, this, &UpdateCheck::raiseError);
    setCurrentUpdate(given.offeredItem);
}

UpdateCheck::~UpdateCheck() = default;

QString UpdateCheck::descriptionDate() const
{
    return m_feed->descriptionDate();
}

void UpdateCheck::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void UpdateCheck::setCurrentUpdate(const std::optional<QJsonObject> &item)
{
    currentUpdate = item;
    m_download->offer(item);
}

void UpdateCheck::closeIfSilent()
{
    if (mode != silent)
        return;
    setState(State::closing);
    emit closing();
}

void UpdateCheck::raiseError(const QString &title, const QString &message)
{
    // m_errorShown lets takeMatch keep this error on screen instead of replacing it with "no
    // update" or a second error. errorRaised is emitted before the state changes to error.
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
    m_errorTitle.clear();
    m_errorMessage.clear();
    // The previous offer is withdrawn, from the download job too, before the state reports
    // checking.
    setCurrentUpdate(std::nullopt);
    setState(State::checking);
    emit checking();
    m_feed->run();
}

std::optional<QJsonObject> UpdateCheck::findMatchingRecord()
{
    return m_feed->findMatchingRecord(mode);
}

void UpdateCheck::cancel()
{
    // Without a check under way, nothing is logged or emitted.
    if (!isChecking())
        return;
    addToLog(QStringLiteral("QVUpdateEngineV9.cancel the check was cancelled."));
    m_feed->cancel();
    setState(State::idle);
    emit cancelled();
}

void UpdateCheck::processUpdateData()
{
    m_feed->match(mode);
}

void UpdateCheck::takeMatch(const UpdateWork::MatchOutcome &outcome)
{
    for (const QString &line : outcome.log)
        addToLog(line);
    if (!outcome.errorTitle.isEmpty()) {
        if (!outcome.errorLogLine.isEmpty())
            addToLog(outcome.errorLogLine);
        // After a failed fetch its error stays on screen; that the saved copy
        // cannot be used either goes to the log.
        if (m_feed->fetchFailed() && m_errorShown)
            addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord the saved copy cannot be used either: ")
                     + outcome.errorTitle + QStringLiteral("; ") + outcome.errorMessage);
        else
            raiseError(outcome.errorTitle, outcome.errorMessage);
    }
    // The outcome's item is taken whether or not an error came with it.
    setCurrentUpdate(outcome.item);

    if (!currentUpdate) {
        if (mode == silent) {
            addToLog(QStringLiteral("Closeing due to no update and silent check."));
            closeIfSilent();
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

    // The notice carries the build date "b" and is emitted only when the fingerprint "h" differs
    // from the ignored update's. An ignored update is still shown in interactive mode.
    const QString fingerprint = currentUpdate->value(QStringLiteral("h")).toString();
    if (UpdatePreferences::ignoreUpdateID() != fingerprint)
        emit updateAvailableFound(currentUpdate->value(QStringLiteral("b")).toString());
    if (mode == silent && !settings.showIfUpdatesFoundWhileOnSilent) {
        addToLog(QStringLiteral("Closeing due to update while silently checking."));
        closeIfSilent();
        return;
    }
    emit updateFound();
    setState(State::updateFound);
}

void UpdateCheck::resetCache()
{
    const std::optional<QString> folder = UpdateDownloadJob::cacheFolder();
    // The download is discarded before the description is forgotten. The update folder then goes
    // to the trash only if it exists, and a failure to trash it is not reported.
    m_download->discard(folder);
    m_feed->forget();
    QString ignored;
    if (folder && native::folderExists(*folder))
        TAV2020::moveToTrash(*folder, ignored);
}
