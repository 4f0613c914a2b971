/*
 * Turns a variant into log text, with its own spelling for sizes, points, rectangles and Booleans.
 */
#include "utilities/string_value.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace TAV2020 {

namespace {

QString pair(double a, double b)
{
    // QString::number writes up to six significant digits, so 1.5 reads "1.5" and 2.0 reads "2".
    return QLatin1Char('{') + QString::number(a) + QLatin1String(" x ") + QString::number(b) + QLatin1Char('}');
}

} // namespace

QString stringValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QSize:
    // Integer sizes, points and rectangles are widened and so spelt like their floating-point
    // forms.
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        return pair(s.width(), s.height());
    }
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return pair(p.x(), p.y());
    }
    case QMetaType::QRect:
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        // A rectangle at (1, 2) sized 3 by 4 reads "{{1 x 2} {3 x 4}}".
        return QLatin1Char('{') + pair(r.x(), r.y()) + QLatin1Char(' ') + pair(r.width(), r.height()) + QLatin1Char('}');
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    default:
        return value.toString();
    }
}

} // namespace TAV2020
