// UpdateCheck: one check for updates and the download of what it found,
// apart from any window. It brings the description in step with its cached
// copy (fileSync), verifies it, matches it against this program and keeps
// the outcome (state, error, the item to offer); it downloads the archive,
// verifies it and hands it to the package installer. What a window shows
// comes as signals, what it asks of the user or shows on the desktop through
// its presenter (update_presenter.h); the check draws nothing.
#pragma once

#include "update_engine/host_facts.h"
#include "update_engine/update_download.h"
#include "update_engine/update_matching.h"
#include "update_engine/update_presenter.h"
#include "update_engine/update_work.h"
#include "update_engine/vuna_file_sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ArchiveFile;
class UpdateHandOffJob;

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
    // A part file still being verified goes with the check.
    ~UpdateCheck() override;

    // How the outcome is taken (silent or interactive).
    updateOperationModeValue operationMode() const { return mode; }
    void setOperationMode(updateOperationModeValue value) { mode = value; }
    // The item to offer, with the combined change notes in "i".
    const std::optional<QJsonObject> &offeredItem() const { return currentUpdate; }
    // The architecture the description was matched for (host_facts.h).
    QString matchedArchitecture() const { return systemCPUArchitecture; }
    // The description file as read, bytes unchanged; empty until one is read.
    const QByteArray &descriptionData() const { return updateData; }
    // The date of the cached description, as the preferences page shows it.
    QString descriptionDate() const;

    // Starts the check; while one is under way it only says so (alreadyUnderWay).
    void run();
    // Stops a check under way: its requests, its download and its work; the
    // state goes back to idle (cancelled).
    void cancel();
    // A check is fetching, reading or matching the description.
    bool isChecking() const { return fileSync->isSyncing() || m_processing; }
    // Matches updateData and takes the outcome for the mode; the work runs
    // on the thread pool and the outcome arrives later.
    void processUpdateData();
    // Verifies and reads updateData and chooses the item to offer.
    std::optional<QJsonObject> findMatchingRecord();
    // Ends the check in an error (logged); errorRaised tells the window.
    void raiseError(const QString &title, const QString &message);

    // ---- The download road (update_check_download.cpp) ----
    // The private folder for downloaded updates, $XDG_CACHE_HOME/<bundle id>/Updates;
    // not created here. Nothing when there is no bundle identifier.
    static std::optional<QString> cacheFolder();
    // cacheFolder, created when missing with mode 0700 (never through a
    // link, and only a folder of this user is taken). Nothing with error set.
    // unsafe tells a folder that others could change (refused, nothing made)
    // from one that only cannot be written.
    static std::optional<QString> makeCacheFolder(QString &error, bool *unsafe = nullptr);

    // Where the download road stands (the window's update page follows it).
    enum class DownloadStage { offered, downloading, downloaded, failed, quitting };

    // What the check asks of the user and shows on the desktop (the
    // window's, which outlives the check); none asks and shows nothing.
    void setPresenter(UpdatePresenter *presenter) { m_presenter = presenter; }

    // The archive this check downloaded; setting it stores or removes
    // "lastDownloadedFile".
    std::optional<QString> downloadedFile() const { return mdownloadedFile; }
    void setDownloadedFile(const std::optional<QString> &file);
    DownloadStage downloadStage() const { return m_downloadStage; }
    QString downloadTitle() const { return m_downloadTitle; }
    QString downloadSubtitle() const { return m_downloadSubtitle; }
    double downloadPercent() const { return m_downloadPercent; }
    bool isDownloading() const;
    // Raises the download's texts, bar and stage again as they stand.
    void repeatDownloadState();

    // Starts the download of currentUpdate's "u" (https only) to the
    // destination; false when it could not start (the error is raised).
    bool downloadRemoteArchive(const QString &destination);
    void cancelDownload();
    void updateNow();
    void saveUpdateAs();
    bool moveDownloadedFile(const QString &destination);
    // Hands the archive to the installer once it passes its checks
    // (update_handoff_job.h): the stage becomes quitting, or failed.
    void performUpdate(const QString &file);
    bool validateDownloadedFile(const std::optional<QString> &file, QString &reason);
    bool haveAlreadyDownloadThisFile();
    // The same question answered on the pool: done gets whether the
    // archive at hand passes (it then becomes downloadedFile).
    void withArchiveAtHand(std::function<void(bool)> done);
    // Reset Cache: stops a running download (its part file goes with it),
    // trashes the downloaded archive (only one inside the update folder),
    // the cached description and the update folder, and forgets updateData.
    void resetCache();
    // The update page's title for an item on offer.
    static QString offeredTitle(const QJsonObject &item);

    State state() const { return m_state; }
    QString errorTitle() const { return m_errorTitle; }
    QString errorMessage() const { return m_errorMessage; }
    // The result was built from the cached description after its fetch failed.
    bool resultFromCachedCopy() const { return m_fromCachedCopy; }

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
    void downloadStageChanged(UpdateCheck::DownloadStage stage);
    void downloadTextChanged(const QString &title, const QString &subtitle);
    // The bar's value, below 0 for indeterminate.
    void downloadProgressChanged(double percent);
    // The archive went to the package installer: the program is to quit.
    void handedOff();

