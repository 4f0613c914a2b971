/*
 * Fills the namespace's colour variables from the system colour class. Newer selectors are used
 * where the class answers them, and older ones otherwise. It then derives the inverted label
 * colour and the dark flag from what it read. needsUpdating is cleared only at the very end.
 */
#include "macos_bridge/appkit_theme_colors.h"

#include "native/appkit_color.h"
#include "native/class_registry.h"
#include "utilities/color_gui.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace macOSThemeColors {

namespace {

// The first selector when the colour class answers it, else the fallback.
const char *chosen(const char *first, const char *fallback)
{
    // This lets one code path serve colour classes both with and without the newer selector names.
    return native::NSColor::staticClass().respondsToSelector(first) ? first : fallback;
}

ColorValue read(const char *selector)
{
    return TAV2020::vornColorFromNSColor(native::NSColor::namedColor(selector).get());
}

unsigned inverted(unsigned c)
{
    // Each channel becomes 255 minus itself, but never below 1: 255 gives 1, and 100 gives 155.
    return static_cast<unsigned>(std::trunc(std::max(255.0 - c, 1.0)));
}

} // namespace

void updateColors()
{
    listSelectedInactiveBackgroundColor =
        read(chosen("unemphasizedSelectedContentBackgroundColor", "secondarySelectedControlColor"));
    listSelectedBackgroundColor = read(chosen("selectedContentBackgroundColor", "alternateSelectedControlColor"));
    listSelectedTextColor = read("alternateSelectedControlTextColor");

    // Both row colours come from one answer of the class (the older row
    // selector answers the same palette rows here).
    auto rows = native::NSColor::alternatingContentBackgroundColors();
    // Index 0 gives the normal row colour and index 1 the alternate row colour.
    listRowBackgroundColor = TAV2020::vornColorFromNSColor(native::cast<native::NSColor>(rows->objectAtIndex(0)));
    listRowAltBackgroundColor = TAV2020::vornColorFromNSColor(native::cast<native::NSColor>(rows->objectAtIndex(1)));

    systemRedColor = read("systemRedColor");
    systemPinkColor = read("systemPinkColor");
    systemBlueColor = read("systemBlueColor");
    findHighlightColor = read(chosen("findHighlightColor", "systemYellowColor"));
    systemGreenColor = read("systemGreenColor");
    controlBackgroundColor = read("controlBackgroundColor");
    labelColor = read("labelColor");
    systemIndigoColor = read(chosen("systemIndigoColor", "systemPurpleColor"));
    controlAccentColor = read(chosen("controlAccentColor", "selectedMenuItemColor"));
    gridColor = read("gridColor");
    linkColor = read("linkColor");
    labelSecondaryColor = read("secondaryLabelColor");
    labelTertiaryColor = read("tertiaryLabelColor");
    controlColor = read("controlColor");

    // This must come after labelColor is read in the same call. The last argument is transparency,
    // so 0 makes the colour opaque.
    labelInvertedColor = TAV2020::makeColor(inverted(TAV2020::colorRed(labelColor)),
                                            inverted(TAV2020::colorGreen(labelColor)),
                                            inverted(TAV2020::colorBlue(labelColor)), 0);

    const ColorValue text = TAV2020::fromQColor(QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
    // Only the red channel is tested. Light text with red 230 marks the theme dark; black text
    // with red 0 does not.
    isDark = TAV2020::colorRed(text) > 50;

    textBackgroundColor = read("textBackgroundColor");
    // This is set last, so a failure partway through leaves it true and the next paint reads all
    // the colours again.
    needsUpdating = false;
}

} // namespace macOSThemeColors
