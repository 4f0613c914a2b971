// Styled text for text views: a new autoreleased NSAttributedString of the
// text with the font (required), and the colour and paragraph style when
// they are not 0. Without a font it logs "TAV2020.NSAttributedString
// inNSFont = nil" and answers 0.
#pragma once

#include "native/object.h"

#include <QString>

namespace TAV2020 {

native::Handle NSAttributedString(const QString &text, native::Handle font, native::Handle color,
                                  native::Handle paragraphStyle);

} // namespace TAV2020
