// The items handed over while the main window works on one: they wait
// their turn, first come, first taken, and the window names them in its log
// and its summary. This holds the queue, the notes of how the items before
// the current one ended, and their texts; the window takes each item in its
// turn (itemTurns::takeNext, item_turns.h).
#pragma once

#include "platform_core/byte_path.h"

#include <QList>
#include <QString>
#include <QStringList>

class itemQueue {
public:
    // Adds, in their order, the paths neither waiting yet nor current;
    // answers those added.
    QList<pcore::BytePath> add(const QList<pcore::BytePath> &paths, const pcore::BytePath &current);
    bool isEmpty() const { return m_waiting.isEmpty(); }
    qsizetype size() const { return m_waiting.size(); }
    const QList<pcore::BytePath> &items() const { return m_waiting; }
    // The first item waiting, out of the queue; the queue must not be empty.
    pcore::BytePath takeFirst() { return m_waiting.takeFirst(); }

    // How the items before the current one ended, for the summary until the
    // user acts: one line a note.
    const QStringList &notes() const { return m_notes; }
    void notePrevious(const QString &name, const QString &outcome);
    // Names (each as shown, in quotes) that could not be taken.
    void noteNotTaken(const QStringList &quotedNames);
    void clearNotes() { m_notes.clear(); }

    // The summary's line on the items waiting; empty when none waits.
    QString summaryLine() const;
    // How many items waiting would not be reset, as a sentence.
    QString notResetText() const;
    // The log's line on items that were added.
    static QString addedLine(const QList<pcore::BytePath> &added);
    // The last name of the item's path, as shown (the whole path for "/").
    static QString displayName(const pcore::BytePath &path);
    // "a", "b" and "c" as one text.
    static QString quotedNames(const QList<pcore::BytePath> &paths);

private:
    QList<pcore::BytePath> m_waiting;
    QStringList m_notes;
};
