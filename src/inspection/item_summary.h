// The styled summary of the chosen item in the main window: name, detail
// lines, placement of the summary and the options panel, and whether the
// "Access Lists" option applies to the item's volume.
#pragma once

#include "inspection/item_checks.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>

#include <functional>
#include <optional>

class QAbstractButton;
class QTextEdit;
class QWidget;

// One piece of styled text, ready to be appended to a text area.
struct attributedPiece {
    QString text;
    QFont font;
    std::optional<QColor> color;
    std::optional<QTextBlockFormat> paragraph;
};

// The controls of the main window that the summary fills and places. Tops are
// compared in window coordinates, whatever the controls' parents.
struct summaryControls {
    std::function<void(const pcore::BytePath &path)> setIcon; // shows the item's icon in iconDisplay
    QWidget *iconDisplay = nullptr;
    QTextEdit *textArea = nullptr;   // TextArea1
    QWidget *groupBox = nullptr;     // GroupBox1
    QWidget *options = nullptr;      // the options panel below the summary
    QAbstractButton *accessLists = nullptr; // the "Access Lists" option
    QString note = {};               // lines shown after the details, when not empty
};

class itemSummary {
public:
    // Rebuilds everything for the item: icon, styled text, placement, and the
    // "Access Lists" option (logging when the volume cannot be asked).
    static void updateFileInfo(const summaryControls &controls, const pcore::BytePath &path,
                               const inspectionLog &log = {});

    // The detail lines, each a label, a tab and a value: Kind, Modified, Size
    // (when above 0), Access, Immutable (when there are reasons), Volume (for
    // a networked volume).
    static QStringList detailLines(const pcore::BytePath &path);

    // A piece of styled text; none (with a diagnostic line) without a font.
    static std::optional<attributedPiece> NSAttributedString(const QString &text, const QFont *font,
                                                              const QColor *color,
                                                              const QTextBlockFormat *paragraph);
    // Appends the piece at the end of the area, laid out left to right
    // (native::insertShown).
    static void appendAttributedString(QTextEdit *area, const attributedPiece &piece);

    // Left tab stop and hanging indent at 80 points for the detail lines.
    static QTextBlockFormat tabStyle();

    // Where the summary and the options panel stand in the group box, for a
    // summary text of contentHeight: the text area's height and top, and the
    // options panel's top, all in whole points. The last noteHeight points of
    // the text (the note) take room above the text, never below it, so that
    // the options and Reset stay where they stand without the note.
    struct placement {
        int textHeight;
        int textTop;
        int optionsTop;
    };
    static placement place(double contentHeight, int groupTop, int groupHeight, int optionsHeight,
                           double noteHeight = 0);

    // Whether "Access Lists" is offered for the item: its volume stores ACLs.
    // When the volume cannot be asked, the line is logged and the option offered.
    static bool accessListsEnabled(const pcore::BytePath &path, const inspectionLog &log = {});
};
