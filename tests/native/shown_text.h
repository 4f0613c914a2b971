// What the user reads in a widget whose text went through
// native/plain_text_gui.h: a tooltip's text as it stands (the tooltip holds
// it as escaped HTML), and a text without the left-to-right marks that keep
// a right-to-left name in its place.
#pragma once

#include <QGlyphRun>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <vector>

namespace tmtest {

inline QString shownToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

inline QString withoutMarks(QString text)
{
    return text.remove(QChar(0x200E));
}

// Where the glyph of each character of a laid-out block is drawn (-1 when
// it is not drawn), for the characters that are not left-to-right marks, in
// their order in the block: an index into withoutMarks(block.text()).
inline std::vector<qreal> leftEdgesOf(const QTextBlock &block)
{
    std::vector<qreal> edges;
    const QString text = block.text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(0x200E))
            continue;
        qreal x = -1;
        for (const QGlyphRun &run : block.layout()->glyphRuns(i, 1))
            if (!run.positions().isEmpty())
                x = run.positions().first().x();
        edges.push_back(x);
    }
    return edges;
}

} // namespace tmtest
