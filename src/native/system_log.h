// The system log (syslog). Diagnostic lines go here, never to standard
// output. The ident is the program's name ("tallowmere", "kthelper"). An
// observer sees every line as well (tests).
#pragma once

#include <QString>

#include <functional>

namespace native {

void systemLog(const QString &line);

// Called with every line logged from now on; nullptr removes it.
void setLogObserver(std::function<void(const QString &)> observer);

} // namespace native
