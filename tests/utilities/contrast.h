// Contrast of small text against what is drawn behind it, for the window
// tests, under the palette the program applies and the toolkit's own.
#pragma once

#include "utilities/color_gui.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <limits>

namespace tmtest {

// The lowest contrast of the text colour over the background pixels of the area.
inline double lowestContrast(const QImage &background, const QRect &area, const QColor &text)
{
    double lowest = std::numeric_limits<double>::max();
    const QRect inside = area.intersected(background.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor under = background.pixelColor(x, y);
            lowest = std::min(lowest, TAV2020::contrastRatio(TAV2020::composite(text, under), under));
        }
    return lowest;
}

// The program's dark appearance: the colours the application sets at start.
inline QPalette programPalette()
{
    QPalette p;
    const QColor window(0x32, 0x32, 0x32), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    p.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    return p;
}

// Sets the application's palette for a scope.
class PaletteScope {
public:
    explicit PaletteScope(const QPalette &palette) : m_saved(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(m_saved); }
    PaletteScope(const PaletteScope &) = delete;
    PaletteScope &operator=(const PaletteScope &) = delete;

private:
    QPalette m_saved;
};

} // namespace tmtest
