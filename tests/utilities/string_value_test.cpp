/*
 * Checks stringValue on several value types: rectangles, sizes and points in braces with " x "
 * between coordinates, booleans as YES and NO, and an empty variant as "".
 */
#include "utilities/string_value.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRectF>

TEST(StringValueText, GeometryBooleansAndOthers)
{
    const struct {
        QVariant value;
        QString text;
    } cases[] = {
        {QRectF(10, 20, 30, 40), "{{10 x 20} {30 x 40}}"},
        {QRect(1, 2, 3, 4), "{{1 x 2} {3 x 4}}"},
        {QSizeF(1.5, 2), "{1.5 x 2}"},
        {QPointF(-3, 0.25), "{-3 x 0.25}"},
        {true, "YES"},
        {false, "NO"},
        {42, "42"},
        {QStringLiteral("text"), "text"},
        {QVariant(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAV2020::stringValue(c.value), c.text) << c.text.toStdString();
}
