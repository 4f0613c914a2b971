/*
 * Implements colours and colour spaces. Two process-wide NSColorSpace singletons (RGB and grey)
 * tag each component colour, and a null space marks a pattern colour. Named class colours are
 * resolved by selector through two tables: fixed light/dark pairs chosen by whether the
 * application palette looks dark, and palette roles read at call time with an optional alpha
 * scale. Both tables also feed the class's selector list. Conversions to Qt (qColor, brush) clamp
 * components, and set writes the colour into the current NSGraphicsContext rather than into the
 * painter.
 */
#include "native/appkit_color.h"

#include "native/appkit_graphics_context.h"
#include "native/class_registry.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

#include <functional>
#include <map>
#include <string>

namespace native {

namespace {

// Light and dark variant of one fixed colour; namedColor picks one by paletteIsDark.
struct FixedColor {
    QColor light, dark;
};

// System colours with a fixed hue: the usual light and dark variants.
const std::map<std::string, FixedColor, std::less<>> &fixedColors()
{
    // Built once on first use. std::less<> lets find take a std::string_view without building a
    // std::string. Every name here is also listed as a class selector through classSelectors, so a
    // new entry becomes both answerable and resolvable.
    static const std::map<std::string, FixedColor, std::less<>> table = {
        {"systemRedColor", {QColor(255, 59, 48), QColor(255, 69, 58)}},
        {"systemOrangeColor", {QColor(255, 149, 0), QColor(255, 159, 10)}},
        {"systemYellowColor", {QColor(255, 204, 0), QColor(255, 214, 10)}},
        {"systemGreenColor", {QColor(52, 199, 89), QColor(48, 209, 88)}},
        {"systemBlueColor", {QColor(0, 122, 255), QColor(10, 132, 255)}},
        {"systemIndigoColor", {QColor(88, 86, 214), QColor(94, 92, 230)}},
        {"systemPurpleColor", {QColor(175, 82, 222), QColor(191, 90, 242)}},
        {"systemPinkColor", {QColor(255, 45, 85), QColor(255, 55, 95)}},
        {"systemGrayColor", {QColor(142, 142, 147), QColor(152, 152, 157)}},
        {"findHighlightColor", {QColor(255, 255, 0), QColor(255, 255, 0)}},
        {"blackColor", {Qt::black, Qt::black}},
        {"whiteColor", {Qt::white, Qt::white}},
        {"grayColor", {QColor(128, 128, 128), QColor(128, 128, 128)}},
        {"redColor", {Qt::red, Qt::red}},
        {"greenColor", {Qt::green, Qt::green}},
        {"blueColor", {Qt::blue, Qt::blue}},
        {"yellowColor", {Qt::yellow, Qt::yellow}},
        {"orangeColor", {QColor(255, 128, 0), QColor(255, 128, 0)}},
        {"clearColor", {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)}},
    };
    return table;
}

// Scales the alpha rather than replacing it: a palette colour already at alpha 0.8, scaled by 0.5,
// ends at 0.4.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

using PaletteColor = std::function<QColor(const QPalette &)>;

// Captures role, group and alpha by value, so the palette is read only when the colour is asked
// for and reflects the palette of that moment.
PaletteColor role(QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active, double alpha = 1.0)
{
    return [=](const QPalette &p) { return withAlpha(p.color(g, r), alpha); };
}

// Named colours of the desktop theme, as palette roles.
const std::map<std::string, PaletteColor, std::less<>> &paletteColors()
{
    // Roles default to the Active group. Entries that name a group read the Disabled or Inactive
    // variant; for example, the unemphasized selection uses the Inactive highlight.
    static const std::map<std::string, PaletteColor, std::less<>> table = {
        {"labelColor", role(QPalette::WindowText)},
        {"secondaryLabelColor", role(QPalette::WindowText, QPalette::Active, 0.5)},
        {"tertiaryLabelColor", role(QPalette::WindowText, QPalette::Active, 0.26)},
        {"quaternaryLabelColor", role(QPalette::WindowText, QPalette::Active, 0.1)},
        {"textColor", role(QPalette::Text)},
        {"placeholderTextColor", role(QPalette::PlaceholderText)},
        {"controlTextColor", role(QPalette::ButtonText)},
        {"disabledControlTextColor", role(QPalette::ButtonText, QPalette::Disabled)},
        {"headerTextColor", role(QPalette::WindowText)},
        {"windowBackgroundColor", role(QPalette::Window)},
        {"controlBackgroundColor", role(QPalette::Base)},
        {"textBackgroundColor", role(QPalette::Base)},
        {"controlColor", role(QPalette::Button)},
        {"gridColor", role(QPalette::Mid)},
        {"separatorColor", role(QPalette::Mid)},
        {"linkColor", role(QPalette::Link)},
        {"controlAccentColor", role(QPalette::Highlight)},
        {"selectedMenuItemColor", role(QPalette::Highlight)},
        {"keyboardFocusIndicatorColor", role(QPalette::Highlight, QPalette::Active, 0.5)},
        {"selectedContentBackgroundColor", role(QPalette::Highlight)},
        {"alternateSelectedControlColor", role(QPalette::Highlight)},
        {"selectedTextBackgroundColor", role(QPalette::Highlight)},
        {"unemphasizedSelectedContentBackgroundColor", role(QPalette::Highlight, QPalette::Inactive)},
        {"secondarySelectedControlColor", role(QPalette::Highlight, QPalette::Inactive)},
        {"alternateSelectedControlTextColor", role(QPalette::HighlightedText)},
        {"selectedTextColor", role(QPalette::HighlightedText)},
    };
    return table;
}

std::vector<std::string> classSelectors()
{
    // The class-level selectors are the constructors and row-colour lists plus every table name
    // namedColor resolves, keeping respondsToSelector and namedColor in agreement.
    std::vector<std::string> s = {"colorWithCalibratedRed:green:blue:alpha:", "colorWithCalibratedWhite:alpha:",
                                  "colorWithPatternImage:", "alternatingContentBackgroundColors",
                                  "controlAlternatingRowBackgroundColors"};
    for (const auto &[name, c] : fixedColors())
        s.push_back(name);
    for (const auto &[name, c] : paletteColors())
        s.push_back(name);
    return s;
}

QPalette palette()
{
    // The application palette, read anew on each call.
    return QGuiApplication::palette();
}

} // namespace

