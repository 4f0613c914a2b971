/*
 * Checks that macOSThemeColors takes its colours from the application palette, and checks the
 * CoreGraphics helpers that map colours, gradient stops and painter state onto Qt. The palette is
 * global, so the fixture saves it when it is built and restores it in TearDown. Each theme test
 * sets a palette and then calls updateColors, which fills the static colour fields and isDark.
 */
#include "macos_bridge/appkit_core_graphics.h"
#include "macos_bridge/appkit_theme_colors.h"
#include "native/exceptions.h"
#include "utilities/color_gui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPalette>

using namespace TAV2020;

namespace {

// Every palette role gets its own value so each theme colour can be traced to its role. Base feeds
// the list rows, control and text backgrounds, Highlight feeds selection and accent, the inactive
// Highlight feeds inactive selection, and Mid feeds the grid.
QPalette paletteWithText(const QColor &text, const QColor &window)
{
    QPalette p;
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, QColor(250, 251, 252));
    p.setColor(QPalette::AlternateBase, QColor(240, 241, 242));
    p.setColor(QPalette::Highlight, QColor(0, 99, 225));
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 254));
    p.setColor(QPalette::Link, QColor(9, 105, 218));
    p.setColor(QPalette::Button, QColor(230, 230, 230));
    p.setColor(QPalette::Mid, QColor(160, 160, 160));
    return p;
}

class ThemeColors : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(m_saved); }
    QPalette m_saved = QApplication::palette();
};

} // namespace

TEST_F(ThemeColors, ReadFromThePalette)
{
    QApplication::setPalette(paletteWithText(QColor(0, 0, 0), QColor(236, 236, 236)));
    macOSThemeColors::needsUpdating = true;
    macOSThemeColors::updateColors();

    EXPECT_FALSE(macOSThemeColors::needsUpdating);
    EXPECT_EQ(macOSThemeColors::labelColor, makeColor(0, 0, 0));
    EXPECT_EQ(macOSThemeColors::labelInvertedColor, makeColor(255, 255, 255));
    EXPECT_FALSE(macOSThemeColors::isDark);
    EXPECT_EQ(macOSThemeColors::listRowBackgroundColor, makeColor(250, 251, 252));
    EXPECT_EQ(macOSThemeColors::listRowAltBackgroundColor, makeColor(240, 241, 242));
    EXPECT_EQ(macOSThemeColors::controlBackgroundColor, makeColor(250, 251, 252));
    EXPECT_EQ(macOSThemeColors::textBackgroundColor, makeColor(250, 251, 252));
    EXPECT_EQ(macOSThemeColors::listSelectedBackgroundColor, makeColor(0, 99, 225));
    EXPECT_EQ(macOSThemeColors::controlAccentColor, makeColor(0, 99, 225));
    EXPECT_EQ(macOSThemeColors::listSelectedInactiveBackgroundColor, makeColor(200, 200, 200));
    EXPECT_EQ(macOSThemeColors::listSelectedTextColor, makeColor(255, 255, 254));
    EXPECT_EQ(macOSThemeColors::linkColor, makeColor(9, 105, 218));
    EXPECT_EQ(macOSThemeColors::controlColor, makeColor(230, 230, 230));
    EXPECT_EQ(macOSThemeColors::gridColor, makeColor(160, 160, 160));
    // Secondary and tertiary labels: the label colour, more transparent.
    EXPECT_EQ(macOSThemeColors::labelSecondaryColor & 0xFFFFFFu, 0u);
    // Masking with 0xFFFFFF above keeps only the RGB part, which must be black like the label.
    // Transparency must rise from secondary to tertiary.
    EXPECT_GT(colorTransparency(macOSThemeColors::labelTertiaryColor),
              colorTransparency(macOSThemeColors::labelSecondaryColor));
    EXPECT_GT(colorTransparency(macOSThemeColors::labelSecondaryColor), 0u);
    EXPECT_EQ(macOSThemeColors::systemRedColor, makeColor(255, 59, 48));
}

TEST_F(ThemeColors, DarkPaletteAndInvertedLabel)
{
    const struct {
        QColor text;
        bool dark;
        ColorValue inverted;
    } cases[] = {
        {QColor(255, 255, 255), true, makeColor(1, 1, 1)},
        {QColor(128, 0, 50), true, makeColor(127, 255, 205)},
        {QColor(51, 51, 51), true, makeColor(204, 204, 204)},
        {QColor(50, 50, 50), false, makeColor(205, 205, 205)},
    };
    for (const auto &c : cases) {
        QApplication::setPalette(paletteWithText(c.text, QColor(30, 30, 30)));
        macOSThemeColors::updateColors(); // reads again whatever needsUpdating says
        EXPECT_EQ(macOSThemeColors::isDark, c.dark) << c.text.name().toStdString();
        EXPECT_EQ(macOSThemeColors::labelInvertedColor, c.inverted) << c.text.name().toStdString();
    }
    // Fixed system colours take their dark variant on a dark window.
    EXPECT_EQ(macOSThemeColors::systemRedColor, makeColor(255, 69, 58));
}

// The fourth makeColor value is transparency, not alpha: 0 gives alpha 1.0, 255 gives 0.0, and 55
// gives alpha 255 − 55 = 200. Restoring the saved state undoes the opacity change, and a null
// context throws NilObjectException.
TEST(CoreGraphicsHelpers, ColoursGradientsAndState)
{
    EXPECT_DOUBLE_EQ(CoreGraphics::CGColorCreate(makeColor(10, 20, 30, 0)).alphaF(), 1.0);
    EXPECT_DOUBLE_EQ(CoreGraphics::CGColorCreate(makeColor(10, 20, 30, 255)).alphaF(), 0.0);
    EXPECT_EQ(CoreGraphics::CGColorCreate(makeColor(10, 20, 30, 55)), QColor(10, 20, 30, 200));

    const QGradientStops stops = CoreGraphics::CGGradientCreateWithColors({Qt::red, Qt::blue}, {0.0, 1.0});
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0], QGradientStop(0.0, QColor(Qt::red)));
    EXPECT_EQ(stops[1], QGradientStop(1.0, QColor(Qt::blue)));

    QImage img(2, 2, QImage::Format_ARGB32);
    QPainter p(&img);
    QPainter *ctx = CoreGraphics::CGContextInstance(p);
    EXPECT_EQ(ctx, &p);
    CoreGraphics::CGContextSaveGState(ctx);
    p.setOpacity(0.25);
    CoreGraphics::CGContextRestoreGState(ctx);
    EXPECT_DOUBLE_EQ(p.opacity(), 1.0);
    EXPECT_THROW(CoreGraphics::CGContextSaveGState(nullptr), native::NilObjectException);
}
