#include "reset_workflow/apple_script_admin.h"

#include "macos_bridge/apple_script_source.h"
#include "native/apple_script.h"

appleScriptAdminRunner::appleScriptAdminRunner(QObject *parent) : QObject(parent) {}

appleScriptAdminRunner::~appleScriptAdminRunner() = default;

void appleScriptAdminRunner::start(const QString &commands, const QString &prompt, doneHandler done)
{
    m_done = std::move(done);
    const QString source = administratorShellScriptSource(commands, prompt);
    auto script = native::Ref<native::NSAppleScript>::adopt(new native::NSAppleScript(source));
    // The script ends its own process group when its input closes, which is
    // how a cancel reaches commands that run as another user.
    m_run = script->executeInBackground(true);
    connect(m_run.get(), &native::NSAppleScriptRun::finished, this, &appleScriptAdminRunner::finished);
}

void appleScriptAdminRunner::cancel()
{
    m_done = nullptr;
    m_run.reset();  // ends the command; nothing is reported
}

void appleScriptAdminRunner::finished()
{
    adminResult result;
    if (const native::NSDictionary *info = m_run->errorInfo()) {
        result.hasError = true;
        if (auto *number = native::cast<native::NSNumber>(info->objectForKey(native::NSAppleScriptErrorNumber)))
            result.errorNumber = number->longLongValue();
        if (auto *message = native::cast<native::NSString>(info->objectForKey(native::NSAppleScriptErrorMessage)))
            result.errorMessage = message->string();
    }
    m_run.release()->deleteLater();
    doneHandler done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}