NATIVE_DEFINE_CLASS(NSColorSpace, NSObject, {"colorSpaceModel"},
                    {"genericRGBColorSpace", "genericGrayColorSpace", "sRGBColorSpace"})

NSColorSpace *NSColorSpace::genericRGBColorSpace()
{
    // Component colours and getRed/getWhite compare against these pointers, so the identity of the
    // space matters, not only its model.
    static auto *space = new NSColorSpace(Model::RGB); // shared for the whole process
    return space;
}

NSColorSpace *NSColorSpace::genericGrayColorSpace()
{
    static auto *space = new NSColorSpace(Model::Gray);
    return space;
}

NSColorSpace *NSColorSpace::sRGBColorSpace()
{
    // Shares the RGB singleton, so a colour converted to sRGB still answers getRed.
    return genericRGBColorSpace();
}

QString NSColorSpace::description() const
{
    return m_model == Model::RGB ? QStringLiteral("Generic RGB colorspace") : QStringLiteral("Generic Gray colorspace");
}

NATIVE_DEFINE_CLASS(NSColor, NSObject,
                    {"colorUsingColorSpace:", "getRed:green:blue:alpha:", "getWhite:alpha:", "set", "setFill",
                     "setStroke", "colorSpace", "patternImage"},
                    classSelectors())

NSColor::NSColor(const NSColorSpace *space, Components c, QImage pattern)
    : m_space(space), m_c(c), m_pattern(std::move(pattern))
{
}

Ref<NSColor> NSColor::colorWithCalibratedRed(double red, double green, double blue, double alpha)
{
    // Components are stored unclamped; only qColor clamps them.
    return Ref<NSColor>::adopt(new NSColor(NSColorSpace::genericRGBColorSpace(), {red, green, blue, alpha}));
}

Ref<NSColor> NSColor::colorWithCalibratedWhite(double white, double alpha)
{
    // Grey is stored as equal red, green and blue, so getWhite reads the red slot and qColor needs
    // no special case.
    return Ref<NSColor>::adopt(new NSColor(NSColorSpace::genericGrayColorSpace(), {white, white, white, alpha}));
}

Ref<NSColor> NSColor::colorWithPatternImage(const QImage &image)
{
    // The null colour space is the pattern marker that isPattern tests; the components stay zero.
    return Ref<NSColor>::adopt(new NSColor(nullptr, {}, image));
}

Ref<NSColor> NSColor::colorWithQColor(const QColor &color)
{
    // toRgb first converts HSV, CMYK and other specs. The 8-bit channels are then divided by 255,
    // so QColor(255, 128, 0) gives 1.0, about 0.502, 0.0 and alpha 1.0.
    const QColor rgb = color.toRgb();
    return colorWithCalibratedRed(rgb.red() / 255.0, rgb.green() / 255.0, rgb.blue() / 255.0, rgb.alpha() / 255.0);
}

