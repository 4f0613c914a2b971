// The main window's controls as a user finds them: by their names. A
// control that is not there fails the test that looks for it.
#pragma once

#include "app_shell/menu_bar.h"
#include "reset_workflow/main_window.h"
#include "reset_workflow/option_panel.h"
#include "ui_components/drop_ring.h"
#include "ui_components/scanner_graphic.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>

namespace ctl {

template <class T = QWidget>
T *named(const mainWindow &w, const QString &name)
{
    T *control = w.findChild<T *>(name);
    if (!control)
        ADD_FAILURE() << "the main window has no control named " << name.toStdString();
    return control;
}

inline ZBDropRing *dropRing(const mainWindow &w) { return named<ZBDropRing>(w, "dragHandler"); }
inline QLabel *poweredBy(const mainWindow &w) { return named<QLabel>(w, "quorlinAd"); }
inline QToolButton *revealButton(const mainWindow &w) { return named<QToolButton>(w, "showInFinderButton"); }
inline QToolButton *infoButton(const mainWindow &w) { return named<QToolButton>(w, "infoButton"); }
inline QGroupBox *summaryBox(const mainWindow &w) { return named<QGroupBox>(w, "summaryBox"); }
inline QTextEdit *summary(const mainWindow &w) { return named<QTextEdit>(w, "summary"); }
inline QWidget *optionsPanel(const mainWindow &w) { return named(w, "options"); }
// The option of that index in the stored order: permissions, acls, xattrs,
// quarantine, owner, group.
inline QCheckBox *optionBox(const mainWindow &w, int index)
{
    return named<QCheckBox>(w, QStringLiteral("option.") + QString::fromLatin1(optionPanel::kKeys.at(index)));
}
inline std::array<QCheckBox *, 6> optionBoxes(const mainWindow &w)
{
    std::array<QCheckBox *, 6> boxes{};
    for (int i = 0; i < 6; ++i)
        boxes[i] = optionBox(w, i);
    return boxes;
}
inline QPushButton *resetButton(const mainWindow &w) { return named<QPushButton>(w, "resetButton"); }
inline QWidget *statusLine(const mainWindow &w) { return named(w, "statusLine"); }
inline QWidget *progressWheel(const mainWindow &w) { return named(w, "progressWheel"); }
inline QLabel *statusText(const mainWindow &w) { return named<QLabel>(w, "statusText"); }
inline scannerGraphic *iconDisplay(const mainWindow &w) { return named<scannerGraphic>(w, "iconDisplay"); }
inline QWidget *dropGraphic(const mainWindow &w) { return named(w, "dropGraphic"); }
inline QPushButton *viewLogButton(const mainWindow &w) { return named<QPushButton>(w, "viewLog"); }
inline QLabel *dropLabel(const mainWindow &w) { return named<QLabel>(w, "dropLabel"); }
// Chooses the command of the window's menu bar with that item name; true
// when the window or the program took it.
inline bool chooseCommand(mainWindow &w, const QString &name)
{
    return defaultMenuBar::instance().dispatch(&w, name);
}
// The pointer comes over a control and leaves it again.
inline void pointerEnters(QWidget *control)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(control, &enter);
}
inline void pointerLeaves(QWidget *control)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control, &leave);
}
// A button's caption as read, without the mark of its access key.
inline QString caption(const QAbstractButton *button)
{
    return QString(button->text()).remove(QLatin1Char('&'));
}

} // namespace ctl
