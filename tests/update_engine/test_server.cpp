#include "test_server.h"

#include "test_pki.h"

#include <QSslConfiguration>
#include <QSslSocket>

namespace updtest {

TestServer::TestServer()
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

TestServer::~TestServer()
{
    for (const QPointer<QSslSocket> &socket : m_sockets)
        if (socket)
            socket->abort();
}

QString TestServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_server.serverPort()).arg(path);
}

void TestServer::serve(QSslSocket *socket)
{
    m_sockets.append(socket);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray method = buffer->left(buffer->indexOf(' '));
        buffer->remove(0, end + 4);
        if (method == "HEAD")
            ++heads;
        else if (method == "GET")
            ++gets;
        if (!stall)
            answer(socket, method);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

void TestServer::answer(QSslSocket *socket, const QByteArray &method)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status)
                          + (status == 200 ? " OK" : " Status") + "\r\n";
    if (!lastModified.isEmpty())
        response += "Last-Modified: " + lastModified + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (method != "HEAD")
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace updtest
