/*
 * Animates control frames through a shared queue and one shared single-shot timer. Constructing an
 * animator opens an AnimationContext group when animations are in use. The destructor closes that
 * group and resets each registered control to its registered frame. It then queues a group holding
 * the new frames and arms the timer. When the timer fires, timerFired replays every queued group
 * in its own context group through animateFrame, then empties the queue.
 */
#include "ui_components/control_animator.h"

#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

using ui_components::AnimationContext;

namespace {

// Groups in the order their animators were destroyed; emptied only at the end of timerFired.
std::vector<NSControlAnimator::QueuedGroup> &queue()
{
    static std::vector<NSControlAnimator::QueuedGroup> groups;
    return groups;
}

// A QPointer, so it reads null once the timer object is deleted; the timeout handler also nulls it
// before deleting the timer.
QPointer<QTimer> &replayTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

} // namespace

NSControlAnimator::NSControlAnimator()
{
    if (ui_components::animationInUse()) {
        AnimationContext::beginGrouping();
        m_createdGroup = true;
    }
}

// m_createdGroup makes the group close only if this animator opened it, even if the animation
// setting changed meanwhile.
NSControlAnimator::~NSControlAnimator()
{
    if (m_createdGroup)
        AnimationContext::endGrouping();

    // animationInUse is asked again here, so turning animations off during the animator's life
    // leaves the controls at their new frames.
    const bool animate = ui_components::animationInUse() && !m_registry.empty();
    if (!animate && !completionHandler)
        return; // the controls keep the frames their owner gave them

    // With animations off, a group is still queued when there is a completion handler, so the
    // handler runs from the timer with no items.
    QueuedGroup group;
    group.duration = m_duration;
    group.timingFunction = m_timingFunction;
    group.completionHandler = completionHandler;
    if (animate) {
        for (const Registration &r : m_registry) {
            if (!r.control)
                continue;
            // The present geometry is the target. The control is then put back to its registered
            // frame, so the replay plays from the old frame to the new one. Controls deleted since
            // registration read null through QPointer and are skipped.
            group.items.emplace_back(r.control, r.control->geometry());
            r.control->setGeometry(r.frame);
        }
    }
    queue().push_back(std::move(group));
    startTimer();
}

void NSControlAnimator::registerControl(QWidget *control)
{
    if (!control)
        return;
    ui_components::removeAllAnimations(control);
    auto it = std::find_if(m_registry.begin(), m_registry.end(),
                           [control](const Registration &r) { return r.control == control; });
    // Registering the same control again overwrites its start frame instead of adding a second
    // entry.
    if (it == m_registry.end())
        m_registry.push_back({control, control->geometry()});
    else
        it->frame = control->geometry();
}

void NSControlAnimator::moveRectControl(QWidget *control, int left, int top)
{
    registerControl(control);
    if (control)
        control->move(left, top);
}

void NSControlAnimator::resizeRectControl(QWidget *control, int width, int height)
{
    registerControl(control);
    if (control)
        control->resize(width, height);
}

void NSControlAnimator::setDuration(double seconds)
{
    // With Alt held, 0.3 becomes 3.0 seconds; the stored value is what the queued group replays
    // with.
    m_duration = ui_components::optionKeyDown() ? seconds * 10.0 : seconds;
    // A zero or negative duration is stored but not passed to the open group, and timerFired skips
    // it too, leaving the group's own duration.
    if (m_duration > 0)
        if (AnimationContext *context = AnimationContext::current())
            context->setDuration(m_duration);
}

void NSControlAnimator::setTimingFunction(const QString &name)
{
    m_timingFunction = name;
    if (AnimationContext *context = AnimationContext::current())
        if (const auto curve = ui_components::timingCurveNamed(name))
            context->setTimingCurve(*curve);
}

std::shared_ptr<NSControlAnimator> NSControlAnimator::currentAnimator()
{
    // Only a weak reference is kept, so the shared animator is destroyed, and queues its group,
    // when the last holder lets go; the next call then builds a new one.
    static std::weak_ptr<NSControlAnimator> handedOut;
    if (auto animator = handedOut.lock())
        return animator;
    auto animator = std::make_shared<NSControlAnimator>();
    handedOut = animator;
    return animator;
}

const std::vector<NSControlAnimator::QueuedGroup> &NSControlAnimator::queuedAnimations()
{
    return queue();
}

bool NSControlAnimator::replayPending()
{
    return !replayTimer().isNull();
}

void NSControlAnimator::startTimer()
{
    // At most one timer exists, so every animator dropped before it fires joins the same replay.
    if (replayTimer())
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(1);
    // The timer is its own connection context. replayTimer is cleared before timerFired runs, so a
    // startTimer call during the replay arms a fresh timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        replayTimer() = nullptr;
        timer->deleteLater();
        timerFired();
    });
    replayTimer() = timer;
    timer->start();
}

void NSControlAnimator::timerFired()
{
    // Groups queued during the replay join this pass.
    for (std::size_t i = 0; i < queue().size(); ++i) {
        // Copied by value because a push onto the queue during the replay can reallocate the
        // vector and invalidate a reference.
        const QueuedGroup group = queue()[i];
        AnimationContext::beginGrouping();
        AnimationContext *context = AnimationContext::current();
        if (group.duration > 0)
            context->setDuration(group.duration);
        if (group.completionHandler)
            context->setCompletionHandler(group.completionHandler);
        if (const auto curve = ui_components::timingCurveNamed(group.timingFunction))
            context->setTimingCurve(*curve);
        for (const auto &[control, frame] : group.items)
            ui_components::animateFrame(control, frame);
        AnimationContext::endGrouping();
    }
    queue().clear();
}
