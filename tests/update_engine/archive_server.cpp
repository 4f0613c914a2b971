/*
 * Answers each request on the loopback server with the ArchiveAnswer stored for its path, and
 * records the path in order. An unknown path gets a 404 with an empty body. The answer is then
 * sent in one of three ways: an endless stream, a body that stalls and may then drip, or the whole
 * body at once.
 */
#include "archive_server.h"

#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace updtest {

void ArchiveServer::request(QSslSocket *socket, const QByteArray &, const QString &path)
{
    requested << path;
    const ArchiveAnswer a = answers.value(path, ArchiveAnswer{404, "Not here", "Content-Length", {}, {}, -1});
    QByteArray response = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Status") + "\r\n";
    if (!a.lengthName.isEmpty())
        response += a.lengthName + ": "
                    + (a.lengthValue.isEmpty() ? QByteArray::number(a.body.size()) : a.lengthValue) + "\r\n";
    if (!a.location.isEmpty())
        response += "Location: " + a.location + "\r\n";
    response += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (a.endless) {
        socket->write(response);
        auto *pump = new QTimer(socket);
        // Tops up only while less than 1 MiB is still queued, so the unsent data stays bounded.
        // The timer is parented to the socket and goes away with it.
        connect(pump, &QTimer::timeout, socket, [socket] {
            if (socket->bytesToWrite() < (1 << 20))
                socket->write(QByteArray(64 * 1024, 'x'));
        });
        pump->start(2);
        return;
    }
    if (a.stallAfter >= 0) {
        socket->write(response + a.body.left(a.stallAfter));
        if (a.dripMs <= 0)
            return; // the rest never comes
        auto *drip = new QTimer(socket);
        // The count sent so far is kept outside the lambda, so every tick adds to the same number.
        auto sent = std::make_shared<qsizetype>(a.stallAfter);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = a.body] {
            socket->write(body.mid(*sent, 1000));
            *sent += 1000;
            // Closes only once the whole body has gone out.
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
