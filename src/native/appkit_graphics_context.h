// The current drawing context of the native layer: a QPainter that native
// drawing (NSColor::set, NSRectFill, NSImage::drawInRect) goes to.
//
// saveGraphicsState pushes the current context (and saves its painter's
// state); restoreGraphicsState pops it back and restores that painter. The
// fill and stroke colours that NSColor::set chooses belong to the context, so
// native drawing never changes the pen or brush of the painter it is given.
// Coordinates are the painter's own (y grows downwards). Main thread only.
#pragma once

#include "native/object.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace native {

class NSGraphicsContext : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static Ref<NSGraphicsContext> graphicsContextWithPainter(QPainter *painter, bool flipped);

    static NSGraphicsContext *currentContext(); // nullptr when none
    static void setCurrentContext(NSGraphicsContext *context);
    static void saveGraphicsState();
    static void restoreGraphicsState(); // does nothing when nothing was saved

    QPainter *painter() const { return m_painter; }
    bool isFlipped() const { return m_flipped; }

    const QColor &fillColor() const { return m_fill; }
    const QColor &strokeColor() const { return m_stroke; }
    void setFillColor(const QColor &c) { m_fill = c; }
    void setStrokeColor(const QColor &c) { m_stroke = c; }

private:
    NSGraphicsContext(QPainter *painter, bool flipped) : m_painter(painter), m_flipped(flipped) {}
    QPainter *m_painter;
    bool m_flipped;
    QColor m_fill = Qt::black;
    QColor m_stroke = Qt::black;
};

// Fills the rectangle with the current context's fill colour (source copy,
// as the native rectangle fill does); nothing without a current context.
void NSRectFill(const QRectF &rect);

} // namespace native
