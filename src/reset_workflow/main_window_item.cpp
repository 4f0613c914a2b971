// The current item, the item checks, the run on the item, and the item
// and options kept between launches.
#include "reset_workflow/main_window.h"

#include "app_shell/recent_documents.h"
#include "inspection/item_checks.h"
#include "inspection/item_summary.h"
#include "macos_bridge/folderitem_reference.h"
#include "native/native_path.h"
#include "native/plain_text_gui.h"
#include "native/system_log.h"
#include "reset_workflow/drop_prompt.h"
#include "reset_workflow/item_preview.h"
#include "reset_workflow/item_queue.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/run_log.h"
#include "reset_workflow/run_outcome.h"
#include "reset_workflow/run_presenter.h"
#include "reset_workflow/window_coords.h"
#include "services/preferences.h"
#include "ui_components/scanner_graphic.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// The item's icon; QFileInfo cannot reach a name that is not UTF-8, which
// gets the icon of its kind, and special files (FIFO, socket, device), which
// have none of their own, get the file icon.
QIcon itemIcon(const pcore::BytePath &path)
{
    if (native::isUtf8(path)) {
        const QIcon own = QFileIconProvider().icon(QFileInfo(native::pathFromBytes(path)));
        return own.isNull() ? QFileIconProvider().icon(QAbstractFileIconProvider::File) : own;
    }
    struct stat st {};
    const bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return QFileIconProvider().icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

} // namespace

pcore::BytePath mainWindow::file() const
{
    return mfile ? mfile->folderitemValue().value_or(pcore::BytePath()) : pcore::BytePath();
}

bool mainWindow::checkItem(const pcore::BytePath &path, QString &reason)
{
    return itemChecks::checkItem(path, reason, [this](const QString &line) { addToLog(line); });
}

void mainWindow::setFile(const pcore::BytePath &path)
{
    mfile = std::make_unique<folderitemReference>(path, false);
    m_turns.queue().clearNotes();
    TAV2020::NSDocumentAddToRecentItems(path);
    // Window restoration keeps it as a file URL of this text form.
    setWindowFilePath(native::pathFromBytes(path));
    m_preview->itemChanged();
    setState(::windowState::itemReady);

    updateFileInfo(path);

    prompt->hide();
    // The summary takes the keys (the space bar shows the preview) unless a
    // control of the window has them: else the first picture button would
    // take them when the window comes forward.
    if (!focusWidget() || !focusWidget()->isVisible())
        TextArea1->setFocus(Qt::OtherFocusReason);
    startFreshLog();
    options->setResetCaption(QStringLiteral("Reset"));
    presenter->hide();
    infoButton->setEnabled(true);
    showInFinderButton->setEnabled(infoButton->isEnabled());
    windowCoords::setWinTop(iconDisplay, windowCoords::winTop(GroupBox1) +
                                          (GroupBox1->height() - iconDisplay->height()) / 2);
    refreshInfoWindow();
}

void mainWindow::updateFileInfo(const pcore::BytePath &path)
{
    summaryControls controls;
    // While a run goes on only the text changes (the items waiting join it):
    // the icon scans, and the options stay as the run took them.
    if (!isBusy()) {
        controls.setIcon = [this](const pcore::BytePath &item) {
            iconDisplay->setIcon(itemIcon(item).pixmap(256, 256).toImage());
        };
        controls.accessLists = options->accessLists();
    }
    controls.iconDisplay = iconDisplay;
    controls.textArea = TextArea1;
    controls.groupBox = GroupBox1;
    controls.options = options;
    QStringList note;
    if (!m_turns.queue().isEmpty())
        note << m_turns.queue().summaryLine();
    note << m_turns.queue().notes();
    controls.note = note.join(QLatin1Char('\n'));
    itemSummary::updateFileInfo(controls, path, [this](const QString &line) { addToLog(line); });
}

bool mainWindow::takesInTurn() const
{
    return isBusy() || !m_turns.queue().isEmpty();
}

void mainWindow::waitForTurn(const QList<pcore::BytePath> &paths)
{
    const pcore::BytePath current = mfile ? mfile->originalPath : pcore::BytePath();
    const QList<pcore::BytePath> added = m_turns.queue().add(paths, current);
    if (added.isEmpty())
        return;
    addToLog(itemQueue::addedLine(added));
    const pcore::BytePath item = file();
    if (!item.empty())
        updateFileInfo(item);
    else if (!mfile)
        m_turns.takeNext();
}

void mainWindow::noteNotTaken(const QList<std::pair<QString, QString>> &notTaken)
{
    QStringList names;
    for (const auto &[name, reason] : notTaken) {
        names << QLatin1Char('"') + name + QLatin1Char('"');
        addToLog(QStringLiteral("\"") + name + QStringLiteral("\" could not be taken: ") + reason);
    }
    if (!mfile)
        return;
    m_turns.queue().noteNotTaken(names);
    if (const pcore::BytePath item = file(); !item.empty())
        updateFileInfo(item);
}

void mainWindow::showItemGone(const QString &reason)
{
    const QString name = mfile ? itemQueue::displayName(mfile->originalPath) : QString();
    const QString why = QString(reason.isEmpty() ? QStringLiteral("\"%1\" can no longer be found.") : reason)
                            .replace(QStringLiteral("%1"), name);
    addToLog(QStringLiteral("\u26A0\uFE0F ") + why);
    dropCurrentItem();
    showDropIndicator(why);
    // The next item waiting gets its turn.
    m_turns.takeNext(name, QStringLiteral("can no longer be found"));
}

