#include "update_engine/update_download.h"

#include "native/native_path.h"
#include "utilities/formatting.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the part file for writing, replacing an old one; a link or anything
// else that is not a plain file in its place is refused.
int openPartFile(const QString &path, QString &error)
{
    const QByteArray native = native::pathBytes(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = QStringLiteral("\"%1\" is in the way and is not a file.").arg(path);
            return -1;
        }
        if (::unlink(native.constData()) != 0) {
            error = errnoText(errno);
            return -1;
        }
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        error = QStringLiteral("Cannot create \"%1\": %2").arg(path, errnoText(errno));
    return fd;
}

} // namespace

UpdateDownload::UpdateDownload(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_progressCalculator(new QTimer(this))
{
    m_progressCalculator->setInterval(kProgressPeriodMs);
    connect(m_progressCalculator, &QTimer::timeout, this, &UpdateDownload::onTick);
}

UpdateDownload::~UpdateDownload()
{
    cancel();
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
        return QStringLiteral("update") + name;
    return name;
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
    const QString rate = TAV2020::formatBytes(std::uint64_t(speed)) + QStringLiteral("ps.");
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

bool UpdateDownload::start(const QString &url, const QString &destination, QString &error)
{
    cancel();
    const int fd = openPartFile(partFileName(destination), error);
    if (fd < 0)
        return false;
    m_file = std::make_unique<QFile>();
    if (!m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = m_file->errorString();
        m_file.reset();
        ::unlink(native::pathBytes(partFileName(destination)).constData());
        return false;
    }
    m_destination = destination;
    m_headersSeen = false;
    m_lengthKnown = false;
    m_writeFailed = false;
    m_received = 0;
    m_total = -1;
    m_lastValue = 0;
    m_quietMs = 0;

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The body's bytes as stored, so that their count is the archive's size.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCertificates);
        request.setSslConfiguration(tls);
    }
    m_reply = m_manager->get(request);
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
    if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location") && m_reply->isRunning())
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
    if (!m_reply || !m_headersSeen || !m_file)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    if (!m_writeFailed && m_file->write(chunk) != chunk.size())
        m_writeFailed = true;
    // The bytes counted are the bytes taken, whenever they came.
    m_received += chunk.size();
    emit progressed(m_received, m_total);
}

void UpdateDownload::onFinished()
{
    if (!m_reply)
        return;
    onHeaders();
    if (!m_reply)
        return; // the headers' listener cancelled
    onReadyRead();
    const int status = statusOf(m_reply);
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString url = m_reply->url().toString();
    const QString errorText = m_reply->errorString();

    qint64 number = 0;
    QString message;
    if (status != 0 && status != 200) {
        number = status;
        message = url;
    } else if (error == QNetworkReply::OperationCanceledError) {
        number = QNetworkReply::TimeoutError;
        message = QStringLiteral("The server did not answer within %1 seconds.").arg(m_timeoutMs / 1000.0);
    } else if (error != QNetworkReply::NoError) {
        number = error;
        message = errorText;
    } else if (m_writeFailed || !m_file->flush()) {
        // The program's own failure: a negative number, the reason in words.
        number = -1;
        message = QStringLiteral("Cannot write \"%1\": %2").arg(partFile(), m_file->errorString());
    }

    const bool failure = !message.isEmpty();
    const QString part = partFile();
    endTransfer(failure);
    if (failure)
        emit failed(number, message);
    else
        emit fileReceived(url, status, part);
}

void UpdateDownload::onTick()
{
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
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    if (removePart)
        ::unlink(native::pathBytes(partFile()).constData());
}
