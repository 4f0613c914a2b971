// The run log, and the log and information windows.
#include "reset_workflow/main_window.h"

#include "native/native_path.h"

#include "app_shell/menu_bar.h"
#include "app_shell/window_utilities.h"
#include "inspection/item_report.h"
#include "inspection/text_window.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "macos_bridge/folderitem_reference.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/item_preview.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_presenter.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <utility>

void mainWindow::addToLog(const QString &message)
{
    m_log->add(message);
}

const QStringList &mainWindow::windowLog() const
{
    return m_log->entries();
}

double mainWindow::ticks() const
{
    return m_log->ticks();
}

void mainWindow::startFreshLog()
{
    m_log->startFresh();
}

const logFeed &mainWindow::runLogFeed() const
{
    return m_log->feed();
}

// The log starts fresh only after the current item and the queue's notes are gone, and before
// takeNext hands the next waiting item its turn.
void mainWindow::EditClear_Action()
{
    dropCurrentItem();
    m_turns.queue().clearNotes();
    startFreshLog();
    // The next item waiting gets its turn.
    m_turns.takeNext();
}

// Puts the window back into its empty, drop-waiting look. mfile is reset, the file path is
// cleared, the item panels are hidden and the item buttons are disabled. Any open info window is
// closed, and the menus are recomputed after the item is gone.
void mainWindow::dropCurrentItem()
{
    mfile.reset();
    setWindowFilePath(QString());
    m_preview->itemCleared();
    presenter->hide();
    options->hide();
    iconDisplay->hide();
    TextArea1->hide();
    infoButton->setEnabled(false);
    // Copies the info button's state, which was just set to disabled, so both buttons stay in
    // step.
    showInFinderButton->setEnabled(infoButton->isEnabled());
    showDropIndicator();
    if (textWindow *info = myInfoWindow())
        info->close();
    defaultMenuBar::instance().updateMenus();
}

textWindow *mainWindow::myLogWindow() const
{
    return mmyLogWindow;
}

void mainWindow::setMyLogWindow(textWindow *window)
{
    mmyLogWindow = window;
}

textWindow *mainWindow::myInfoWindow() const
{
    return mmyInfoWindow;
}

// Only one log window exists at a time. An existing one is brought back; otherwise a new one is
// remembered through setMyLogWindow and given the log's text so far, together with its feed.
void mainWindow::logButton_Action()
{
    if (textWindow *log = myLogWindow()) {
        // Out of the dock too, when it was minimized.
        TAV2020::bringBack(log);
        return;
    }
    auto *log = new textWindow;
    setMyLogWindow(log);
    log->displayLog(m_log->text(), &m_log->feed());
}

void mainWindow::displayInfoWindow()
{
    textWindow::displayInfoWindow(mmyInfoWindow, file());
}

void mainWindow::refreshInfoWindow()
{
    // Only an info window that is already open is refreshed; none is created here.
    if (textWindow *info = myInfoWindow())
        textWindow::refreshInfoWindow(*info, file());
}

// The report on the current file. resetButton_Action writes it at the head of each run's log.
QString mainWindow::collectInfo() const
{
    return itemReport::collectInfo(file());
}
