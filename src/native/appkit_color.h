// Colours and colour spaces of the native layer.
//
// An NSColor is a colour with components in a colour space (RGB or grey) or a
// pattern image, which has no components. colorUsingColorSpace converts
// between the two component spaces and answers nullptr for a pattern. The
// system's named colours (labelColor, controlAccentColor, ...) come from the
// application palette at the moment they are asked for; the fixed system
// colours (systemRedColor, ...) have a light and a dark variant chosen by the
// palette's window colour. Main thread only (palette).
#pragma once

#include "native/containers.h"
#include "native/object.h"

#include <QColor>
#include <QImage>

#include <string_view>

namespace native {

class NSColorSpace : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    enum class Model { RGB, Gray };

    static NSColorSpace *genericRGBColorSpace();
    static NSColorSpace *genericGrayColorSpace();
    static NSColorSpace *sRGBColorSpace(); // the same RGB space here

    Model colorSpaceModel() const { return m_model; }
    QString description() const override;

private:
    explicit NSColorSpace(Model model) : m_model(model) {}
    Model m_model;
};

class NSColor : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static Ref<NSColor> colorWithCalibratedRed(double red, double green, double blue, double alpha);
    static Ref<NSColor> colorWithCalibratedWhite(double white, double alpha);
    static Ref<NSColor> colorWithPatternImage(const QImage &image);
    // An RGB colour of a QColor (converted to RGB when it is in another colour model).
    static Ref<NSColor> colorWithQColor(const QColor &color);

    // A named class colour ("labelColor", "systemRedColor", ...); nullptr for
    // a name the class does not answer (see respondsToSelector of the class).
    static Ref<NSColor> namedColor(std::string_view selector);
    // The two row colours of lists: "alternatingContentBackgroundColors" and
    // "controlAlternatingRowBackgroundColors" (the same colours here).
    static Ref<NSArray> alternatingContentBackgroundColors();
    // True when the application palette is dark (light text on dark windows).
    static bool paletteIsDark();

    // nullptr for a pattern colour.
    Ref<NSColor> colorUsingColorSpace(const NSColorSpace *space) const;
    const NSColorSpace *colorSpace() const { return m_space; } // nullptr for a pattern
    // Components of an RGB colour, 0.0 to 1.0; false (nothing written) for
    // other colours.
    bool getRed(double *red, double *green, double *blue, double *alpha) const;
    bool getWhite(double *white, double *alpha) const;

    bool isPattern() const { return m_space == nullptr; }
    const QImage &patternImage() const { return m_pattern; }
    // The colour as Qt paints it: the colour itself or its pattern brush.
    QBrush brush() const;
    QColor qColor() const; // the pattern's first pixel for a pattern colour

    // Makes the colour the fill and stroke colour of the current context.
    void set() const;

    QString description() const override;
    bool isEqual(const NSObject *other) const override;
    std::size_t hash() const override;
    NSObject *copy() const override;

private:
    struct Components {
        double red = 0, green = 0, blue = 0, alpha = 0;
    };
    NSColor(const NSColorSpace *space, Components c, QImage pattern = {});
    const NSColorSpace *m_space;
    Components m_c; // kept as given, so no precision is lost
    QImage m_pattern;
};

} // namespace native
