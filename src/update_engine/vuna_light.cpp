/*
 * Wraps a QNetworkAccessManager for requests to URL, keeping each reply in m_requests with its
 * attributes, optional target file and failure flags. createNewSocket builds and sends a request
 * and wires the reply's signals. handleHeaders records the response headers once, handleReadyRead
 * streams a file body to disk with size and write checks, and handleFinished picks one outcome in
 * a fixed order of priority and passes it to one Event_ method. The base Event_ methods re-emit
 * their arguments as signals. destroySocket removes the entry and frees the reply, and each
 * handler first looks the reply up so that dropped replies are ignored.
 */
#include "update_engine/vuna_light.h"

#include "native/path_files.h"
#include "platform_core/plain_file.h"
#include "update_engine/update_errors.h"
#include "update_engine/update_folders.h"
#include "update_engine/update_settings.h"
#include "update_engine/update_signature.h"

#include <QAbstractNetworkCache>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const QString kCommand = QStringLiteral("command");
const QString kFolderItem = QStringLiteral("folderItem");

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isFollowedRedirect(QNetworkReply *reply, int status)
{
    // A redirect counts only with a Location header; a 3xx status without one is a final answer.
    return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

QString megabytes(qint64 bytes)
{
    // Three significant digits: 4194304 bytes gives "4 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3) + QStringLiteral(" MB");
}

} // namespace

const QString VUNALight::kWriteErrno = QStringLiteral("writeErrno");

