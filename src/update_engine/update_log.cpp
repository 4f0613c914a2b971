/*
 * Appends each text, formatted by formatLine when it is added, to one function-local list that
 * updateLog hands out by reference.
 */
#include "update_engine/update_log.h"

#include "update_engine/feed_text.h"

#include <QLocale>
#include <QTime>

namespace UpdateLog {

namespace {

QStringList &lines()
{
    static QStringList log;
    return log;
}

} // namespace

QString formatLine(const QString &text)
{
    static const QString prefix = QStringLiteral("QVUpdateEngineV9.");
    const QString body = text.startsWith(prefix) ? text.mid(prefix.size()) : text;
    return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat)
           + QStringLiteral("  ") + FeedText::shown(body);
}

void addToLog(const QString &text)
{
    lines().append(formatLine(text));
}

const QStringList &updateLog()
{
    return lines();
}

} // namespace UpdateLog
