// What the user reads in a widget whose text went through
// native/plain_text_gui.h: a tooltip's text as it stands (the tooltip holds
// it as escaped HTML), and a text without the left-to-right marks that keep
// a right-to-left name in its place.
#pragma once

#include <QString>
#include <QTextDocument>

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

} // namespace tmtest
