// Turns tables and native containers into the plain text of the item report.
#pragma once

#include <QString>

class reportFormat {
public:
    // Aligns lines of tab-separated cells into columns: each column padded with
    // blanks to its widest cell (widths in characters), cells joined with two
    // blanks, prefix put before every line. The first line decides the number
    // of columns; cells beyond it stay as they are. rightAlignFirst pads the
    // first column on the left.
    static QString tabFormatText(const QString &text, const QString &prefix, bool rightAlignFirst);
};
