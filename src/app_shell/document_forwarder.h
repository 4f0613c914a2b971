// One running program per user: a second start hands the documents named on
// its command line to the running program and ends. The socket lives in a
// folder private to the user, and each side talks only to a peer of its own
// user id. Paths travel as bytes (native/native_path.h keeps them whole).
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

class DocumentForwarder : public QObject {
    Q_OBJECT
public:
    // name: the socket's path; the default is private to the user. An empty
    // name forwards nothing and never listens.
    explicit DocumentForwarder(const QString &name = defaultName(), QObject *parent = nullptr);
    ~DocumentForwarder() override;

    // "tallowmere.socket" in $XDG_RUNTIME_DIR when that folder is the user's
    // own and closed to others, else in "tallowmere-<uid>" of the temporary
    // folder, made 0700 without following a link; "" when neither is private.
    static QString defaultName();
    // The folder path when it is a real folder (not a link) owned by this
    // user and closed to everyone else.
    static bool isPrivateFolder(const QByteArray &path);

    // Sends the paths to a running program; false when none answers.
    bool forward(const QStringList &absolutePaths) const;
    // Starts listening for later starts; false when that fails.
    bool listen();

signals:
    // An absolute path that a later start asked to open.
    void documentReceived(const QString &path);
    // A later start reached this program (after its documents, if any).
    void activationRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
