// The current item and the item checks.
#include "reset_workflow/main_window.h"

#include "inspection/item_checks.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/scanner_graphic.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

QString mainWindow::file() const
{
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return {};
    return m_file;
}

bool mainWindow::checkItem(const QString &path, QString &reason)
{
    return itemChecks::checkItem(path, reason, [this](const QString &line) { addToLog(line); });
}

void mainWindow::setFile(const QString &path)
{
    m_file = path;
    setState(::windowState::itemReady);

    // Until the item summary takes over: the icon and the name.
    iconDisplay->setIcon(QFileIconProvider().icon(QFileInfo(path)).pixmap(256, 256).toImage());
    TextArea1->setPlainText(QFileInfo(path).fileName());
    options->show();
    TextArea1->show();
    iconDisplay->show();

    dropGraphic->hide();
    dropLabel->hide();
    startFreshLog(this);
    resetButton->setText(QStringLiteral("Reset"));
    progressPanel->hide();
    logButton->hide();
    infoButton->setEnabled(true);
    showInFinderButton->setEnabled(infoButton->isEnabled());
    windowCoords::setWinTop(iconDisplay, windowCoords::winTop(GroupBox1) +
                                          (GroupBox1->height() - iconDisplay->height()) / 2);
}
