// Edge anchors of controls placed at fixed frames: a control anchored to one
// edge of a pair keeps its distance to that edge when the area is resized,
// anchored to both it stretches, anchored to neither it stays where it is.
// Each change of size moves the controls by the difference from the size
// they were last fitted to, so frames set in between are kept and moved on.
#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class UpdateAnchors {
public:
    enum Edge { L = 1, T = 2, R = 4, B = 8 };

    // The size the controls' frames are given for (the design size).
    explicit UpdateAnchors(QSize designSize) : m_size(designSize) {}

    // Places the control at the frame and records its anchors.
    void place(QWidget *control, int left, int top, int width, int height, int edges);
    // Moves and stretches the controls for the area's new size.
    void fit(QSize size);
    // Anchors a control to other edges from now on.
    void setEdges(QWidget *control, int edges);
    QSize size() const { return m_size; }

private:
    struct Anchored {
        QPointer<QWidget> control;
        int edges;
    };
    QList<Anchored> m_controls;
    QSize m_size;
};
