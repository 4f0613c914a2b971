/*
 * Animates widget frames and opacity in groups. beginGrouping pushes a context onto openGroups();
 * animateFrame and animateAlpha add end-value-only QPropertyAnimations to the innermost context's
 * QParallelAnimationGroup; endGrouping pops that context, applies its duration and curve, and
 * starts the group. A started group is parented to the application object and listed in playing();
 * when it stops it leaves that list, is deleted later and runs its completion. A newer animation
 * of the same object and property takes the older one out of its playing group, and
 * removeAllAnimations does the same for a widget while snapping each property to its end value.
 */
#include "ui_components/animation_context.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

namespace ui_components {

namespace {

// A stack of open contexts, owned here until endGrouping pops the innermost.
std::vector<std::unique_ptr<AnimationContext>> &openGroups()
{
    static std::vector<std::unique_ptr<AnimationContext>> groups;
    return groups;
}

// The groups playing. A group announces its stop also while it is destroyed,
// when it is no longer a group: it is held as the animation it still is then.
std::vector<QPointer<QAbstractAnimation>> &playing()
{
    static std::vector<QPointer<QAbstractAnimation>> groups;
    // A QPointer empties when its group is destroyed, so stale entries are dropped on every
    // access.
    std::erase_if(groups, [](const QPointer<QAbstractAnimation> &g) { return g.isNull(); });
    return groups;
}

QGraphicsOpacityEffect *opacityEffect(QWidget *widget, bool create)
{
    QGraphicsEffect *effect = widget->graphicsEffect();
    if (auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(effect))
        return opacity;
    // With create false and no effect, nothing is made; setAlphaValue relies on this to leave an
    // opaque widget without an effect.
    if (effect || !create)
        return nullptr; // another effect owns the widget's painting
    auto *opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(1.0);
    widget->setGraphicsEffect(opacity);
    return opacity;
}

// The object and property that carry a widget's opacity.
std::pair<QObject *, QByteArray> alphaTarget(QWidget *widget)
{
    if (widget->isWindow())
        return {widget, QByteArrayLiteral("windowOpacity")};
    // Can give a null target when the widget carries some other effect; animateAlpha then skips
    // the change.
    return {opacityEffect(widget, true), QByteArrayLiteral("opacity")};
}

bool targets(const QPropertyAnimation *animation, const QWidget *widget)
{
    const QObject *target = animation->targetObject();
    // Matches both geometry animations on the widget and opacity animations on its effect.
    return target && (target == widget || target == widget->graphicsEffect());
}

// Takes matching animations out of the groups still playing; a group left
// empty stops, which runs its completion.
template <typename Match, typename Finish>
void takeFromPlaying(Match match, Finish finish)
{
    // Iterates over a copy, because stopping a group runs its stateChanged handler, which erases
    // it from playing().
    for (const QPointer<QAbstractAnimation> &playingGroup : std::vector(playing())) {
        auto *group = qobject_cast<QParallelAnimationGroup *>(playingGroup.data());
        if (!group)
            continue;
        // Walks backwards so that takeAnimation does not shift the indices still to visit.
        for (int i = group->animationCount() - 1; i >= 0; --i) {
            auto *animation = qobject_cast<QPropertyAnimation *>(group->animationAt(i));
            if (!animation || !match(animation))
                continue;
            group->takeAnimation(i);
            finish(animation);
            delete animation;
        }
        // The QPointer is checked again, as the group may have been destroyed while its animations
        // were finished and deleted.
        if (playingGroup && group->animationCount() == 0)
            group->stop();
    }
}

} // namespace

// The group has no parent until endGrouping hands it to the application.
AnimationContext::AnimationContext()
    : m_group(new QParallelAnimationGroup)
{
}

AnimationContext::~AnimationContext()
{
    // After endGrouping m_group is null, so this deletes only a group that was never started.
    delete m_group;
}

void AnimationContext::beginGrouping()
{
    // Built with new because the private constructor is out of reach for make_unique.
    openGroups().push_back(std::unique_ptr<AnimationContext>(new AnimationContext));
}

AnimationContext *AnimationContext::current()
{
    auto &groups = openGroups();
    return groups.empty() ? nullptr : groups.back().get();
}

void AnimationContext::setDuration(double seconds)
{
    m_duration = seconds;
}

int AnimationContext::playingGroups()
{
    return int(playing().size());
}

void AnimationContext::endGrouping()
{
    auto &groups = openGroups();
    // A call with no open group does nothing.
    if (groups.empty())
        return;
    std::unique_ptr<AnimationContext> context = std::move(groups.back());
    groups.pop_back();

    // Taking the group out of the context keeps the context's destructor, run at the end of this
    // function, from deleting it.
    QParallelAnimationGroup *group = std::exchange(context->m_group, nullptr);
    for (int i = group->animationCount() - 1; i >= 0; --i) {
        auto *animation = static_cast<QPropertyAnimation *>(group->animationAt(i));
        // An animation whose target was destroyed after it was added is dropped.
        if (!animation->targetObject()) {
            delete group->takeAnimation(i);
            continue;
        }
        // Seconds become whole milliseconds, with negatives clamped to 0: 0.25 gives 250, and
        // 0.0004 gives 0.
        animation->setDuration(int(std::lround(std::max(0.0, context->m_duration) * 1000.0)));
        animation->setEasingCurve(context->m_curve);
        // The newest animation of a property takes over from an older one.
        takeFromPlaying(
            [&](const QPropertyAnimation *older) {
                return older->targetObject() == animation->targetObject()
                       && older->propertyName() == animation->propertyName();
            },
            [](QPropertyAnimation *) {});
    }

    // The completion is moved out before the context is destroyed at the end of the function.
    std::function<void()> completion = std::move(context->m_completion);
    // With nothing left to play, the group is discarded and the completion is posted to the event
    // loop rather than run here.
    if (group->animationCount() == 0) {
        delete group;
        if (completion)
            QTimer::singleShot(0, QCoreApplication::instance(), completion);
        return;
    }
    group->setParent(QCoreApplication::instance());
    // Captured as a plain animation pointer, which still compares equal in playing() while the
    // group is being destroyed.
    QAbstractAnimation *played = group;
    QObject::connect(group, &QAbstractAnimation::stateChanged, group,
                     [played, completion](QAbstractAnimation::State now, QAbstractAnimation::State) {
                         // Running and paused states are ignored; only stopping, whether by
                         // finishing or by being emptied, ends the group.
                         if (now != QAbstractAnimation::Stopped)
                             return;
                         std::erase(playing(), played);
                         played->deleteLater();
                         if (completion)
                             completion();
                     });
    // Listed before start, so the stop handler finds it in playing() whenever it runs.
    playing().push_back(group);
    group->start();
}

std::optional<QEasingCurve> timingCurveNamed(const QString &name)
{
    // Each named curve except linear is a cubic bezier given by its two control points.
    if (name == QLatin1String("ZBEaseOutBack"))
        return cubicBezierCurve(0.34, 1.56, 0.64, 1.0);
    if (name == QLatin1String("default"))
        return cubicBezierCurve(0.25, 0.1, 0.25, 1.0);
    if (name == QLatin1String("linear"))
        return QEasingCurve(QEasingCurve::Linear);
    if (name == QLatin1String("easeIn"))
        return cubicBezierCurve(0.42, 0.0, 1.0, 1.0);
    if (name == QLatin1String("easeOut"))
        return cubicBezierCurve(0.0, 0.0, 0.58, 1.0);
    if (name == QLatin1String("easeInEaseOut"))
        return cubicBezierCurve(0.42, 0.0, 0.58, 1.0);
    return std::nullopt;
}

QEasingCurve cubicBezierCurve(qreal x1, qreal y1, qreal x2, qreal y2)
{
    // The segment's start at (0, 0) is implicit, and its end is fixed at (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

void animateFrame(QWidget *widget, const QRect &frame)
{
    if (!widget)
        return;
    AnimationContext *context = AnimationContext::current();
    if (!context) {
        widget->setGeometry(frame);
        return;
    }
    // Only an end value is set, so the animation starts from the geometry the widget has when the
    // group starts.
    auto *animation = new QPropertyAnimation(widget, QByteArrayLiteral("geometry"));
    animation->setEndValue(frame);
    context->m_group->addAnimation(animation);
}

void animateAlpha(QWidget *widget, qreal alpha)
{
    if (!widget)
        return;
    AnimationContext *context = AnimationContext::current();
    if (!context) {
        setAlphaValue(widget, alpha);
        return;
    }
    // For a child widget this may add an opacity effect at once, before the group starts.
    const auto [target, property] = alphaTarget(widget);
    if (!target)
        return;
    auto *animation = new QPropertyAnimation(target, property);
    animation->setEndValue(alpha);
    context->m_group->addAnimation(animation);
}

qreal alphaValue(const QWidget *widget)
{
    if (widget->isWindow())
        return widget->windowOpacity();
    // A child widget with no effect, or with a different effect, reads as fully opaque.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setAlphaValue(QWidget *widget, qreal alpha)
{
    if (widget->isWindow()) {
        widget->setWindowOpacity(alpha);
        return;
    }
    // An effect is made only for alpha below 1.0: setting 1.0 on a child without an effect changes
    // nothing, and alphaValue still reads 1.0.
    if (auto *effect = opacityEffect(widget, alpha < 1.0))
        effect->setOpacity(alpha);
}

void removeAllAnimations(QWidget *widget)
{
    if (!widget)
        return;
    takeFromPlaying([widget](const QPropertyAnimation *a) { return targets(a, widget); },
                    [](QPropertyAnimation *a) {
                        // The finish step writes the end value by property name, so the widget
                        // reads as the animation would have left it; a group emptied this way
                        // stops and runs its completion.
                        a->targetObject()->setProperty(a->propertyName().constData(), a->endValue());
                    });
}

} // namespace ui_components
