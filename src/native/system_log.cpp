/*
 * Sends each line to syslog under one mutex, opening the log on the first line with an ident taken
 * from the application name or the invocation name. The observer is copied under the lock and
 * called after it is released, so an observer may itself log without deadlocking.
 */
#include "native/system_log.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>
#include <string>
#include <syslog.h>

namespace native {

namespace {

std::mutex g_mutex;
std::string g_ident;
bool g_open = false;
std::function<void(const QString &)> g_observer;

void openIfNeeded()
{
    if (g_open)
        return;
    if (g_ident.empty()) {
        QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
        if (name.isEmpty())
            name = QFileInfo(QString::fromLocal8Bit(program_invocation_short_name)).fileName();
        g_ident = name.toStdString();
    }
    // openlog keeps the pointer: g_ident lives as long as the program.
    openlog(g_ident.c_str(), LOG_PID, LOG_USER);
    g_open = true;
}

} // namespace

void systemLog(const QString &line)
{
    std::function<void(const QString &)> observer;
    {
        std::lock_guard lock(g_mutex);
        openIfNeeded();
        // With "%s", a percent sign in the line is printed as text, not read as a conversion.
        syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
        observer = g_observer;
    }
    if (observer)
        observer(line);
}

void setLogObserver(std::function<void(const QString &)> observer)
{
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

} // namespace native
