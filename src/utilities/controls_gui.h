// Control helpers of the shared utility module: edges and positions of
// widgets, measurements of labels and text areas, drop shadows, links in
// text areas and pop-up selection by tag. Main thread only; a nil widget
// raises the framework's nil-object error.
#pragma once

#include "utilities/color_value.h"

#include <QSizeF>
#include <QVariant>

class QComboBox;
class QLabel;
class QTextEdit;
class QTextDocument;
class QBrush;
class QWidget;

namespace TAV2020 {

double bottom(const QWidget *control); // top + height, in the parent's coordinates
double right(const QWidget *control);  // left + width
// Top (left) of the control plus that of every enclosing widget below the
// window: its position in window coordinates.
qint64 trueTop(const QWidget *control);
qint64 trueLeft(const QWidget *control);

// The text view of a text area (the widget itself when it is a QTextEdit),
// nullptr for other widgets.
QTextEdit *NSTextView(QWidget *textArea);
// The size the laid-out text of a text view uses; the widget's own width and
// height for other widgets.
QSizeF contentSize(QWidget *textArea);
// Width of the label's text in its font.
double contentWidth(const QLabel *label);
// Height the label's text needs at the label's width (word wrap as the label
// has it).
double contentHeight(const QLabel *label);

// A drop shadow offset by (dx, dy) (positive dy down), blurred by the radius,
// in the colour (transparency byte on top).
void addShadow(QWidget *control, double dx, double dy, double blurRadius, ColorValue color);

// Turns web and mail addresses in the text area's text into links; its
// read-only setting is kept.
void updateLinks(QTextEdit *textArea);
// The same on a document of its own (any thread), links in the brush.
void updateLinks(QTextDocument *document, const QBrush &link);

// Selects the first row whose data (tag) equals the value, as a user's choice
// would; leaves the selection alone when no row matches.
void selectViaTag(QComboBox *popup, const QVariant &value);

} // namespace TAV2020
