#include "reset_workflow/apple_script_admin.h"

#include "native/apple_script.h"

appleScriptAdminRunner::appleScriptAdminRunner(QObject *parent) : QObject(parent) {}

appleScriptAdminRunner::~appleScriptAdminRunner() = default;

QString appleScriptAdminRunner::scriptSource(const QString &commands, const QString &prompt)
{
    QString source = QStringLiteral("do shell script ") + native::quotedScriptString(commands);
    if (!prompt.trimmed().isEmpty())
        source += QStringLiteral(" with prompt ") + native::quotedScriptString(prompt);
    return source + QStringLiteral(" with administrator privileges");
}

void appleScriptAdminRunner::start(const QString &commands, const QString &prompt, doneHandler done)
{
    m_done = std::move(done);
    auto script = native::Ref<native::NSAppleScript>::adopt(new native::NSAppleScript(scriptSource(commands, prompt)));
    m_run = script->executeInBackground();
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
