/*
 * Builds an autoreleased native attributed string from the text and an attributes dictionary. The
 * dictionary holds the font, plus the colour and the paragraph style when their handles resolve to
 * objects.
 */
#include "utilities/attributed_string_gui.h"

#include "native/appkit_attributed_string.h"
#include "native/system_log.h"

namespace TAV2020 {

native::Handle NSAttributedString(const QString &text, native::Handle font, native::Handle color,
                                  native::Handle paragraphStyle)
{
    native::NSObject *f = native::objectOf(font);
    // A font handle that resolves to nothing is logged and answered with 0 before any dictionary
    // is made.
    if (!f) {
        native::systemLog(QStringLiteral("TAV2020.NSAttributedString inNSFont = nil"));
        return 0;
    }
    auto attributes = native::NSMutableDictionary::dictionaryWithCapacity(1);
    attributes->setObject(f, QStringLiteral("NSFont"));
    // Colour and paragraph style are optional; a handle that resolves to nothing is simply left
    // out of the dictionary.
    if (native::NSObject *c = native::objectOf(color))
        attributes->setObject(c, QStringLiteral("NSColor"));
    if (native::NSObject *p = native::objectOf(paragraphStyle))
        attributes->setObject(p, QStringLiteral("NSParagraphStyle"));
    return native::handleOf(native::NSAttributedString::attributedStringWithString(text, attributes.get()).autoreleased());
}

} // namespace TAV2020
