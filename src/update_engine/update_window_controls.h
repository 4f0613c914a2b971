// What the update window's pages share: fonts at layout sizes, plain labels,
// image wells, the Back button, and fitting a title on its one line.
#pragma once

#include <QFont>
#include <QString>

#include <initializer_list>
#include <utility>

class QLabel;
class QPushButton;
class QWidget;

namespace UpdateWindowControls {

// The system font at a size given in the pages' layout points, which are
// logical pixels.
QFont designFont(int pixels, QFont::Weight weight = QFont::Normal);

// A label whose text is not selectable.
QLabel *label(QWidget *page, const QString &text);

// Shows the named picture in the well, scaled to fit with its proportions
// kept and no frame; an unknown name leaves the well empty.
void setWellImage(QLabel *well, const QString &imageName);

// A Back button: the go-left picture to the left of its caption.
QPushButton *backButton(QWidget *page);

// The width of a label's one-line text, rounded up so that none of it is cut.
int measuredWidth(const QLabel *label);

// The text with a break opportunity (a zero-width space) after each "/" and
// within every long run without one, so that a long path or address wraps
// inside its label instead of running past its edge.
QString breakable(const QString &text);

// Gives each control its name, by which it is found.
void nameControls(std::initializer_list<std::pair<QWidget *, const char *>> controls);

// Truncated toward zero, as positions are stored.
int truncated(double value);

// Puts a title's whole text on its one line: at a smaller size (down to the
// text size) when that fits, else shortened in the middle at the title's
// size, with the whole text as tooltip. Returns the text shown.
QString fitTitle(QLabel *title, const QString &whole, int pixels);

} // namespace UpdateWindowControls
