// The program's widget style: one look in every window, whatever the
// desktop's theme would add.
#pragma once

#include <QProxyStyle>

class ProgramStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the given style (owned from then on), or over Fusion when none.
    explicit ProgramStyle(QStyle *base = nullptr);

    // Dialog and message-box buttons carry no icons: standard buttons (OK,
    // Cancel) look like the program's own (Reset, Quit now).
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    // A push button with the keyboard focus wears a ring of the highlight
    // colour, so that the focus never looks like a default button at rest.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    // The same ring on a control whose look a style sheet sets (a picture
    // button, a text area): the sheet for controls of that class (its other
    // rules in `more`), which keeps a margin of kFocusRingWidth points for
    // the ring, so that taking the focus moves nothing.
    static constexpr int kFocusRingWidth = 2;
    static QString focusRingSheet(const QString &className, const QString &more = {});
};
