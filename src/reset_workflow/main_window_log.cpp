// The run log: entries with their elapsed time, and its notifications.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "inspection/item_report.h"
#include "inspection/text_window.h"
#include "macos_bridge/folderitem_reference.h"
#include "ui_components/scanner_graphic.h"
#include "ui_components/notification_center.h"
#include "utilities/number_format.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QRegularExpression>

namespace {

const QString kIndent(14, QLatin1Char(' '));

} // namespace

QString mainWindow::formatLogEntry(const QString &message, double elapsedTicks)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.contains(QLatin1Char('\n'))) {
        QStringList pieces = text.split(QLatin1Char('\n'));
        for (int i = 1; i < pieces.size(); ++i)
            pieces[i].prepend(kIndent);
        text = pieces.join(QLatin1Char('\n'));
    }
    const QString number = TAV2020::formatNumber(elapsedTicks, QStringLiteral("###,###,###"),
                                                 QStringLiteral(","), QStringLiteral("."));
    const QString field = (QString(12, QLatin1Char(' ')) + number).right(12);
    return field + QStringLiteral("  ") + text;
}

double mainWindow::ticks() const
{
    if (m_ticks)
        return m_ticks();
    static QElapsedTimer sinceStart = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(sinceStart.elapsed() * 60 / 1000);
}

void mainWindow::addToLog(const QString &message)
{
    const QString entry = formatLogEntry(message, ticks() - m_logStarted);
    m_windowLog.append(entry);
    zbNotificationCenter::send(QStringLiteral("AddedLogEntry"), entry, senderValue(this));
}

QVariant mainWindow::senderValue(QObject *sender)
{
    return QVariant::fromValue(sender);
}

void mainWindow::startFreshLog(QObject *sender)
{
    m_windowLog.clear();
    zbNotificationCenter::send(QStringLiteral("resetLog"), QVariant(), senderValue(sender));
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
    m_preview->itemCleared();
    progressPanel->hide();
    options->hide();
    logButton->hide();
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
    log->displayLog(m_windowLog.join(QLatin1Char('\n')));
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
