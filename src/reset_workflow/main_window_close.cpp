// Closing the window, and the window's events.
#include "reset_workflow/main_window.h"

#include "ui_components/progress_wheel.h"
#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"
#include "ui_components/control_animator.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"
#include "utilities/geometry.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace {

// Occlusion state of a window in the system's numbering: 8194 while any part
// of it can be seen, 8192 otherwise.
std::int64_t occlusionState(const QWidget *window)
{
    constexpr std::int64_t kVisible = 2;
    const QWindow *handle = window->windowHandle();
    return 8192 | (handle && handle->isExposed() ? kVisible : 0);
}

} // namespace

bool mainWindow::Event_CancelClose(bool appQuitting)
{
    if (isBusy()) {
        if (cancelProcess())
            return true; // the run goes on, the window stays
        setState(::windowState::resetCancelled);
    } else if (m_state != ::windowState::closing && !appQuitting &&
               ui_components::animationInUse() && ui_components::windowOpacityShows()) {
        // Only a window that can fade plays its way out: elsewhere its frame
        // would stay on screen empty while the controls fly off.
        closeWithAnimation();
        return true;
    }
    writePreferences();
    return false;
}

void mainWindow::closeEvent(QCloseEvent *event)
{
    const bool quitting = AppServices::current() && AppServices::current()->isQuitting();
    if (Event_CancelClose(quitting)) {
        event->ignore();
        return;
    }
    event->accept();
    Event_Close();
}

void mainWindow::Event_Close()
{
    unregisterPreview();
    NSWindowDelegates::unregisterWindow(this);
}

void mainWindow::closeWithAnimation()
{
    NSControlAnimator animator;
    animator.setTimingFunction(QStringLiteral("easeIn"));
    animator.setDuration(kCloseSeconds);

    const QPointF centre(m_content->width() / 2.0, m_content->height() / 2.0);
    const double distance = m_content->width();
    // In their order of creation.
    const QList<QWidget *> controls{
        dragHandler,  quorlinAd,    showInFinderButton, infoButton,     TextArea1,
        options,      resetWhat[3], resetWhat[0],       resetButton,    resetWhat[1],
        resetWhat[4], resetWhat[5], resetWhat[2],       progressPanel,  ProgressWheel1,
        progressMessage, iconDisplay, dropGraphic,      logButton,      dropLabel};
    // Last created first; the group box stays and fades with the window.
    for (auto it = controls.crbegin(); it != controls.crend(); ++it) {
        QWidget *control = *it;
        const QRect frame(control->mapTo(m_content, QPoint(0, 0)), control->size());
        if (control->parentWidget() != m_content) {
            // Hidden with its container counts as hidden: nothing appears on
            // the way out (the progress text of a panel that is not shown).
            const bool hidden = !control->isVisibleTo(m_content);
            control->setParent(m_content);
            control->setGeometry(frame);
            control->setHidden(hidden);
        }
        animator.registerControl(control);
        const QPointF own = QRectF(frame).center();
        const double angle = TAV2020::pointAngle(centre.x(), centre.y(), own.x(), own.y());
        const QPointF target =
            TAV2020::NSPointFromCenter(centre.x(), centre.y(), distance + frame.width(), angle);
        control->move(int(std::trunc(target.x() - frame.width() / 2.0)),
                      int(std::trunc(target.y() - frame.height() / 2.0)));
    }
    ui_components::animateAlpha(this, 0.0);
    animator.completionHandler = [window = QPointer<mainWindow>(this)] {
        if (window)
            window->close();
    };
    m_state = ::windowState::closing;
}

void mainWindow::NSWindow_didChangeOcclusionState(std::int64_t)
{
    if (!iconDisplay->isRunning())
        return;
    if (occlusionState(this) == 8192)
        iconDisplay->pause();
    else
        iconDisplay->resume();
}
