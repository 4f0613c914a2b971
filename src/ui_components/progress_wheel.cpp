/*
 * Draws a twelve-spoke spinner whose leading spoke moves one place every 80 ms. The timer runs
 * only between showEvent and hideEvent, and each tick advances the step and repaints.
 */
#include "ui_components/progress_wheel.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 12;
}

progressWheel::progressWheel(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void progressWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen(colour, std::max(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Age is how many ticks ago spoke i led. With m_step 2 and i 5 it is 9, so alpha is 1 -
        // 9/12·0.85 ≈ 0.36; the leading spoke is opaque and the oldest is about 0.22.
        const int age = (m_step - i + kSpokes) % kSpokes;
        colour.setAlphaF(1.0 - age / double(kSpokes) * 0.85);
        pen.setColor(colour);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        p.restore();
    }
}

void progressWheel::showEvent(QShowEvent *)
{
    m_timer.start();
}

void progressWheel::hideEvent(QHideEvent *)
{
    m_timer.stop();
}
