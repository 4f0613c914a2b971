/*
 * Answers each request on the loopback TLS socket using the server's public fields. Every HEAD and
 * GET is counted before stall is checked, so a stalled server still counts it. The reply carries
 * the status line, the optional headers and a Content-Length of the whole body, and the connection
 * closes after sending. When dripMs is set, a GET gets the headers at once and the body two bytes
 * per timer tick.
 */
#include "test_server.h"

#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace updtest {

void TestServer::request(QSslSocket *socket, const QByteArray &method, const QString &)
{
    if (method == "HEAD")
        ++heads;
    else if (method == "GET")
        ++gets;
    if (stall)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status)
                          + (status == 200 ? " OK" : " Status") + "\r\n";
    if (!lastModified.isEmpty())
        response += "Last-Modified: " + lastModified + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!contentEncoding.isEmpty())
        response += "Content-Encoding: " + contentEncoding + "\r\n";
    if (!location.isEmpty())
        response += "Location: " + location + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (method != "HEAD" && dripMs > 0) {
        socket->write(response);
        auto *drip = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The timer is a child of the socket, so it is deleted with the socket. sent is shared so
        // that each tick resumes where the last one stopped; with a 5-byte body, ticks send bytes
        // 0-1, 2-3 and 4, then disconnect.
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, bytes = body] {
            socket->write(bytes.mid(*sent, 2));
            *sent += 2;
            if (*sent >= bytes.size()) {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(dripMs);
        return;
    }
    // A HEAD reply keeps the Content-Length of the full body but sends no body.
    if (method != "HEAD")
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace updtest
