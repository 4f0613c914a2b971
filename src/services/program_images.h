// The program's pictures as Qt values: the named images it shows (its icon,
// the caution sign, the coffee cup, the title-bar templates...), the item
// pictures it composes, and the system colours it paints with.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QPalette;
class QRectF;

namespace ProgramImages {

// One picture of a size in points, held as one or more bitmaps; drawing it
// takes the bitmap that suits the pixels best. Copies share the picture.
class Picture {
public:
    // No picture.
    Picture();
    // One bitmap; its size in points is its size in pixels over its ratio.
    explicit Picture(const QImage &bitmap);
    // Several bitmaps of one picture of `points` size.
    Picture(QSizeF points, const QList<QImage> &bitmaps);
    ~Picture();
    Picture(const Picture &other);
    Picture &operator=(const Picture &other);

    bool isNull() const;
    QSizeF size() const;
    // A copy of the same bitmaps sized to fit `box`, proportions kept.
    Picture fittedInto(QSizeF box) const;
    // The bitmap that suits `pixels` best (the smallest at least that large,
    // else the largest).
    QImage bestImage(QSize pixels) const;
    // The picture at its size times the ratio, the ratio set on the result.
    QImage toImage(qreal ratio) const;
    // Draws the whole picture over what is there (source over), stretched to
    // the rectangle.
    void draw(QPainter &painter, const QRectF &target) const;

    // True for copies of one picture (not for equal bitmaps).
    bool operator==(const Picture &other) const;
    bool operator!=(const Picture &other) const { return !(*this == other); }

    // What the services hold of a picture (the platform's image).
    struct Data;
    explicit Picture(std::shared_ptr<Data> data);

private:
    std::shared_ptr<Data> d;
};

// The picture of a name: the program's own images ("cupOfCoffee"), the
// stand-ins for system images ("NSApplicationIcon", "NSImageNameCaution",
// "NSRevealFreestandingTemplate"), a path, or a path inside the program's
// resources. None when nothing matches.
Picture picture(const QString &name);
// A symbol image; there are none here, so the picture of the fallback name.
Picture symbolPicture(const QString &symbolName, const QString &description, const QString &fallbackName);
// The system's classic icon of a four-letter code ("unfs": the generic item).
Picture classicIcon(const QString &code);

// The picture of a name fitted into `size` points, proportions kept, at the
// pixel ratio (an image well, the about box's icon). Null when none.
QPixmap named(const QString &name, QSize size, qreal ratio);
// The picture of a name at its own size, at the pixel ratio. Null when none.
QPixmap named(const QString &name, qreal ratio);
// A template picture fitted to side x side points and drawn in the palette's
// text colour (a borderless title-bar button). Null when none.
QIcon templateIcon(const QString &name, double side, const QPalette &palette, qreal ratio);
QIcon templateIcon(const Picture &picture, double side, const QPalette &palette, qreal ratio);

// A system colour by its name ("keyboardFocusIndicatorColor"), asked afresh.
QColor namedColour(const QString &name);

// Lets the values of the information list and the preferences carry the
// platform's colours as colour values; called once at start.
void installColourConversion();

} // namespace ProgramImages
