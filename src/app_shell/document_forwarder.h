// One running program per user: a second start hands the documents named on
// its command line to the running program and ends.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

class DocumentForwarder : public QObject {
    Q_OBJECT
public:
    // name: the socket name; the default is private to the user.
    explicit DocumentForwarder(const QString &name = defaultName(), QObject *parent = nullptr);
    ~DocumentForwarder() override;

    static QString defaultName();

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
