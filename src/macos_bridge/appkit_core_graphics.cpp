/*
 * Core Graphics-named helpers built on Qt. Colours and gradient stops are made as Qt values, and
 * the state calls act directly on a QPainter.
 */
#include "macos_bridge/appkit_core_graphics.h"

#include "native/exceptions.h"
#include "utilities/color_gui.h"

#include <QPainter>

#include <algorithm>

namespace CoreGraphics {

QColor CGColorCreate(TAV2020::ColorValue color)
{
    return TAV2020::toQColor(color);
}

QGradientStops CGGradientCreateWithColors(const QList<QColor> &colors, const QList<double> &locations)
{
    QGradientStops stops;
    // Stops are paired by index up to the shorter list: three colours and two locations give two
    // stops.
    const qsizetype n = std::min(colors.size(), locations.size());
    for (qsizetype i = 0; i < n; ++i)
        stops.append({locations[i], colors[i]});
    return stops;
}

void CGContextSaveGState(QPainter *context)
{
    if (!context)
        throw native::NilObjectException();
    context->save();
}

void CGContextRestoreGState(QPainter *context)
{
    if (!context)
        throw native::NilObjectException();
    context->restore();
}

QPainter *CGContextInstance(QPainter &surface)
{
    return &surface;
}

} // namespace CoreGraphics
