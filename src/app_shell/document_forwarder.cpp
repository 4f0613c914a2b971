#include "app_shell/document_forwarder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <unistd.h>

namespace {

constexpr qint64 kMaxMessage = 1 << 20; // a generous bound for a list of paths
constexpr int kTimeoutMs = 2000;

} // namespace

DocumentForwarder::DocumentForwarder(const QString &name, QObject *parent)
    : QObject(parent), m_name(name)
{
}

DocumentForwarder::~DocumentForwarder() = default;

QString DocumentForwarder::defaultName()
{
    // The per-user runtime folder is private; without it the socket goes to
    // the temporary folder under a per-user name, reachable by this user only.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tallowmere.socket");
    return QDir::tempPath() + QStringLiteral("/tallowmere-") + QString::number(getuid()) +
           QStringLiteral(".socket");
}

bool DocumentForwarder::forward(const QStringList &absolutePaths) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    QByteArray message;
    for (const QString &path : absolutePaths)
        message += path.toUtf8() + '\0';
    socket.write(message);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kTimeoutMs)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    return true;
}

bool DocumentForwarder::listen()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // A socket left by a program that died: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(200) || !QLocalServer::removeServer(m_name) ||
            !server->listen(m_name)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto finished = std::make_shared<bool>(false);
            auto finish = [this, socket, buffer, finished] {
                if (*finished)
                    return;
                *finished = true;
                *buffer += socket->readAll();
                if (buffer->size() <= kMaxMessage) {
                    const QList<QByteArray> parts = buffer->split('\0');
                    for (const QByteArray &part : parts) {
                        const QString path = QString::fromUtf8(part);
                        // Only absolute paths are taken; anything else is dropped.
                        if (path.startsWith(QLatin1Char('/')))
                            emit documentReceived(path);
                    }
                }
                socket->deleteLater();
                emit activationRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
                *buffer += socket->readAll();
                if (buffer->size() > kMaxMessage)
                    socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, finish);
            if (socket->state() == QLocalSocket::UnconnectedState)
                finish();
        }
    });
    return true;
}
