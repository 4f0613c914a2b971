// The few graphics calls that paint handlers make directly, over Qt: a
// colour from a colour value, a gradient's stops, saving and restoring the
// painter's state, and the painter behind a drawing surface.
#pragma once

#include "utilities/color_value.h"

#include <QColor>
#include <QGradientStops>
#include <QList>

class QPainter;

namespace CoreGraphics {

// red / 255, green / 255, blue / 255, alpha 1 - transparency / 255.
QColor CGColorCreate(TAV2020::ColorValue color);
// One stop per colour at its location, in order (extra entries of the longer
// list are ignored).
QGradientStops CGGradientCreateWithColors(const QList<QColor> &colors, const QList<double> &locations);
// Nil painters raise the framework's nil-object error.
void CGContextSaveGState(QPainter *context);
void CGContextRestoreGState(QPainter *context);
QPainter *CGContextInstance(QPainter &surface);

} // namespace CoreGraphics
