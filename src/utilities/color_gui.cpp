#include "utilities/color_gui.h"

#include "native/appkit_color.h"
#include "native/appkit_graphics_context.h"
#include "utilities/drawing_bracket_gui.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace TAV2020 {

namespace {

unsigned channel(double c)
{
    // 255 x c, truncated; the small allowance keeps 1/255 steps exact.
    const double v = std::trunc(255.0 * c + 1e-6);
    return static_cast<unsigned>(std::clamp(v, 0.0, 255.0));
}

} // namespace

QColor toQColor(ColorValue color)
{
    return QColor(static_cast<int>(colorRed(color)), static_cast<int>(colorGreen(color)),
                  static_cast<int>(colorBlue(color)), static_cast<int>(255 - colorTransparency(color)));
}

ColorValue fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return makeColor(static_cast<unsigned>(rgb.red()), static_cast<unsigned>(rgb.green()),
                     static_cast<unsigned>(rgb.blue()), static_cast<unsigned>(255 - rgb.alpha()));
}

ColorValue vornColorFromNSColor(native::Handle color)
{
    return vornColorFromNSColor(native::cast<native::NSColor>(color));
}

ColorValue vornColorFromNSColor(const native::NSColor *color)
{
    if (!color)
        return 0;
    if (auto rgb = color->colorUsingColorSpace(native::NSColorSpace::genericRGBColorSpace())) {
        double r = 0, g = 0, b = 0, a = 0;
        rgb->getRed(&r, &g, &b, &a);
        return makeColor(channel(r), channel(g), channel(b), channel(1.0 - a));
    }
    // No components: paint it and read the pixel back.
    static auto *picture = new QImage(1, 1, QImage::Format_ARGB32);
    picture->fill(Qt::transparent);
    QPainter surface(picture);
    const bool began = beginNSDrawing(surface, false);
    color->set();
    native::NSRectFill(QRectF(0, 0, 1, 1));
    if (began)
        endNSDrawing(surface);
    surface.end();
    return fromQColor(picture->pixelColor(0, 0));
}

native::Handle NSColor(ColorValue color)
{
    auto made = native::NSColor::colorWithCalibratedRed(colorRed(color) / 255.0, colorGreen(color) / 255.0,
                                                        colorBlue(color) / 255.0,
                                                        1.0 - colorTransparency(color) / 255.0);
    return native::handleOf(made.autoreleased());
}

} // namespace TAV2020
