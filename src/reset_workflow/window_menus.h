// The main window's menu commands: File > Close, Get Info and Show in File
// Manager, Edit > Clear, View > Log and Refresh, Help > Contact, and when
// each of them is enabled. The window gives what they act on; the commands
// live as long as the window.
#pragma once

#include "platform_core/byte_path.h"

#include <QStringList>

#include <functional>

class QWidget;

class windowMenus {
public:
    // What the commands act on and ask about, each given by the window.
    struct windowCommands {
        std::function<void()> close;
        std::function<void()> getInfo;
        // Edit > Clear: back to the drop-an-item look with an empty log.
        std::function<void()> clear;
        std::function<void()> viewLog;
        // Refreshes what the window shows of the item at that path.
        std::function<void(const pcore::BytePath &)> refresh;
        // Tells that the current item has gone.
        std::function<void()> showGone;
        // A run goes on.
        std::function<bool()> busy;
        // An item was chosen; it may have gone since.
        std::function<bool()> hasItem;
        // The current item's present path, or empty when it has gone.
        std::function<pcore::BytePath()> file;
        // The run log.
        std::function<QStringList()> log;
    };

    // Registers the commands in the window's menu bar. Clear and Refresh are
    // enabled with a chosen item (even one that has gone) while no run goes
    // on; Get Info and Show in File Manager while the item is there. Refresh
    // leaves the item as it was while a run goes on.
    static void registerFor(QWidget *window, windowCommands commands);

    // Reveals the item in the file manager, or tells that none could be
    // opened; an empty path opens the file manager alone.
    static void showInFinder(const pcore::BytePath &item);
    // Help > Contact: a feedback mail to the publisher with the run log.
    static void contactPublisher(const QStringList &log);
};
