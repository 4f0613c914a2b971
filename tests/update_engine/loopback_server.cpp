/*
 * Accepts TLS connections on a loopback port with the test certificate, gathers each socket's
 * bytes until a request head is complete, and passes its method and path to the subclass's
 * request. Sockets are held through guarded pointers, so the destructor aborts only those still
 * alive.
 */
#include "loopback_server.h"

#include "test_pki.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <memory>

namespace updtest {

LoopbackServer::LoopbackServer()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(testPki().serverCertificate);
    tls.setPrivateKey(testPki().serverKey);
    // Clients are not asked for a certificate; only the server proves itself.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    // Port 0 lets the system choose a free port, which url reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackServer::~LoopbackServer()
{
    for (const QPointer<QSslSocket> &socket : m_sockets)
        if (socket)
            socket->abort();
}

QString LoopbackServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_server.serverPort()).arg(path);
}

void LoopbackServer::serve(QSslSocket *socket)
{
    m_sockets.append(socket);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting the request line on spaces gives the method first and the path second; value()
        // yields an empty array for a missing part.
        const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
        // Drops the head and its blank line; request bodies are not read, and any later bytes stay
        // buffered for the next head.
        buffer->remove(0, end + 4);
        request(socket, line.value(0), QString::fromLatin1(line.value(1)));
    });
    // Once the socket is deleted its guarded pointer turns null, so the destructor skips it.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace updtest
