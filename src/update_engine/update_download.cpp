#include "update_engine/update_download.h"

#include "platform_core/descriptors.h"
#include "platform_core/ending_removals.h"
#include "platform_core/plain_file.h"
#include "update_engine/archive_file.h"
#include "update_engine/feed_text.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_settings.h"
#include "utilities/formatting.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The name, shortened when "<name>.part" would not fit in a folder entry
// (255 bytes): the stem loses whole characters, the extension stays.
QString fittedName(const QString &name)
{
    constexpr qsizetype kRoom = 255 - 5;
    if (name.toUtf8().size() <= kRoom)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > 32)
        extension.clear();
    QString stem = extension.isEmpty() ? name : name.left(dot);
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > kRoom) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

} // namespace

UpdateDownload::UpdateDownload(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_progressCalculator(new QTimer(this))
{
    m_writerSide = new QObject;
    m_writerSide->moveToThread(&m_writer);
    m_writer.start();
    m_progressCalculator->setInterval(kProgressPeriodMs);
    connect(m_progressCalculator, &QTimer::timeout, this, &UpdateDownload::onTick);
}

UpdateDownload::~UpdateDownload()
{
    cancel();
    // No answer of the writer can arrive once it has stopped.
    m_writer.quit();
    m_writer.wait();
    delete m_writerSide;
}

QString UpdateDownload::archiveFileName(const QString &url)
{
    // The last segment as sent, then decoded: an encoded "/" never splits it.
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(u'/') || name.contains(QChar(0)))
        return QStringLiteral("update.deb");
    // A name that is only an extension would be hidden: it gets a stem.
    if (name.startsWith(u'.'))
        return fittedName(QStringLiteral("update") + FeedText::shown(name));
    return fittedName(FeedText::shown(name));
}

QString UpdateDownload::partFileName(const QString &destination)
{
    return destination + QStringLiteral(".part");
}

QString UpdateDownload::progressLine(qint64 received, qint64 total, qint64 delta, int periodMs)
{
    if (delta <= 0 || periodMs <= 0)
        return QString();
    const double speed = double(delta) / (double(periodMs) / 1000.0);
    const QString rate = TAV2020::formatBytes(std::uint64_t(speed)) + QStringLiteral("/s.");
    const QString got = TAV2020::formatBytes(std::uint64_t(std::max<qint64>(received, 0)));
    if (total <= 0 || received > total)
        return got + QStringLiteral(" at ") + rate;
    const double remaining = double(total - received) / speed;
    return got + QStringLiteral(" of ") + TAV2020::formatBytes(std::uint64_t(total))
           + QStringLiteral(" at ") + rate + u' '
           + TAV2020::formatTimeDuration(remaining, TAV2020::kDurationWords)
           + QStringLiteral(" remaining...");
}

QString UpdateDownload::stalledLine(qint64 received, qint64 total, int quietMs)
{
    QString got = TAV2020::formatBytes(std::uint64_t(std::max<qint64>(received, 0)));
    if (total > 0 && received <= total)
        got += QStringLiteral(" of ") + TAV2020::formatBytes(std::uint64_t(total));
    return got + QStringLiteral(" received. The server has not answered for ")
           + TAV2020::formatTimeDuration(double(quietMs) / 1000.0, TAV2020::kDurationWords) + u'.';
}

void UpdateDownload::setAdditionalCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCertificates = certificates;
}

bool UpdateDownload::start(const QString &url, const pcore::BytePath &destination, QString &error, qint64 limit)
{
    cancel();
    m_receivedFile.reset();
    m_startErrno = 0;
    m_file = ArchiveFile::create(destination, error, m_startErrno);
    if (!m_file)
        return false;
    m_sink = std::make_shared<Sink>();
    // The writer has a descriptor of its own, closed when the transfer ends;
    // the file's own stays for its checks.
    m_sink->fd = pcore::copyDescriptor(m_file->descriptor());
    if (!m_sink->fd.valid()) {
        m_startErrno = errno;
        error = errnoText(m_startErrno);
        m_file->discard();
        m_file.reset();
        m_sink.reset();
        return false;
    }
    m_pendingBytes = 0;
    m_replyDone = false;
    m_syncing = false;
    m_partSlot = pcore::removeAtEnding(m_file->partPath());
    m_destination = destination;
    m_limit = limit;
    m_headersSeen = false;
    m_lengthKnown = false;
    m_received = 0;
    m_total = -1;
    m_lastValue = 0;
    m_quietMs = 0;
    m_started.start();
    m_windowStartBytes = 0;
    m_windowStartMs = 0;

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirections are followed only to secure addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The body's bytes as stored, so that their count is the archive's size.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(UpdateSettings::systemAnd(m_extraCertificates));
        request.setSslConfiguration(tls);
    }
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kMaxPendingBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
    m_progressCalculator->start();
    return true;
}

