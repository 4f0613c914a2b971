/*
 * Converts colours between colour values, Qt colours and native colours, and picks readable text
 * colours. A native colour is read in generic RGB, or painted into a one-pixel image when it
 * cannot be converted. readableOn composites the text on its background and measures the contrast
 * from relative luminance. When that contrast falls short, it binary-searches the HSL lightness
 * for the colour nearest the text's own that reaches the ratio.
 */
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
    // Components outside 0 to 1 are clamped to 0 or 255.
    return static_cast<unsigned>(std::clamp(v, 0.0, 255.0));
}

} // namespace

QColor toQColor(ColorValue color)
{
    // Alpha is 255 minus transparency: transparency 0 gives an opaque Qt colour and 255 a fully
    // transparent one.
    return QColor(static_cast<int>(colorRed(color)), static_cast<int>(colorGreen(color)),
                  static_cast<int>(colorBlue(color)), static_cast<int>(255 - colorTransparency(color)));
}

ColorValue fromQColor(const QColor &color)
{
    // toRgb comes first so that colours held as HSV, HSL or CMYK give their RGB channels.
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
        // Transparency comes from 1 - alpha, so alpha 1.0 gives transparency 0, which is opaque.
        return makeColor(channel(r), channel(g), channel(b), channel(1.0 - a));
    }
    // No components: paint it and read the pixel back.
    static auto *picture = new QImage(1, 1, QImage::Format_ARGB32);
    picture->fill(Qt::transparent);
    QPainter surface(picture);
    const bool began = beginNSDrawing(surface, false);
    color->set();
    native::NSRectFill(QRectF(0, 0, 1, 1));
    // endNSDrawing runs only when beginNSDrawing succeeded, and the painter is ended before the
    // pixel is read back.
    if (began)
        endNSDrawing(surface);
    surface.end();
    return fromQColor(picture->pixelColor(0, 0));
}

native::Handle NSColor(ColorValue color)
{
    // For example, transparency 51 gives alpha 1 - 51/255 = 0.8.
    auto made = native::NSColor::colorWithCalibratedRed(colorRed(color) / 255.0, colorGreen(color) / 255.0,
                                                        colorBlue(color) / 255.0,
                                                        1.0 - colorTransparency(color) / 255.0);
    return native::handleOf(made.autoreleased());
}

QColor composite(const QColor &over, const QColor &under)
{
    // In 8-bit channels, as it is drawn.
    const double a = over.alphaF();
    const auto mix = [a](double top, double bottom) {
        // For example, white over black at alpha 0.5 gives 255 x 0.5 = 127.5, rounded to 128. The
        // result carries no alpha, so it is opaque.
        return static_cast<int>(std::lround(255.0 * (top * a + bottom * (1.0 - a))));
    };
    return QColor(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                  mix(over.blueF(), under.blueF()));
}

namespace {

double luminance(const QColor &c)
{
    // Each sRGB channel is linearised and then weighted 0.2126, 0.7152 and 0.0722, giving the
    // standard relative luminance.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // For example, white (1.0) against black (0.0) gives 1.05 / 0.05 = 21; two equal colours give
    // 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &text, const QColor &background, double ratio)
{
    const QColor seen = composite(text, background);
    if (contrastRatio(seen, background) >= ratio)
        return seen;
    float hue = 0, saturation = 0, lightness = 0, alpha = 0;
    seen.getHslF(&hue, &saturation, &lightness, &alpha);
    const auto drawn = [&](float l) {
        const QColor c = QColor::fromHslF(hue, saturation, std::clamp(l, 0.0f, 1.0f)).toRgb();
        return QColor(c.red(), c.green(), c.blue()); // drawn in 8-bit channels
    };
    // A shade of allowance: a gradient drawn elsewhere may round one step off.
    const double aim = ratio + 0.05;
    const auto reaches = [&](float l) { return contrastRatio(drawn(l), background) >= aim; };
    // Away from the background: lighter for text lighter than it, else darker;
    // the other way when that way cannot reach the ratio.
    bool lighter = luminance(seen) >= luminance(background);
    // When white or black, whichever lies in the chosen direction, cannot reach the aim, the other
    // direction is taken; the search then runs toward that end even if it cannot reach the aim
    // either.
    if (!reaches(lighter ? 1.0f : 0.0f))
        lighter = !lighter;
    // The lightness nearest to the text's own that reaches the ratio.
    float near = lightness;
    float far = lighter ? 1.0f : 0.0f;
    // Each of the 24 steps halves the interval between near and far. far moves only to lightnesses
    // that reach the aim, and near only to ones that do not.
    for (int step = 0; step < 24; ++step) {
        const float middle = (near + far) / 2.0f;
        (reaches(middle) ? far : near) = middle;
    }
    // far is answered, so the result reaches the aim whenever the chosen end did.
    return drawn(far);
}

} // namespace TAV2020
