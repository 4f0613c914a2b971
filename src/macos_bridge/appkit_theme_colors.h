// The current system colours as colour values, read from the desktop palette
// by updateColors, and a dark-theme flag. Paint handlers call updateColors
// while needsUpdating is true and then read the properties. Main thread only.
#pragma once

#include "utilities/color_value.h"

namespace macOSThemeColors {

using TAV2020::ColorValue;

inline ColorValue listSelectedInactiveBackgroundColor = 0;
inline ColorValue listSelectedBackgroundColor = 0;
inline ColorValue listSelectedTextColor = 0;
inline ColorValue listRowBackgroundColor = 0;
inline ColorValue listRowAltBackgroundColor = 0;
inline ColorValue systemRedColor = 0;
inline ColorValue systemPinkColor = 0;
inline ColorValue systemBlueColor = 0;
inline ColorValue findHighlightColor = 0;
inline ColorValue systemGreenColor = 0;
inline ColorValue controlBackgroundColor = 0;
inline ColorValue labelColor = 0;
inline ColorValue systemIndigoColor = 0;
inline ColorValue controlAccentColor = 0;
inline ColorValue gridColor = 0;
inline ColorValue linkColor = 0;
inline ColorValue labelSecondaryColor = 0;
inline ColorValue labelTertiaryColor = 0;
inline ColorValue controlColor = 0;
// Each channel max(255 - labelColor's channel, 1), opaque.
inline ColorValue labelInvertedColor = 0;
// True when the red of the desktop's text colour is above 50.
inline bool isDark = false;
inline ColorValue textBackgroundColor = 0;
// True until updateColors has read every colour.
inline bool needsUpdating = true;

// Reads every colour again (whatever needsUpdating says), then clears
// needsUpdating. A failure leaves the colours read so far and needsUpdating.
void updateColors();

} // namespace macOSThemeColors
