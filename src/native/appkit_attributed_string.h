// Styled text of the native layer: NSAttributedString (a text with one set of
// attributes: "NSFont", "NSColor", "NSParagraphStyle") and NSParagraphStyle.
// Text areas take them through charFormat and blockFormat.
#pragma once

#include "native/containers.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>

namespace native {

class NSParagraphStyle : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static Ref<NSParagraphStyle> paragraphStyle(Qt::Alignment alignment = Qt::AlignLeft, double lineSpacing = 0);

    Qt::Alignment alignment() const { return m_alignment; }
    double lineSpacing() const { return m_lineSpacing; } // extra points between lines

private:
    NSParagraphStyle(Qt::Alignment alignment, double lineSpacing)
        : m_alignment(alignment), m_lineSpacing(lineSpacing)
    {
    }
    Qt::Alignment m_alignment;
    double m_lineSpacing;
};

class NSAttributedString : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // The dictionary is copied; nullptr gives no attributes.
    static Ref<NSAttributedString> attributedStringWithString(const QString &text, const NSDictionary *attributes);

    const QString &string() const { return m_text; }
    const NSDictionary *attributes() const { return m_attributes.get(); }

    // Font and colour as a character format, paragraph style as a block format.
    QTextCharFormat charFormat() const;
    QTextBlockFormat blockFormat() const;

    QString description() const override { return m_text; }

private:
    NSAttributedString(QString text, Ref<NSDictionary> attributes)
        : m_text(std::move(text)), m_attributes(std::move(attributes))
    {
    }
    QString m_text;
    Ref<NSDictionary> m_attributes;
};

} // namespace native
