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
#include <QTimer>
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

// The item's name for people.
QString displayName(const QString &path)
{
    const QString name = native::displayPath(path.section(QLatin1Char('/'), -1));
    return name.isEmpty() ? native::displayPath(path) : name;
}

// "a", "b" and "c" as one text.
QString quotedNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QLatin1Char('"') + displayName(path) + QLatin1Char('"');
    return names.join(QStringLiteral(", "));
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
    m_preview->itemChanged();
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
    refreshInfoWindow();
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
    if (!m_waiting.isEmpty())
        controls.note = QStringLiteral("Waiting their turn: %1 (%2)")
                            .arg(m_waiting.size())
                            .arg(quotedNames(m_waiting));
    itemSummary::updateFileInfo(controls, path, [this](const QString &line) { addToLog(line); });
}

void mainWindow::holdItem(const QString &path)
{
    if (!isBusy()) {
        openItemInWindow(this, path);
        return;
    }
    // The item stays as the run took it; the last item handed over waits.
    m_heldItem = path;
    addToLog(QStringLiteral("\"") + displayName(path) + QStringLiteral("\" will be opened when this run ends."));
}

void mainWindow::waitForTurn(const QStringList &paths)
{
    QStringList added;
    for (const QString &path : paths) {
        if (!m_waiting.contains(path) && path != m_heldItem) {
            m_waiting.append(path);
            added.append(path);
        }
    }
    if (added.isEmpty())
        return;
    addToLog(QStringLiteral("Tallowmere works on one item at a time. Waiting their turn, each opened when the "
                            "reset of the item before it has ended: ") +
             quotedNames(added) + QLatin1Char('.'));
    const QString item = file();
    if (!item.isEmpty())
        updateFileInfo(item);
}

void mainWindow::takeHeldItem()
{
    if (m_heldItem.isEmpty() && m_waiting.isEmpty())
        return;
    // After the run's own end has been shown, and outside its signal: the
    // item may raise a box.
    QTimer::singleShot(0, this, [this] {
        if ((m_heldItem.isEmpty() && m_waiting.isEmpty()) || isBusy())
            return;
        const bool duringRun = !m_heldItem.isEmpty();
        const QString item = duringRun ? std::exchange(m_heldItem, QString()) : m_waiting.takeFirst();
        const QString previous = mfile ? displayName(mfile->originalPath) : QString();
        QString outcome;
        switch (m_state) {
        case ::windowState::resetComplete:
            outcome = QStringLiteral("Reset Complete");
            break;
        case ::windowState::resetCancelled:
            outcome = QStringLiteral("Cancelled");
            break;
        default:
            outcome = QStringLiteral("Hit a snag");
            break;
        }
        const QStringList runLog = m_windowLog;
        if (!openItemInWindow(this, item)) {
            addToLog(QStringLiteral("\"") + displayName(item) +
                     (duringRun ? QStringLiteral("\", opened during the run, could not be taken.")
                                : QStringLiteral("\", waiting its turn, could not be taken.")));
            // The next one waiting gets its turn.
            takeHeldItem();
            return;
        }
        // The fresh log starts with what happened, and keeps the run's own log.
        addToLog(QStringLiteral("\"") + displayName(item) +
                 (duringRun ? QStringLiteral("\" was opened during the run on \"")
                            : QStringLiteral("\" waited its turn after \"")) +
                 previous + QStringLiteral("\" (") + outcome + QStringLiteral(") and is the current item now."));
        if (!runLog.isEmpty())
            addToLog(QStringLiteral("The log of that run:\n") + runLog.join(QLatin1Char('\n')));
        if (!m_waiting.isEmpty())
            addToLog(QStringLiteral("Still waiting their turn: ") + quotedNames(m_waiting) + QLatin1Char('.'));
    });
}

void mainWindow::showItemGone(const QString &reason)
{
    const QString why = QString(reason.isEmpty() ? QStringLiteral("\"%1\" can no longer be found.") : reason)
                            .replace(QStringLiteral("%1"), mfile ? displayName(mfile->originalPath) : QString());
    addToLog(QStringLiteral("\u26A0\uFE0F ") + why);
    dropCurrentItem();
    showDropIndicator(why);
}
