/*
 * Draws native images into a QPainter, finds native images by name, paints pin stripes and decides
 * whether to animate. drawNSImage opens the drawing bracket only when the painter is not already
 * current, so it also works inside an open bracket. NSImageFromName tries several name forms in a
 * fixed order and returns the first that yields an image; image-name constants come from
 * constantPointer. animationUse reads the accessibility setting and the user default afresh on
 * each call.
 */
#include "utilities/drawing_gui.h"

#include "macos_bridge/appkit_theme_colors.h"
#include "native/reduce_motion.h"
#include "native/appkit_image.h"
#include "native/bundle.h"
#include "native/user_defaults.h"
#include "utilities/color_gui.h"
#include "utilities/framework_constants.h"
#include "utilities/drawing_bracket_gui.h"

#include <QPaintDevice>
#include <QPainter>

namespace TAV2020 {

namespace {

// The loaded image is autoreleased before its handle is returned; a file that cannot be read gives
// 0.
native::Handle loadImageFile(const QString &path)
{
    auto image = native::NSImage::imageWithContentsOfFile(path);
    return image ? native::handleOf(image.autoreleased()) : 0;
}

} // namespace

void drawNSImage(QPainter &surface, native::Handle image, double x, double y, double width, double height,
                 double fraction, int operation)
{
    // began is false when the surface was already current, so endNSDrawing below runs only for a
    // bracket this call opened.
    const bool began = beginNSDrawing(surface, false);
    // The source rectangle covers the whole image, so the image is scaled into the destination; a
    // handle that is not an image draws nothing.
    if (const auto *img = native::cast<native::NSImage>(image))
        img->drawInRect(QRectF(x, y, width, height), QRectF(QPointF(0, 0), img->size()), operation, fraction);
    if (began)
        endNSDrawing(surface);
}

native::Handle NSImageFromName(const QString &name)
{
    if (native::NSImage *named = native::NSImage::imageNamed(name))
        return native::handleOf(named);

    // Absolute paths are loaded as given. Relative paths with a slash are resolved against the
    // main bundle's resource folder, so "icons/a.png" becomes the resource path plus
    // "/icons/a.png". A failed load falls through to the constant lookup.
    if (name.startsWith(QLatin1Char('/'))) {
        if (native::Handle h = loadImageFile(name))
            return h;
    } else if (name.contains(QLatin1Char('/'))) {
        QString folder = native::NSBundle::mainBundle()->resourcePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (native::Handle h = loadImageFile(folder + name))
            return h;
    }

    // A constant found here ends the search: the handle stored at its address is read and, when it
    // is a string, used as the image name; the shortened-name lookup below is then never tried.
    if (const void *constant = constantPointer(name, QStringLiteral("AppKit"))) {
        const auto *imageName = native::cast<native::NSString>(*static_cast<const native::Handle *>(constant));
        return imageName ? native::handleOf(native::NSImage::imageNamed(imageName->string())) : 0;
    }

    QString shortName = name;
    // Removes the nine letters of the first "ImageName" only, so "MyImageNameIcon" becomes
    // "MyIcon".
    const qsizetype at = shortName.indexOf(QLatin1String("ImageName"));
    if (at >= 0)
        shortName.remove(at, 9);
    return native::handleOf(native::NSImage::imageNamed(shortName));
}

native::Handle NSImageWithSymbolNameAndFallBack(const QString &, const QString &, const QString &fallbackName)
{
    return NSImageFromName(fallbackName);
}

QColor faintLineColor()
{
    return QColor(255, 255, 255, 5);
}

void drawPinStripsForContent(QPainter &surface, qint64 offset)
{
    const QPaintDevice *device = surface.device();
    if (!device)
        return;
    // Widgets measure in points already; images and pixmaps in pixels.
    const qreal ratio = device->devType() == QInternal::Widget || device->devicePixelRatioF() <= 0
        ? 1.0
        : device->devicePixelRatioF();
    // Dividing by the ratio gives points, so a 200-pixel-wide image at ratio 2 is striped 100
    // points across.
    const qreal width = device->width() / ratio;
    const qreal height = device->height() / ratio;

    // save and restore leave the caller's pen as it was after the stripes are drawn.
    surface.save();
    surface.setPen(QPen(toQColor(macOSThemeColors::isDark ? 0xFAFFFFFFu : 0xAAFFFFFFu), 2));
    // The start shifts with the offset so a scrolling offset moves the pattern; a negative offset
    // gives a negative start, for example -5 starts at -1.
    for (qint64 y = offset % 4; y <= height; y += 4)
        surface.drawLine(QPointF(0, y), QPointF(width, y));
    surface.restore();
}

bool animationUse()
{
    // Reduce motion is checked first and overrides the user default.
    if (native::accessibilityDisplayShouldReduceMotion())
        return false;
    return !native::NSUserDefaults::standardUserDefaults()->boolForKey(
        QStringLiteral("animationDisabledForThisApplication"));
}

} // namespace TAV2020