void UpdateDownload::cancel()
{
    if (m_reply)
        endTransfer(true);
}

void UpdateDownload::onHeaders()
{
    if (!m_reply || m_headersSeen)
        return;
    const int status = statusOf(m_reply);
    if (status == 0)
        return;
    // A redirection the manager follows: the final response's headers count.
    if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location")
        && (m_reply->isRunning() || UpdateErrors::tooManyRedirections(m_reply)))
        return;
    m_headersSeen = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_lengthKnown = length.isValid();
    // Without a length header the total stays unknown, also at the end.
    m_total = m_lengthKnown ? length.toLongLong() : -1;
    const QPointer<QNetworkReply> reply = m_reply;
    emit headersReceived(m_reply->url().toString(), status, m_reply->rawHeaderPairs());
    if (reply && reply == m_reply)
        onReadyRead();
}

void UpdateDownload::onReadyRead()
{
    // While the disk is behind, the body waits in the reply (whose buffer is
    // bounded, so the server waits too).
    if (!m_reply || !m_headersSeen || !m_sink || m_pendingBytes >= kMaxPendingBytes)
        return;
    // A piece at a time, the event loop running between pieces.
    const QByteArray chunk = m_reply->read(std::min(kReadPieceBytes, kMaxPendingBytes - m_pendingBytes));
    if (m_reply->bytesAvailable() > 0 && !m_readQueued) {
        m_readQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_readQueued = false;
                onReadyRead();
            },
            Qt::QueuedConnection);
    }
    if (chunk.isEmpty()) {
        finishWhenWritten();
        return;
    }
    m_received += chunk.size();
    // Nothing beyond the signed size is taken: the transfer ends at once.
    if (m_limit > 0 && m_received > m_limit) {
        fail(-1, QStringLiteral("The server sent more than the %1 that the update is signed for, so the download "
                                "was stopped and nothing of it was kept. Please contact Zembrolix as there may be "
                                "a configuration error.")
                     .arg(TAV2020::formatBytes(std::uint64_t(m_limit))));
        return;
    }
    // The part file is written on the writer's thread; its answer comes back here.
    m_pendingBytes += chunk.size();
    const std::shared_ptr<Sink> sink = m_sink;
    QMetaObject::invokeMethod(
        m_writerSide,
        [this, sink, chunk] {
            std::unique_lock<std::mutex> held(sink->lock);
            if (sink->error == 0 && sink->fd.valid()) {
                sink->error = pcore::writeAll(sink->fd.get(), std::string_view(chunk.constData(), size_t(chunk.size())));
            }
            const int error = sink->error;
            held.unlock();
            QMetaObject::invokeMethod(
                this, [this, sink, size = chunk.size(), error] { written(sink, size, error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    emit progressed(m_received, m_total);
}

void UpdateDownload::written(const std::shared_ptr<Sink> &sink, qsizetype size, int error)
{
    if (sink != m_sink)
        return; // a transfer that has ended
    m_pendingBytes -= size;
    // The first write that fails ends the transfer.
    if (error != 0) {
        const QFileInfo part(partFile());
        fail(-1, UpdateFolders::writeFailure(error, part.path(), part.fileName()));
        return;
    }
    onReadyRead();
    finishWhenWritten();
}

void UpdateDownload::finishWhenWritten()
{
    if (!m_reply || !m_replyDone || m_pendingBytes > 0 || m_reply->bytesAvailable() > 0 || m_syncing)
        return;
    // The file reaches the disk on the writer's thread, so that no later
    // small write on the window's thread waits for it.
    m_syncing = true;
    const std::shared_ptr<Sink> sink = m_sink;
    QMetaObject::invokeMethod(
        m_writerSide,
        [this, sink] {
            // Synced through a copy of the descriptor: a cancel need not wait.
            std::unique_lock<std::mutex> held(sink->lock);
            const pcore::UniqueFd copy = sink->fd.valid() ? pcore::copyDescriptor(sink->fd.get()) : pcore::UniqueFd();
            held.unlock();
            if (copy.valid())
                pcore::syncData(copy.get());
            QMetaObject::invokeMethod(
                this,
                [this, sink] {
                    if (sink != m_sink)
                        return;
                    const QString part = partFile();
                    const QString url = m_finalUrl;
                    const int status = m_finalStatus;
                    m_receivedFile = m_file;
                    endTransfer(false);
                    emit fileReceived(url, status, part);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void UpdateDownload::fail(qint64 number, const QString &message)
{
    endTransfer(true);
    emit failed(number, message);
}

void UpdateDownload::onFinished()
{
    if (!m_reply)
        return;
    onHeaders();
    if (!m_reply)
        return; // the headers' listener cancelled
    onReadyRead();
    if (!m_reply)
        return; // the body broke a limit or could not be written
    const int status = statusOf(m_reply);
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString url = m_reply->url().toString();
    const QString errorText = m_reply->errorString();

    qint64 number = 0;
    QString message;
    if (UpdateErrors::tooManyRedirections(m_reply)) {
        number = error;
        message = errorText;
    } else if (status != 0 && status != 200) {
        number = status;
        message = url;
    } else if (error == QNetworkReply::OperationCanceledError) {
        number = QNetworkReply::TimeoutError;
        message = QStringLiteral("The server did not answer within %1 seconds.").arg(m_timeoutMs / 1000.0);
    } else if (error != QNetworkReply::NoError) {
        number = error;
        message = errorText;
    }

    if (!message.isEmpty()) {
        fail(number, message);
        return;
    }
    // The whole body is in: done once the last of it is on disk.
    m_replyDone = true;
    m_finalUrl = url;
    m_finalStatus = status;
    finishWhenWritten();
}

bool UpdateDownload::keepsPace()
{
    // Once all has come, or while our own disk holds the body back, the
    // server is not the one to blame.
    const qint64 elapsed = m_started.elapsed();
    if (m_replyDone)
        return true;
    if (m_pendingBytes >= kMaxPendingBytes) {
        m_windowStartMs = elapsed;
        m_windowStartBytes = m_received;
    }
    if (m_pace.floorBytesPerSecond > 0 && m_limit > 0
        && elapsed > m_pace.graceMs + m_limit * 1000 / m_pace.floorBytesPerSecond)
        return false;
    if (m_pace.windowBytes > 0 && m_pace.windowMs > 0 && elapsed - m_windowStartMs >= m_pace.windowMs) {
        if (m_received - m_windowStartBytes < m_pace.windowBytes)
            return false;
        m_windowStartMs = elapsed;
        m_windowStartBytes = m_received;
    }
    return true;
}

void UpdateDownload::onTick()
{
    if (!keepsPace()) {
        fail(-1, QStringLiteral("The server is sending the update too slowly for the download to finish in "
                                "reasonable time, so it was stopped and nothing of it was kept. Please try again "
                                "later."));
        return;
    }
    const int period = m_progressCalculator->interval();
    const qint64 delta = m_received - m_lastValue;
    const QString line = progressLine(m_received, m_total, delta, period);
    if (line.isEmpty()) {
        // Nothing came: once that lasts, the line says so.
        m_quietMs += period;
        if (m_quietMs >= kStalledAfterMs)
            emit progressLineChanged(stalledLine(m_received, m_total, m_quietMs));
        return;
    }
    m_quietMs = 0;
    m_lastValue = m_received;
    emit progressLineChanged(line);
}

void UpdateDownload::endTransfer(bool removePart)
{
    m_progressCalculator->stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // Stopped from the loop, never from inside one of the reply's own signals.
    if (reply->isRunning())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    reply->deleteLater();
    // Writes still queued find the file closed: none lands after this.
    if (m_sink) {
        const std::lock_guard<std::mutex> held(m_sink->lock);
        m_sink->fd.reset();
    }
    m_sink.reset();
    m_pendingBytes = 0;
    m_replyDone = false;
    m_syncing = false;
    pcore::keepAtEnding(m_partSlot);
    m_partSlot = -1;
    if (removePart && m_file)
        m_file->discard();
    m_file.reset();
}

std::shared_ptr<ArchiveFile> UpdateDownload::takeReceivedFile()
{
    return std::exchange(m_receivedFile, nullptr);
}
