#include "app_shell/document_forwarder.h"

#include "native/native_path.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxMessage = 1 << 20; // a generous bound for a list of paths
constexpr int kTimeoutMs = 2000;

// The other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket *socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = int(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

DocumentForwarder::DocumentForwarder(const QString &name, QObject *parent)
    : QObject(parent), m_name(name)
{
}

DocumentForwarder::~DocumentForwarder() = default;

bool DocumentForwarder::isPrivateFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                    (st.st_mode & 077) == 0;
    ::close(fd);
    return ok;
}

QString DocumentForwarder::defaultName()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return native::pathFromBytes(runtime) + QStringLiteral("/tallowmere.socket");
    // Without it (su, sudo): a folder of our own in the temporary folder. A
    // name taken by someone else, or by a link, gives no single instance.
    const QByteArray folder = native::pathBytes(QDir::tempPath()) + "/tallowmere-" + QByteArray::number(::getuid());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return native::pathFromBytes(folder) + QStringLiteral("/tallowmere.socket");
}

bool DocumentForwarder::forward(const QStringList &absolutePaths) const
{
    if (m_name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    // Nothing goes to a program of another user.
    if (!peerIsThisUser(&socket)) {
        socket.abort();
        return false;
    }
    QByteArray message;
    for (const QString &path : absolutePaths)
        message += native::pathBytes(path) + '\0';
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
    if (m_name.isEmpty())
        return false;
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
            if (!peerIsThisUser(socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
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
                        const QString path = native::pathFromBytes(part);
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
