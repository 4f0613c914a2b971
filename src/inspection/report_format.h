// Turns tables and nested values into the plain text of the item report.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

class reportFormat {
public:
    // Aligns lines of tab-separated cells into columns: each column padded with
    // blanks to its widest cell (widths in characters), cells joined with two
    // blanks, prefix put before every line. The first line decides the number
    // of columns; cells beyond it stay as they are. rightAlignFirst pads the
    // first column on the left.
    static QString tabFormatText(const QString &text, const QString &prefix, bool rightAlignFirst);

    // A dictionary: its entries in its own key order. As a value inside
    // another, it is held as QVariant::fromValue(Dictionary); an array is a
    // QVariantList.
    using Dictionary = QList<std::pair<QString, QVariant>>;

    // A dictionary as lines of indent, key, tab and value, in the
    // dictionary's own key order. Nested dictionaries open with "{" and close
    // with the indent and "}", their lines indented two blanks further; arrays
    // stand between "[ " and " ]"; strings between double quotes, unescaped;
    // URLs as their encoded form; numbers, Booleans and dates as their value
    // text ("0.1", "true", ISO 8601 with milliseconds). Empty renders as "".
    static QString displayDictionaryCompact(const Dictionary &dictionary, const QString &indent);

    // An array's elements joined with ", " (dictionaries in braces on lines
    // of their own, arrays in brackets, strings in double quotes).
    static QString displayArrayCompact(const QVariantList &array, const QString &indent);
};