// The Reset button and the run it drives.

bool mainWindow::optionChosen(int index) const
{
    return options->chosen(index);
}

void mainWindow::readPreferences()
{
    options->restoreStored();
    const std::optional<pcore::BytePath> item = Preferences::lastItem();
    struct stat st {};
    if (!item || (!item->holdsNul() && ::lstat(item->c_str(), &st) != 0))
        return;
    // The stored item passes the same checks as a dropped one; a refused one
    // (one holding a NUL byte too) is dropped, with the reason in the log.
    QString reason;
    if (!checkItem(*item, reason))
        setFile(*item);
}

void mainWindow::writePreferences()
{
    options->store();
    const pcore::BytePath item = file();
    if (item.empty())
        Preferences::removeLastItem();
    else
        Preferences::setLastItem(item);
}

void mainWindow::connectRun()
{
    m_run = new resetRun(this);
    m_run->setItemCheck([](const pcore::BytePath &realPath, QString &reason) {
        return itemChecks::checkItem(realPath, reason);
    });
    connect(m_run, &resetRun::started, this, [this] {
        setState(::windowState::working);
        iconDisplay->start();
    });
    connect(m_run, &resetRun::logEntry, this, [this](const QString &line) { addToLog(line); });
    connect(m_run, &resetRun::progressText, presenter, &runPresenter::showProgress);
    connect(m_run, &resetRun::ended, this, &mainWindow::runEnded);
}

void mainWindow::runEnded(runOutcome outcome)
{
    switch (outcome) {
    case runOutcome::complete:
        setState(::windowState::resetComplete);
        break;
    case runOutcome::cancelled:
        setState(::windowState::resetCancelled);
        break;
    case runOutcome::snag:
        setState(::windowState::hitSnag);
        break;
    }
    const pcore::BytePath item = file();
    if (!item.empty()) {
        updateFileInfo(item);
        m_turns.takeNext(itemQueue::displayName(mfile->originalPath), itemTurns::endedAs(m_state));
    } else if (mfile) {
        showItemGone();
    }
}

void mainWindow::setCancelPrompt(std::function<bool(const QString &)> prompt)
{
    m_cancelPrompt = std::move(prompt);
}

void mainWindow::resetButton_Action()
{
    if (optionKeyDown()) {
        // Only the scanning animation is switched.
        if (iconDisplay->isRunning())
            iconDisplay->stop();
        else
            iconDisplay->start();
        return;
    }
    if (isBusy()) {
        // A confirmed cancel ends the run, which enters "Cancelled" itself.
        cancelProcess();
        return;
    }
    const pcore::BytePath item = file();
    if (item.empty()) {
        if (mfile) {
            setState(::windowState::hitSnag);
            showItemGone(QStringLiteral("\"%1\" cannot be reset: it can no longer be found."));
        }
        return;
    }
    m_turns.queue().clearNotes();
    startFreshLog();
    m_log->restartClock();
    addToLog(collectInfo());
    QString whyNot;
    if (!m_run->start(item, options->chosenOptions(), &whyNot)) {
        // Nothing was started: say why.
        addToLog(QStringLiteral("\u26A0\uFE0F ") + whyNot);
        setState(::windowState::hitSnag);
        if (file().empty())
            showItemGone();
    }
}

bool mainWindow::cancelProcess(const QString &detail, const QString &why)
{
    const QString question = m_state == ::windowState::resetting
                                 ? QStringLiteral("Are you sure you wish to cancel the reset?")
                                 : QStringLiteral("Are you sure you wish to cancel scanning?");
    const bool goOn = askToKeep(question, detail, QStringLiteral("Cancel"), QStringLiteral("Don't Cancel"),
                                QStringLiteral("cancelQuestion"));
    // A run that ended while the question was open has nothing left to cancel.
    if (goOn || !isBusy())
        return true;
    if (!why.isEmpty()) {
        // Said before the run's own lines on its end; the system log keeps
        // it after the program has gone.
        addToLog(why);
        native::systemLog(QStringLiteral("mainWindow.cancelProcess ") + why);
    }
    m_run->cancel();
    return false;
}

bool mainWindow::keepWaitingItems(bool appQuitting)
{
    const QString verb = appQuitting ? QStringLiteral("Quit") : QStringLiteral("Close");
    const QString question = appQuitting ? QStringLiteral("Are you sure you wish to quit?")
                                         : QStringLiteral("Are you sure you wish to close the window?");
    return askToKeep(question, m_turns.queue().notResetText(), verb, QStringLiteral("Don't ") + verb,
                     QStringLiteral("waitingQuestion"));
}

bool mainWindow::askToKeep(const QString &question, const QString &detail, const QString &action,
                           const QString &keep, const QString &name)
{
    if (m_cancelPrompt)
        return m_cancelPrompt(detail.isEmpty() ? question : question + QLatin1Char('\n') + detail);
    native::PlainMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    box.setWindowModality(Qt::WindowModal);
    box.setInformativeText(detail);
    QPushButton *act = box.addButton(action, QMessageBox::AcceptRole);
    QPushButton *dont = box.addButton(keep, QMessageBox::RejectRole);
    box.setDefaultButton(dont);
    box.setObjectName(name);
    box.exec();
    return box.clickedButton() != act;
}
