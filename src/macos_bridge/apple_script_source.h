// Script texts of the one script language ("do shell script", see
// native/shell_script.h).
#pragma once

#include <QString>

// do shell script "<command>" [with prompt "<prompt>"] with administrator
// privileges. The command and the prompt are written as strings that read
// back exactly (every backslash and double quote escaped), so the command
// reaches the shell unaltered; the prompt clause is left out when the prompt
// is blank.
QString administratorShellScriptSource(const QString &command, const QString &prompt);

// do shell script "<command>", the command taken as script text as it is: one
// that cannot stand inside the string is refused when run.
QString shellScriptSource(const QString &command);
