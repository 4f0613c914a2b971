// The system fonts the main window's controls use.
#pragma once

#include <QFont>
#include <QGuiApplication>

namespace windowFonts {

inline QFont small()
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

inline QFont system(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QGuiApplication::font();
    if (points > 0)
        f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

} // namespace windowFonts
