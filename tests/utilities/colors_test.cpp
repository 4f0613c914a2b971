/*
 * Tests the bracket that makes a native graphics context current over a QPainter, the round trips
 * between native colours, ColorValue and QColor, and the contrast helpers that keep text readable.
 * The conversion cases rely on makeColor's fourth argument being transparency: the native alpha
 * equals 1 minus that value divided by 255.
 */
#include "native/appkit_color.h"
#include "native/appkit_graphics_context.h"
#include "native/autorelease_pool.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_bracket_gui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace TAV2020;

// beginNSDrawing returns true when it pushes a context for a painter and false when that painter
// is already current. A true second argument gives a flipped context. endNSDrawing pops back to
// the previous painter, so after both ends the current context is whatever it was before the test.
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
    // Alpha 0.5 becomes transparency 127 and green 0.5 becomes 127, so half of 255 (127.5) ends up
    // as 127 in both channels.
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

    // The default fourth argument of makeColor is expected for an opaque white given as a grey
    // (white and alpha) colour.
    auto grey = native::NSColor::colorWithCalibratedWhite(1.0, 1.0);
    EXPECT_EQ(vornColorFromNSColor(grey.get()), makeColor(255, 255, 255));

    QImage tile(2, 2, QImage::Format_ARGB32);
    tile.fill(QColor(10, 200, 30, 255));
    // A pattern colour has no generic RGB form. Conversion still yields the tile's colour,
    // 10,200,30. A null handle converts to 0.
    auto pattern = native::NSColor::colorWithPatternImage(tile);
    EXPECT_FALSE(pattern->colorUsingColorSpace(native::NSColorSpace::genericRGBColorSpace()));
    EXPECT_EQ(vornColorFromNSColor(pattern.get()), makeColor(10, 200, 30));
    EXPECT_EQ(vornColorFromNSColor(native::Handle(0)), 0u);
}


// The ratio is symmetric, 21 for black against white and 1 for equal colours. composite returns
// the background for fully transparent text and the text itself when it is opaque.
TEST(ReadableColors, ContrastRatioFollowsRelativeLuminance)
{
    EXPECT_NEAR(TAV2020::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(TAV2020::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(TAV2020::contrastRatio(QColor(0x32, 0x32, 0x32), QColor(0x32, 0x32, 0x32)), 1.0, 1e-9);
    // Grey 0x8c on 0x32: about 3.8 to 1.
    EXPECT_NEAR(TAV2020::contrastRatio(QColor(0x8c, 0x8c, 0x8c), QColor(0x32, 0x32, 0x32)), 3.81, 0.01);
    EXPECT_EQ(TAV2020::composite(QColor(255, 255, 255, 0), QColor(10, 20, 30)), QColor(10, 20, 30));
    EXPECT_EQ(TAV2020::composite(QColor(200, 100, 0), QColor(10, 20, 30)), QColor(200, 100, 0));
}

// Each readable colour must reach at least 4.5 to 1 but stay under 4.8. It must be opaque and keep
// the hue of the composited colour within 3 degrees. When the composite has no hue (hsvHue below
// 0), the result must be a pure grey.
TEST(ReadableColors, TextIsMovedJustFarEnoughAndKeepsItsHue)
{
    const struct {
        QColor text, background;
    } cases[] = {
        {QColor(0x8c, 0x8c, 0x8c), QColor(0x32, 0x32, 0x32)},           // grey on dark: lighter
        {QColor(0xe6, 0xe6, 0xe6, 66), QColor(0x32, 0x32, 0x32)},       // faint label colour
        {QColor(0x41, 0x9c, 0xff), QColor(0x36, 0x36, 0x36)},           // link blue
        {QColor(0x99, 0x99, 0xcc), QColor(0xf0, 0xf0, 0xf0)},           // on light: darker
        {QColor(0xe6, 0xe6, 0xe6, 128), QColor(0xa3, 0x98, 0x62)},      // on a tinted backdrop
    };
    for (const auto &c : cases) {
        const QColor seen = TAV2020::composite(c.text, c.background);
        const QColor readable = TAV2020::readableOn(c.text, c.background);
        EXPECT_GE(TAV2020::contrastRatio(readable, c.background), 4.5) << c.text.name().toStdString();
        EXPECT_LT(TAV2020::contrastRatio(readable, c.background), 4.8) << "no further than needed";
        EXPECT_EQ(readable.alpha(), 255);
        if (seen.hsvHue() >= 0)
            EXPECT_NEAR(readable.hsvHue(), seen.hsvHue(), 3) << c.text.name().toStdString();
        else
            EXPECT_TRUE(readable.red() == readable.green() && readable.green() == readable.blue());
    }
    // Already readable: kept as seen.
    EXPECT_EQ(TAV2020::readableOn(QColor(0xe6, 0xe6, 0xe6), QColor(0x32, 0x32, 0x32)), QColor(0xe6, 0xe6, 0xe6));
}
