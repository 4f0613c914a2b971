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

} // namespace TAV2020
