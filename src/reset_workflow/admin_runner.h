// The administrator step of a run: one "do shell script" with administrator
// privileges, run without blocking the event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

// What came back from an administrator script. No error information means
// the script ran and succeeded.
struct adminResult {
    bool hasError = false;                // error information came back
    std::optional<qint64> errorNumber;    // "NSAppleScriptErrorNumber" when present
    QString errorMessage;                 // description of the error

    static adminResult success() { return {}; }
    static adminResult failure(std::optional<qint64> number, const QString &message)
    {
        adminResult r;
        r.hasError = true;
        r.errorNumber = number;
        r.errorMessage = message;
        return r;
    }
};

// What the administrator step is asked to run: the fixed retry program with
// its arguments, or else an administrator shell script; and the question the
// authentication dialog asks.
struct adminRequest {
    QStringList program;  // the program first; empty for a script
    QString script;
    QString prompt;
};

class adminRunner {
public:
    using doneHandler = std::function<void(const adminResult &)>;

    virtual ~adminRunner() = default;

    // Starts the request with administrator privileges. `done` is called
    // exactly once, from the event loop and never from inside start(),
    // unless cancel() comes first.
    virtual void start(const adminRequest &request, doneHandler done) = 0;

    // Gives up a started script: ends its process and drops its answer.
    virtual void cancel() = 0;

    // What the started script has written to its error output so far.
    virtual QByteArray errorOutput() const { return {}; }
};
