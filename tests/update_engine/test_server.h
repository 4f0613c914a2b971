// A loopback HTTPS server for the update tests. It serves one body at any
// path with a chosen status and "Last-Modified" text, or stalls, and counts
// the HEAD and GET requests it answered.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>

class QSslSocket;

namespace updtest {

class TestServer : public QObject {
    Q_OBJECT
public:
    TestServer();
    ~TestServer() override;

    // https://localhost:<port><path>
    QString url(const QString &path = QStringLiteral("/tallowmere/tallowmere.qvuf")) const;

    int status = 200;
    QByteArray body;
    QByteArray lastModified = "Mon, 14 Dec 2026 00:00:00 GMT"; // empty: no header
    bool stall = false; // accept requests and never answer

    int heads = 0;
    int gets = 0;

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const QByteArray &method);

    QSslServer m_server;
    QList<QPointer<QSslSocket>> m_sockets;
};

} // namespace updtest
