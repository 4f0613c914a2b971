/*
 * Parses the one "do shell script" form into a ShellScriptRequest and runs it as a child process.
 * Reader walks the source by position; when it fails, it fills ShellScriptError with a location
 * and a length. parseShellScript takes the command string and then the prompt and administrator
 * clauses, in either order and each at most once. ShellScriptProcess builds the argument vector
 * and wraps it in the elevation program when asked. It starts the child in a new session, gathers
 * error output as it arrives, and turns the ending into a ShellScriptResult in complete, which
 * acts once per start.
 */
#include "native/shell_script.h"

#include "native/test_settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace native {

namespace {

constexpr qint64 kSyntaxError = -2740;
constexpr qint64 kUserCancelled = -128;
constexpr qint64 kNotStarted = 127;
constexpr int kElevationDismissed = 126;

// A small reader over the source: skips blanks, matches words and strings.
class Reader {
public:
    // Holds a reference, so the source must outlive the Reader.
    explicit Reader(const QString &source) : m_s(source) {}

    void skipBlanks()
    {
        while (m_pos < m_s.size() && (m_s[m_pos] == u' ' || m_s[m_pos] == u'\t'))
            ++m_pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_s.size();
    }
    // Matches words separated by blanks, each as a whole word.
    bool words(const QStringList &list)
    {
        const qsizetype start = m_pos;
        for (qsizetype i = 0; i < list.size(); ++i) {
            qsizetype before = m_pos;
            skipBlanks();
            // From the second word on, at least one blank must come before each word. A failure at
            // any word rewinds to where matching began, so a partial match consumes nothing.
            bool separated = i == 0 || m_pos > before;
            const QString &w = list[i];
            // Whole word only: "do" does not match the start of "done".
            bool wholeWord = QStringView(m_s).mid(m_pos).startsWith(w) &&
                             (m_pos + w.size() >= m_s.size() || !isWordChar(m_s[m_pos + w.size()]));
            if (!separated || !wholeWord) {
                m_pos = start;
                return false;
            }
            m_pos += w.size();
        }
        return true;
    }
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
    std::optional<QString> string(ShellScriptError &error)
    {
        skipBlanks();
        if (m_pos >= m_s.size() || m_s[m_pos] != u'"')
            return fail(error, QStringLiteral("Expected a string between double quotes."), 1);
        // Kept so that an unclosed string is reported from its opening quote onward.
        qsizetype open = m_pos++;
        QString text;
        while (m_pos < m_s.size()) {
            QChar c = m_s[m_pos++];
            if (c == u'"')
                return text;
            if (c != u'\\') {
                text += c;
                continue;
            }
            if (m_pos >= m_s.size())
                break;
            QChar e = m_s[m_pos++];
            switch (e.unicode()) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            default:
                // Steps back to the backslash so that the two-character error covers it; in "a\qb"
                // the error lies on \q.
                m_pos -= 2;
                return fail(error, QStringLiteral("Unknown escape sequence in a string."), 2);
            }
        }
        m_pos = open;
        // The length runs from the opening quote to the end of the source.
        return fail(error, QStringLiteral("Expected \" but found end of script."), m_s.size() - open);
    }
    std::nullopt_t fail(ShellScriptError &error, const QString &message, qsizetype length)
    {
        error.number = kSyntaxError;
        error.message = message;
        error.location = m_pos;
        // The length is clamped to the text left after the location, and never goes below 0.
        error.length = std::max<qsizetype>(0, std::min(length, m_s.size() - m_pos));
        return std::nullopt;
    }
    qsizetype rest() const { return m_s.size() - m_pos; }

private:
    const QString &m_s;
    qsizetype m_pos = 0;
};

bool runningAsRoot()
{
    return geteuid() == 0;
}

// pkexec never falls back to its own prompt on a terminal: without the
// desktop's authentication agent it fails at once.
QStringList elevatedVector(const QString &program, const QStringList &argv)
{
    QStringList out{program};
    // Only the file name is compared, so /usr/bin/pkexec gets the flag as well.
    if (QFileInfo(program).fileName() == QLatin1String("pkexec"))
        out << QStringLiteral("--disable-internal-agent");
    // For example, pkexec with /bin/sh -c cmd gives pkexec --disable-internal-agent /bin/sh -c
    // cmd.
    return out + argv;
}

} // namespace

QString quotedScriptString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

