/*
 * Wraps the platform's native images and colours as Qt values. A Picture holds a shared Data that
 * keeps a reference to one native image, so copies share it and compare equal only when they point
 * to the same image. The free functions look up a native image by name, symbol or classic code and
 * wrap it through pictureOf, then turn it into pixmaps or tinted icons through bestImage, scaled
 * and toImage. installColourConversion registers the converter that turns native colour handles
 * into colour values.
 */
#include "services/program_images.h"

#include "macos_bridge/appkit_functions.h"
#include "native/appkit_color.h"
#include "native/appkit_image.h"
#include "utilities/color_gui.h"
#include "utilities/drawing_gui.h"
#include "utilities/vorn_value.h"

#include <QPainter>
#include <QPalette>
#include <QRectF>

namespace ProgramImages {

struct Picture::Data {
    native::Ref<native::NSImage> image;
};

namespace {

// The picture of a native image handle; a null picture for anything else.
Picture pictureOf(native::Handle image)
{
    // Any handle that does not cast to an image, null included, gives a null picture rather than
    // an error.
    auto *picture = native::cast<native::NSImage>(image);
    if (!picture)
        return {};
    return Picture(std::make_shared<Picture::Data>(Picture::Data{native::Ref<native::NSImage>::retain(picture)}));
}

} // namespace

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(const Picture &other) = default;
Picture &Picture::operator=(const Picture &other) = default;
Picture::Picture(std::shared_ptr<Data> data) : d(std::move(data)) {}

Picture::Picture(const QImage &bitmap)
{
    if (!bitmap.isNull())
        d = std::make_shared<Data>(Data{native::NSImage::imageWithQImage(bitmap)});
}

// Even an empty list of bitmaps gives a non-null picture, because d is always set here.
Picture::Picture(QSizeF points, const QList<QImage> &bitmaps)
{
    auto image = native::NSImage::imageWithSize(points);
    for (const QImage &bitmap : bitmaps)
        image->addRepresentation(native::NSImageRep::imageRepWithImage(bitmap).get());
    d = std::make_shared<Data>(Data{std::move(image)});
}

bool Picture::isNull() const
{
    return !d;
}

QSizeF Picture::size() const
{
    return d ? d->image->size() : QSizeF();
}

Picture Picture::fittedInto(QSizeF box) const
{
    if (!d)
        return {};
    // The clone is scaled, so the picture it came from keeps its size. If the clone does not cast
    // to an image, the result is null.
    const native::Handle copy = AppKit::NSImageClone(native::handleOf(d->image.get()));
    AppKit::NSImageScaleToSize(copy, box.width(), box.height());
    return pictureOf(copy);
}

QImage Picture::bestImage(QSize pixels) const
{
    return d ? d->image->bestImage(pixels) : QImage();
}

QImage Picture::toImage(qreal ratio) const
{
    return d ? d->image->toImage(ratio) : QImage();
}

void Picture::draw(QPainter &painter, const QRectF &target) const
{
    if (d)
        TAV2020::drawNSImage(painter, native::handleOf(d->image.get()), target.x(), target.y(), target.width(),
                             target.height(), 1.0, native::NSImage::NSCompositingOperationSourceOver);
}

bool Picture::operator==(const Picture &other) const
{
    // Compares the native image pointers. Two results of fittedInto on the same picture are
    // therefore unequal, even when their bitmaps are identical.
    return (d ? d->image.get() : nullptr) == (other.d ? other.d->image.get() : nullptr);
}

Picture picture(const QString &name)
{
    return pictureOf(TAV2020::NSImageFromName(name));
}

Picture symbolPicture(const QString &symbolName, const QString &description, const QString &fallbackName)
{
    return pictureOf(TAV2020::NSImageWithSymbolNameAndFallBack(symbolName, description, fallbackName));
}

Picture classicIcon(const QString &code)
{
    return pictureOf(AppKit::NSImageForClassicIcon(code));
}

QPixmap named(const QString &name, QSize size, qreal ratio)
{
    const Picture source = picture(name);
    if (source.isNull())
        return {};
    // For example, 64x64 points at ratio 2 asks for 128x128 pixels. The chosen bitmap is then
    // scaled to fit inside that size with proportions kept, and marked with ratio 2 so it draws at
    // 64 points.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QImage bitmap = source.bestImage(pixels).scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    bitmap.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(bitmap);
}

QPixmap named(const QString &name, qreal ratio)
{
    const Picture source = picture(name);
    return source.isNull() ? QPixmap() : QPixmap::fromImage(source.toImage(ratio));
}

QIcon templateIcon(const QString &name, double side, const QPalette &palette, qreal ratio)
{
    return templateIcon(picture(name), side, palette, ratio);
}

QIcon templateIcon(const Picture &picture, double side, const QPalette &palette, qreal ratio)
{
    const Picture scaled = picture.fittedInto(QSizeF(side, side));
    if (scaled.isNull())
        return {};
    // Made at the pixels it is drawn with: the large source is reduced in one
    // smooth step, not sampled, so that its thin lines stay whole.
    const QSize pixels = (scaled.size() * ratio).toSize();
    // Asks for a bitmap four times the target size, so a large one is chosen to reduce from.
    // Premultiplied ARGB lets the SourceIn fill below work on the alpha channel.
    QImage bitmap = scaled.bestImage(pixels * 4)
                        .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(ratio);
    QPainter p(&bitmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps each pixel's alpha and replaces its colour with the text colour. The
    // rectangle is given in points because the bitmap's device pixel ratio makes the painter work
    // in points.
    p.fillRect(QRectF(QPointF(0, 0), scaled.size()), palette.color(QPalette::WindowText));
    p.end();
    return QIcon(QPixmap::fromImage(bitmap));
}

QColor namedColour(const QString &name)
{
    const auto colour = native::NSColor::namedColor(name.toStdString());
    return TAV2020::toQColor(TAV2020::vornColorFromNSColor(colour.get()));
}

void installColourConversion()
{
    // Once this is set, colour conversion goes through vornColorFromNSColor, as namedColour does.
    TAV2020::setVornColorConverter(
        [](native::Handle color) -> std::uint32_t { return TAV2020::vornColorFromNSColor(color); });
}

} // namespace ProgramImages
