// The run log, and the log and information windows.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "inspection/item_report.h"
#include "inspection/text_window.h"
#include "macos_bridge/folderitem_reference.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_presenter.h"
#include "ui_components/scanner_graphic.h"

#include <QTextEdit>
#include <QToolButton>

void mainWindow::addToLog(const QString &message)
{
    m_log->add(message, this);
}

const QStringList &mainWindow::windowLog() const
{
    return m_log->entries();
}

double mainWindow::logStarted() const
{
    return m_log->started();
}

double mainWindow::ticks() const
{
    return m_log->ticks();
}

void mainWindow::startFreshLog(QObject *sender)
{
    m_log->startFresh(sender);
}

void mainWindow::EditClear_Action()
{
    dropCurrentItem();
    startFreshLog(this);
}

void mainWindow::dropCurrentItem()
{
    mfile.reset();
    setWindowFilePath(QString());
    if (ZBQLPreviewController::visible())
        ZBQLPreviewController::setVisible(false);
    presenter->hide();
    options->hide();
    iconDisplay->hide();
    TextArea1->hide();
    infoButton->setEnabled(false);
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

void mainWindow::setMyInfoWindow(textWindow *window)
{
    mmyInfoWindow = window;
}

void mainWindow::logButton_Action()
{
    if (textWindow *log = myLogWindow()) {
        log->show();
        log->raise();
        log->activateWindow();
        return;
    }
    auto *log = new textWindow;
    setMyLogWindow(log);
    log->displayLog(m_log->text());
}

void mainWindow::displayInfoWindow()
{
    textWindow::displayInfoWindow(mmyInfoWindow, file());
}

void mainWindow::refreshInfoWindow()
{
    if (textWindow *info = myInfoWindow())
        textWindow::refreshInfoWindow(*info, file());
}

QString mainWindow::collectInfo() const
{
    return itemReport::collectInfo(file());
}
