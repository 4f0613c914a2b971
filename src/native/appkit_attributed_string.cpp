/*
 * Builds NSAttributedString and NSParagraphStyle objects and turns an attributed string's single
 * attribute dictionary into Qt text formats. The "NSFont" and "NSColor" entries become a character
 * format, and the "NSParagraphStyle" entry becomes a block format. A missing entry, or one of the
 * wrong class, leaves the matching format property unset.
 */
#include "native/appkit_attributed_string.h"

#include "native/appkit_color.h"
#include "native/appkit_font.h"
#include "native/class_registry.h"

namespace native {

NATIVE_DEFINE_CLASS(NSParagraphStyle, NSObject, {"alignment", "lineSpacing"}, {"defaultParagraphStyle"})

Ref<NSParagraphStyle> NSParagraphStyle::paragraphStyle(Qt::Alignment alignment, double lineSpacing)
{
    return Ref<NSParagraphStyle>::adopt(new NSParagraphStyle(alignment, lineSpacing));
}

NATIVE_DEFINE_CLASS(NSAttributedString, NSObject, {"string", "attributesAtIndex:effectiveRange:", "length"},
                    {"alloc", "initWithString:attributes:"})

Ref<NSAttributedString> NSAttributedString::attributedStringWithString(const QString &text,
                                                                       const NSDictionary *attributes)
{
    // The dictionary is copied, so later changes by the caller do not reach the string. A null
    // dictionary becomes an empty one, so charFormat and blockFormat look keys up without a null
    // check.
    Ref<NSDictionary> copy = attributes ? Ref<NSDictionary>::adopt(static_cast<NSDictionary *>(attributes->copy()))
                                        : make<NSDictionary>();
    return Ref<NSAttributedString>::adopt(new NSAttributedString(text, std::move(copy)));
}

QTextCharFormat NSAttributedString::charFormat() const
{
    QTextCharFormat format;
    if (const auto *font = cast<NSFont>(m_attributes->objectForKey(QStringLiteral("NSFont"))))
        format.setFont(font->font());
    if (const auto *color = cast<NSColor>(m_attributes->objectForKey(QStringLiteral("NSColor"))))
        format.setForeground(color->brush());
    return format;
}

QTextBlockFormat NSAttributedString::blockFormat() const
{
    QTextBlockFormat format;
    if (const auto *style = cast<NSParagraphStyle>(m_attributes->objectForKey(QStringLiteral("NSParagraphStyle")))) {
        format.setAlignment(style->alignment());
        // A line spacing of 0 or less keeps Qt's default line height. A positive value such as 4
        // is passed as LineDistanceHeight, the space added between lines.
        if (style->lineSpacing() > 0)
            format.setLineHeight(style->lineSpacing(), QTextBlockFormat::LineDistanceHeight);
    }
    return format;
}

} // namespace native
