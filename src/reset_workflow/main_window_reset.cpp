// The Reset button and the run it drives.
#include "reset_workflow/main_window.h"

#include "inspection/item_checks.h"
#include "ui_components/progress_wheel.h"
#include "reset_workflow/reset_run.h"
#include "ui_components/scanner_graphic.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

// The run reports back only through signals. Started enters the working state and starts the
// scanner animation, log lines go into the run log, and progress text is set and then re-fitted.
// Ended maps its outcome onto one of the finishing states.
void mainWindow::connectRun()
{
    m_run = new resetRun(this);
    m_run->setItemCheck([](const QString &realPath, QString &reason) {
        return itemChecks::checkItem(realPath, reason);
    });
    connect(m_run, &resetRun::started, this, [this] {
        setState(::windowState::working);
        iconDisplay->start();
    });
    connect(m_run, &resetRun::logEntry, this, [this](const QString &line) { addToLog(line); });
    connect(m_run, &resetRun::progressText, this, [this](const QString &text) {
        progressMessage->setText(text);
        centreProgressText();
    });
    connect(m_run, &resetRun::ended, this,
            [this](resetRun::outcome result) { runEnded(int(result)); });
}

// Once the state is set, the item is refreshed while file() still gives a path. If file() is empty
// but mfile is still held, the item can no longer be found, and showItemGone reports it.
// takeHeldItem runs last, after the window has left the busy states.
void mainWindow::runEnded(int outcome)
{
    switch (resetRun::outcome(outcome)) {
    case resetRun::outcome::complete:
        setState(::windowState::resetComplete);
        break;
    case resetRun::outcome::cancelled:
        setState(::windowState::resetCancelled);
        break;
    case resetRun::outcome::snag:
        setState(::windowState::hitSnag);
        break;
    }
    const QString item = file();
    if (!item.isEmpty())
        updateFileInfo(item);
    else if (mfile)
        showItemGone();
    takeHeldItem();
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
    // An empty file() with mfile still set means the item is gone. With no mfile at all, the
    // button does nothing.
    const QString item = file();
    if (item.isEmpty()) {
        if (mfile) {
            setState(::windowState::hitSnag);
            showItemGone(QStringLiteral("\"%1\" cannot be reset: it can no longer be found."));
        }
        return;
    }
    // Each run starts a fresh log, records ticks() in m_logStarted and opens with the item report.
    startFreshLog(resetButton);
    m_logStarted = ticks();
    addToLog(collectInfo());
    // optionChosen counts a checked box as off when it is disabled or hidden. Indexes 0 to 5 are
    // permissions, access lists, extended attributes, quarantine, owner and group.
    resetOptions chosen;
    chosen.permissions = optionChosen(0);
    chosen.acls = optionChosen(1);
    chosen.xattrs = optionChosen(2);
    chosen.quarantine = optionChosen(3);
    chosen.owner = optionChosen(4);
    chosen.group = optionChosen(5);
    QString whyNot;
    if (!m_run->start(item, chosen, &whyNot)) {
        // Nothing was started: say why.
        addToLog(QStringLiteral("\u26A0\uFE0F ") + whyNot);
        setState(::windowState::hitSnag);
        // The failed start may have found the item gone; showItemGone then uses its default
        // message.
        if (file().isEmpty())
            showItemGone();
    }
}

// Returns true when the run goes on and false after asking the run to cancel. The question names
// resetting or scanning according to m_state.
bool mainWindow::cancelProcess()
{
    const QString question = m_state == ::windowState::resetting
                                 ? QStringLiteral("Are you sure you wish to cancel the reset?")
                                 : QStringLiteral("Are you sure you wish to cancel scanning?");
    bool goOn = false;
    // A prompt set through setCancelPrompt replaces the message box; it returns true to keep the
    // run going.
    if (m_cancelPrompt) {
        goOn = m_cancelPrompt(question);
    } else {
        QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
        box.setWindowModality(Qt::WindowModal);
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::AcceptRole);
        QPushButton *dontCancel = box.addButton(QStringLiteral("Don't Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(dontCancel);
        // This name lets setState find and reject the box when the run ends while it is open.
        box.setObjectName(QStringLiteral("cancelQuestion"));
        box.exec();
        // Any way of closing the box other than the Cancel button, including that reject, counts
        // as Don't Cancel.
        goOn = box.clickedButton() != cancel;
    }
    // A run that ended while the question was open has nothing left to cancel.
    if (goOn || !isBusy())
        return true;
    m_run->cancel();
    return false;
}
