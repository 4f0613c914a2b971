#include "reset_workflow/item_turns.h"

#include <QTimer>

QString itemTurns::endedAs(::windowState state)
{
    switch (state) {
    case ::windowState::resetComplete:
        return QStringLiteral("Reset Complete");
    case ::windowState::resetCancelled:
        return QStringLiteral("Cancelled");
    case ::windowState::hitSnag:
        return QStringLiteral("Hit a snag");
    default:
        return QStringLiteral("not reset");
    }
}

void itemTurns::takeNext(const QString &previous, const QString &outcome)
{
    if (m_queue.isEmpty())
        return;
    // After the run's own end has been shown, and outside its signal: the
    // item may raise a box.
    QTimer::singleShot(0, m_window.context, [this, previous, outcome] {
        // A box of this turn is open: the turn goes on when it closes.
        if (m_queue.isEmpty() || m_window.inARun() || m_advancing)
            return;
        m_advancing = true;
        const QStringList runEntries = m_window.logSoFar();
        QList<pcore::BytePath> skipped;
        pcore::BytePath item;
        while (!m_queue.isEmpty() && item.empty()) {
            const pcore::BytePath next = m_queue.takeFirst();
            // The summary stops naming it before its box can show.
            if (const pcore::BytePath current = m_window.currentItem(); !current.empty())
                m_window.showSummary(current);
            if (m_window.openItem(next))
                item = next;
            else
                skipped << next;
        }
        m_advancing = false;
        for (const pcore::BytePath &path : skipped)
            m_window.writeLog(QStringLiteral("\"") + itemQueue::displayName(path) +
                              QStringLiteral("\", waiting its turn, could not be taken."));
        if (item.empty())
            return;
        // The fresh log starts with what happened, and keeps the run's own log.
        m_window.writeLog(QStringLiteral("\"") + itemQueue::displayName(item) +
                          (previous.isEmpty() ? QStringLiteral("\" waited its turn")
                                              : QStringLiteral("\" waited its turn after \"") + previous +
                                                    QStringLiteral("\" (") + outcome + QLatin1Char(')')) +
                          QStringLiteral(" and is the current item now."));
        if (!runEntries.isEmpty())
            m_window.writeLog(QStringLiteral("The log of that run:\n") + runEntries.join(QLatin1Char('\n')));
        if (!m_queue.isEmpty())
            m_window.writeLog(QStringLiteral("Still waiting their turn: ") + itemQueue::quotedNames(m_queue.items()) +
                              QLatin1Char('.'));
        // How the items before it ended stays in view until the user acts.
        if (!previous.isEmpty())
            m_queue.notePrevious(previous, outcome);
        if (!skipped.isEmpty())
            m_queue.noteNotTaken({itemQueue::quotedNames(skipped)});
        m_window.showSummary(item);
    });
}
