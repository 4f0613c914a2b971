// A control that only paints what its owner tells it to.
#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

class paintCanvas : public QWidget {
public:
    using Painter = std::function<void(QWidget *, QPainter &)>;
    paintCanvas(QWidget *parent, Painter painter) : QWidget(parent), m_painter(std::move(painter)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_painter)
            return;
        QPainter p(this);
        m_painter(this, p);
    }

private:
    Painter m_painter;
};
