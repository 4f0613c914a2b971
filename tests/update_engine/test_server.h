// A loopback HTTPS server for the update tests. It serves one body at any
// path with a chosen status and "Last-Modified" text, or stalls, and counts
// the HEAD and GET requests it answered.
#pragma once

#include "loopback_server.h"

#include <QByteArray>
#include <QString>

namespace updtest {

class TestServer : public LoopbackServer {
public:
    // https://localhost:<port><path>
    QString url(const QString &path = QStringLiteral("/tallowmere/tallowmere.qvuf")) const
    {
        return LoopbackServer::url(path);
    }

    int status = 200;
    QByteArray body;
    QByteArray lastModified = "Mon, 14 Dec 2026 00:00:00 GMT"; // empty: no header
    bool stall = false; // accept requests and never answer
    int dripMs = 0;     // > 0: the body comes 2 bytes every dripMs
    QByteArray contentEncoding; // sent as "Content-Encoding" when set
    QByteArray location;        // sent as "Location" when set

    int heads = 0;
    int gets = 0;

protected:
    void request(QSslSocket *socket, const QByteArray &method, const QString &path) override;
};

} // namespace updtest
