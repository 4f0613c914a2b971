// One running program per desktop session: a second start hands the
// documents named on its command line to the running program and ends.
//
// With a session bus, the program owns the name com.zembrolix.tallowmere and
// answers the freedesktop org.freedesktop.Application interface there: a
// second start calls Open with the items' file URIs (every byte of a name
// kept), or Activate without items. Without a session bus, a socket keyed by
// the display stands in; it lives in a folder private to the user. Either
// way each side talks only to a peer of its own user id.
#pragma once

#include "platform_core/byte_path.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QDBusVirtualObject;

class DocumentForwarder : public QObject {
    Q_OBJECT
public:
    static const QString &serviceName();
    static const QString &objectPath();

    // This desktop session's: the session bus when the session names one
    // (DBUS_SESSION_BUS_ADDRESS) and it answers, else the socket for this
    // display.
    explicit DocumentForwarder(QObject *parent = nullptr);
    // The private socket at socketName. An empty name forwards nothing and
    // never listens.
    explicit DocumentForwarder(const QString &socketName, QObject *parent = nullptr);
    // The given message bus.
    explicit DocumentForwarder(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DocumentForwarder() override;

    // Whether this forwarder works on a bus (else on the socket).
    bool usesBus() const { return m_bus.has_value(); }

    // "tallowmere-<display>.socket" in $XDG_RUNTIME_DIR when that folder is
    // the user's own and closed to others, else in "tallowmere-<uid>" of the
    // temporary folder, made 0700 without following a link; "" when neither
    // is private.
    static QString defaultName();
    // The display this program shows on, as a file name part: X11 displays
    // without their screen number, Wayland sockets by name; "" without one.
    static QString displayKey();
    // The folder path when it is a real folder (not a link) owned by this
    // user and closed to everyone else.
    static bool isPrivateFolder(const QByteArray &path);

    // Sends the paths to a running program; false when none answers.
    bool forward(const QList<pcore::BytePath> &absolutePaths) const;
    // Starts listening for later starts; false when that fails (on a bus:
    // also when another program owns the name).
    bool listen();

signals:
    // An absolute path that a later start asked to open.
    void documentReceived(const pcore::BytePath &path);
    // A later start reached this program (after its documents, if any).
    void activationRequested();

private:
    bool forwardOnBus(const QList<pcore::BytePath> &absolutePaths) const;
    bool listenOnBus();
    bool forwardOnSocket(const QList<pcore::BytePath> &absolutePaths) const;
    bool listenOnSocket();

    QString m_name;
    QLocalServer *m_server = nullptr;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<QDBusVirtualObject> m_busObject;
    bool m_ownsName = false;
};
