// A loopback HTTPS server for archive downloads: each path has its own
// answer (status, body, a chosen or missing length header, a redirection,
// or a body that stops part-way and leaves the connection open).
#pragma once

#include "loopback_server.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace updtest {

struct ArchiveAnswer {
    int status = 200;
    QByteArray body;
    // The length header's name as sent; empty sends none and ends the body
    // by closing the connection.
    QByteArray lengthName = "Content-Length";
    // The length header's value; empty: the body's size.
    QByteArray lengthValue;
    QByteArray location; // sent when set
    // Sends only this many bytes of the body at once (-1: all); the rest
    // then comes 1000 bytes every dripMs, or never when dripMs is 0.
    qsizetype stallAfter = -1;
    int dripMs = 0;
    // Sends bytes without end (64 KiB every few milliseconds) after the head.
    bool endless = false;
};

class ArchiveServer : public LoopbackServer {
public:
    QMap<QString, ArchiveAnswer> answers; // by path; others get 404
    QStringList requested;                // paths, in order

protected:
    void request(QSslSocket *socket, const QByteArray &method, const QString &path) override;
};

} // namespace updtest
