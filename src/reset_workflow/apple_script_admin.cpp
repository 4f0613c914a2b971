/*
 * Runs the request's script through an AdminCommandRun and turns its outcome into an adminResult
 * for one done handler. start keeps the run and the handler, finished reports once, and cancel
 * drops both so that nothing is reported.
 */
#include "reset_workflow/apple_script_admin.h"

appleScriptAdminRunner::appleScriptAdminRunner(QObject *parent) : QObject(parent) {}

appleScriptAdminRunner::~appleScriptAdminRunner() = default;

void appleScriptAdminRunner::start(const adminRequest &request, doneHandler done)
{
    m_done = std::move(done);
    m_run = std::make_unique<AdminCommandRun>(request.script, request.prompt);
    connect(m_run.get(), &AdminCommandRun::finished, this, &appleScriptAdminRunner::finished);
}

void appleScriptAdminRunner::cancel()
{
    m_done = nullptr;
    m_run.reset();  // ends the command; nothing is reported
}

void appleScriptAdminRunner::finished()
{
    const AdminOutcome outcome = m_run->outcome();
    adminResult result;
    result.hasError = outcome.failed;
    result.errorNumber = outcome.errorNumber;
    result.errorMessage = outcome.errorMessage;
    // The run is released and deleted later, not destroyed inside the call of its own finished
    // signal.
    m_run.release()->deleteLater();
    // The handler is moved out and cleared before it is called, so a start made from inside it
    // keeps its fresh handler.
    doneHandler done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

QByteArray appleScriptAdminRunner::errorOutput() const
{
    // After finished or cancel there is no run, and so no output.
    return m_run ? m_run->errorOutput() : QByteArray();
}
