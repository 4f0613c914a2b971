/*
 * Hands documents from a later start to the running program. The later start calls forward; the
 * running program calls listen, and what arrives comes back as documentReceived signals followed
 * by one activationRequested. The constructor picks the transport once. On a bus, forward calls
 * org.freedesktop.Application's Open or Activate on the name, and BusApplication answers. Without
 * a bus, forward writes NUL-ended paths to a local socket, and listenOnSocket's handler splits
 * them. Both sides check the peer's user id before they send or take anything. The receiving side
 * replies or reads first and emits later.
 */
#include "app_shell/document_forwarder.h"

#include "native/native_path.h"
#include "services/file_urls.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 << 20 is 1,048,576 bytes; a socket message larger than that is cut off and all of its paths
// are dropped.
constexpr qint64 kMaxMessage = 1 << 20; // a generous bound for a list of paths
// Bounds the socket's connect, write and disconnect waits; the bus call waits five times as long,
// 10,000 ms.
constexpr int kTimeoutMs = 2000;

// The other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket *socket)
{
    // SO_PEERCRED gives the credentials of the process at the other end. A socket without a
    // descriptor, or a failed query, counts as another user's.
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = int(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

const QString kApplicationInterface = QStringLiteral("org.freedesktop.Application");

// The program's object on the bus: org.freedesktop.Application's Activate and
// Open, answered first and carried out once the event loop runs again (a box
// that an item shows must not hold the caller).
class BusApplication : public QDBusVirtualObject {
public:
    explicit BusApplication(DocumentForwarder *forwarder) : m_forwarder(forwarder) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false leaves a message unhandled if it isn't a method call or names another
        // interface; a call without an interface is taken as one of this interface's.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (!message.interface().isEmpty() && message.interface() != kApplicationInterface)
            return false;
        const QString member = message.member();
        const QString signature = message.signature();
        // Both the name and the exact signature must match: Open takes a string array and a
        // dictionary, Activate a dictionary. Any other call, ActivateAction included, gets
        // NotSupported.
        const bool open = member == QLatin1String("Open") && signature == QLatin1String("asa{sv}");
        const bool activate = member == QLatin1String("Activate") && signature == QLatin1String("a{sv}");
        if (!open && !activate) {
            connection.send(message.createErrorReply(QDBusError::NotSupported,
                                                     QStringLiteral("Only Activate and Open are offered.")));
            return true;
        }
        // Nothing is taken from a program of another user.
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        // serviceUid asks the bus daemon for the uid behind the sender's connection; a failed
        // query is refused like another user.
        if (!uid.isValid() || uid.value() != ::getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                     QStringLiteral("Only the program's own user may hand items over.")));
            return true;
        }
        QList<pcore::BytePath> paths;
        if (open) {
            // Only the first argument's strings are read, each parsed strictly as a URL.
            for (const QString &uri : message.arguments().value(0).toStringList()) {
                // Only items on this computer with an absolute path are taken.
                const std::optional<pcore::BytePath> path = FileUrls::localPath(QUrl(uri, QUrl::StrictMode));
                // A URI that localPath turns into nothing, or into a relative path, is dropped
                // silently; the call still succeeds.
                if (path && path->bytes().starts_with('/'))
                    paths << *path;
            }
        }
        // The reply goes out before any item is carried out, so the caller's blocking call returns
        // at once; its success means accepted, not opened.
        connection.send(message.createReply());
        // The QPointer lets the queued lambda notice a forwarder deleted before the event loop ran
        // it.
        QPointer<DocumentForwarder> forwarder(m_forwarder);
        QMetaObject::invokeMethod(
            m_forwarder,
            [forwarder, paths] {
                if (!forwarder)
                    return;
                // Documents come first, in the caller's order, then one activation; an Activate
                // call emits only the activation.
                for (const pcore::BytePath &path : paths)
                    emit forwarder->documentReceived(path);
                emit forwarder->activationRequested();
            },
            Qt::QueuedConnection);
        return true;
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
            "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "</interface>");
    }

private:
    // Not owned here; the forwarder owns this object through m_busObject.
    DocumentForwarder *m_forwarder;
};

// The session's bus, when the session names one. Without the address the
// bus library would start a bus of its own; that is no session's.
std::optional<QDBusConnection> sessionBus()
{
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

} // namespace

const QString &DocumentForwarder::serviceName()
{
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program.
    static const QString name = QStringLiteral("com.zembrolix.tallowmere");
    return name;
}

const QString &DocumentForwarder::objectPath()
{
    // Built once, on the first call, like serviceName.
    static const QString path = QStringLiteral("/com/zembrolix/tallowmere");
    return path;
}

