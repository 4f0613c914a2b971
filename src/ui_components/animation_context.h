// Grouped property animations of widgets, the way windows here animate: open a
// group, set its duration, curve and completion, send frame and opacity changes
// through the animator functions, close the group. The changes of one group
// start together when it closes, as one QParallelAnimationGroup. Outside any open
// group the animator functions apply the change at once.
#pragma once

#include <QEasingCurve>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QParallelAnimationGroup;
class QWidget;

namespace ui_components {

class AnimationContext {
public:
    // Opens a group; groups nest and the innermost open one is current.
    static void beginGrouping();
    // Closes the current group and starts its animations.
    static void endGrouping();
    // The innermost open group, or nullptr.
    static AnimationContext *current();

    // Applied to every animation of the group when it closes.
    void setDuration(double seconds);
    double duration() const { return m_duration; }
    void setTimingCurve(const QEasingCurve &curve) { m_curve = curve; }
    QEasingCurve timingCurve() const { return m_curve; }
    // Called once when the group has finished playing or its animations were
    // removed; a group without animations calls it from the event loop.
    void setCompletionHandler(std::function<void()> handler) { m_completion = std::move(handler); }

    // Duration and curve of a group that sets none.
    static constexpr double kDefaultDuration = 0.25;

    // Closed groups whose animations are still playing.
    static int playingGroups();

    ~AnimationContext();
    AnimationContext(const AnimationContext &) = delete;
    AnimationContext &operator=(const AnimationContext &) = delete;

private:
    friend void animateFrame(QWidget *, const QRect &);
    friend void animateAlpha(QWidget *, qreal);
    AnimationContext();

    double m_duration = kDefaultDuration;
    QEasingCurve m_curve;
    std::function<void()> m_completion;
    QParallelAnimationGroup *m_group;
};

// The timing curve of a name: "ZBEaseOutBack" (0.34, 1.56, 0.64, 1.0) and the
// system names "default", "linear", "easeIn", "easeOut", "easeInEaseOut";
// nothing for an unknown name.
std::optional<QEasingCurve> timingCurveNamed(const QString &name);

// A cubic bezier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
QEasingCurve cubicBezierCurve(qreal x1, qreal y1, qreal x2, qreal y2);

// Animator proxies: join the current group, or apply at once when none is open.
void animateFrame(QWidget *widget, const QRect &frame);
void animateAlpha(QWidget *widget, qreal alpha);

// A widget's opacity: the window's opacity for a window, an opacity effect for
// a child widget (1.0 when it has none).
qreal alphaValue(const QWidget *widget);
void setAlphaValue(QWidget *widget, qreal alpha);

// Stops every animation still playing on the widget and leaves it at the
// animation's end value, so its properties read as they will end.
void removeAllAnimations(QWidget *widget);

} // namespace ui_components
