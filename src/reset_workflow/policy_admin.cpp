#include "reset_workflow/policy_admin.h"

#include "native/native_path.h"
#include "native/shell_script.h"

#include <QFile>
#include <QFileInfo>

policyAdminRunner::policyAdminRunner(QObject *parent) : QObject(parent) {}

policyAdminRunner::~policyAdminRunner() = default;

void policyAdminRunner::start(const adminRequest &request, doneHandler done)
{
    m_done = std::move(done);
    native::ShellScriptRequest run;
    run.program = request.program;
    run.administrator = true;
    // The program ends its own process group when its input closes, which is
    // how a cancel reaches steps that run as another user.
    run.inputUntilGivenUp = true;
    m_process = std::make_unique<native::ShellScriptProcess>();
    connect(m_process.get(), &native::ShellScriptProcess::finished, this, &policyAdminRunner::finished);
    m_process->start(run);
}

void policyAdminRunner::cancel()
{
    m_done = nullptr;
    m_process.reset();  // gives the program up; nothing is reported
}

void policyAdminRunner::finished()
{
    const native::ShellScriptResult outcome = m_process->result();
    m_process.release()->deleteLater();
    doneHandler done = std::move(m_done);
    m_done = nullptr;
    if (!done)
        return;
    done(outcome.ok ? adminResult::success() : adminResult::failure(outcome.error.number, outcome.error.message));
}

QString policyAdminRunner::installedProgram(const QString &helperFolder, const QString &policyFile)
{
    const QString program = helperFolder + QLatin1Char('/') + QLatin1String(kProgramName);
    QFile policy(policyFile);
    if (!QFileInfo(program).isExecutable() || !policy.open(QIODevice::ReadOnly))
        return {};
    const QByteArray names = ">" + native::pathBytes(program) + "</annotate>";
    return policy.readAll().contains(names) ? program : QString();
}

QString policyAdminRunner::pathArgument(const QByteArray &path)
{
    QString out;
    const QString text = native::pathFromBytes(path);
    const auto escaped = [&out](uint byte) { out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF)  // a byte that is not text (native/native_path.h)
            escaped(c - 0xDC00);
        else if (c < 0x20 || c == 0x7F || c == u'%')
            escaped(c);
        else
            out += text[i];
    }
    return out;
}

QByteArray policyAdminRunner::errorOutput() const
{
    return m_process ? m_process->errorOutput() : QByteArray();
}
