// The main window's run log: entries stamped with the ticks since the log
// began, told to the log window through its feed.
#pragma once

#include "inspection/log_feed.h"

#include <QObject>
#include <QStringList>

#include <functional>

class runLog {
public:
    // One entry: the elapsed ticks right-aligned in 12 columns, two blanks,
    // the message with every further line indented by 14 blanks.
    static QString formatEntry(const QString &message, double elapsedTicks);

    // Adds an entry.
    void add(const QString &message);
    // Empties the log and tells its window.
    void startFresh();
    // What the log window follows.
    const logFeed &feed() const { return m_feed; }
    // From now on the entries count their ticks from here.
    void restartClock() { m_started = ticks(); }

    const QStringList &entries() const { return m_entries; }
    QString text() const { return m_entries.join(QLatin1Char('\n')); }
    double started() const { return m_started; }

    // Ticks (60 a second) since the program started, or from the provider.
    double ticks() const;
    void setTickProvider(std::function<double()> provider) { m_ticks = std::move(provider); }

private:
    QStringList m_entries;
    double m_started = 0;
    std::function<double()> m_ticks;
    logFeed m_feed;
};
