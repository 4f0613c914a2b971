/*
 * Aligns lines of tab-separated cells into columns. A first pass finds each column's widest cell,
 * counting code points through toUcs4. A second pass pads and joins the cells. For example,
 * "a\tbb" and "ccc\td" give widths 3 and 2 and become "a    bb" and "ccc  d ", with the last
 * column padded too.
 */
#include "inspection/report_format.h"

#include <QStringList>

#include <algorithm>

namespace {

qsizetype widthOf(const QString &text) { return text.toUcs4().size(); }

} // namespace

QString reportFormat::tabFormatText(const QString &text, const QString &prefix, bool rightAlignFirst)
{
    const QChar tab(u'\t');
    QStringList lines = text.split(u'\n');
    if (lines.isEmpty())
        return text;
    const qsizetype columns = lines.first().split(tab).size();

    QList<qsizetype> widths(columns, 0);
    for (const QString &line : std::as_const(lines)) {
        const QStringList cells = line.split(tab);
        for (qsizetype c = 0; c < columns && c < cells.size(); ++c)
            widths[c] = std::max(widths[c], widthOf(cells[c]));
    }

    for (QString &line : lines) {
        QStringList cells = line.split(tab);
        // A line with fewer cells pads only the cells it has. Cells beyond the column count are
        // joined unpadded.
        const qsizetype last = std::min(cells.size(), columns) - 1;
        if (last < 0)
            continue;
        for (qsizetype c = 0; c <= last; ++c) {
            const QString fill(widths[c] - widthOf(cells[c]), u' ');
            cells[c] = (c == 0 && rightAlignFirst) ? fill + cells[c] : cells[c] + fill;
        }
        line = prefix + cells.join(QStringLiteral("  "));
    }
    return lines.join(u'\n');
}
