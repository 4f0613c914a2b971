/*
 * Moves and stretches the recorded controls by the change in the area's size, following each
 * control's edge flags.
 */
#include "update_engine/update_anchors.h"

void UpdateAnchors::place(QWidget *control, int left, int top, int width, int height, int edges)
{
    control->setGeometry(left, top, width, height);
    setEdges(control, edges);
}

void UpdateAnchors::setEdges(QWidget *control, int edges)
{
    // A control that is already recorded only has its edges replaced, so it is never listed twice.
    for (Anchored &a : m_controls) {
        if (a.control == control) {
            a.edges = edges;
            return;
        }
    }
    m_controls.append({control, edges});
}

void UpdateAnchors::fit(QSize size)
{
    const int dw = size.width() - m_size.width();
    const int dh = size.height() - m_size.height();
    // The new size is kept even when nothing moves. From 400 by 300 to 500 by 300, dw is 100: a
    // control anchored left and right widens by 100, and one anchored only right moves 100 to the
    // right.
    m_size = size;
    if (dw == 0 && dh == 0)
        return;
    for (const Anchored &a : m_controls) {
        if (!a.control)
            continue;
        QRect frame = a.control->geometry();
        if ((a.edges & L) && (a.edges & R))
            frame.setWidth(frame.width() + dw);
        else if (a.edges & R)
            frame.moveLeft(frame.left() + dw);
        if ((a.edges & T) && (a.edges & B))
            frame.setHeight(frame.height() + dh);
        else if (a.edges & B)
            frame.moveTop(frame.top() + dh);
        a.control->setGeometry(frame);
    }
}