private:
    const Settings settings;
    updateOperationModeValue mode = interactive;
    QString updateFileURL;
    QByteArray updateData;
    VUNAFileSync *fileSync = nullptr;
    std::optional<QJsonObject> currentUpdate;

    // Facts recorded when the check is made (host_facts.h).
    double buildDateTotalSeconds = 0;
    OSVersion systemOperatingVersion;
    QString systemCPUArchitecture;
    QString appBundleIdentifier;

    void setState(State state);
    void fileSync_complete();
    void fileSync_connectionChanged();
    void fileSync_Error(qint64 code, const QString &message);
    void fileSync_updatingLocalContent();
    void fileSync_validateFile(const QString &file, std::function<void(bool)> answer);
    // The description is in updateData: on to matching.
    void takeDescription();
    MatchInputs matchInputs() const;
    void takeMatch(const UpdateWork::MatchOutcome &outcome);
    QDateTime now() const;
    UpdateDownload *downloader();
    void downloader_HeadersReceived(const QString &url, int status,
                                    const QList<QPair<QByteArray, QByteArray>> &headers);
    void downloader_ReceivingProgressed(qint64 received, qint64 total);
    void downloader_FileReceived(const QString &url, const QString &partFile);
    void takeDownloadedFile(const QString &url, const std::shared_ptr<ArchiveFile> &file,
                            const UpdateWork::Verdict &verdict);
    void downloadIntoUpdateFolder();
    // Moves the archive at from to the destination, checked against the
    // item on its way (see UpdateInstaller::moveFile); runs on the pool.
    static bool moveArchive(const QString &from, const QString &destination, const std::optional<QJsonObject> &item,
                            const QByteArray &key, QString &error);
    // Takes the outcome of a move: the new place is recorded, or the error shown.
    bool tookMovedArchive(const QString &from, const QString &destination, const UpdateWork::Verdict &verdict);
    void downloader_Error(qint64 number, const QString &message);
    // Runs work on the pool; done gets its result unless this check was
    // cancelled meanwhile.
    template <typename Result>
    void runForThisCheck(std::function<Result()> work, std::function<void(const Result &)> done)
    {
        UpdateWork::run<Result>(this, std::move(work),
                                [this, generation = m_generation, done = std::move(done)](const Result &result) {
                                    if (generation == m_generation)
                                        done(result);
                                });
    }
    void setDownloadStage(DownloadStage stage, const QString &title, const QString &subtitle);
    void setDownloadPercent(double percent);

    UpdatePresenter *m_presenter = nullptr;
    UpdateDownload *m_downloader = nullptr;
    DownloadStage m_downloadStage = DownloadStage::offered;
    QString m_downloadTitle;
    QString m_downloadSubtitle;
    double m_downloadPercent = -1;
    std::optional<QString> mdownloadedFile;
    QString m_verifyingPart; // a received part file under verification
    std::shared_ptr<ArchiveFile> m_verifyingFile; // and the file itself
    int m_verifyingSlot = -1; // its place among the files a signal removes
    int m_downloadGeneration = 0; // a cancelled verification's answer is dropped
    UpdateHandOffJob *m_handOffJob = nullptr; // the archive's hand-off, made at the first (update_handoff_job.h)

    State m_state = State::idle;
    QString m_errorTitle;
    QString m_errorMessage;
    bool m_errorShown = false;
    bool m_fetchFailed = false;
    bool m_fromCachedCopy = false;
    bool m_processing = false;
    int m_generation = 0;   // work of a cancelled check is dropped
    QByteArray m_received;  // the download that was weighed and accepted
};
