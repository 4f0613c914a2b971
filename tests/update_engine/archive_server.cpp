#include "archive_server.h"

#include "test_pki.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace updtest {

ArchiveServer::ArchiveServer()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(testPki().serverCertificate);
    tls.setPrivateKey(testPki().serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

ArchiveServer::~ArchiveServer()
{
    for (const QPointer<QSslSocket> &socket : m_sockets)
        if (socket)
            socket->abort();
}

QString ArchiveServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_server.serverPort()).arg(path);
}

void ArchiveServer::serve(QSslSocket *socket)
{
    m_sockets.append(socket);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> request = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->remove(0, end + 4);
        const QString path = QString::fromLatin1(request.value(1));
        requested << path;
        answer(socket, path);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

void ArchiveServer::answer(QSslSocket *socket, const QString &path)
{
    const ArchiveAnswer a = answers.value(path, ArchiveAnswer{404, "Not here", "Content-Length", {}, {}, -1});
    QByteArray response = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Status") + "\r\n";
    if (!a.lengthName.isEmpty())
        response += a.lengthName + ": "
                    + (a.lengthValue.isEmpty() ? QByteArray::number(a.body.size()) : a.lengthValue) + "\r\n";
    if (!a.location.isEmpty())
        response += "Location: " + a.location + "\r\n";
    response += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (a.stallAfter >= 0) {
        socket->write(response + a.body.left(a.stallAfter));
        if (a.dripMs <= 0)
            return; // the rest never comes
        auto *drip = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(a.stallAfter);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = a.body] {
            socket->write(body.mid(*sent, 1000));
            *sent += 1000;
            if (*sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(a.dripMs);
        return;
    }
    socket->write(response + a.body);
    socket->disconnectFromHost();
}

} // namespace updtest
