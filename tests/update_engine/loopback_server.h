// A loopback HTTPS server with the test certificate: it reads each request's
// head and leaves the answer to the subclass.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>

class QSslSocket;

namespace updtest {

class LoopbackServer : public QObject {
    Q_OBJECT
public:
    LoopbackServer();
    ~LoopbackServer() override;

    // https://localhost:<port><path>
    QString url(const QString &path) const;

protected:
    // Called once for each request head read on the socket.
    virtual void request(QSslSocket *socket, const QByteArray &method, const QString &path) = 0;

private:
    void serve(QSslSocket *socket);

    QSslServer m_server;
    QList<QPointer<QSslSocket>> m_sockets;
};

} // namespace updtest
