// Images of the native layer.
//
// An NSImage has a size in points and a list of representations, each a
// bitmap (NSImageRep over a QImage). Several images may share one
// representation object. imageNamed finds, in this order, an image given a
// name with setName, and an image shipped in the program's resources
// (":/images/<name>.png"): the stand-ins for the system's own images
// ("NSApplicationIcon", "NSCaution", "NSRevealFreestandingTemplate", ...)
// and the program's images. Drawing goes to the current NSGraphicsContext.
// Main thread only.
#pragma once

#include "native/containers.h"
#include "native/object.h"

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

namespace native {

class NSImageRep : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // A bitmap whose size in points is the image's pixel size divided by its
    // device pixel ratio.
    static Ref<NSImageRep> imageRepWithImage(const QImage &image);

    const QImage &image() const { return m_image; }
    QSizeF size() const { return m_size; }
    int pixelsWide() const { return m_image.width(); }
    int pixelsHigh() const { return m_image.height(); }

private:
    explicit NSImageRep(QImage image);
    QImage m_image;
    QSizeF m_size;
};

class NSImage : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // Compositing operations as the native drawing numbers them.
    enum CompositingOperation {
        NSCompositingOperationClear = 0,
        NSCompositingOperationCopy = 1,
        NSCompositingOperationSourceOver = 2,
    };

    // The shared image of that name, or nullptr. The image stays alive for the
    // rest of the process; callers do not release it.
    static NSImage *imageNamed(const QString &name);
    // A new image from an image file; nullptr when it cannot be read.
    static Ref<NSImage> imageWithContentsOfFile(const QString &path);
    // A new empty image of that size (no representations).
    static Ref<NSImage> imageWithSize(const QSizeF &size);
    // A new image of one bitmap; its size is the bitmap's size in points.
    static Ref<NSImage> imageWithQImage(const QImage &image);
    // A new image with one representation per size the icon offers (or the
    // given pixel sizes when it offers none), sized to the given points.
    static Ref<NSImage> imageWithIcon(const QIcon &icon, const QSizeF &size);

    // Registers the image under a name for imageNamed; false when the name is
    // taken by another image.
    bool setName(const QString &name);
    const QString &name() const { return m_name; }

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size) { m_size = size; }

    Ref<NSArray> representations() const;
    void addRepresentation(NSImageRep *rep);
    void addRepresentations(const NSArray *reps); // non-representations are skipped

    // The bitmap that best serves a drawing of that many pixels (the smallest
    // one at least as large, else the largest); a null image without any.
    QImage bestImage(const QSize &pixels) const;
    // The image at its size in points times the ratio.
    QImage toImage(qreal devicePixelRatio = 1.0) const;

    // Draws the part "from" (in points of the image, empty for all of it) into
    // the rectangle of the current graphics context with the compositing
    // operation and the opacity fraction (0.0 to 1.0).
    void drawInRect(const QRectF &rect, const QRectF &from, int operation, double fraction) const;

    QString description() const override;

private:
    explicit NSImage(QSizeF size) : m_size(size) {}
    QSizeF m_size;
    std::vector<Ref<NSImageRep>> m_reps;
    QString m_name;
};

} // namespace native
