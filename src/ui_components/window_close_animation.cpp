/*
 * Fades a window out before it really closes. A close handler asks shouldAnimate, and animate
 * starts a grouped alpha fade to 0. On completion, animationComplete closes the window with
 * m_animated set, so that close is not faded again, then restores full alpha.
 */
#include "ui_components/window_close_animation.h"

#include "ui_components/animation_context.h"
#include "ui_components/animation_settings.h"

using namespace ui_components;

NSWindowCloseAnimation::NSWindowCloseAnimation(QWidget *window)
    : QObject(window)
    , m_window(window ? window->window() : nullptr)
{
}

bool NSWindowCloseAnimation::shouldAnimate() const
{
    if (!m_window || !m_window->isVisible() || m_animated)
        return false;
    return m_fading || animationInUse();
}

void NSWindowCloseAnimation::animate()
{
    if (!m_window || m_fading)
        return;
    m_fading = true;
    AnimationContext::beginGrouping();
    AnimationContext *context = AnimationContext::current();
    context->setDuration(kFadeSeconds);
    context->setTimingCurve(*timingCurveNamed(QStringLiteral("default")));
    // If this object is destroyed before the fade finishes, the QPointer turns the completion into
    // a no-op.
    QPointer<NSWindowCloseAnimation> self(this);
    context->setCompletionHandler([self] {
        if (self)
            self->animationComplete();
    });
    animateAlpha(m_window, 0.0);
    AnimationContext::endGrouping();
}

void NSWindowCloseAnimation::animationComplete()
{
    m_fading = false;
    if (!m_window)
        return;
    m_animated = true;
    // The window is held through a QPointer because close() can delete it.
    QPointer<QWidget> window = m_window;
    window->close();
    // Whether it closed or stayed, the window is seen again when next shown,
    // and fades again at its next close.
    if (window) {
        setAlphaValue(window, 1.0);
        if (!window->isVisible())
            m_animated = false;
    }
}
