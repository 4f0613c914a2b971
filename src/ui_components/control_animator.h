// Scoped animation of control frames. Create an animator, register the controls
// about to move or resize, change their geometry, drop the animator: the
// controls go back to the frames they had when registered and, 1 ms later, play
// to their new frames as one group with the animator's duration and curve.
//
// While it lives, the animator keeps an animation group open, so changes sent
// through ui_components::animateAlpha and animateFrame meanwhile play with the
// same duration and curve when the animator is dropped.
//
// With animations off the controls simply keep their new frames. A completion
// handler runs in every case, once, from the event loop.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class NSControlAnimator {
public:
    using completionHandlerDelegate = std::function<void()>;

    NSControlAnimator();
    ~NSControlAnimator();
    NSControlAnimator(const NSControlAnimator &) = delete;
    NSControlAnimator &operator=(const NSControlAnimator &) = delete;

    // Records the control's present frame as the start of its animation (again
    // on every call) and ends animations still playing on it. nullptr is ignored.
    void registerControl(QWidget *control);

    [[deprecated("register the control and set its geometry")]]
    void moveRectControl(QWidget *control, int left, int top);
    [[deprecated("register the control and set its geometry")]]
    void resizeRectControl(QWidget *control, int width, int height);

    // Seconds, 0.3 by default. A value set while Alt is down is stored
    // ten times longer. Positive values also apply to the open group at once.
    double duration() const { return m_duration; }
    void setDuration(double seconds);

    // A curve name: "ZBEaseOutBack" or a system curve ("easeIn", "default", ...).
    // Also applies to the open group at once. Empty: the group's own curve.
    QString timingFunction() const { return m_timingFunction; }
    void setTimingFunction(const QString &name);

    // Called once when this animator's group has played.
    completionHandlerDelegate completionHandler;

    // The animator handed out earlier while someone still holds it, else a new one.
    static std::shared_ptr<NSControlAnimator> currentAnimator();

    // A group waiting for the shared replay timer.
    struct QueuedGroup {
        double duration = 0;
        QString timingFunction;
        completionHandlerDelegate completionHandler;
        std::vector<std::pair<QPointer<QWidget>, QRect>> items; // control, target frame
    };
    static const std::vector<QueuedGroup> &queuedAnimations();
    static bool replayPending();

private:
    struct Registration {
        QPointer<QWidget> control;
        QRect frame;
    };

    static void startTimer();
    static void timerFired();

    double m_duration = 0.3;
    QString m_timingFunction;
    std::vector<Registration> m_registry;
    bool m_createdGroup = false;
};