std::optional<ShellScriptRequest> parseShellScript(const QString &source, ShellScriptError &error)
{
    Reader r(source);
    ShellScriptRequest request;
    if (!r.words({"do", "shell", "script"}))
        return r.fail(error, QStringLiteral("Only \"do shell script\" can be run here."), r.rest());
    auto command = r.string(error);
    if (!command)
        return std::nullopt;
    request.command = *command;
    bool prompted = false;
    // A repeated clause or any other text fails with an error range covering the rest of the
    // source.
    while (!r.atEnd()) {
        if (!prompted && r.words({"with", "prompt"})) {
            auto prompt = r.string(error);
            if (!prompt)
                return std::nullopt;
            request.prompt = *prompt;
            prompted = true;
        } else if (!request.administrator && r.words({"with", "administrator", "privileges"})) {
            request.administrator = true;
        } else {
            return r.fail(error, QStringLiteral("Expected end of line but found more script text."),
                          r.rest());
        }
    }
    return request;
}

ShellScriptProcess::ShellScriptProcess(QObject *parent) : QObject(parent), m_process(new QProcess(this))
{
    // Both a normal end and a failed start go through complete, which ignores a second call.
    connect(m_process, &QProcess::finished, this, [this] { complete(); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { m_errorOutput += m_process->readAllStandardError(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            complete();
    });
    // A session of its own: its group ends with the run, and it has no
    // controlling terminal, so nothing it starts can wait on one.
    m_process->setChildProcessModifier([] { setsid(); });
}

ShellScriptProcess::~ShellScriptProcess()
{
    // There is nothing to give up when no run was started or the process has already ended.
    if (!m_running || m_process->state() == QProcess::NotRunning)
        return;
    // Given up: the process lives on its own until it has ended, or until
    // the application ends.
    m_process->disconnect(this);
    // Reparented so that deleting this object does not delete the QProcess; it deletes itself once
    // it finishes.
    m_process->setParent(QCoreApplication::instance());
    QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    m_process->closeWriteChannel();
    if (m_process->processId() > 0)
        ::kill(-pid_t(m_process->processId()), SIGKILL);
}

QStringList ShellScriptProcess::argumentVector(const ShellScriptRequest &request)
{
    QStringList argv = request.program;
    if (argv.isEmpty())
        argv = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), request.command};
    if (!request.administrator)
        return argv;
    // A non-empty test setting replaces pkexec and is used even when the process already runs as
    // root.
    QString program = QString::fromLocal8Bit(native::testSetting("TALLOWMERE_ELEVATION_PROGRAM"));
    if (program.isEmpty()) {
        if (runningAsRoot())
            return argv;
        program = QStringLiteral("pkexec");
    }
    return elevatedVector(program, argv);
}

void ShellScriptProcess::start(const ShellScriptRequest &request)
{
    QStringList argv = argumentVector(request);
    ShellScriptRequest plain = request;
    plain.administrator = false;
    // Elevated only when wrapping changed the program. Running as root with no test program leaves
    // /bin/sh first, so an exit of 126 keeps its plain meaning.
    m_elevated = request.administrator && argv.first() != argumentVector(plain).first();
    m_result = {};
    m_errorOutput.clear();
    m_running = true;
    // Otherwise standard input stays the default pipe, which stays open until the run ends or the
    // destructor closes it.
    if (!request.inputUntilGivenUp)
        m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(argv.first(), argv.mid(1));
}

void ShellScriptProcess::waitForFinished()
{
    while (m_running) {
        // If waiting fails while the process is no longer running and complete has not run yet,
        // complete is called here so the loop cannot spin.
        if (!m_process->waitForFinished(-1) && m_running && m_process->state() == QProcess::NotRunning)
            complete();
    }
}

bool ShellScriptProcess::isRunning() const
{
    return m_running;
}

void ShellScriptProcess::complete()
{
    if (!m_running)
        return;
    m_running = false;
    QString out = QString::fromUtf8(m_process->readAllStandardOutput());
    m_errorOutput += m_process->readAllStandardError();
    QString err = QString::fromUtf8(m_errorOutput).trimmed();
    // Only one line end is dropped: "a\n\n" becomes "a\n".
    if (out.endsWith(u'\n'))
        out.chop(1);
    m_result.output = out;
    if (m_process->error() == QProcess::FailedToStart) {
        m_result.error.number = kNotStarted;
        m_result.error.message = m_process->errorString();
    } else if (m_process->exitStatus() == QProcess::CrashExit) {
        m_result.error.number = -1;
        m_result.error.message = QStringLiteral("The command was ended by a signal.");
    } else if (m_process->exitCode() == 0) {
        m_result.ok = true;
    } else if (m_elevated && m_process->exitCode() == kElevationDismissed) {
        m_result.error.number = kUserCancelled;
        m_result.error.message = QStringLiteral("User canceled.");
    } else {
        m_result.error.number = m_process->exitCode();
        m_result.error.message =
            err.isEmpty() ? QStringLiteral("The command exited with a non-zero status.") : err;
    }
    emit finished();
}

ShellScriptResult runShellScript(const ShellScriptRequest &request)
{
    // On the stack: the run is waited for to its end before the object is destroyed.
    ShellScriptProcess process;
    process.start(request);
    process.waitForFinished();
    return process.result();
}

} // namespace native
