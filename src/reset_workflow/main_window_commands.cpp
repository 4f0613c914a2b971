// The window's menu commands and its title-bar and log buttons.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "reset_workflow/run_presenter.h"
#include "utilities/reveal_gui.h"

#include <QPushButton>
#include <QToolButton>

// Registers this window's handlers for the shared menu bar, the pass that enables its commands,
// and the clicks of its buttons. Each handler returns true once it has handled the command.
void mainWindow::registerMenuHandlers()
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    bar.registerHandler(this, QStringLiteral("FileClose"), [this] {
        close();
        return true;
    });
    bar.registerHandler(this, QStringLiteral("FileGetInfo"), [this] {
        displayInfoWindow();
        return true;
    });
    bar.registerHandler(this, QStringLiteral("FileShowInFinder"), [this] {
        showInFinderButton_Action();
        return true;
    });
    bar.registerHandler(this, QStringLiteral("FileDumpDatabase"), [] { return false; });
    bar.registerHandler(this, QStringLiteral("EditClear"), [this] {
        EditClear_Action();
        return true;
    });
    bar.registerHandler(this, QStringLiteral("ViewLog"), [this] {
        // View > Log clicks the presenter's log button, so it takes the same path as a real click:
        // viewLogClicked, then logButton_Action.
        presenter->viewLogButton()->click();
        return true;
    });
    bar.registerHandler(this, QStringLiteral("ViewRefrresh"), [this] {
        // The item stays as it was while a run goes on.
        if (isBusy())
            return true;
        const QString item = file();
        if (!item.isEmpty())
            updateFileInfo(item);
        else if (mfile)
            showItemGone();
        return true;
    });
    // Clear and Refresh are enabled while an item is held and no run goes on. Get Info and Show in
    // Finder are enabled only while that item can still be found.
    bar.setEnablePass(this, [this](MenuEnabler &enabler) {
        // An item that has gone since it was chosen can still be refreshed
        // (and shown as gone) or cleared.
        if (!mfile)
            return;
        if (!isBusy()) {
            enabler.enable(QStringLiteral("EditClear"));
            enabler.enable(QStringLiteral("ViewRefrresh"));
        }
        if (file().isEmpty())
            return;
        enabler.enable(QStringLiteral("FileGetInfo"));
        enabler.enable(QStringLiteral("FileShowInFinder"));
    });

    connectPublisherControls();
    connect(presenter, &runPresenter::viewLogClicked, this, [this] { logButton_Action(); });
    connect(infoButton, &QToolButton::clicked, this, [this] { displayInfoWindow(); });
    connect(showInFinderButton, &QToolButton::clicked, this,
            [this] { showInFinderButton_Action(); });
}

void mainWindow::showInFinderButton_Action()
{
    const QString item = file();
    // With no current item, showInFinder gets nullopt rather than an empty string.
    TAV2020::showInFinder(item.isEmpty() ? std::nullopt : std::optional<QString>(item));
}
