/*
 * Builds "do shell script" texts; only the administrator form quotes its arguments, while the
 * plain form splices the command in unchanged.
 */
#include "macos_bridge/apple_script_source.h"

#include "native/shell_script.h"

QString administratorShellScriptSource(const QString &command, const QString &prompt)
{
    QString text = QStringLiteral("do shell script ") + native::quotedScriptString(command);
    // A prompt of only whitespace counts as blank and adds no clause.
    if (!prompt.trimmed().isEmpty())
        text += QStringLiteral(" with prompt ") + native::quotedScriptString(prompt);
    return text + QStringLiteral(" with administrator privileges");
}

QString shellScriptSource(const QString &command)
{
    return QStringLiteral("do shell script \"") + command + QLatin1Char('"');
}
