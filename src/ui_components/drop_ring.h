// A transparent widget that highlights a window's drop area while an item is
// dragged over it: a focus ring along its edges, or a glow (a disc in the
// highlight colour inside rings that fade towards the corners). It paints
// nothing until show(); show() and hide() emit changed() so that the owner can
// rearrange its controls.
//
// Note: show() and hide() switch the highlight, not the widget's visibility;
// they hide QWidget's functions of the same names on purpose.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <vector>

class ZBDropRing : public QWidget {
    Q_OBJECT
public:
    enum drawMode : std::int64_t { focusRing = 0, glow = 1 };

    explicit ZBDropRing(QWidget *parent = nullptr);

    // Set by the owner; the ring never changes it.
    drawMode mode = focusRing;

    // Changing the corner radius or inset repaints; an equal value does not.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double inset() const { return m_inset; }
    void setInset(double inset);
    // Whether the highlight is painted; every assignment repaints.
    bool shouldDraw() const { return m_shouldDraw; }
    void setShouldDraw(bool draw);

    // Highlight on, then changed().
    void show();
    // Highlight off, the ring's drag cursor cleared, radius and inset back to 0,
    // then changed().
    void hide();

    // Moves the ring into `view` as its topmost child, covering it, and turns
    // the highlight on (no changed()).
    void showInNSView(QWidget *view);
    void showInControl(QWidget *control) { showInNSView(control); }
    void showInContainerControl(QWidget *container) { showInNSView(container); }

    // The drag cursors. clearCursor() takes back one cursor that these pushed,
    // and nothing when they have none on the stack.
    static void setCursorToDragLink();
    static void setCursorToDragCopy();
    static void setCursorToOperationNotAllowed();
    static void clearCursor();
    static int pushedCursors();

    // Geometry of the figures for a surface size.
    static QRectF focusRingRect(QSizeF surface, double inset);
    struct GlowRing {
        double diameter;
        int alphaByte; // transparency: 0 opaque, 255 invisible
    };
    static std::vector<GlowRing> glowRings(QSizeF surface);
    static double glowDiscDiameter(QSizeF surface);

    static constexpr int kDiscAlphaByte = 10;
    static constexpr int kOuterAlphaByte = 178;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFocusRing(QPainter &painter);
    void paintGlow(QPainter &painter);

    double m_cornerRadius = 0;
    double m_inset = 0;
    bool m_shouldDraw = false;
};
