/*
 * Implements images as a logical size in points plus a list of bitmap representations, along with
 * a process-wide table of named images loaded on demand from the images resource. Drawing and
 * export pick the representation whose pixel size best fits the target, scale the requested part
 * of it, and paint with a composition mode chosen by the native operation number. An image is
 * retained when it is first named, so the raw pointer that imageNamed returns stays valid after
 * the loading Ref is gone.
 */
#include "native/appkit_image.h"

#include "native/appkit_graphics_context.h"
#include "native/class_registry.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

// Resources of the image catalogue live at global scope.
static void initImageResources()
{
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this helper sits at
    // global scope.
    Q_INIT_RESOURCE(images);
}

namespace native {

namespace {

QHash<QString, NSImage *> &namedImages()
{
    static auto *names = new QHash<QString, NSImage *>; // the images live to the end of the process
    return *names;
}

QPainter::CompositionMode compositionMode(int operation)
{
    // Indexed by the native operation number. Some modes appear at two indices, so several numbers
    // paint alike.
    static const QPainter::CompositionMode modes[] = {
        QPainter::CompositionMode_Clear,           QPainter::CompositionMode_Source,
        QPainter::CompositionMode_SourceOver,      QPainter::CompositionMode_SourceIn,
        QPainter::CompositionMode_SourceOut,       QPainter::CompositionMode_SourceAtop,
        QPainter::CompositionMode_DestinationOver, QPainter::CompositionMode_DestinationIn,
        QPainter::CompositionMode_DestinationOut,  QPainter::CompositionMode_DestinationAtop,
        QPainter::CompositionMode_Xor,             QPainter::CompositionMode_Darken,
        QPainter::CompositionMode_SourceOver,      QPainter::CompositionMode_Plus,
        QPainter::CompositionMode_Multiply,        QPainter::CompositionMode_Screen,
        QPainter::CompositionMode_Overlay,         QPainter::CompositionMode_Darken,
        QPainter::CompositionMode_Lighten,         QPainter::CompositionMode_ColorDodge,
        QPainter::CompositionMode_ColorBurn,       QPainter::CompositionMode_SoftLight,
        QPainter::CompositionMode_HardLight,       QPainter::CompositionMode_Difference,
        QPainter::CompositionMode_Exclusion,
    };
    // Numbers out of range fall back to SourceOver, the normal blend.
    if (operation < 0 || operation >= static_cast<int>(std::size(modes)))
        return QPainter::CompositionMode_SourceOver;
    return modes[operation];
}

} // namespace

NATIVE_DEFINE_CLASS(NSImageRep, NSObject, {"size", "pixelsWide", "pixelsHigh"}, {})

NSImageRep::NSImageRep(QImage image) : m_image(std::move(image))
{
    // The size in points is the pixel size divided by the device pixel ratio: a 64x64 bitmap at
    // ratio 2 is 32x32 points. A ratio of 0 or less counts as 1.
    const qreal ratio = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
    m_size = QSizeF(m_image.width() / ratio, m_image.height() / ratio);
}

Ref<NSImageRep> NSImageRep::imageRepWithImage(const QImage &image)
{
    return Ref<NSImageRep>::adopt(new NSImageRep(image));
}

NATIVE_DEFINE_CLASS(NSImage, NSObject,
                    {"size", "setSize:", "representations", "addRepresentations:", "addRepresentation:",
                     "drawInRect:fromRect:operation:fraction:", "setName:", "name"},
                    {"imageNamed:", "alloc", "initWithSize:", "initWithContentsOfURL:", "initWithContentsOfFile:"})

NSImage *NSImage::imageNamed(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    // A name already in the table returns that image without touching the resources.
    if (NSImage *known = namedImages().value(name))
        return known;
    initImageResources();
    // Only PNG files under the images resource prefix are looked up; anything else gives null.
    const QString path = QStringLiteral(":/images/") + name + QStringLiteral(".png");
    if (!QFile::exists(path))
        return nullptr;
    Ref<NSImage> image = imageWithContentsOfFile(path);
    if (!image)
        return nullptr;
    // setName retains the image because it had no name yet, so the image survives when the local
    // Ref goes out of scope.
    image->setName(name);
    return image.get(); // the name table keeps it
}

Ref<NSImage> NSImage::imageWithContentsOfFile(const QString &path)
{
    QImageReader reader(path);
    QImage bitmap = reader.read();
    if (bitmap.isNull())
        return nullptr;
    return imageWithQImage(bitmap);
}

Ref<NSImage> NSImage::imageWithSize(const QSizeF &size)
{
    return Ref<NSImage>::adopt(new NSImage(size));
}

Ref<NSImage> NSImage::imageWithQImage(const QImage &bitmap)
{
    Ref<NSImageRep> rep = NSImageRep::imageRepWithImage(bitmap);
    // The image takes the bitmap's size in points, so a bitmap at ratio 2 gives an image half its
    // pixel size.
    Ref<NSImage> image = imageWithSize(rep->size());
    image->addRepresentation(rep.get());
    return image;
}

Ref<NSImage> NSImage::imageWithIcon(const QIcon &icon, const QSizeF &size)
{
    if (icon.isNull())
        return nullptr;
    Ref<NSImage> image = imageWithSize(size);
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(32, 32), QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    for (const QSize &s : sizes) {
        QImage bitmap = icon.pixmap(s).toImage();
        if (bitmap.isNull())
            continue;
        // Sets the ratio so each bitmap covers the requested size in points; for example, a
        // 64-pixel-wide bitmap for a 32-point image gets ratio 2.
        bitmap.setDevicePixelRatio(bitmap.width() / size.width());
        image->addRepresentation(NSImageRep::imageRepWithImage(bitmap).get());
    }
    // Null when no size produced a bitmap.
    if (image->m_reps.empty())
        return nullptr;
    return image;
}

bool NSImage::setName(const QString &name)
{
    auto &names = namedImages();
    if (name.isEmpty())
        return false;
    // A name held by another image is refused. Renaming to the image's own current name is
    // accepted.
    if (NSImage *other = names.value(name); other && other != this)
        return false;
    // Only the first naming retains the image. A rename moves the table entry, so the image keeps
    // one name and one extra reference.
    if (m_name.isEmpty())
        retain(); // a named image lives as long as the process
    else
        names.remove(m_name);
    names.insert(name, this);
    m_name = name;
    return true;
}

Ref<NSArray> NSImage::representations() const
{
    // The array gets its own references to the same representations; the image's list is not
    // shared with it.
    std::vector<Ref<NSObject>> reps(m_reps.begin(), m_reps.end());
    return Ref<NSArray>::adopt(new NSArray(std::move(reps)));
}

void NSImage::addRepresentation(NSImageRep *rep)
{
    if (rep)
        m_reps.push_back(Ref<NSImageRep>::retain(rep));
}

void NSImage::addRepresentations(const NSArray *reps)
{
    if (!reps)
        return;
    for (const auto &item : reps->items())
        addRepresentation(cast<NSImageRep>(item.get()));
}

QImage NSImage::bestImage(const QSize &pixels) const
{
    const NSImageRep *best = nullptr;
    for (const auto &rep : m_reps) {
        // Prefers the smallest bitmap at least as large as the target in both directions, and
        // otherwise the widest smaller one; the first one wins ties. Example: for reps 16, 32 and
        // 64 wide, a 40x40 target picks 64, and a 100x100 target also picks 64 as the widest.
        const bool large = rep->pixelsWide() >= pixels.width() && rep->pixelsHigh() >= pixels.height();
        if (!best) {
            best = rep.get();
            continue;
        }
        const bool bestLarge = best->pixelsWide() >= pixels.width() && best->pixelsHigh() >= pixels.height();
        if (large && (!bestLarge || rep->pixelsWide() < best->pixelsWide()))
            best = rep.get();
        else if (!large && !bestLarge && rep->pixelsWide() > best->pixelsWide())
            best = rep.get();
    }
    return best ? best->image() : QImage();
}

QImage NSImage::toImage(qreal devicePixelRatio) const
{
    // The pixel size is the point size times the ratio, rounded by toSize; an empty result gives a
    // null image.
    const QSize pixels = (m_size * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return QImage();
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so an image without representations exports as a clear bitmap of the
    // right size.
    out.fill(Qt::transparent);
    const QImage source = bestImage(pixels);
    if (!source.isNull()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole chosen bitmap is scaled into the whole output.
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), source, QRectF(source.rect()));
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void NSImage::drawInRect(const QRectF &rect, const QRectF &from, int operation, double fraction) const
{
    NSGraphicsContext *ctx = NSGraphicsContext::currentContext();
    if (!ctx || !ctx->painter() || m_size.isEmpty())
        return;
    QPainter *p = ctx->painter();
    // Chooses the bitmap by the target's size in device pixels; for example, a 20x20 rect on a
    // ratio-2 device asks for 40x40.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage source = bestImage((rect.size() * ratio).toSize());
    if (source.isNull())
        return;
    // Points of the image to pixels of the chosen bitmap.
    const QRectF part = from.isEmpty() ? QRectF(QPointF(0, 0), m_size) : from;
    // An empty from rect means the whole image. The scale factors map points to the chosen
    // bitmap's pixels: a 32-point image drawn from a 64-pixel bitmap gives sx = 2, so from (8, 8,
    // 16, 16) reads pixels (16, 16, 32, 32).
    const qreal sx = source.width() / m_size.width();
    const qreal sy = source.height() / m_size.height();
    const QRectF sourceRect(part.x() * sx, part.y() * sy, part.width() * sx, part.height() * sy);

    // save and restore leave the caller's composition mode, opacity and render hints unchanged.
    p->save();
    p->setCompositionMode(compositionMode(operation));
    // The fraction is clamped to 0..1 and multiplies whatever opacity the painter already has.
    p->setOpacity(p->opacity() * std::clamp(fraction, 0.0, 1.0));
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(rect, source, sourceRect);
    p->restore();
}

QString NSImage::description() const
{
    return QStringLiteral("NSImage %1 Size={%2, %3} RepCount=%4")
        .arg(m_name)
        .arg(m_size.width())
        .arg(m_size.height())
        .arg(m_reps.size());
}

} // namespace native
