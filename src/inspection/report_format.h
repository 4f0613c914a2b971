// Turns tables and native containers into the plain text of the item report.
#pragma once

#include "native/object.h"

#include <QString>

class reportFormat {
public:
    // Aligns lines of tab-separated cells into columns: each column padded with
    // blanks to its widest cell (widths in characters), cells joined with two
    // blanks, prefix put before every line. The first line decides the number
    // of columns; cells beyond it stay as they are. rightAlignFirst pads the
    // first column on the left.
    static QString tabFormatText(const QString &text, const QString &prefix, bool rightAlignFirst);

    // A native dictionary as lines of indent, key, tab and value, in the
    // dictionary's own key order. Nested dictionaries open with "{" and close
    // with the indent and "}", their lines indented two blanks further; arrays
    // stand between "[ " and " ]"; strings between double quotes, unescaped;
    // URLs as their absolute string; other values as their value text, or
    // their description when they have none. Nil renders as "".
    static QString displayDictionaryCompact(native::Handle dictionary, const QString &indent);

    // A native array's elements joined with ", " (dictionaries in braces on
    // lines of their own, arrays in brackets, strings in double quotes).
    static QString displayArrayCompact(native::Handle array, const QString &indent);
};
