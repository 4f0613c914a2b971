/*
 * Builds an administrator shell script from the commands and prompt, starts it in the background,
 * and keeps the run in m_run for as long as this object lives. When the run finishes, complete()
 * reads the script's error dictionary into an AdminOutcome and only then emits finished(), so
 * outcome() is filled in by the time any handler runs.
 */
#include "services/admin_retry.h"

#include "macos_bridge/apple_script_source.h"
#include "native/apple_script.h"
#include "native/values.h"

AdminCommandRun::AdminCommandRun(const QString &commands, const QString &prompt, QObject *parent)
    : QObject(parent)
{
    auto script = native::Ref<native::NSAppleScript>::adopt(
        new native::NSAppleScript(administratorShellScriptSource(commands, prompt)));
    m_run = script->executeInBackground(true);
    connect(m_run.get(), &native::NSAppleScriptRun::finished, this, &AdminCommandRun::complete);
}

AdminCommandRun::~AdminCommandRun() = default;

QByteArray AdminCommandRun::errorOutput() const
{
    return m_run->errorOutput();
}

void AdminCommandRun::complete()
{
    // With no error dictionary the run succeeded and the outcome keeps its defaults. The number
    // and the message are each taken only when present with the expected type, so a message
    // without a number leaves errorNumber empty.
    if (const native::NSDictionary *info = m_run->errorInfo()) {
        m_outcome.failed = true;
        if (auto *number = native::cast<native::NSNumber>(info->objectForKey(native::NSAppleScriptErrorNumber)))
            m_outcome.errorNumber = number->longLongValue();
        if (auto *message = native::cast<native::NSString>(info->objectForKey(native::NSAppleScriptErrorMessage)))
            m_outcome.errorMessage = message->string();
    }
    emit finished();
}
