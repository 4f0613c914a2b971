// The current item and the item checks.
#include "reset_workflow/main_window.h"

#include "inspection/item_checks.h"
#include "macos_bridge/folderitem_reference.h"
#include "inspection/item_summary.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/scanner_graphic.h"

#include <QCheckBox>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

QString mainWindow::file() const
{
    return mfile ? mfile->folderitemValue().value_or(QString()) : QString();
}

bool mainWindow::checkItem(const QString &path, QString &reason)
{
    return itemChecks::checkItem(path, reason, [this](const QString &line) { addToLog(line); });
}

void mainWindow::setFile(const QString &path)
{
    mfile = std::make_unique<folderitemReference>(path, false);
    setWindowFilePath(path);
    if (ZBQLPreviewController::visible())
        ZBQLPreviewController::reloadData();
    setState(::windowState::itemReady);

    updateFileInfo(path);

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
    if (myInfoWindow())
        displayInfoWindow();
}

void mainWindow::updateFileInfo(const QString &path)
{
    summaryControls controls;
    controls.setIcon = [this](const QString &item) {
        iconDisplay->setIcon(QFileIconProvider().icon(QFileInfo(item)).pixmap(256, 256).toImage());
    };
    controls.iconDisplay = iconDisplay;
    controls.textArea = TextArea1;
    controls.groupBox = GroupBox1;
    controls.options = options;
    controls.accessLists = resetWhat[1];
    itemSummary::updateFileInfo(controls, path, [this](const QString &line) { addToLog(line); });
}
