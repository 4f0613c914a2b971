// What the windows and the menus ask of the application object, so that they
// need not know the whole of it (its start-up, its hooks, its exception
// handling). App implements AppServices; the main window implements
// AppMainWindow for the application.
#pragma once

#include "app_shell/app_info.h"
#include "platform_core/byte_path.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class AppServices {
public:
    // The application object, or nullptr while there is none.
    static AppServices *current();

    virtual const TAV2020::AppVersion &version() const = 0;
    // The program is closing its windows to quit.
    virtual bool isQuitting() const = 0;
    // Closes every window; quits when all of them closed. Returns whether
    // the program is quitting.
    virtual bool quitProgram() = 0;
    // Set by the update engine when it quits to install an update.
    virtual void setQuittingForUpdate(bool on) = 0;
    // Takes an item as one opened from the file manager.
    virtual void Event_OpenDocument(const pcore::BytePath &path) = 0;

protected:
    ~AppServices() = default;
};

// What the application needs of its main window.
class AppMainWindow {
public:
    virtual ~AppMainWindow() = default;
    virtual QWidget *widget() = 0;
    // True refuses the item, with the reason set.
    virtual bool checkItem(const pcore::BytePath &path, QString &reason) = 0;
    // Makes the item the current item.
    virtual void setFile(const pcore::BytePath &path) = 0;
    // A reset is running: no other item is taken meanwhile.
    virtual bool isBusy() const = 0;
    // Items handed over now wait their turn (a reset runs, or others wait).
    virtual bool takesInTurn() const = 0;
    // Items join the end of the window's queue, in this order, first come,
    // first reset; each is opened when the item before it has been reset.
    // The window names them meanwhile.
    virtual void waitForTurn(const QList<pcore::BytePath> &paths) = 0;
};

// Why the window will not take the item at that (absolute) path: it cannot
// be found, or the window refuses it (a volume, an item of the operating
// system, ...). Nothing when it may be taken.
std::optional<QString> refusalOf(AppMainWindow *window, const pcore::BytePath &path);

// Makes the item the window's current item, or shows why not (the error
// box). True when it was taken.
bool openItemInWindow(AppMainWindow *window, const pcore::BytePath &path);
// The error box of an item that is not taken, with the reason.
void showRefusal(const pcore::BytePath &path, const QString &reason);

// Items handed over or dropped together, first come, first reset. Each is
// checked as it is handed over: one that will be refused is refused now
// (`refused`, with the reason), whatever comes with it and whether or not
// others wait. Of the others, while the window takes items in turn all
// wait; otherwise they are offered to open in their order until one is
// taken, and the rest wait. True when one was taken now.
bool takeItemsInTurn(AppMainWindow *window, const QList<pcore::BytePath> &paths,
                     const std::function<bool(const pcore::BytePath &path)> &open,
                     const std::function<void(const pcore::BytePath &path, const QString &reason)> &refused);
