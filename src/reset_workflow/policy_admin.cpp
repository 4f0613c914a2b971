/*
 * Runs one administrator request as a native::ShellScriptProcess and passes its outcome once to
 * the handler given to start. finished turns the process result into an adminResult; cancel drops
 * both handler and process, so nothing is reported. installedProgram and pathArgument are static
 * helpers for building a request.
 */
#include "reset_workflow/policy_admin.h"

#include "native/native_path.h"
#include "native/shell_script.h"

#include "platform_core/retry_arguments.h"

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
    // A new process for each start; a process still held from an earlier start is destroyed by
    // this assignment.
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
    // finished runs inside the process's own signal, so the object is released and deleted later
    // rather than destroyed while it is still emitting; from here on errorOutput returns empty.
    m_process.release()->deleteLater();
    // The handler is moved out before it is called, so it can run at most once.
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
    // For the folder "/opt/t" this looks for ">/opt/t/adminretry</annotate>" among the policy
    // file's bytes.
    const QByteArray names = ">" + native::pathBytes(program) + "</annotate>";
    return policy.readAll().contains(names) ? program : QString();
}

QString policyAdminRunner::pathArgument(const QByteArray &path)
{
    return QString::fromStdString(pcore::pathArgument(path.toStdString()));
}

QByteArray policyAdminRunner::errorOutput() const
{
    return m_process ? m_process->errorOutput() : QByteArray();
}
