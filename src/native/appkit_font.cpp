/*
 * Builds NSFont objects from the desktop's general system font or from a PostScript-style name,
 * and maps the native layer's weight doubles to Qt weights. fontName derives the name from what
 * QFontInfo resolves, falling back to a style word taken from the weight. fontWithName splits such
 * a name at its last dash to find the family and style again.
 */
#include "native/appkit_font.h"

#include "native/class_registry.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <cmath>

namespace native {

namespace {

QString withoutBlanks(QString s)
{
    // Removes spaces only. Family and style names are compared in this form because fontName
    // strips them.
    s.remove(QLatin1Char(' '));
    return s;
}

QString styleOfWeight(int weight)
{
    // Each threshold is an inclusive upper bound on the Qt weight: for example, weight 450 is
    // above Normal (400) and at most Medium (500), so it gives Medium.
    if (weight <= QFont::Thin)
        return QStringLiteral("Thin");
    if (weight <= QFont::ExtraLight)
        return QStringLiteral("ExtraLight");
    if (weight <= QFont::Light)
        return QStringLiteral("Light");
    if (weight <= QFont::Normal)
        return QStringLiteral("Regular");
    if (weight <= QFont::Medium)
        return QStringLiteral("Medium");
    if (weight <= QFont::DemiBold)
        return QStringLiteral("SemiBold");
    if (weight <= QFont::Bold)
        return QStringLiteral("Bold");
    if (weight <= QFont::ExtraBold)
        return QStringLiteral("ExtraBold");
    return QStringLiteral("Black");
}

} // namespace

NATIVE_DEFINE_CLASS(NSFont, NSObject, {"fontName", "pointSize"},
                    {"systemFontOfSize:", "systemFontOfSize:weight:", "monospacedDigitSystemFontOfSize:weight:",
                     "systemFontSize", "fontWithName:size:"})

QFont::Weight NSFont::qtWeight(double weight)
{
    // The named weights: ultra light -0.8, thin -0.6, light -0.4, regular 0,
    // medium 0.23, semibold 0.3, bold 0.4, heavy 0.56, black 0.62.
    struct Step {
        double upTo;
        QFont::Weight weight;
    };
    // Each bound lies halfway between two named weights. For example, 0.25 is not below 0.115 but
    // is below 0.265, so it maps to Medium; 0.62 passes every bound and gives Black.
    static const Step steps[] = {
        {-0.7, QFont::Thin},   {-0.5, QFont::ExtraLight}, {-0.2, QFont::Light},
        {0.115, QFont::Normal}, {0.265, QFont::Medium},    {0.35, QFont::DemiBold},
        {0.48, QFont::Bold},    {0.59, QFont::ExtraBold},
    };
    for (const Step &s : steps)
        if (weight < s.upTo)
            return s.weight;
    return QFont::Black;
}

Ref<NSFont> NSFont::systemFontOfSize(double size)
{
    return systemFontOfSize(size, 0.0);
}

Ref<NSFont> NSFont::systemFontOfSize(double size, double weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A size of 0 or less keeps the desktop's own point size.
    if (size > 0)
        font.setPointSizeF(size);
    font.setWeight(qtWeight(weight));
    return Ref<NSFont>::adopt(new NSFont(font));
}

Ref<NSFont> NSFont::monospacedDigitSystemFontOfSize(double size, double weight)
{
    // No tabular-digit feature is set, so the result equals systemFontOfSize with the same
    // arguments.
    return systemFontOfSize(size, weight);
}

double NSFont::systemFontSize()
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A font sized in pixels reports a pointSizeF of -1, so 13 points is used then.
    return font.pointSizeF() > 0 ? font.pointSizeF() : 13.0;
}

Ref<NSFont> NSFont::fontWithName(const QString &name, double size)
{
    // Splits at the last dash: "SomeFamily-Bold" gives family "SomeFamily" and style "Bold". A
    // name without a dash has an empty style and keeps the family's default face unless a style
    // matches.
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    const QString family = dash < 0 ? name : name.left(dash);
    const QString style = dash < 0 ? QString() : name.mid(dash + 1);
    for (const QString &f : QFontDatabase::families()) {
        // Installed families are compared with their blanks removed, and the first match wins.
        if (withoutBlanks(f) != family)
            continue;
        QFont font(f);
        font.setPointSizeF(size > 0 ? size : systemFontSize());
        for (const QString &s : QFontDatabase::styles(f)) {
            if (withoutBlanks(s) == style) {
                // QFontDatabase::font takes an integer point size, so the size is rounded here and
                // then set exactly on the next line; for example, 12.5 requests 13 and is set back
                // to 12.5.
                font = QFontDatabase::font(f, s, qRound(font.pointSizeF()));
                font.setPointSizeF(size > 0 ? size : systemFontSize());
                break;
            }
        }
        return Ref<NSFont>::adopt(new NSFont(font));
    }
    // No installed family matches the name.
    return nullptr;
}

QString NSFont::fontName() const
{
    const QFontInfo info(m_font);
    // The resolved face's style name is preferred; when a font reports none, a word derived from
    // the weight is used.
    QString style = info.styleName();
    if (style.isEmpty())
        style = styleOfWeight(info.weight());
    return withoutBlanks(info.family()) + QLatin1Char('-') + withoutBlanks(style);
}

QString NSFont::description() const
{
    return QStringLiteral("\"%1 %2pt.\"").arg(fontName()).arg(pointSize());
}

bool NSFont::isEqual(const NSObject *other) const
{
    const auto *f = dynamic_cast<const NSFont *>(other);
    // Equality is QFont equality, so separate objects with the same family, size and weight are
    // equal.
    return f && f->m_font == m_font;
}

NSObject *NSFont::copy() const
{
    // Fonts are immutable, so copy returns the same object retained.
    return const_cast<NSFont *>(this)->retain();
}

} // namespace native
