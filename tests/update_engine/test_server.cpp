#include "test_server.h"

#include <QSslSocket>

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
    response += "Connection: close\r\n\r\n";
    if (method != "HEAD")
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace updtest
