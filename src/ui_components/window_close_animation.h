// Fades a window out before it closes. Placed on a window (its parent); the
// window's close handler does:
//
//     if (!quitting && closeAnimation->shouldAnimate()) {
//         closeAnimation->animate();
//         event->ignore();            // the fade closes the window again
//         return;
//     }
//
// A close requested while the fade plays is turned away the same way and starts
// no second fade.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class NSWindowCloseAnimation : public QObject {
    Q_OBJECT
public:
    explicit NSWindowCloseAnimation(QWidget *window);

    // False without a window, for a hidden window, once the fade has run, or
    // while animations are off.
    bool shouldAnimate() const;

    // Fades the window to transparent over 0.3 s, then closes it.
    void animate();

    bool isFading() const { return m_fading; }

    static constexpr double kFadeSeconds = 0.3;

private:
    void animationComplete();

    QPointer<QWidget> m_window;
    bool m_animated = false;
    bool m_fading = false;
};
