// What the main window shows of a run under the item's icon: the status line
// with its progress wheel while the run goes on, the result when it ends, and
// the View Log button after a snag. The three stand as one column with the
// icon, centred down the group box.
#pragma once

#include "reset_workflow/window_state.h"
#include "native/plain_text_gui.h"

#include <QFont>
#include <QObject>

class QLabel;
class QPushButton;
class QWidget;
class progressWheel;

class runPresenter : public QObject {
    Q_OBJECT
public:
    // The status line goes into the group box, the View Log button into the
    // window's content area.
    runPresenter(QWidget *groupBox, QWidget *content);

    // The icon the column forms around.
    void setIcon(QWidget *icon) { m_icon = icon; }

    // The status line, the wheel and the View Log button of a state; the
    // column is laid out again.
    void show(::windowState state);
    // A new text from the run, in place of the status line.
    void showProgress(const QString &text);
    // Lets go of the status line and the View Log button.
    void hide();
    // The wheel turns: a run goes on.
    bool turning() const;

    // Down the group box: icon, status line and View Log centred as one column.
    void layoutColumn();
    // Across: the status line and View Log follow the icon's left edge.
    void followIcon();

    QWidget *statusLine() const { return m_panel; }
    QPushButton *viewLogButton() const { return m_viewLog; }
    // The controls in their order of creation, for the window's close.
    QList<QWidget *> controls() const;

signals:
    void viewLogClicked();

private:
    // Shows a text, without the marks its font cannot draw.
    void setText(const QString &text);
    // Sizes and places the text (beside the wheel when it shows) so that the
    // whole text can be read.
    void fitText(bool wheel);

    QWidget *m_groupBox;
    QWidget *m_icon = nullptr;
    QWidget *m_panel = nullptr;
    progressWheel *m_wheel = nullptr;
    QLabel *m_message = nullptr;
    bool m_wrapped = false;  // the message is on lines of its own
    QString m_whole = QStringLiteral("Untitled"); // the message as it was given, before it is fitted
    QPushButton *m_viewLog = nullptr;
    QFont m_font; // the status line's design font
};
