// The system log (syslog). Diagnostic lines go here, never to standard
// output. The ident is the program's name ("tallowmere", "kthelper") unless
// setLogIdent names another. An observer sees every line as well (tests).
#pragma once

#include <QString>

#include <functional>

namespace native {

void setLogIdent(const QString &ident);
void systemLog(const QString &line);

// Called with every line logged from now on; nullptr removes it.
void setLogObserver(std::function<void(const QString &)> observer);

} // namespace native