bool NSColor::paletteIsDark()
{
    const QPalette p = palette();
    // The palette counts as dark when the window background is darker than its text; equal
    // lightness counts as light.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

Ref<NSColor> NSColor::namedColor(std::string_view selector)
{
    // The fixed table is searched first, so a name in both tables takes the fixed colour. Either
    // result is a snapshot that does not follow later palette changes.
    if (auto f = fixedColors().find(selector); f != fixedColors().end())
        return colorWithQColor(paletteIsDark() ? f->second.dark : f->second.light);
    if (auto p = paletteColors().find(selector); p != paletteColors().end())
        return colorWithQColor(p->second(palette()));
    // An unknown selector gives null.
    return nullptr;
}

Ref<NSArray> NSColor::alternatingContentBackgroundColors()
{
    const QPalette p = palette();
    // Row colours in order: Base, then AlternateBase, both of the Active group.
    std::vector<Ref<NSObject>> rows = {colorWithQColor(p.color(QPalette::Active, QPalette::Base)),
                                       colorWithQColor(p.color(QPalette::Active, QPalette::AlternateBase))};
    return Ref<NSArray>::adopt(new NSArray(std::move(rows)));
}

Ref<NSColor> NSColor::colorUsingColorSpace(const NSColorSpace *space) const
{
    // A pattern has no components to convert, and a null target space has no model, so both give
    // null.
    if (isPattern() || !space)
        return nullptr;
    // Converting to RGB copies the components unchanged, so a converted grey keeps equal red,
    // green and blue.
    if (space->colorSpaceModel() == NSColorSpace::Model::RGB)
        return Ref<NSColor>::adopt(new NSColor(space, m_c));
    // Grey: the luminance of the colour.
    const double w = 0.299 * m_c.red + 0.587 * m_c.green + 0.114 * m_c.blue;
    // Example: pure red (1, 0, 0, 1) gives w = 0.299, so the result is (0.299, 0.299, 0.299, 1);
    // alpha carries over unchanged.
    return Ref<NSColor>::adopt(new NSColor(space, {w, w, w, m_c.alpha}));
}

bool NSColor::getRed(double *red, double *green, double *blue, double *alpha) const
{
    // Tests the space pointer, not the component values, so a grey colour answers false. Each null
    // out-pointer is skipped on its own.
    if (m_space != NSColorSpace::genericRGBColorSpace())
        return false;
    if (red)
        *red = m_c.red;
    if (green)
        *green = m_c.green;
    if (blue)
        *blue = m_c.blue;
    if (alpha)
        *alpha = m_c.alpha;
    return true;
}

bool NSColor::getWhite(double *white, double *alpha) const
{
    // Only grey colours answer. White comes from the red slot, which holds the grey level because
    // all three slots are equal.
    if (m_space != NSColorSpace::genericGrayColorSpace())
        return false;
    if (white)
        *white = m_c.red;
    if (alpha)
        *alpha = m_c.alpha;
    return true;
}

QBrush NSColor::brush() const
{
    // A pattern colour paints as a textured brush of its image; any other colour paints as a solid
    // brush.
    return isPattern() ? QBrush(m_pattern) : QBrush(qColor());
}

QColor NSColor::qColor() const
{
    if (!isPattern()) {
        // Clamps each component into 0..1 for Qt; for example, red 1.2 paints as 1.0 while getRed
        // still returns 1.2.
        auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
        return QColor::fromRgbF(unit(m_c.red), unit(m_c.green), unit(m_c.blue), unit(m_c.alpha));
    }
    // A pattern gives its top-left pixel as its plain colour, or transparent black for a null
    // image.
    return m_pattern.isNull() ? QColor(0, 0, 0, 0) : m_pattern.pixelColor(0, 0);
}

void NSColor::set() const
{
    // Without a current context nothing happens. Fill and stroke both take the plain colour, so a
    // pattern sets its first pixel, not its image.
    if (NSGraphicsContext *ctx = NSGraphicsContext::currentContext()) {
        ctx->setFillColor(qColor());
        ctx->setStrokeColor(qColor());
    }
}

QString NSColor::description() const
{
    if (isPattern())
        return QStringLiteral("NSPatternColorSpace %1x%2").arg(m_pattern.width()).arg(m_pattern.height());
    // m_space is non-null here because isPattern returned false.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(m_space->description())
        .arg(m_c.red)
        .arg(m_c.green)
        .arg(m_c.blue)
        .arg(m_c.alpha);
}

bool NSColor::isEqual(const NSObject *other) const
{
    // dynamic_cast rejects null and non-colour objects alike.
    const auto *c = dynamic_cast<const NSColor *>(other);
    if (!c)
        return false;
    // A pattern equals only another pattern with an equal image, and never equals a component
    // colour.
    if (isPattern() || c->isPattern())
        return isPattern() && c->isPattern() && m_pattern == c->m_pattern;
    // Component colours must also share the space pointer, so grey white and RGB (1, 1, 1) are not
    // equal.
    return m_space == c->m_space && m_c.red == c->m_c.red && m_c.green == c->m_c.green && m_c.blue == c->m_c.blue
        && m_c.alpha == c->m_c.alpha;
}

std::size_t NSColor::hash() const
{
    // For component colours, equal colours have equal clamped 8-bit RGBA values and so hash alike.
    // Colours in different spaces with the same values collide, and isEqual then tells them apart.
    return isPattern() ? static_cast<std::size_t>(m_pattern.cacheKey()) : static_cast<std::size_t>(qColor().rgba());
}

NSObject *NSColor::copy() const
{
    // Colours are immutable, so a copy is the same object with one more retain, and the caller
    // owns that reference.
    return const_cast<NSColor *>(this)->retain();
}

} // namespace native
