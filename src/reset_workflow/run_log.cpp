#include "reset_workflow/run_log.h"

#include "native/native_path.h"
#include "utilities/number_format.h"

#include <QElapsedTimer>

namespace {

const QString kIndent(14, QLatin1Char(' '));
// The warning sign that starts the log's own warnings: the variation selector
// in it (U+FE0F) is the program's, not a name's, and stays.
const QString kWarningMark = QStringLiteral("\u26A0\uFE0F ");

} // namespace

QString runLog::formatEntry(const QString &message, double elapsedTicks)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Whatever a name brought in cannot start, turn around or hide in a line.
    const QString mark = text.startsWith(kWarningMark) ? kWarningMark : QString();
    text = mark + native::logText(text.mid(mark.size()));
    if (text.contains(QLatin1Char('\n'))) {
        QStringList pieces = text.split(QLatin1Char('\n'));
        for (int i = 1; i < pieces.size(); ++i)
            pieces[i].prepend(kIndent);
        text = pieces.join(QLatin1Char('\n'));
    }
    const QString number = TAV2020::formatNumber(elapsedTicks, QStringLiteral("###,###,###"),
                                                 QStringLiteral(","), QStringLiteral("."));
    const QString field = (QString(12, QLatin1Char(' ')) + number).right(12);
    return field + QStringLiteral("  ") + text;
}

double runLog::ticks() const
{
    if (m_ticks)
        return m_ticks();
    static QElapsedTimer sinceStart = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(sinceStart.elapsed() * 60 / 1000);
}

void runLog::add(const QString &message)
{
    const QString entry = formatEntry(message, ticks() - m_started);
    m_entries.append(entry);
    emit m_feed.entryAdded(entry);
}

void runLog::startFresh()
{
    m_entries.clear();
    emit m_feed.cleared();
}
