// UpdateDownload: the transfer of one update archive. A GET of the address
// over HTTPS (certificate validation on, 60 s idle time-out, no content
// encoding) whose body goes into an ArchiveFile of the destination
// ("<destination>.part", written through the descriptor that created it);
// the destination itself is never written here. Events come in the
// order headers (of the final response, after redirects), progress, then
// either the received part file or a failure. Once a second while bytes
// arrive, a progress line (bytes, speed, time remaining) is raised; once a
// second while none arrive for a while, a line saying the server is silent.
// A transfer too slow to end in reasonable time fails (see Pace).
// Cancelling, a failure and the destruction of a running transfer remove
// the part file; a received one is the caller's (takeReceivedFile) to
// verify, name or discard.
#pragma once

#include "native/native_path.h"
#include "platform_core/byte_path.h"
#include "platform_core/held_folder.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <mutex>

class ArchiveFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class UpdateDownload : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // How slow a transfer may be: it fails when fewer than windowBytes came
    // in a window of windowMs, or, with a signed size, when it has taken
    // longer than graceMs and the size at floorBytesPerSecond. A dripping
    // server cannot hold it for ever. A value of 0 leaves its rule out.
    struct Pace {
        qint64 windowBytes = 32 * 1024;
        int windowMs = 60000;
        qint64 floorBytesPerSecond = 16 * 1024;
        qint64 graceMs = 10 * 60 * 1000;
    };
    static constexpr int kTransferTimeoutMs = 60000;
    static constexpr int kProgressPeriodMs = 1000;
    // Nothing received for this long: the progress line says the server is silent.
    static constexpr int kStalledAfterMs = 3000;
    // Most bytes received and not yet on disk; the rest waits in the reply.
    static constexpr qint64 kMaxPendingBytes = 16 * 1024 * 1024;
    // Most bytes taken from the reply at once.
    static constexpr qint64 kReadPieceBytes = 1024 * 1024;

    explicit UpdateDownload(QObject *parent = nullptr);
    ~UpdateDownload() override;

    // The file name of an archive address: the last segment of the URL's
    // path (query and fragment ignored, percent-decoded); "update.deb" when
    // that is "", ".", ".." or holds a "/". Its direction and format controls
    // become marks (FeedText::shown), so that the name shows as it is
    // everywhere: in the save dialog, the boxes, the log and the file manager.
    static QString archiveFileName(const QString &url);
    // "<destination>.part".
    static QString partFileName(const QString &destination);
    // The progress line for the bytes received, the total (< 0: unknown) and
    // the bytes that came in the last period: "<received> of <total> at
    // <speed>/s. <remaining> remaining...", or "<received> at <speed>/s."
    // while the total is unknown. Empty when nothing came in the period.
    static QString progressLine(qint64 received, qint64 total, qint64 delta, int periodMs);
    // The line while nothing arrives: "<received> [of <total>] received. The
    // server has not answered for <duration>."
    static QString stalledLine(qint64 received, qint64 total, int quietMs);

    // Certificates trusted in addition to the system's.
    void setAdditionalCaCertificates(const QList<QSslCertificate> &certificates);
    void setTransferTimeout(int ms) { m_timeoutMs = ms; }
    void setPace(const Pace &pace) { m_pace = pace; }

    // Starts the transfer; a transfer still running is cancelled first. An
    // old part file is replaced (never through a link). False, with error
    // set, when the part file cannot be made: nothing is sent then (and
    // startErrno says why). A received file not taken is forgotten then. A transfer that brings more than limit bytes
    // (when above 0) fails as soon as it does; so does the first failed write.
    bool start(const QString &url, const pcore::BytePath &destination, QString &error, qint64 limit = 0);
    int startErrno() const { return m_startErrno; }
    // Stops the transfer and removes its part file; no event follows, and
    // no byte is written once it returns.
    void cancel();
    bool isRunning() const { return m_reply != nullptr; }
    // The file of the last fileReceived, once; nothing after that.
    std::shared_ptr<ArchiveFile> takeReceivedFile();

    const pcore::BytePath &destination() const { return m_destination; }
    // The part file's path, as shown.
    QString partFile() const { return partFileName(native::pathFromBytes(m_destination)); }
    // From the last progress report: bytes received, and the total (-1 unknown).
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }

signals:
    // The final response's headers, as name and value pairs in the order sent.
    void headersReceived(const QString &url, int status, const UpdateDownload::Headers &headers);
    // Bytes received so far and the total (-1 while unknown).
    void progressed(qint64 received, qint64 total);
    // Once a period while new bytes arrived (see progressLine).
    void progressLineChanged(const QString &line);
    // The whole body is in the part file; the transfer has ended.
    void fileReceived(const QString &url, int status, const QString &partFile);
    // The transfer failed: a network error number and message, a final
    // status other than 200 and the address, or -1 and a failure to write
    // the part file; the part file is gone.
    void failed(qint64 number, const QString &message);

private:
    void onHeaders();
    void onReadyRead();
    void onFinished();
    void onTick();
    void endTransfer(bool removePart);
    // The part file of one transfer, written on the writer's thread.
    // The lock is held while the writer writes, so that a closed sink
    // takes no more bytes.
    struct Sink {
        std::mutex lock;
        pcore::UniqueFd fd; // closed when the transfer ends
        int error = 0; // the first write that failed
    };
    void written(const std::shared_ptr<Sink> &sink, qsizetype size, int error);
    // Ends a received transfer once all of its body is on disk.
    void finishWhenWritten();
    // Ends the transfer, removes the part file and raises failed.
    void fail(qint64 number, const QString &message);
    // Whether the transfer keeps the pace; called once a period.
    bool keepsPace();

    QNetworkAccessManager *m_manager;
    QTimer *m_progressCalculator;
    QNetworkReply *m_reply = nullptr;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<ArchiveFile> m_file; // of the running transfer
    std::shared_ptr<ArchiveFile> m_receivedFile;
    QThread m_writer;
    QObject *m_writerSide = nullptr; // lives on m_writer
    qint64 m_pendingBytes = 0;
    bool m_replyDone = false;
    bool m_syncing = false; // the received file is being synced to disk
    bool m_readQueued = false; // another piece of the body is to be read
    QString m_finalUrl;
    int m_finalStatus = 0;
    QList<QSslCertificate> m_extraCertificates;
    pcore::BytePath m_destination;
    int m_timeoutMs = kTransferTimeoutMs;
    bool m_headersSeen = false;
    bool m_lengthKnown = false;
    qint64 m_limit = 0;
    int m_partSlot = -1;
    int m_startErrno = 0;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_lastValue = 0;
    int m_quietMs = 0;
    Pace m_pace;
    QElapsedTimer m_started;
    qint64 m_windowStartBytes = 0;
    qint64 m_windowStartMs = 0;
};
