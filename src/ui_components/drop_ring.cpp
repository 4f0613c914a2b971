/*
 * Paints the drop highlight in one of two ways. The focus ring is stroked in the system focus
 * colour. The glow is concentric ellipses drawn on an offscreen layer, which is then laid over the
 * widget. Drag cursors go through Qt's application-wide override-cursor stack and are counted in
 * s_pushedCursors, so clearCursor pops only cursors pushed here. The geometry helpers are static
 * and depend only on the surface size, so they can be computed without a widget.
 */
#include "ui_components/drop_ring.h"

#include "services/program_images.h"
#include "utilities/geometry.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// A single count for all rings together, since the override-cursor stack belongs to the
// application, not to one widget.
int s_pushedCursors = 0;

void pushCursor(Qt::CursorShape shape)
{
    QGuiApplication::setOverrideCursor(QCursor(shape));
    ++s_pushedCursors;
}

// The system's keyboard-focus colour, asked afresh at every paint.
QColor keyboardFocusColour()
{
    return ProgramImages::namedColour(QStringLiteral("keyboardFocusIndicatorColor"));
}

QColor withAlphaByte(QColor colour, int alphaByte)
{
    // alphaByte is transparency, so it is inverted: 10 gives alpha 245, and 178 gives 77.
    colour.setAlpha(255 - alphaByte);
    return colour;
}

} // namespace

ZBDropRing::ZBDropRing(QWidget *parent)
    : QWidget(parent)
{
    // NoFocus keeps the overlay from taking keyboard focus from the view beneath it.
    setFocusPolicy(Qt::NoFocus);
}

void ZBDropRing::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    update();
}

void ZBDropRing::setInset(double inset)
{
    if (inset == m_inset)
        return;
    m_inset = inset;
    update();
}

void ZBDropRing::setShouldDraw(bool draw)
{
    // No equality check here, unlike the radius and inset setters, so every call schedules a
    // repaint.
    m_shouldDraw = draw;
    update();
}

void ZBDropRing::show()
{
    setShouldDraw(true);
    emit changed();
}

void ZBDropRing::hide()
{
    setShouldDraw(false);
    // Pops at most one cursor; several pushes need as many clearCursor calls.
    clearCursor();
    setCornerRadius(0);
    setInset(0);
    emit changed();
}

void ZBDropRing::showInNSView(QWidget *view)
{
    if (!view)
        return;
    setParent(view);
    setGeometry(view->rect());
    raise();
    // QWidget::show is named because this class's show() only switches the highlight.
    QWidget::show();
    setShouldDraw(true);
}

void ZBDropRing::setCursorToDragLink()
{
    pushCursor(Qt::DragLinkCursor);
}

void ZBDropRing::setCursorToDragCopy()
{
    pushCursor(Qt::DragCopyCursor);
}

void ZBDropRing::setCursorToOperationNotAllowed()
{
    pushCursor(Qt::ForbiddenCursor);
}

void ZBDropRing::clearCursor()
{
    if (s_pushedCursors == 0)
        return; // not ours to take: another part of the program pushed it
    --s_pushedCursors;
    QGuiApplication::restoreOverrideCursor();
}

int ZBDropRing::pushedCursors()
{
    return s_pushedCursors;
}

QRectF ZBDropRing::focusRingRect(QSizeF surface, double inset)
{
    // The 2-pixel pen is centred on the path, so half its width is added to the inset at each
    // edge: a 100x50 surface with inset 3 gives (4, 4, 92, 42).
    const double pen = 2;
    return QRectF(pen / 2 + inset, pen / 2 + inset, surface.width() - (pen + inset + inset),
                  surface.height() - (pen + inset + inset));
}

double ZBDropRing::glowDiscDiameter(QSizeF surface)
{
    // Half the diagonal: the distance from the centre to a corner.
    return TAV2020::pointDistance(surface.width() / 2, surface.height() / 2, 0, 0);
}

std::vector<ZBDropRing::GlowRing> ZBDropRing::glowRings(QSizeF surface)
{
    const double inner = glowDiscDiameter(surface);
    const double outer = 2 * inner;
    // One ring per 10 units of diameter between inner and outer, matching the 10-wide pen: inner
    // 250 and outer 500 give a step of 0.04, about 26 rings. A zero surface gives an infinite step
    // and a single ring of diameter 0.
    const double step = 1 / ((outer - inner) / 10);
    std::vector<GlowRing> rings;
    for (double s = 0; s <= 1; s += step) {
        // The alpha byte runs linearly from kDiscAlphaByte at the inner ring to kOuterAlphaByte at
        // the outer one; at s = 0.5 it is 89 + 5 = 94.
        const int alphaByte = int(kOuterAlphaByte * s + kDiscAlphaByte * (1 - s));
        rings.push_back({s * outer + (1 - s) * inner, alphaByte});
    }
    return rings;
}

void ZBDropRing::paintEvent(QPaintEvent *)
{
    if (!m_shouldDraw)
        return;
    QPainter painter(this);
    if (mode == focusRing)
        paintFocusRing(painter);
    else if (mode == glow)
        paintGlow(painter);
}

void ZBDropRing::paintFocusRing(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(keyboardFocusColour(), 2));
    painter.setBrush(Qt::NoBrush);
    const QRectF r = focusRingRect(size(), m_inset);
    // The stored radius is halved before drawing, so 8 gives corners of radius 4.
    if (m_cornerRadius > 0)
        painter.drawRoundedRect(r, m_cornerRadius / 2, m_cornerRadius / 2);
    else
        painter.drawRect(r);
}

void ZBDropRing::paintGlow(QPainter &painter)
{
    // The rings replace what lies under them, alpha included, on a layer of
    // their own; the layer is then laid over the window.
    const qreal scale = devicePixelRatioF();
    // The layer is sized in device pixels and given the same ratio, so drawing stays in widget
    // coordinates while keeping full resolution.
    QImage layer(size() * scale, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        const QColor highlight = palette().color(QPalette::Highlight);
        const double w = width();
        const double h = height();
        // Radii grow by 5 while the pen is 10 wide, so each ring overlaps the previous one and,
        // under Source mode, overwrites its pixels.
        for (const GlowRing &ring : glowRings(size())) {
            p.setPen(QPen(withAlphaByte(highlight, ring.alphaByte), 10));
            const double d = ring.diameter;
            p.drawEllipse(QRectF((w - d) / 2, (h - d) / 2, d, d));
        }
        const double inner = glowDiscDiameter(size());
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaByte(highlight, kDiscAlphaByte));
        // The disc is drawn last, so it overwrites the overlap of the innermost rings with its own
        // colour.
        p.drawEllipse(QRectF((w - inner) / 2, (h - inner) / 2, inner, inner));
    }
    painter.drawImage(QPointF(0, 0), layer);
}
