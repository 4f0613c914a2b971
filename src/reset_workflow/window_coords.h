// Control positions in window coordinates, whatever the control's parent:
// the main window's layout is given that way.
#pragma once

#include <QWidget>

namespace windowCoords {

// The widget whose top-left corner is the origin of window coordinates: the
// ancestor marked "windowContent", else the top-level window.
inline const QWidget *content(const QWidget *w)
{
    const QWidget *p = w;
    while (p && !p->property("windowContent").toBool() && !p->isWindow())
        p = p->parentWidget();
    return p ? p : w;
}

inline QPoint origin(const QWidget *w)
{
    const QWidget *c = content(w);
    return c == w ? QPoint(0, 0) : w->mapTo(c, QPoint(0, 0));
}

inline int winLeft(const QWidget *w)
{
    return origin(w).x();
}

inline int winTop(const QWidget *w)
{
    return origin(w).y();
}

inline int winRight(const QWidget *w)
{
    return winLeft(w) + w->width();
}

inline int winBottom(const QWidget *w)
{
    return winTop(w) + w->height();
}

// The parent's own offset inside the window.
inline QPoint parentOffset(const QWidget *w)
{
    const QWidget *p = w->parentWidget();
    if (!p || w->isWindow())
        return {};
    return origin(p);
}

inline void place(QWidget *w, int x, int y, int width, int height)
{
    w->setGeometry(QRect(QPoint(x, y) - parentOffset(w), QSize(width, height)));
}

inline void setWinLeft(QWidget *w, int x)
{
    w->move(x - parentOffset(w).x(), w->y());
}

inline void setWinTop(QWidget *w, int y)
{
    w->move(w->x(), y - parentOffset(w).y());
}

// The frame a control has in window coordinates.
inline QRect winFrame(const QWidget *w)
{
    return QRect(QPoint(winLeft(w), winTop(w)), w->size());
}

} // namespace windowCoords
