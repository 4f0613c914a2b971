/*
 * Writes the line to syslog as UTF-8 at notice level, through a fixed "%s" format.
 */
#include "ui_components/log_line.h"

#include <QByteArray>

#include <syslog.h>

namespace ui_components {

void logLine(const QString &line)
{
    const QByteArray text = line.toUtf8();
    syslog(LOG_NOTICE, "%s", text.constData());
}

} // namespace ui_components
