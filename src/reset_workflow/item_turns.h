// The turns of the items handed over while the main window works on one:
// when a run ends, its item goes or the window lets go of it, the next item
// waiting becomes the current one, and the log and the summary say how the
// one before ended. This holds the queue (item_queue.h); what a turn needs
// of the window comes through the hooks it is given.
#pragma once

#include "platform_core/byte_path.h"
#include "reset_workflow/item_queue.h"
#include "reset_workflow/window_state.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

class itemTurns {
public:
    // What a turn asks of the window.
    struct Window {
        QObject *context = nullptr; // a turn is taken after a zero timer, while it lives
        std::function<bool()> inARun;
        std::function<pcore::BytePath()> currentItem;             // the current item, or empty
        std::function<bool(const pcore::BytePath &)> openItem;    // opens the item as a drop would
        std::function<void(const QString &)> writeLog;
        std::function<QStringList()> logSoFar;                    // the run log as it stands
        std::function<void(const pcore::BytePath &)> showSummary; // refreshes the summary
    };

    explicit itemTurns(Window window) : m_window(std::move(window)) {}

    itemQueue &queue() { return m_queue; }
    const itemQueue &queue() const { return m_queue; }

    // The next item waiting becomes the current one (after a zero timer);
    // one that can no longer be taken leaves the queue with a box and a log
    // line. The summary then says how the item before ended (previous, with
    // outcome) until the user acts.
    void takeNext(const QString &previous = QString(), const QString &outcome = QString());

    // How the run on the current item ended, by the state it left, for the
    // next item's summary.
    static QString endedAs(::windowState state);

private:
    Window m_window;
    itemQueue m_queue;
    bool m_advancing = false;
};
