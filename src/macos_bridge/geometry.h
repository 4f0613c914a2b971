// Geometry structures passed by value: points, sizes and rectangles of
// doubles, with conversions to Qt's types.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace Foundation {

struct NSPoint {
    double x = 0;
    double y = 0;
    QPointF toQt() const { return {x, y}; }
};

struct NSSize {
    double width = 0;
    double height = 0;
    QSizeF toQt() const { return {width, height}; }
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    QRectF toQt() const { return {origin.x, origin.y, size.width, size.height}; }
};

inline NSSize NSMakeSize(double width, double height)
{
    return {width, height};
}

inline NSRect NSMakeRect(double x, double y, double width, double height)
{
    return {{x, y}, {width, height}};
}

inline NSRect NSRectFromQt(const QRectF &r)
{
    return NSMakeRect(r.x(), r.y(), r.width(), r.height());
}

} // namespace Foundation
