// UpdateCheck: one check for updates and the download of what it found,
// apart from any window. Its jobs are classes of their own: the description's
// fetch and match (UpdateFeedCheck, update_feed_check.h), the archive's
// download (UpdateDownloadJob, update_download_job.h) and its hand-off to the
// installer (UpdateHandOffJob, update_handoff_job.h). The check wires them and
// keeps the outcome (state, error, the item to offer) for the mode it runs
// in. What a window shows comes as signals, what it asks of the user or shows
// on the desktop through its presenter (update_presenter.h); the check draws
// nothing.
#pragma once

#include "update_engine/update_download.h"
#include "update_engine/update_download_job.h"
#include "update_engine/update_feed_check.h"
#include "update_engine/update_matching.h"
#include "update_engine/update_presenter.h"
#include "update_engine/update_work.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // Where the check stands.
    enum class State {
        idle,        // nothing ran yet
        checking,    // the description is being fetched or read
        error,       // an error was raised
        noUpdate,    // "No updates available at this time"
        updateFound, // currentUpdate holds the update to offer
        closing,     // a silent check ends without showing anything
    };

    // The whole time the description's request may take.
    static constexpr int kDescriptionDeadlineMs = 120000;

    // What a check is given when it is made; it keeps them unchanged.
    struct Settings {
        QString descriptionURL;      // address of the update description
        QByteArray signingPublicKey; // hex text of the publisher's key
        QByteArray fingerprintKey;   // the key of the archives' fingerprints ("h")
        QList<QSslCertificate> additionalCaCertificates;
        bool showIfUpdatesFoundWhileOnSilent = false;
        std::function<QDateTime()> now; // the clock; the real one when empty
        // How long the description's server may stay silent, and the whole
        // time its request may take.
        int transferTimeoutMs = VUNALight::kDefaultTransferTimeoutMs;
        int requestDeadlineMs = kDescriptionDeadlineMs;
        UpdateDownload::Pace downloadPace; // how slow the archive's transfer may be
        // The item on offer from the start, as a check that found it would
        // hold it (a test's); a check finds its own otherwise.
        std::optional<QJsonObject> offeredItem;
    };

    explicit UpdateCheck(Settings settings, QObject *parent = nullptr);
    ~UpdateCheck() override;

    // How the outcome is taken (silent or interactive).
    updateOperationModeValue operationMode() const { return mode; }
    void setOperationMode(updateOperationModeValue value) { mode = value; }
    // The item to offer, with the combined change notes in "i".
    const std::optional<QJsonObject> &offeredItem() const { return currentUpdate; }
    // The architecture the description was matched for (host_facts.h).
    QString matchedArchitecture() const { return m_feed->matchedArchitecture(); }
    // The description file as read, bytes unchanged; empty until one is read.
    const QByteArray &descriptionData() const { return m_feed->descriptionData(); }
    // The date of the cached description, as the preferences page shows it.
    QString descriptionDate() const;

    // Starts the check; while one is under way it only says so (alreadyUnderWay).
    void run();
    // Stops a check under way: its requests and its work; the state goes
    // back to idle (cancelled).
    void cancel();
    // A check is fetching, reading or matching the description.
    bool isChecking() const { return m_feed->isChecking(); }
    // Matches the description and takes the outcome for the mode; the work
    // runs on the thread pool and the outcome arrives later.
    void processUpdateData();
    // Verifies and reads the description and chooses the item to offer.
    std::optional<QJsonObject> findMatchingRecord();
    // Ends the check in an error (logged); errorRaised tells the window.
    void raiseError(const QString &title, const QString &message);

    // The download of the item on offer: its stage, texts and bar, the
    // archive at hand, saving it elsewhere and the hand-off.
    UpdateDownloadJob *download() const { return m_download; }
    using DownloadStage = UpdateDownloadJob::DownloadStage;
    void performUpdate(const QString &file) { m_download->performUpdate(file); }
    bool validateDownloadedFile(const std::optional<QString> &file, QString &reason)
    {
        return m_download->validateDownloadedFile(file, reason);
    }
    bool haveAlreadyDownloadThisFile() { return m_download->haveAlreadyDownloadThisFile(); }
    const std::optional<QString> &downloadedFile() const { return m_download->downloadedFile(); }

    // What the check asks of the user and shows on the desktop (the
    // window's, which outlives the check); none asks and shows nothing.
    void setPresenter(UpdatePresenter *presenter) { m_download->setPresenter(presenter); }
    // Reset Cache: stops a running download (its part file goes with it),
    // trashes the downloaded archive (only one inside the update folder),
    // the cached description and the update folder, and forgets the description.
    void resetCache();

    State state() const { return m_state; }
    QString errorTitle() const { return m_errorTitle; }
    QString errorMessage() const { return m_errorMessage; }
    // The result was built from the cached description after its fetch failed.
    bool resultFromCachedCopy() const { return m_feed->fromCachedCopy(); }

signals:
    void stateChanged(UpdateCheck::State state);
    // A check has started: the checking page.
    void checking();
    void errorRaised(const QString &title, const QString &message);
    void noUpdate();
    // currentUpdate is to be shown; the state becomes updateFound after.
    void updateFound();
    // A silent check ends without a window.
    void closing();
    // A check was asked for while one is under way.
    void alreadyUnderWay();
    // The check under way was cancelled.
    void cancelled();
    // A found build's date to record as the pending-update notice.
    void updateAvailableFound(const QString &buildDate);

private:
    const Settings settings;
    updateOperationModeValue mode = interactive;
    std::optional<QJsonObject> currentUpdate;
    UpdateFeedCheck *m_feed = nullptr;
    UpdateDownloadJob *m_download = nullptr;

    void setState(State state);
    void setCurrentUpdate(const std::optional<QJsonObject> &item);
    // Ends a silent check without showing anything.
    void closeIfSilent();
    void takeMatch(const UpdateWork::MatchOutcome &outcome);

    State m_state = State::idle;
    QString m_errorTitle;
    QString m_errorMessage;
    bool m_errorShown = false;
};
