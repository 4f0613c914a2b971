// The current item and the item checks.
#include "reset_workflow/main_window.h"

#include "app_shell/recent_documents.h"
#include "inspection/item_checks.h"
#include "macos_bridge/folderitem_reference.h"
#include "native/native_path.h"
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

#include <sys/stat.h>

namespace {

// The item's icon; QFileInfo cannot reach a name that is not UTF-8, which
// gets the icon of its kind, and special files (FIFO, socket, device), which
// have none of their own, get the file icon.
QIcon itemIcon(const QString &path)
{
    if (!native::hasKeptBytes(path)) {
        const QIcon own = QFileIconProvider().icon(QFileInfo(path));
        return own.isNull() ? QFileIconProvider().icon(QAbstractFileIconProvider::File) : own;
    }
    struct stat st {};
    const bool folder = ::lstat(native::pathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    return QFileIconProvider().icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

} // namespace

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
    TAV2020::NSDocumentAddToRecentItems(path);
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
    // Nothing re-reads the item while a run goes on: the options stay as the run took them.
    if (isBusy())
        return;
    summaryControls controls;
    controls.setIcon = [this](const QString &item) {
        iconDisplay->setIcon(itemIcon(item).pixmap(256, 256).toImage());
    };
    controls.iconDisplay = iconDisplay;
    controls.textArea = TextArea1;
    controls.groupBox = GroupBox1;
    controls.options = options;
    controls.accessLists = resetWhat[1];
    itemSummary::updateFileInfo(controls, path, [this](const QString &line) { addToLog(line); });
}
