// The download of an offered update, one of a check's jobs: the archive's
// transfer (https only), its checks against the item on offer, its mark and
// final name in the private update folder, saving it elsewhere
// (update_download_save.cpp), and the hand-off to the installer
// (update_handoff_job.h). Where the road stands
// (its stage, texts and bar) comes as signals; what it asks of the user goes
// through the presenter; an error comes as failed, before the stage it leads
// to.
#pragma once

#include "platform_core/byte_path.h"
#include "update_engine/update_download.h"
#include "update_engine/update_presenter.h"
#include "update_engine/update_work.h"

#include <QByteArray>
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

class UpdateDownloadJob : public QObject {
    Q_OBJECT
public:
    // Where the download road stands (the window's update page follows it).
    enum class DownloadStage { offered, downloading, downloaded, failed, quitting };

    // What a job is given when it is made; it keeps them unchanged.
    struct Settings {
        QByteArray fingerprintKey; // the key of the archives' fingerprints ("h")
        QList<QSslCertificate> additionalCaCertificates;
        UpdateDownload::Pace pace; // how slow the archive's transfer may be
    };

    UpdateDownloadJob(Settings settings, QObject *parent);
    // A part file still being verified goes with the job.
    ~UpdateDownloadJob() override;

    // The private folder for downloaded updates, $XDG_CACHE_HOME/<bundle id>/Updates;
    // not created here. Nothing when there is no bundle identifier.
    static std::optional<QString> cacheFolder();
    // cacheFolder, created when missing with mode 0700 (never through a
    // link, and only a folder of this user is taken), as the path it was
    // reached by. Nothing with error set. unsafe tells a folder that others
    // could change (refused, nothing made) from one that only cannot be
    // written.
    static std::optional<pcore::BytePath> makeCacheFolder(QString &error, bool *unsafe = nullptr);
    // The update page's title for an item on offer.
    static QString offeredTitle(const QJsonObject &item);

    // The item the archive is fetched for and checked against.
    void offer(const std::optional<QJsonObject> &item) { m_item = item; }
    void setPresenter(UpdatePresenter *presenter) { m_presenter = presenter; }

    // The archive downloaded; setting it stores or removes "lastDownloadedFile".
    const std::optional<QString> &downloadedFile() const { return mdownloadedFile; }
    void setDownloadedFile(const std::optional<QString> &file);
    DownloadStage stage() const { return m_stage; }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    double percent() const { return m_percent; }
    // The transfer or the received file's verification runs.
    bool isDownloading() const;
    // Raises the texts, bar and stage again as they stand.
    void repeatState();

    // Starts the download of the item's "u" (https only) to the
    // destination; false when it could not start (failed was raised).
    bool downloadRemoteArchive(const pcore::BytePath &destination);
    // Stops the transfer and drops a part file under verification; the
    // stage goes back to offered.
    void cancelDownload();
    // Installs the archive at hand, or downloads it into the update folder first.
    void updateNow();
    // Saves the archive where the user chooses: the one at hand is moved
    // there, or the download goes there.
    void saveUpdateAs();
    bool moveDownloadedFile(const QString &destination);
    // Hands the archive to the installer once it passes its checks: the
    // stage becomes quitting, or failed.
    void performUpdate(const QString &file);
    bool validateDownloadedFile(const std::optional<QString> &file, QString &reason);
    bool haveAlreadyDownloadThisFile();
    // The same question answered on the pool: done gets whether the
    // archive at hand passes (it then becomes downloadedFile).
    void withArchiveAtHand(std::function<void(bool)> done);
    // Stops a running download (its part file goes with it) and trashes the
    // downloaded archive when it is the update folder's own.
    void discard(const std::optional<QString> &folder);

signals:
    // An error the window shows; the stage it leads to follows.
    void failed(const QString &title, const QString &message);
    void stageChanged(UpdateDownloadJob::DownloadStage stage);
    void textChanged(const QString &title, const QString &subtitle);
    // The bar's value, below 0 for indeterminate.
    void progressChanged(double percent);
    // The archive went to the package installer: the program is to quit.
    void handedOff();

private:
    UpdateDownload *downloader();
    void downloader_HeadersReceived(const QString &url, int status,
                                    const QList<QPair<QByteArray, QByteArray>> &headers);
    void downloader_ReceivingProgressed(qint64 received, qint64 total);
    void downloader_FileReceived(const QString &url);
    void downloader_Error(qint64 number, const QString &message);
    void takeDownloadedFile(const QString &url, const std::shared_ptr<ArchiveFile> &file,
                            const UpdateWork::Verdict &verdict);
    void downloadIntoUpdateFolder();
    // Tells why the update folder cannot be used (error) and offers to save
    // the archive `name` where the user chooses.
    void askWhereToSave(const QString &name, const QString &error);
    // Moves the archive at from to the destination, checked against the
    // item on its way (see UpdateInstaller::moveFile); runs on the pool.
    static bool moveArchive(const QString &from, const QString &destination, const std::optional<QJsonObject> &item,
                            const QByteArray &key, QString &error);
    // Takes the outcome of a move: the new place is recorded, or the error shown.
    bool tookMovedArchive(const QString &from, const QString &destination, const UpdateWork::Verdict &verdict);
    void fail(const QString &title, const QString &message);
    void setStage(DownloadStage stage, const QString &title, const QString &subtitle);
    void setPercent(double percent);
    void dropVerifyingFile();

    const Settings settings;
    std::optional<QJsonObject> m_item;
    UpdatePresenter *m_presenter = nullptr;
    UpdateDownload *m_downloader = nullptr;
    DownloadStage m_stage = DownloadStage::offered;
    QString m_title;
    QString m_subtitle;
    double m_percent = -1;
    std::optional<QString> mdownloadedFile;
    pcore::BytePath m_verifyingPart; // a received part file under verification
    std::shared_ptr<ArchiveFile> m_verifyingFile; // and the file itself
    int m_verifyingSlot = -1; // its place among the files a signal removes
    int m_generation = 0; // a cancelled verification's answer is dropped
    UpdateHandOffJob *m_handOffJob = nullptr; // made at the first hand-off
};
