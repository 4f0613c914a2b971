/*
 * Flies a window's controls out from the centre of its content while the window fades, and closes
 * the window when the animator's completion runs. Each control is reparented onto the content if
 * needed, registered with the animator, and then moved to a point past the content's edge.
 */
#include "reset_workflow/close_flight.h"

#include "ui_components/animation_context.h"
#include "ui_components/control_animator.h"
#include "utilities/geometry.h"

#include <QPointer>
#include <QWidget>

#include <cmath>

void closeFlight::start(QWidget *window, QWidget *content, const QList<QWidget *> &controls)
{
    NSControlAnimator animator;
    animator.setTimingFunction(QStringLiteral("easeIn"));
    animator.setDuration(kSeconds);

    const QPointF centre(content->width() / 2.0, content->height() / 2.0);
    const double distance = content->width();
    // Taken in reverse, so the last created control is handled first.
    for (auto it = controls.crbegin(); it != controls.crend(); ++it) {
        QWidget *control = *it;
        const QRect frame(control->mapTo(content, QPoint(0, 0)), control->size());
        if (control->parentWidget() != content) {
            // Hidden with its container counts as hidden: nothing appears on
            // the way out (the progress text of a panel that is not shown).
            const bool hidden = !control->isVisibleTo(content);
            control->setParent(content);
            control->setGeometry(frame);
            control->setHidden(hidden);
        }
        animator.registerControl(control);
        const QPointF own = QRectF(frame).center();
        // The target lies (content width + the control's width) from the centre along the line
        // through the control's centre: with content 600 wide and a control 80 wide, 680 away,
        // past the content's edge.
        const double angle = TAV2020::pointAngle(centre.x(), centre.y(), own.x(), own.y());
        const QPointF target =
            TAV2020::NSPointFromCenter(centre.x(), centre.y(), distance + frame.width(), angle);
        // The target is where the control's centre goes, so half its size is taken off to get its
        // top-left corner.
        control->move(int(std::trunc(target.x() - frame.width() / 2.0)),
                      int(std::trunc(target.y() - frame.height() / 2.0)));
    }
    ui_components::animateAlpha(window, 0.0);
    // A guarded pointer, so a window deleted before the animation ends is not closed.
    animator.completionHandler = [closing = QPointer<QWidget>(window)] {
        if (closing)
            closing->close();
    };
}
