#include "native/appkit_color.h"
#include "native/appkit_graphics_context.h"
#include "native/autorelease_pool.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_bracket_gui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace TAV2020;

TEST(ColorsDrawingBracket, BeginTwiceOnOneSurfaceChangesNothing)
{
    QImage a(4, 4, QImage::Format_ARGB32), b(4, 4, QImage::Format_ARGB32);
    QPainter pa(&a), pb(&b);
    auto *before = native::NSGraphicsContext::currentContext();
    ASSERT_TRUE(beginNSDrawing(pa, false));
    EXPECT_EQ(native::NSGraphicsContext::currentContext()->painter(), &pa);
    EXPECT_FALSE(beginNSDrawing(pa, false));
    ASSERT_TRUE(beginNSDrawing(pb, true));
    EXPECT_TRUE(native::NSGraphicsContext::currentContext()->isFlipped());
    endNSDrawing(pb);
    EXPECT_EQ(native::NSGraphicsContext::currentContext()->painter(), &pa);
    endNSDrawing(pa);
    EXPECT_EQ(native::NSGraphicsContext::currentContext(), before);
}


TEST(ColorsConversion, ConversionKeepsTheTransparencyRule)
{
    native::AutoreleasePool pool;
    auto half = native::NSColor::colorWithCalibratedRed(1.0, 0.5, 0.0, 0.5);
    EXPECT_EQ(vornColorFromNSColor(half.get()), makeColor(255, 127, 0, 127));

    const ColorValue values[] = {makeColor(0, 0, 0, 0), makeColor(12, 34, 56, 255), makeColor(255, 128, 1, 77)};
    for (ColorValue v : values) {
        auto *c = native::cast<native::NSColor>(TAV2020::NSColor(v));
        ASSERT_NE(c, nullptr);
        double r, g, b, alpha;
        ASSERT_TRUE(c->getRed(&r, &g, &b, &alpha));
        EXPECT_DOUBLE_EQ(alpha, 1.0 - colorTransparency(v) / 255.0);
        EXPECT_EQ(vornColorFromNSColor(c), v);
        EXPECT_EQ(fromQColor(toQColor(v)), v);
    }

    auto grey = native::NSColor::colorWithCalibratedWhite(1.0, 1.0);
    EXPECT_EQ(vornColorFromNSColor(grey.get()), makeColor(255, 255, 255));

    QImage tile(2, 2, QImage::Format_ARGB32);
    tile.fill(QColor(10, 200, 30, 255));
    auto pattern = native::NSColor::colorWithPatternImage(tile);
    EXPECT_FALSE(pattern->colorUsingColorSpace(native::NSColorSpace::genericRGBColorSpace()));
    EXPECT_EQ(vornColorFromNSColor(pattern.get()), makeColor(10, 200, 30));
    EXPECT_EQ(vornColorFromNSColor(native::Handle(0)), 0u);
}

