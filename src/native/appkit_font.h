// Fonts of the native layer: the desktop's system font at a size and weight.
//
// Weights are the native layer's doubles (-1.0 lightest, 0 regular, 1.0
// heaviest; see appkit_constants for the named ones); they map to the nearest
// Qt weight. fontName is a PostScript-style name, "<Family>-<Style>" without
// blanks in the family, which fontWithName turns back into the same font.
// Qt 6.4 cannot ask a font for tabular digits: the monospaced-digit font is
// the system font of that size and weight.
#pragma once

#include "native/object.h"

#include <QFont>

namespace native {

class NSFont : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static Ref<NSFont> systemFontOfSize(double size);
    static Ref<NSFont> systemFontOfSize(double size, double weight);
    static Ref<NSFont> monospacedDigitSystemFontOfSize(double size, double weight);
    static double systemFontSize(); // the desktop's font size in points
    // nullptr when the name names no installed family.
    static Ref<NSFont> fontWithName(const QString &name, double size);

    static QFont::Weight qtWeight(double weight);

    const QFont &font() const { return m_font; }
    double pointSize() const { return m_font.pointSizeF(); }
    QString fontName() const;

    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    NSObject *copy() const override;

private:
    explicit NSFont(QFont font) : m_font(std::move(font)) {}
    QFont m_font;
};

} // namespace native