VUNALight::VUNALight(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

VUNALight::~VUNALight()
{
    // Disconnecting before the abort keeps the aborted replies' finished signals from reaching the
    // object being destroyed.
    for (auto &[reply, request] : m_requests) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void VUNALight::abortAll()
{
    // Nothing is emitted when there was nothing to abort.
    if (m_requests.empty())
        return;
    for (auto &[reply, request] : m_requests) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // No Event_ method runs for the aborted requests, since their signals were cut first.
    m_requests.clear();
    emit connectionChanged();
}

void VUNALight::setAdditionalCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCertificates = certificates;
}

void VUNALight::flushCache()
{
    // The manager keeps no response cache; requests ask the network every time.
    if (m_manager->cache())
        m_manager->cache()->clear();
}

void VUNALight::getHeaders()
{
    createNewSocket("HEAD", QString());
}

void VUNALight::getContent()
{
    createNewSocket("GET", QString());
}

void VUNALight::getFile(const QString &path)
{
    createNewSocket("GET", path);
}

bool VUNALight::validateSignedData(const QByteArray &data, QByteArray &payload,
                                   QString &error) const
{
    return UpdateSignature::validateSignedData(signingPublicKey, data, payload, error);
}

void VUNALight::createNewSocket(const QByteArray &method, const QString &file)
{
    QNetworkRequest request{QUrl(URL)};
    // A reply that stays idle this long is aborted; handleFinished reports the resulting
    // cancellation as a timeout.
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // The body comes as sent: a packed one is unpacked by its reader, on
    // the pool, never here on the window's thread.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_extraCertificates.isEmpty()) {
        // The default configuration is copied, and only its CA list is replaced, and only when
        // extra certificates were given.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(UpdateSettings::systemAnd(m_extraCertificates));
        request.setSslConfiguration(tls);
    }

    Request entry;
    entry.attributes.insert(kCommand, QString::fromLatin1(method));
    if (!file.isEmpty()) {
        entry.attributes.insert(kFolderItem, file);
        // The target file is created before the request is sent; a failed open is only recorded
        // here and reported when the reply finishes.
        entry.file = std::make_unique<QFile>();
        // A new file is the program's own: readable by this user only.
        if (!native::openFile(*entry.file, file, QIODevice::WriteOnly, 0600)) {
            entry.fileFailed = true;
            entry.openErrno = errno;
        }
    }

    // Only HEAD is treated specially; any other method is sent as GET.
    QNetworkReply *reply = method == "HEAD" ? m_manager->head(request) : m_manager->get(request);
    // The entry is stored before connecting, so the first signal already finds it.
    m_requests.emplace(reply, std::move(entry));
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { handleHeaders(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { handleReadyRead(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                if (m_requests.count(reply))
                    emit receiveProgress(reply, attributesOf(reply), received, total);
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleFinished(reply); });
    if (m_deadlineMs > 0) {
        // The timer has the reply as its context, so it never fires for a freed reply, and the
        // lookup ignores a reply already removed.
        QTimer::singleShot(m_deadlineMs, reply, [this, reply] {
            auto it = m_requests.find(reply);
            if (it == m_requests.end())
                return;
            // The flag is set before the queued abort, so handleFinished reports the deadline
            // rather than a cancellation.
            it->second.deadlinePassed = true;
            stopLater(reply);
        });
    }
    emit connectionChanged();
}

VUNALight::Attributes VUNALight::attributesOf(QNetworkReply *reply) const
{
    auto it = m_requests.find(reply);
    return it == m_requests.end() ? Attributes() : it->second.attributes;
}

void VUNALight::handleHeaders(QNetworkReply *reply)
{
    auto it = m_requests.find(reply);
    const int status = statusOf(reply);
    // Headers are handled once per reply; status 0 means no HTTP response has arrived yet.
    if (it == m_requests.end() || it->second.headersSeen || status == 0)
        return;
    // A redirect the manager is still following is skipped so that the final response's headers
    // count; once finished, a redirect is skipped only when the redirection limit was hit.
    if (isFollowedRedirect(reply, status) && (reply->isRunning() || UpdateErrors::tooManyRedirections(reply)))
        return; // the manager follows it; the final response's headers count
    it->second.headersSeen = true;
    // A download announced as larger than allowed is not taken at all.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Only file downloads are capped, and only when a limit is set and a length was announced;
    // without a length, the count of received bytes catches it later.
    if (it->second.file && m_maximumFileSize > 0 && length.isValid() && length.toLongLong() > m_maximumFileSize) {
        it->second.tooLarge = true;
        stopLater(reply);
    }
    // These members hold the latest response's values, and each request's headers overwrite them.
    remoteModificationDate = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    remoteContentSize = QString::fromLatin1(reply->rawHeader("Content-Length"));
    remoteLocation = QString::fromLatin1(reply->rawHeader("Location"));
    remoteContentEncoding = reply->rawHeader("Content-Encoding");
    // Copied first, because the handler may start new requests or remove this one, and the command
    // is read from the copy afterwards.
    const Attributes attributes = it->second.attributes;
    Event_receivedHeaders(reply, attributes, reply->url().toString(), status);
    // A HEAD needs nothing more once its headers are seen.
    if (attributes.value(kCommand).toString() == QLatin1String("HEAD"))
        destroySocket(reply);
}

void VUNALight::handleReadyRead(QNetworkReply *reply)
{
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    Request &request = it->second;
    // Bodies for memory stay in the reply; a closed reply has nothing left to read.
    if (!request.file || !reply->isOpen())
        return; // a body for memory is read when the reply has finished
    // Read even when the data is then dropped, so a failed or oversized download does not keep
    // buffering.
    const QByteArray chunk = reply->readAll();
    if (request.fileFailed || request.tooLarge || request.writeErrno != 0 || chunk.isEmpty())
        return;
    // Received bytes are counted before writing, so the chunk that crosses the limit is never
    // written: with a 4 MiB limit, a chunk bringing the total to 4 MiB plus one byte is dropped.
    request.written += chunk.size();
    if (m_maximumFileSize > 0 && request.written > m_maximumFileSize) {
        request.tooLarge = true;
        stopLater(reply);
        return;
    }
    // The first write that fails ends the transfer.
    const int fd = request.file->handle();
    // writeAll returns an errno value, or 0 on success, and writes straight to the QFile's
    // descriptor.
    if (const int why = pcore::writeAll(fd, std::string_view(chunk.constData(), size_t(chunk.size()))); why != 0) {
        request.writeErrno = why;
        stopLater(reply);
    }
}

void VUNALight::stopLater(QNetworkReply *reply)
{
    // Queued, so the abort and the finished signal it causes come after the current handler has
    // returned.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void VUNALight::handleFinished(QNetworkReply *reply)
{
    // For a HEAD this may already remove the entry, hence the lookup after it; headersSeen makes a
    // second call do nothing.
    handleHeaders(reply); // a reply may end without a separate headers signal
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    // Writes what is left of a file body before the outcome is judged.
    handleReadyRead(reply);
    Attributes attributes = it->second.attributes;
    const int status = statusOf(reply);
    const QString url = reply->url().toString();

    const Request &request = it->second;
    // The errno of a write failure goes into the attributes: the write's own, else the open's,
    // else EIO.
    if (request.writeErrno != 0 || request.fileFailed)
        attributes.insert(kWriteErrno, request.writeErrno != 0 ? request.writeErrno
                                       : request.openErrno != 0 ? request.openErrno
                                                                : EIO);
    const QString path = attributes.value(kFolderItem).toString();
    // Outcomes are tested in this order, so an abort for size or deadline is reported as such, not
    // as the cancellation it causes.
    if (request.tooLarge) {
        Event_Error(reply, attributes, kTooLarge,
                    QStringLiteral("The server sent more than %1, far more than the update information ever "
                                   "takes, so the download was stopped and nothing of it was used.")
                        .arg(megabytes(m_maximumFileSize)));
    } else if (request.writeErrno != 0) {
        const QFileInfo file(path);
        Event_Error(reply, attributes, kWriteFailed,
                    UpdateFolders::writeFailure(request.writeErrno, file.path(), file.fileName()));
    } else if (request.deadlinePassed) {
        Event_Error(reply, attributes, kDeadlinePassed,
                    QStringLiteral("The server did not send everything within %1 seconds. Please try again later.")
                        .arg(m_deadlineMs / 1000.0));
    } else if (UpdateErrors::tooManyRedirections(reply)) {
        Event_Error(reply, attributes, reply->error(), reply->errorString());
    } else if (status != 0 && status != 200) {
        Event_Error(reply, attributes, status, url);
    } else if (reply->error() != QNetworkReply::NoError) {
        // A cancellation that gets this far comes from an abort not flagged above, and is reported
        // as the transfer timeout.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            Event_Error(reply, attributes, QNetworkReply::TimeoutError,
                        QStringLiteral("The server did not answer within %1 seconds.")
                            .arg(m_timeoutMs / 1000.0));
        else
            Event_Error(reply, attributes, reply->error(), reply->errorString());
    } else if (QFile *file = it->second.file.get()) {
        // Closed before the path is handed on, so the file is complete when it is read.
        file->close();
        const int openErrno = it->second.openErrno;
        // A file that never opened received nothing, even though the request succeeded, so it is
        // reported as a write failure.
        if (it->second.fileFailed) {
            const QFileInfo info(path);
            Event_Error(reply, attributes, kWriteFailed,
                        UpdateFolders::writeFailure(openErrno != 0 ? openErrno : EIO, info.path(), info.fileName()));
        } else {
            Event_receivedFile(reply, attributes, url, status, path);
        }
    } else {
        // A body for memory is read whole only now, once the reply has finished.
        Event_receivedContent(reply, attributes, url, status,
                              reply->isOpen() ? reply->readAll() : QByteArray());
    }
    // Each finished reply leaves m_requests here, after its Event_ method has run.
    destroySocket(reply);
}

void VUNALight::destroySocket(QNetworkReply *reply)
{
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    m_requests.erase(it);
    // Signals are cut so that a HEAD still running does not reach the handlers again.
    reply->disconnect(this);
    // A HEAD ends with its headers; its reply is let finish, then freed.
    if (reply->isRunning())
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    else
        reply->deleteLater();
    // connectionChanged fires only when the last request is gone.
    if (m_requests.empty())
        emit connectionChanged();
}

void VUNALight::Event_Error(QNetworkReply *request, const Attributes &attributes,
                            qint64 errorNumber, const QString &message)
{
    // The base handlers only re-emit; subclasses such as VUNAFileSync override them to act on the
    // outcome.
    emit Error(request, attributes, errorNumber, message);
}

void VUNALight::Event_receivedContent(QNetworkReply *request, const Attributes &attributes,
                                      const QString &url, int status, const QByteArray &content)
{
    emit receivedContent(request, attributes, url, status, content);
}

void VUNALight::Event_receivedHeaders(QNetworkReply *request, const Attributes &attributes,
                                      const QString &url, int status)
{
    emit receivedHeaders(request, attributes, url, status);
}

void VUNALight::Event_receivedFile(QNetworkReply *request, const Attributes &attributes,
                                   const QString &url, int status, const QString &file)
{
    emit receivedFile(request, attributes, url, status, file);
}
