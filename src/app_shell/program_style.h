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
};
