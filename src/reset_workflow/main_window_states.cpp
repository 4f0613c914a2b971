// The window states: what the window shows in each.
#include "reset_workflow/main_window.h"

#include "app_shell/menu_bar.h"
#include "reset_workflow/option_panel.h"
#include "reset_workflow/run_presenter.h"
#include "ui_components/control_animator.h"
#include "ui_components/scanner_graphic.h"

#include <QMessageBox>
#include <QPushButton>

void mainWindow::setState(::windowState value)
{
    m_state = value;
    if (value == ::windowState::closing) {
        emit stateChanged(value);
        return;
    }
    // Moves of the column play as one animation when the animator goes.
    NSControlAnimator animator;
    animator.registerControl(iconDisplay);
    animator.registerControl(presenter->statusLine());
    animator.registerControl(presenter->viewLogButton());
    presenter->show(value);
    switch (value) {
    case ::windowState::itemReady:
        options->setResetCaption(QStringLiteral("Reset"));
        update();
        break;
    case ::windowState::working:
    case ::windowState::resetting:
        options->setResetCaption(kCaptionCancel());
        break;
    case ::windowState::resetComplete:
    case ::windowState::resetCancelled:
    case ::windowState::hitSnag:
        options->setResetCaption(QStringLiteral("Reset"));
        iconDisplay->stop();
        refreshInfoWindow();
        // The run has ended: a cancel question still open has nothing left to ask.
        if (auto *question = findChild<QMessageBox *>(QStringLiteral("cancelQuestion")))
            question->reject();
        break;
    default:
        break;
    }
    options->setBoxesEnabled(!presenter->turning());
    // Shortcuts follow the menus' enabled states.
    defaultMenuBar::instance().updateMenus();
    emit stateChanged(value);
}
