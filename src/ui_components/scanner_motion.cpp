/*
 * Computes where the scanner lens sits at a given tick. makeMap samples the spiral outward and
 * then back inward, storing each segment's length. pointFromDistance walks those lengths to turn a
 * distance into a point, so the lens moves along the path at an even speed. In scanning mode,
 * frame places and clamps the lens and sizes the pulse. In exiting mode, it eases the lens along
 * an arc about the bottom-left corner and reports when the glide ends.
 */
#include "ui_components/scanner_motion.h"

#include "utilities/geometry.h"

#include <algorithm>
#include <cmath>

namespace ui_components {

namespace {

using TAV2020::pointAngle;
using TAV2020::pointDistance;

QRectF grown(const QRectF &r)
{
    // The repaint area is the lens plus 4 points on every side, so it includes the ring drawn on
    // the lens edge.
    return r.adjusted(-4, -4, 4, 4);
}

} // namespace

ScannerMotion::ScannerMotion(QSizeF size)
    : m_size(size)
{
    makeMap();
}

QPointF ScannerMotion::spiralPoint(double theta, double rho) const
{
    const double r = b * rho + a;
    return {offset + r * std::cos(theta), offset + r * std::sin(theta)};
}

void ScannerMotion::makeMap()
{
    // Entry 0 is the step from the centre to the first sample, followed by steps outward and then
    // steps inward segments: 601 entries for steps 300.
    m_map.assign(std::size_t(2 * steps + 1), 0.0);
    m_totalDistance = 0;
    QPointF previous(offset, offset);
    auto add = [&](int index, const QPointF &point) {
        m_map[std::size_t(index)] = pointDistance(previous.x(), previous.y(), point.x(), point.y());
        m_totalDistance += m_map[std::size_t(index)];
        previous = point;
    };
    for (int i = 0; i <= steps; ++i) {
        const double theta = 0.1 * i;
        add(i, spiralPoint(theta, theta));
    }
    for (int j = 1; j <= steps; ++j) {
        const double theta = 0.1 * steps + 0.1 * j;
        // On the way back, theta keeps rising while rho falls, so the lens turns the same way as
        // its radius shrinks.
        add(steps + j, spiralPoint(theta, 0.1 * steps - 0.1 * j));
    }
}

QPointF ScannerMotion::pointFromDistance(double d) const
{
    double passed = 0;
    for (std::size_t i = 0; i < m_map.size(); ++i) {
        const double length = m_map[i];
        if (length + passed >= d) {
            const double w = double(i) + (length > 0 ? (d - passed) / length : 0.0);
            const double theta = 0.1 * w;
            // On the inward half, rho mirrors theta: w 450 gives theta 45 and rho 15.
            const double rho = int(i) <= steps ? theta : 0.1 * steps - 0.1 * (w - steps);
            return spiralPoint(theta, rho);
        }
        passed += length;
    }
    return {0, 0};
}

void ScannerMotion::start(std::int64_t now)
{
    m_start = now;
    m_mode = Mode::scanning;
}

void ScannerMotion::stop(std::int64_t now)
{
    const double h = m_size.height();
    const double left = m_lens.left();
    const double top = m_lens.top();
    const double parked = -(m_lens.width() + 2);
    // The duration in ticks is the distance over 440 points per second, times 60; a lens 440
    // points from its parked spot glides for 60 ticks.
    m_glideDuration = pointDistance(left, top, parked, 0) / kGlideSpeed * 60.0;
    m_glideFrom = QPointF(pointDistance(0, h, left, top), pointAngle(0, h, left, top));
    m_glideTo = QPointF(h, pointAngle(0, h, -(m_lens.width() + 6), 0));
    m_start = now;
    m_mode = Mode::exiting;
}

bool ScannerMotion::frame(std::int64_t now, const std::function<void(const QRectF &)> &invalidate)
{
    auto repaint = [&](const QRectF &area) {
        if (invalidate)
            invalidate(area);
    };
    repaint(grown(m_lens));
    bool ended = false;
    const double w = m_size.width();
    const double h = m_size.height();

    if (m_mode == Mode::scanning) {
        const auto elapsed = std::int32_t(now - m_start);
        // The pulse radius rises from 0 to 32 over 30 ticks, then falls; tick 45 gives 48, folded
        // to 16.
        double s = double(elapsed % 60) / 60.0 * kBaseDiameter;
        if (s > kBaseRadius)
            s = kBaseDiameter - s;

        const double progress = double(elapsed % 1800) / 1800.0;
        const QPointF p = pointFromDistance(progress * m_totalDistance);
        double left = p.x() - kBaseOffset;
        double top = p.y() - kBaseOffset;
        left = std::max(left, 0.0);
        if (left + m_lens.width() > w)
            left = w - m_lens.width();
        top = std::max(top, 0.0);
        if (top + m_lens.height() > h)
            top = h - m_lens.height();
        m_lens.moveTo(left, top);

        const double ring = std::max(2 * s, 2.0);
        m_pulse = QRectF(kBaseOffset - s, kBaseOffset - s, ring, ring);
    } else if (m_mode == Mode::exiting) {
        double eased = 2; // a glide of no length ends on its first frame
        if (m_glideDuration > 0) {
            const double t = double(now - m_start) / m_glideDuration;
            // This eases out, so t 0.5 gives 0.75. Past t 1 the raw t exceeds 1, and the check
            // below ends the glide.
            eased = t < 1 ? 1 - (1 - t) * (1 - t) : t;
        }
        if (eased > 1) {
            m_mode = Mode::idle;
            ended = true;
            repaint(QRectF());
        }
        const double e = m_glideDuration > 0 ? eased : 1.0;
        const QPointF at = TAV2020::NSPointFromCenter(0, h, m_glideFrom.x() * (1 - e) + m_glideTo.x() * e,
                                           m_glideFrom.y() * (1 - e) + m_glideTo.y() * e);
        m_lens.moveTo(at);
    }

    repaint(grown(m_lens));
    return ended;
}

} // namespace ui_components
