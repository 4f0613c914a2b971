/*
 * Keeps the items waiting their turn in arrival order, with notes on how earlier items ended, and
 * builds the quoted-name texts the window shows in its log and summary.
 */
#include "reset_workflow/item_queue.h"

#include "native/native_path.h"

QList<pcore::BytePath> itemQueue::add(const QList<pcore::BytePath> &paths, const pcore::BytePath &current)
{
    QList<pcore::BytePath> added;
    for (const pcore::BytePath &path : paths) {
        // A duplicate within paths is skipped too, since its first copy is already in m_waiting;
        // the current item never enters the queue.
        if (!m_waiting.contains(path) && path != current) {
            m_waiting.append(path);
            added.append(path);
        }
    }
    return added;
}

void itemQueue::notePrevious(const QString &name, const QString &outcome)
{
    m_notes << QStringLiteral("Previous: \"%1\", %2").arg(name, outcome);
}

void itemQueue::noteNotTaken(const QStringList &quotedNames)
{
    m_notes << QStringLiteral("Could not be taken: %1").arg(quotedNames.join(QStringLiteral(", ")));
}

QString itemQueue::summaryLine() const
{
    if (m_waiting.isEmpty())
        return QString();
    return QStringLiteral("Waiting their turn: %1 (%2)").arg(m_waiting.size()).arg(quotedNames(m_waiting));
}

QString itemQueue::notResetText() const
{
    // Singular only for exactly one; an empty queue reads "0 items waiting their turn will not be
    // reset."
    return m_waiting.size() == 1 ? QStringLiteral("1 item waiting its turn will not be reset.")
                                 : QStringLiteral("%1 items waiting their turn will not be reset.").arg(m_waiting.size());
}

QString itemQueue::addedLine(const QList<pcore::BytePath> &added)
{
    return QStringLiteral("Tallowmere works on one item at a time. Waiting their turn, each opened when the "
                          "reset of the item before it has ended: ") +
           quotedNames(added) + QLatin1Char('.');
}

QString itemQueue::displayName(const pcore::BytePath &path)
{
    const std::string &bytes = path.bytes();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is kept; "/a/b"
    // gives "b", while "/" or a trailing slash gives an empty name and the whole path is shown.
    const QString name = native::displayPath(pcore::BytePath(bytes.substr(bytes.rfind('/') + 1)));
    return name.isEmpty() ? native::displayPath(path) : name;
}

QString itemQueue::quotedNames(const QList<pcore::BytePath> &paths)
{
    QStringList names;
    for (const pcore::BytePath &path : paths)
        names << QLatin1Char('"') + displayName(path) + QLatin1Char('"');
    return names.join(QStringLiteral(", "));
}
