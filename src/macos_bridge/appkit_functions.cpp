/*
 * AppKit-named font and image helpers and a Metal device name, working over the program's native
 * objects. A file-type icon goes from a type string through iconForType, which picks an icon-theme
 * name and a bundled fallback name. iconImage then tries the desktop theme, then the generic icon
 * of the MIME type with that name, and finally clones the bundled image. Image results are handles
 * to autoreleased objects.
 */
#include "macos_bridge/appkit_functions.h"

#include "native/appkit_font.h"
#include "native/appkit_image.h"
#include "native/graphics_device.h"
#include "native/class_registry.h"
#include "utilities/framework_constants.h"

#include <QIcon>
#include <QMimeDatabase>

#include <algorithm>

namespace AppKit {

namespace {

// The size, in points, of images made from theme icons.
constexpr double kIconPoints = 32.0;

// themeName is tried in the desktop icon theme first. bundledName names the program's own image,
// used when the theme gives nothing.
struct IconChoice {
    QString themeName;
    QString bundledName;
};

// Classic type codes the program asks for, and a few common ones.
IconChoice iconForClassicType(const QString &code)
{
    // The generic icon of a file-system item is the plain document page.
    if (code == QLatin1String("'unfs'"))
        return {QStringLiteral("application-x-generic"), QStringLiteral("genericDocument")};
    if (code == QLatin1String("'hdsk'"))
        return {QStringLiteral("drive-harddisk"), QStringLiteral("genericVolume")};
    if (code == QLatin1String("'fldr'"))
        return {QStringLiteral("folder"), QStringLiteral("genericFolder")};
    if (code == QLatin1String("'APPL'"))
        return {QStringLiteral("application-x-executable"), QStringLiteral("genericDocument")};
    if (code == QLatin1String("'TEXT'"))
        return {QStringLiteral("text-plain"), QStringLiteral("genericDocument")};
    // Any other classic code gets the theme's "unknown" icon, with the generic document as its
    // fallback.
    return {QStringLiteral("unknown"), QStringLiteral("genericDocument")};
}

IconChoice iconForType(const QString &type)
{
    // Any quoted string of at least two characters is treated as a classic code. "''" counts too
    // and ends with the unknown icon.
    if (type.size() >= 2 && type.startsWith(QLatin1Char('\'')) && type.endsWith(QLatin1Char('\'')))
        return iconForClassicType(type);
    if (type == QLatin1String("public.folder") || type == QLatin1String("public.directory"))
        return {QStringLiteral("folder"), QStringLiteral("genericFolder")};
    if (type == QLatin1String("public.volume"))
        return {QStringLiteral("drive-harddisk"), QStringLiteral("genericVolume")};
    // Other types are treated as name extensions: "txt" is looked up as the file name "x.txt", by
    // extension only, without reading any content.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + type, QMimeDatabase::MatchExtension);
    return {mime.iconName(), QStringLiteral("genericDocument")};
}

native::Handle iconImage(const IconChoice &choice)
{
    QIcon icon = QIcon::fromTheme(choice.themeName);
    if (icon.isNull()) {
        // When the theme lacks the name, the name is read as a MIME type name, and that type's
        // generic icon is tried.
        const QMimeType generic = QMimeDatabase().mimeTypeForName(choice.themeName);
        if (generic.isValid())
            icon = QIcon::fromTheme(generic.genericIconName());
    }
    if (!icon.isNull()) {
        // If no image can be made from the icon, the code falls through to the bundled image.
        if (auto image = native::NSImage::imageWithIcon(icon, QSizeF(kIconPoints, kIconPoints)))
            return native::handleOf(image.autoreleased());
    }
    // No icon theme: the program's own generic icon, as a new image.
    return NSImageClone(native::handleOf(native::NSImage::imageNamed(choice.bundledName)));
}

} // namespace

double NSFontWeight(const QString &weightName)
{
    return TAV2020::CGFloatConstant(weightName);
}

QString NSFontSystemFontName(const QString &weightName, float size, bool monospacedDigits)
{
    native::Ref<native::NSFont> font;
    // When the font class lacks the weighted selector, the plain system font at its default size
    // is returned. Size, weight and the digits flag are then ignored.
    if (native::NSFont::staticClass().respondsToSelector("monospacedDigitSystemFontOfSize:weight:")) {
        const double weight = TAV2020::CGFloatConstant(weightName);
        font = monospacedDigits ? native::NSFont::monospacedDigitSystemFontOfSize(size, weight)
                                : native::NSFont::systemFontOfSize(size, weight);
    } else {
        font = native::NSFont::systemFontOfSize(native::NSFont::systemFontSize());
    }
    return font->fontName();
}

void NSImageScaleToSize(native::Handle image, double largestWidth, double largestHeight)
{
    auto *img = native::cast<native::NSImage>(image);
    if (!img)
        return;
    const QSizeF size = img->size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // For example, a 64×32 image in a 32×32 box gives factor min(0.5, 1) = 0.5, so the image
    // becomes 32×16. A 16×16 image in the same box grows to 32×32.
    const double factor = std::min(largestWidth / size.width(), largestHeight / size.height());
    img->setSize(QSizeF(size.width() * factor, size.height() * factor));
}

native::Handle NSImageClone(native::Handle image)
{
    const auto *source = native::cast<native::NSImage>(image);
    // A nil handle, or one that is not an image, gives 0.
    if (!source)
        return 0;
    auto copy = native::NSImage::imageWithSize(source->size());
    copy->addRepresentations(source->representations().get());
    return native::handleOf(copy.autoreleased());
}

native::Handle NSImageForClassicIcon(const QString &code)
{
    // Codes already in quotes are passed on unchanged.
    if (code.size() >= 2 && code.startsWith(QLatin1Char('\'')) && code.endsWith(QLatin1Char('\'')))
        return NSImageForFileType(code);
    // The file type of a four-character code is the code in single quotes;
    // other lengths are cut or padded with blanks to four characters.
    const QString four = code.left(4).leftJustified(4, QLatin1Char(' '));
    return NSImageForFileType(QLatin1Char('\'') + four + QLatin1Char('\''));
}

native::Handle NSImageForFileType(const QString &fileType)
{
    return iconImage(iconForType(fileType));
}

} // namespace AppKit

namespace Metal {

QString MTLDevice_name(native::Handle device)
{
    const auto *d = native::cast<native::MTLDevice>(device);
    return d ? d->name() : QString();
}

} // namespace Metal
