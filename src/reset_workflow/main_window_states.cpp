// The window states: texts, captions, visibility and the progress column.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "reset_workflow/progress_wheel.h"
#include "reset_workflow/window_coords.h"
#include "ui_components/control_animator.h"
#include "ui_components/scanner_graphic.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

int textWidth(const QLabel *label)
{
    return QFontMetrics(label->font()).horizontalAdvance(label->text());
}

} // namespace

void mainWindow::setState(::windowState value)
{
    m_state = value;
    if (value == ::windowState::closing) {
        emit stateChanged(value);
        return;
    }
    // Moves of these three play as one animation when the animator goes.
    NSControlAnimator animator;
    animator.registerControl(iconDisplay);
    animator.registerControl(progressPanel);
    animator.registerControl(logButton);
    bool finishing = false;
    switch (value) {
    case ::windowState::itemReady:
        resetButton->setText(QStringLiteral("Reset"));
        progressPanel->hide();
        logButton->hide();
        update();
        break;
    case ::windowState::working:
    case ::windowState::resetting:
        progressMessage->setText(value == ::windowState::working ? QStringLiteral("Scanning...")
                                                               : QStringLiteral("Resetting files..."));
        resetButton->setText(kCaptionCancel());
        progressPanel->show();
        ProgressWheel1->show();
        logButton->hide();
        break;
    case ::windowState::resetComplete:
        progressMessage->setText(QString(QChar(0x2713)) + QStringLiteral(" Reset Complete"));
        finishing = true;
        break;
    case ::windowState::resetCancelled:
        progressMessage->setText(QStringLiteral("Cancelled"));
        finishing = true;
        break;
    case ::windowState::hitSnag:
        progressMessage->setText(QStringLiteral("\u26A0\uFE0F Hit a snag, check the log"));
        logButton->show();
        finishing = true;
        break;
    default:
        break;
    }
    if (finishing) {
        progressPanel->show();
        ProgressWheel1->hide();
        resetButton->setText(QStringLiteral("Reset"));
        iconDisplay->stop();
        if (myInfoWindow())
            displayInfoWindow();
    }
    layoutProgressColumn();
    // Shortcuts follow the menus' enabled states.
    defaultMenuBar::instance().updateMenus();
    emit stateChanged(value);
}

void mainWindow::layoutProgressColumn()
{
    using namespace windowCoords;
    // Across the progress panel: the wheel and the text centred together,
    // or the text alone.
    const bool wheel = !ProgressWheel1->isHidden();
    if (wheel) {
        const int group = int(textWidth(progressMessage) + (ProgressWheel1->width() + 12));
        setWinLeft(ProgressWheel1, winLeft(progressPanel) + (progressPanel->width() - group) / 2);
        setWinLeft(progressMessage, winRight(ProgressWheel1) + 12);
    } else {
        const int t = textWidth(progressMessage);
        setWinLeft(progressMessage, winLeft(progressPanel) + (progressPanel->width() - t) / 2);
    }
    for (QCheckBox *box : resetWhat)
        box->setEnabled(!wheel);

    // Down the group box: icon, panel and log button centred as one column.
    int column = iconDisplay->height();
    if (!progressPanel->isHidden())
        column += 6 + progressPanel->height();
    if (!logButton->isHidden())
        column += 6 + logButton->height();
    setWinTop(iconDisplay, winTop(GroupBox1) + (GroupBox1->height() - column) / 2);
    int reference = winBottom(iconDisplay);
    if (!progressPanel->isHidden()) {
        setWinTop(progressPanel, reference + 6);
        reference = winBottom(progressPanel);
    }
    if (!logButton->isHidden()) {
        setWinLeft(logButton, winLeft(iconDisplay) + (iconDisplay->width() - logButton->width()) / 2);
        setWinTop(logButton, reference + 6);
    }
}

void mainWindow::centreProgressText()
{
    using namespace windowCoords;
    const int w = int(ProgressWheel1->width() + 12 + textWidth(progressMessage));
    setWinLeft(ProgressWheel1, winLeft(progressPanel) + (progressPanel->width() - w) / 2);
    setWinLeft(progressMessage, winRight(ProgressWheel1) + 12);
}