DocumentForwarder::DocumentForwarder(QObject *parent) : QObject(parent), m_bus(sessionBus())
{
    // Without a usable bus, the socket name is chosen now; it may be empty, and then forward and
    // listen both return false. With a bus, m_name stays empty.
    if (!m_bus)
        m_name = defaultName();
}

DocumentForwarder::DocumentForwarder(const QString &socketName, QObject *parent)
    : QObject(parent), m_name(socketName)
{
}

DocumentForwarder::DocumentForwarder(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

DocumentForwarder::~DocumentForwarder()
{
    // Only a bus forwarder has anything to give back, and only what listenOnBus actually took. The
    // object is unregistered in the body, before m_busObject is destroyed with the members. The
    // QLocalServer is a QObject child and goes with the forwarder.
    if (!m_bus)
        return;
    if (m_ownsName)
        m_bus->unregisterService(serviceName());
    if (m_busObject)
        m_bus->unregisterObject(objectPath());
}

bool DocumentForwarder::isPrivateFolder(const QByteArray &path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Checking
    // through the opened descriptor means fstat tests the very folder that was opened.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // No group or other bits may be set: 0700 passes, while 0750 and 0755 fail.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                    (st.st_mode & 077) == 0;
    ::close(fd);
    return ok;
}

QString DocumentForwarder::displayKey()
{
    const QString platform = QGuiApplication::platformName();
    QString display;
    // WAYLAND_DISPLAY may be a full path, and only its last part is kept:
    // "/run/user/1000/wayland-1" gives "wl-wayland-1", and an unset variable gives "wl-wayland-0".
    if (platform.startsWith(QLatin1String("wayland"))) {
        display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
        if (display.isEmpty())
            display = QStringLiteral("wayland-0");
        display = QStringLiteral("wl-") + display.section(QLatin1Char('/'), -1);
    } else {
        display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
        // ":1", ":1.0", "unix:1" and "unix/:1" are one display: the screen
        // number goes, and "unix" names the local socket as no host does.
        static const QRegularExpression name(QStringLiteral("^(?:unix/(?=:))?([^:]*)(:\\d+)(?:\\.\\d+)?$"));
        // ":1.0" gives ":1"; "unix:1" and "unix/:1" also give ":1"; "host:0.0" gives "host:0". A
        // DISPLAY that doesn't match stays as it is.
        const QRegularExpressionMatch m = name.match(display);
        if (m.hasMatch()) {
            const QString host = m.captured(1);
            display = (host == QLatin1String("unix") ? QString() : host) + m.captured(2);
        }
        // An unset DISPLAY leaves the key empty, which defaultName turns into the plain socket
        // name.
        if (!display.isEmpty())
            display = QStringLiteral("x11-") + display;
    }
    // Every other character becomes "_", so ":1" ends as "x11-_1" and "host:0" as "x11-host_0".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    return display.replace(unsafe, QStringLiteral("_"));
}

QString DocumentForwarder::defaultName()
{
    const QString key = displayKey();
    // The key "x11-_1" gives "/tallowmere-x11-_1.socket"; an empty key gives "/tallowmere.socket".
    const QString file = key.isEmpty() ? QStringLiteral("/tallowmere.socket")
                                       : QStringLiteral("/tallowmere-") + key + QStringLiteral(".socket");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative or non-private XDG_RUNTIME_DIR is passed over.
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return native::pathFromBytes(runtime) + file;
    // Without it (su, sudo): a folder of our own in the temporary folder. A
    // name taken by someone else, or by a link, gives no single instance.
    const QByteArray folder = native::pathBytes(QDir::tempPath()) + "/tallowmere-" + QByteArray::number(::getuid());
    // EEXIST is accepted so that a folder from an earlier run can be reused; isPrivateFolder then
    // rejects a folder of another owner, a link, or one open to others. For uid 1000 the folder is
    // "<temp>/tallowmere-1000".
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return native::pathFromBytes(folder) + file;
}

bool DocumentForwarder::forward(const QList<pcore::BytePath> &absolutePaths) const
{
    // The transport was fixed by the constructor; a forwarder never switches between bus and
    // socket.
    return m_bus ? forwardOnBus(absolutePaths) : forwardOnSocket(absolutePaths);
}

bool DocumentForwarder::listen()
{
    // Listens on the same transport that forward uses, so both ends of one session agree.
    return m_bus ? listenOnBus() : listenOnSocket();
}

bool DocumentForwarder::forwardOnBus(const QList<pcore::BytePath> &absolutePaths) const
{
    QDBusConnectionInterface *daemon = m_bus->interface();
    // No daemon interface, or a name nobody holds, means no running program, so false.
    if (!daemon || !daemon->isServiceRegistered(serviceName()).value())
        return false;
    // Nothing goes to a program of another user.
    const QDBusReply<uint> uid = daemon->serviceUid(serviceName());
    if (!uid.isValid() || uid.value() != ::getuid())
        return false;
    // Sends Activate when there are no paths, else Open. An empty platform_data map follows in
    // both cases, so the arguments match the signatures BusApplication checks: "asa{sv}" for Open
    // and "a{sv}" for Activate.
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), kApplicationInterface,
                                                       absolutePaths.isEmpty() ? QStringLiteral("Activate")
                                                                               : QStringLiteral("Open"));
    if (!absolutePaths.isEmpty()) {
        QStringList uris;
        for (const pcore::BytePath &path : absolutePaths)
            uris << QString::fromLatin1(native::fileURL(path).toEncoded());
        call << uris;
    }
    call << QVariantMap();
    // BlockWithGui: the answer may come from this very process (tests).
    const QDBusMessage reply = m_bus->call(call, QDBus::BlockWithGui, kTimeoutMs * 5);
    // Only a normal reply counts; an error reply, or no answer within 10,000 ms, gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DocumentForwarder::listenOnBus()
{
    // Returns early once the name is held. The object is registered only once and kept even if the
    // name request fails, so a later call only asks for the name again.
    if (m_ownsName)
        return true;
    if (!m_busObject) {
        auto object = std::make_unique<BusApplication>(this);
        if (!m_bus->registerVirtualObject(objectPath(), object.get()))
            return false;
        m_busObject = std::move(object);
    }
    // The name is the program's only when no one holds it: no queueing, no replacing.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus->interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    // Any answer other than ServiceRegistered, including a failed call, leaves m_ownsName false.
    m_ownsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_ownsName;
}

