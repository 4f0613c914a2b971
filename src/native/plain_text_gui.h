// Every widget shows a name, and any text from outside the program, as the
// text it is: never as HTML (Qt takes a text whose first line holds a tag as
// rich text, where "&#x202E;" brings back a character the escaping removed),
// and laid out left to right, so that a name written right to left cannot
// move the text around it. Labels, message boxes, tooltips and window titles
// of the program are made through these; the build's source check refuses
// any other road (cmake/check_layers.cpp).
#pragma once

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>

class QAction;
class QLabel;
class QMimeData;
class QTextCharFormat;
class QTextCursor;
class QWidget;

namespace native {

// The text as it shows in a widget: unchanged when it holds nothing written
// right to left; else each line starts left to right (U+200E) and every run
// of right-to-left letters is closed by U+200E, so that a run reads as it is
// written but the separators, blanks and numbers around it keep their place:
// "tree/א/ב.p12" shows as "tree/א/ב.p12", never as "tree/ב/א.p12".
QString shownLeftToRight(const QString &text);

// Inserts text at the cursor laid out as shownLeftToRight lays it out, in
// format (by default the cursor's own). The marks the layout adds are
// flagged in their format, so that a copy can leave them out again.
void insertShown(QTextCursor &cursor, const QString &text);
void insertShown(QTextCursor &cursor, const QString &text, const QTextCharFormat &format);
// The text of the cursor's selection, or of its whole document when nothing
// is selected, as it was given: without the marks insertShown added (a mark
// that the text itself holds stays), each line ended by a line feed.
QString textWithoutLayoutMarks(const QTextCursor &selection);

// Read-only text areas for text inserted by insertShown: a copy or a drag
// of their selection gives the text as it was given, as plain text.
class ShownPlainTextEdit : public QPlainTextEdit {
public:
    explicit ShownPlainTextEdit(QWidget *parent = nullptr);
    // Replaces the text with text, laid out.
    void setShownText(const QString &text);

protected:
    QMimeData *createMimeDataFromSelection() const override;
};

class ShownTextEdit : public QTextEdit {
public:
    explicit ShownTextEdit(QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;
};

// A label whose text is plain text.
QLabel *plainLabel(QWidget *parent, const QString &text = QString());
// Sets a label's text as shownLeftToRight gives it; a copy of the label's
// selection gives the text as it was given.
void setShownText(QLabel *label, const QString &text);

// A tooltip that shows the text as it stands: as escaped HTML, since a
// tooltip has no text format of its own. An empty text removes the tooltip.
QString plainToolTipText(const QString &text);
void setPlainToolTip(QWidget *widget, const QString &text);
void setPlainToolTip(QAction *action, const QString &text);

// A window title that shows the text as it stands: a "[*]" in it is no
// mark of a modified window.
QString plainWindowTitle(const QString &title);
void setPlainWindowTitle(QWidget *window, const QString &title);

// A message box whose texts (its message, the informative text and the
// title it is made with) are plain text laid out by shownLeftToRight. Use it
// through its own type: the setters hide those of QMessageBox. A copy of
// its texts' selection gives them as they were given.
class PlainMessageBox : public QMessageBox {
public:
    explicit PlainMessageBox(QWidget *parent = nullptr);
    PlainMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons = NoButton,
                    QWidget *parent = nullptr);

    void setText(const QString &text);
    void setInformativeText(const QString &text);
};

} // namespace native
