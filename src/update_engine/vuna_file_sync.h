// VUNAFileSync keeps one local file in step with the remote file at URL. The
// date of the copy (the "Last-Modified" text of the download that made it)
// is kept in the attribute "com.zembrolix.remoteModDate" (user namespace)
// of the local file. With a recorded date it asks with a HEAD request and
// downloads only when the server's date differs; without one it downloads
// at once. A download goes to a temporary file in the local file's folder
// and replaces the local copy only when the owner's validateFile accepts it.
#pragma once

#include "update_engine/vuna_light.h"

#include <functional>

class VUNAFileSync : public VUNALight {
    Q_OBJECT
public:
    static const QString kDateAttribute; // "com.zembrolix.remoteModDate"

    explicit VUNAFileSync(QObject *parent = nullptr);
    // A download still running is abandoned with its temporary folder.
    ~VUNAFileSync() override;

    // The local copy of the last synchronisation; empty before the first.
    QString localFile;
    // Answers whether a downloaded file may replace the local copy. Without
    // a handler every download is refused.
    std::function<bool(const QString &file)> validateFile;
    // The same question answered later (the answer may come from other
    // work); when set it is asked in place of validateFile.
    std::function<void(const QString &file, std::function<void(bool accepted)> answer)> validateFileAsync;

    // Starts bringing the file in step with URL. Returns at once; the
    // outcome arrives as complete (and syncError before it on failure).
    void syncWithFile(const QString &file);
    // The date recorded on the local copy; empty when there is none.
    QString localFileLastDate() const;
    // True from syncWithFile until the synchronisation has ended.
    bool isSyncing() const { return m_syncing; }
    // The last synchronisation replaced the local copy with a download.
    bool downloadedNewCopy() const { return m_downloadedFile; }
    // Stops a running synchronisation and drops its download; no event of
    // it follows (complete neither).
    void cancelSync();

signals:
    // -1: no temporary folder (the synchronisation ends here, without
    // complete; the sentence names the local copy's folder); kWriteFailed:
    // the download could not be written (the same folder is named); -2: the
    // download could not replace the local copy; an HTTP
    // status other than 200 with the URL; a failed request's number and reason.
    void syncError(qint64 code, const QString &message);
    // The synchronisation has ended, successfully or not.
    void complete();
    // A download of the remote file is about to start.
    void updatingLocalContent();

protected:
    void Event_Error(QNetworkReply *request, const Attributes &attributes, qint64 errorNumber,
                     const QString &message) override;
    void Event_receivedFile(QNetworkReply *request, const Attributes &attributes,
                            const QString &url, int status, const QString &file) override;
    void Event_receivedHeaders(QNetworkReply *request, const Attributes &attributes,
                               const QString &url, int status) override;
    void Event_receivedContent(QNetworkReply *request, const Attributes &attributes,
                               const QString &url, int status, const QByteArray &content) override;

private:
    void downloadToTempFile();
    void finish();
    // The rest of a received download once it was accepted or refused.
    void takeDownload(const QString &file, const QByteArray &date, bool accepted);

    QString m_pendingDownload; // the temporary file of the running download
    bool m_downloadedFile = false;
    bool m_syncing = false;
    int m_generation = 0; // a cancelled synchronisation's answers are dropped
};