bool DocumentForwarder::forwardOnSocket(const QList<pcore::BytePath> &absolutePaths) const
{
    if (m_name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // No server within 2,000 ms means no running program.
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    // Nothing goes to a program of another user.
    if (!peerIsThisUser(&socket)) {
        socket.abort();
        return false;
    }
    QByteArray message;
    // An empty list sends an empty message; the receiver answers it with activationRequested only.
    for (const pcore::BytePath &path : absolutePaths) {
        // Paths are ended by a NUL byte: one holding a NUL (never an
        // argument's) would arrive cut, naming another item.
        if (!path.holdsNul())
            message += QByteArray::fromStdString(path.bytes()) + '\0';
    }
    socket.write(message);
    socket.flush();
    // Keeps waiting until every byte is written, or until one wait fails or times out.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kTimeoutMs)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    // Returns true once a peer of this user was reached, whether or not every byte went out.
    return true;
}

bool DocumentForwarder::listenOnSocket()
{
    // Calling listen again on a listening forwarder changes nothing.
    if (m_server)
        return true;
    if (m_name.isEmpty())
        return false;
    auto *server = new QLocalServer(this);
    // UserAccessOption restricts the socket file to its owner.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // listen fails when a file of that name exists. If a probe connects within 200 ms, a running
    // program holds the name and listen returns false. Otherwise the stale socket is removed and
    // listen is tried once more. On any failure the server is deleted and m_server stays null.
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
    // With this as the context, the handler is disconnected when the forwarder is destroyed.
    connect(server, &QLocalServer::newConnection, this, [this] {
        // Drains every connection that is pending when the signal fires.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // A socket of another user is aborted and deleted without anything being emitted.
            if (!peerIsThisUser(socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The buffer and the flag are shared by one connection's lambdas. finish can be
            // reached from disconnected and directly below, and the flag makes it run only once.
            auto buffer = std::make_shared<QByteArray>();
            auto finished = std::make_shared<bool>(false);
            auto finish = [this, socket, buffer, finished] {
                if (*finished)
                    return;
                *finished = true;
                *buffer += socket->readAll();
                // A message over the limit yields no documents, but the activation is still
                // emitted.
                if (buffer->size() <= kMaxMessage) {
                    // "/a\0/b\0" splits into "/a", "/b" and a trailing empty part, which isn't
                    // absolute and is dropped; a last path without its NUL is still taken.
                    const QList<QByteArray> parts = buffer->split('\0');
                    for (const QByteArray &part : parts) {
                        // Only absolute paths are taken; anything else is dropped.
                        if (part.startsWith('/'))
                            emit documentReceived(pcore::BytePath(part.toStdString()));
                    }
                }
                socket->deleteLater();
                emit activationRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
                *buffer += socket->readAll();
                // The abort ends the connection, so the oversized message yields no documents.
                if (buffer->size() > kMaxMessage)
                    socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, finish);
            // The peer may have written and closed before this handler ran, and no disconnected
            // signal comes then, so finish runs now on what was already received.
            if (socket->state() == QLocalSocket::UnconnectedState)
                finish();
        }
    });
    return true;
}
