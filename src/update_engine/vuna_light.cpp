#include "update_engine/vuna_light.h"

#include "native/path_files.h"
#include "update_engine/update_signature.h"

#include <QAbstractNetworkCache>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>

namespace {

const QString kCommand = QStringLiteral("command");
const QString kFolderItem = QStringLiteral("folderItem");

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isFollowedRedirect(QNetworkReply *reply, int status)
{
    return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

} // namespace

VUNALight::VUNALight(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

VUNALight::~VUNALight()
{
    for (auto &[reply, request] : m_requests) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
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
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (!m_extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCertificates);
        request.setSslConfiguration(tls);
    }

    Request entry;
    entry.attributes.insert(kCommand, QString::fromLatin1(method));
    if (!file.isEmpty()) {
        entry.attributes.insert(kFolderItem, file);
        entry.file = std::make_unique<QFile>();
        // A new file is the program's own: readable by this user only.
        if (!native::openFile(*entry.file, file, QIODevice::WriteOnly, 0600)) {
            entry.fileFailed = true;
            entry.openErrno = errno;
        }
    }

    QNetworkReply *reply = method == "HEAD" ? m_manager->head(request) : m_manager->get(request);
    m_requests.emplace(reply, std::move(entry));
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { handleHeaders(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { handleReadyRead(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                if (m_requests.count(reply))
                    emit receiveProgress(reply, attributesOf(reply), received, total);
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleFinished(reply); });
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
    if (it == m_requests.end() || it->second.headersSeen || status == 0)
        return;
    if (isFollowedRedirect(reply, status) && reply->isRunning())
        return; // the manager follows it; the final response's headers count
    it->second.headersSeen = true;
    remoteModificationDate = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    remoteContentSize = QString::fromLatin1(reply->rawHeader("Content-Length"));
    const Attributes attributes = it->second.attributes;
    Event_receivedHeaders(reply, attributes, reply->url().toString(), status);
    if (attributes.value(kCommand).toString() == QLatin1String("HEAD"))
        destroySocket(reply);
}

void VUNALight::handleReadyRead(QNetworkReply *reply)
{
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    Request &request = it->second;
    if (!request.file || !reply->isOpen())
        return; // a body for memory is read when the reply has finished
    const QByteArray chunk = reply->readAll();
    if (!request.fileFailed && request.file->write(chunk) != chunk.size())
        request.fileFailed = true;
}

void VUNALight::handleFinished(QNetworkReply *reply)
{
    handleHeaders(reply); // a reply may end without a separate headers signal
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    handleReadyRead(reply);
    const Attributes attributes = it->second.attributes;
    const int status = statusOf(reply);
    const QString url = reply->url().toString();

    if (status != 0 && status != 200) {
        Event_Error(reply, attributes, status, url);
    } else if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            Event_Error(reply, attributes, QNetworkReply::TimeoutError,
                        QStringLiteral("The server did not answer within %1 seconds.")
                            .arg(m_timeoutMs / 1000.0));
        else
            Event_Error(reply, attributes, reply->error(), reply->errorString());
    } else if (QFile *file = it->second.file.get()) {
        file->close();
        const QString path = attributes.value(kFolderItem).toString();
        const int openErrno = it->second.openErrno;
        if (openErrno != 0)
            Event_Error(reply, attributes, QFileDevice::OpenError,
                        QStringLiteral("Cannot write \"%1\": %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(openErrno))));
        else if (it->second.fileFailed)
            Event_Error(reply, attributes, file->error(),
                        QStringLiteral("Cannot write \"%1\": %2").arg(path, file->errorString()));
        else
            Event_receivedFile(reply, attributes, url, status, path);
    } else {
        Event_receivedContent(reply, attributes, url, status,
                              reply->isOpen() ? reply->readAll() : QByteArray());
    }
    destroySocket(reply);
}

void VUNALight::destroySocket(QNetworkReply *reply)
{
    auto it = m_requests.find(reply);
    if (it == m_requests.end())
        return;
    m_requests.erase(it);
    reply->disconnect(this);
    // A HEAD ends with its headers; its reply is let finish, then freed.
    if (reply->isRunning())
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    else
        reply->deleteLater();
    if (m_requests.empty())
        emit connectionChanged();
}

void VUNALight::Event_Error(QNetworkReply *request, const Attributes &attributes,
                            qint64 errorNumber, const QString &message)
{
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
