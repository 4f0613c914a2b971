/*
 * A proxy style that lays one look over a base style: it takes the icons off dialog-box buttons,
 * rings a focused push button in the highlight colour, and builds style sheets that keep room for
 * the same ring.
 */
#include "app_shell/program_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

ProgramStyle::ProgramStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int ProgramStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // The ring goes on top of the finished base drawing, and only on an enabled push button that
    // has the focus.
    if (element != CE_PushButton || !option || !(option->state & State_HasFocus) || !(option->state & State_Enabled))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // Inset by one so the two-point pen stays inside the button's rectangle.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
    painter->restore();
}

QString ProgramStyle::focusRingSheet(const QString &className, const QString &more)
{
    return QStringLiteral("%1 { border: %2px solid transparent; border-radius: 3px; padding: 0; %3 }"
                          "%1:focus { border-color: palette(highlight); }")
        .arg(className)
        .arg(kFocusRingWidth)
        .arg(more);
}
