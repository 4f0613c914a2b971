// The one kind of script this platform runs:
//
//   do shell script "<command>" [with prompt "<text>"] [with administrator privileges]
//
// Strings are written between double quotes with \" for a quote and \\ for a
// backslash (\n, \r and \t stand for those control characters). The command
// runs as the argument vector /bin/sh -c <command>; with administrator
// privileges through the elevation program (pkexec) unless the process
// already runs as root. Every run starts in a session of its own, without a
// controlling terminal, and pkexec is told not to use its terminal prompt:
// with no authentication agent it fails at once instead of waiting.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <optional>

namespace native {

struct ShellScriptRequest {
    QString command;
    QString prompt;
    bool administrator = false;
    // When not empty, this argument vector (program first) runs in place of
    // /bin/sh -c command: a program that a polkit action names, so that the
    // authentication dialog shows that action's own message.
    QStringList program = {};
    // The command's standard input is a pipe that stays open, and closes when
    // the run is given up (or has ended); otherwise it is /dev/null.
    bool inputUntilGivenUp = false;
};

struct ShellScriptError {
    qint64 number = 0;
    QString message;
    qsizetype location = 0; // the part of the source the error is about
    qsizetype length = 0;
};

// A string literal that reads back as text.
QString quotedScriptString(const QString &text);

// The request a source describes, or nothing with error set (number -2740,
// the message and the range of the offending text).
std::optional<ShellScriptRequest> parseShellScript(const QString &source, ShellScriptError &error);

// The program that runs a command as administrator is the build's: pkexec,
// only when the process is not already root. A build with the test settings
// (native/test_settings.h) takes $TALLOWMERE_ELEVATION_PROGRAM instead, and
// always uses it; nothing can choose another while the program runs.

struct ShellScriptResult {
    bool ok = false;
    QString output;          // standard output without its final line end
    ShellScriptError error;  // when not ok
};

// One run of a request. Error numbers: the command's exit status; -128 when
// the user dismissed the authentication; 127 when nothing could be started
// (pkexec also answers 127 when it could not ask for authentication).
// Destroying a run that has not ended gives it up: its standard input closes
// and its process group is sent SIGKILL (which fails for a group that runs as
// another user); nothing waits for it.
class ShellScriptProcess : public QObject {
    Q_OBJECT
public:
    explicit ShellScriptProcess(QObject *parent = nullptr);
    ~ShellScriptProcess() override;

    // The argument vector a request runs as (program first).
    static QStringList argumentVector(const ShellScriptRequest &request);

    void start(const ShellScriptRequest &request);
    // Waits (without a time limit) until the run has ended.
    void waitForFinished();
    bool isRunning() const;
    const ShellScriptResult &result() const { return m_result; }
    // What the command has written to its error output so far.
    const QByteArray &errorOutput() const { return m_errorOutput; }

signals:
    void finished();

private:
    void complete();

    QProcess *m_process;
    bool m_elevated = false;
    bool m_running = false;
    ShellScriptResult m_result;
    QByteArray m_errorOutput;
};

// Runs a request to its end.
ShellScriptResult runShellScript(const ShellScriptRequest &request);

} // namespace native
