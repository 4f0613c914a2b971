// The motion of the scanner's lens, as a function of time in ticks (1/60 s):
// a 64-point lens travels an Archimedean spiral around the control's centre,
// out and back in once every 1800 ticks, with a ring pulsing inside it once
// every 60 ticks; when stopped it glides off past the top-left corner.
// Coordinates are the control's: points, origin top-left, y downwards.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <vector>

namespace ui_components {

class ScannerMotion {
public:
    enum class Mode { idle = 0, scanning = 1, exiting = 2 };

    explicit ScannerMotion(QSizeF size = QSizeF(256, 256));

    // Spiral r(θ) = a + b·θ around (offset, offset), sampled every 0.1 rad.
    double a = 1.5;
    double b = 4;
    int steps = 300;
    int offset = 128;

    // Builds the segment lengths of the sampled path and their sum.
    void makeMap();
    const std::vector<double> &map() const { return m_map; }
    double totalDistance() const { return m_totalDistance; }

    // The path point at a distance along the path; (0, 0) past its end.
    QPointF pointFromDistance(double distance) const;

    void start(std::int64_t now);
    void stop(std::int64_t now);

    // Computes the frame at tick `now`. Reports the areas to repaint through
    // the invalidate function (an empty rectangle means the whole control).
    // Returns true when this frame ended the glide; the mode is idle then.
    bool frame(std::int64_t now, const std::function<void(const QRectF &)> &invalidate = {});

    void setSize(QSizeF size) { m_size = size; }
    QSizeF size() const { return m_size; }
    Mode mode() const { return m_mode; }
    // The lens, and the pulse ring relative to the lens's top-left corner.
    QRectF lens() const { return m_lens; }
    QRectF pulse() const { return m_pulse; }
    // Length of the exit glide in ticks, and its ends as (distance, degrees)
    // seen from the control's bottom-left corner.
    double glideDuration() const { return m_glideDuration; }
    QPointF glideFrom() const { return m_glideFrom; }
    QPointF glideTo() const { return m_glideTo; }

    static constexpr double kBaseDiameter = 64;
    static constexpr double kBaseRadius = 32;
    static constexpr double kBaseOffset = 32;
    static constexpr double kGlideSpeed = 440; // points per second

    // The spiral's point at angle theta with radius parameter rho.
    QPointF spiralPoint(double theta, double rho) const;

private:

    QSizeF m_size;
    std::vector<double> m_map;
    double m_totalDistance = 0;
    Mode m_mode = Mode::idle;
    std::int64_t m_start = 0;
    QRectF m_lens{-(kBaseDiameter + 2), 0, kBaseDiameter, kBaseDiameter};
    QRectF m_pulse{0, 0, kBaseDiameter, kBaseDiameter};
    double m_glideDuration = 0;
    QPointF m_glideFrom;
    QPointF m_glideTo;
};

} // namespace ui_components
