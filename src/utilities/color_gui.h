// Conversion of colour values (color_value.h) to and from native colours and
// Qt colours. Qt's alpha is the opposite of the transparency byte:
// alpha = 255 - transparency.
#pragma once

#include "native/object.h"
#include "utilities/color_value.h"

#include <QColor>

namespace native {
class NSColor;
}

namespace TAV2020 {

QColor toQColor(ColorValue color);
ColorValue fromQColor(const QColor &color); // its 8-bit channels, transparency 255 - alpha

// The colour in generic RGB, channel = trunc(255 x c) and transparency =
// trunc(255 - 255 x alpha); a colour without components (a pattern) is drawn
// into a 1 x 1 picture and that pixel is read. 0 for nil.
ColorValue vornColorFromNSColor(native::Handle color);
ColorValue vornColorFromNSColor(const native::NSColor *color);

// A new autoreleased calibrated RGB colour, alpha = 1 - transparency / 255.
native::Handle NSColor(ColorValue color);

// The colour seen where `over` is drawn on the opaque `under`, in 8-bit
// channels.
QColor composite(const QColor &over, const QColor &under);
// The contrast ratio of two opaque colours, 1 to 21, from their relative
// luminance (sRGB).
double contrastRatio(const QColor &a, const QColor &b);
// The smallest contrast of text to readable text: 4.5 to 1.
constexpr double kReadableContrast = 4.5;
// What small secondary text asks for against a window's colour: the lines
// drawn on the window are lighter than that colour, and the soft edges of
// small letters lighter than the text; asked at 6 to 1, it still reads at
// 4.5 to 1 as drawn.
constexpr double kSmallTextContrast = 6.0;
// The text colour as seen on the background, made just light enough (or dark
// enough, for text darker than its background) to reach the ratio with a
// shade to spare; hue and saturation stay. Opaque. A colour that already
// reaches the ratio is kept.
QColor readableOn(const QColor &text, const QColor &background, double ratio = kReadableContrast);

} // namespace TAV2020
