// Commands run as the administrator: the system asks the user to
// authenticate, then runs them in the background so that the windows stay
// responsive meanwhile.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace native {
class NSAppleScriptRun;
}

// How an administrator run ended: no error, or the error's number (when the
// system gave one) and message.
struct AdminOutcome {
    bool failed = false;
    std::optional<qint64> errorNumber;
    QString errorMessage;
};

class AdminCommandRun : public QObject {
    Q_OBJECT
public:
    // Starts the shell commands with the prompt shown to the user. The run
    // ends its own process group when it is given up, which is how that
    // reaches commands running as another user.
    AdminCommandRun(const QString &commands, const QString &prompt, QObject *parent = nullptr);
    // Gives a run that has not finished up; it then reports nothing.
    ~AdminCommandRun() override;

    // After finished().
    const AdminOutcome &outcome() const { return m_outcome; }
    // What the commands have written to their error output so far.
    QByteArray errorOutput() const;

signals:
    // Always from the event loop.
    void finished();

private:
    void complete();

    std::unique_ptr<native::NSAppleScriptRun> m_run;
    AdminOutcome m_outcome;
};
