#include "update_engine/update_notes.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUrl>

namespace UpdateNotes {

namespace {

constexpr double kListIndent = 23;
constexpr double kListSpacing = 5;

QTextCharFormat charFormat(const QFont &font, const QColor &colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

} // namespace

Style defaultStyle(const QPalette &palette)
{
    Style style;
    style.regular = QGuiApplication::font();
    style.heading = style.regular;
    style.heading.setPointSizeF(15);
    style.heading.setWeight(QFont::Medium);
    style.small = style.regular;
    style.small.setPointSizeF(style.regular.pointSizeF() * 0.85);
    style.text = palette.color(QPalette::Text);
    style.rule = style.text;
    style.rule.setAlphaF(0.3);
    return style;
}

void render(QTextDocument *document, const QString &notes, const Style &style)
{
    document->clear();
    document->setDocumentMargin(0);
    QTextFrameFormat inset = document->rootFrame()->frameFormat();
    inset.setLeftMargin(20);
    inset.setRightMargin(20);
    inset.setTopMargin(6);
    inset.setBottomMargin(6);
    document->rootFrame()->setFrameFormat(inset);

    const QTextBlockFormat plain;
    QTextBlockFormat list;
    list.setTabPositions({QTextOption::Tab(kListIndent, QTextOption::LeftTab)});
    list.setLeftMargin(kListIndent);
    list.setTextIndent(-kListIndent);
    list.setBottomMargin(kListSpacing);

    const QTextCharFormat regular = charFormat(style.regular, style.text);
    const QTextCharFormat heading = charFormat(style.heading, style.text);
    const QTextCharFormat small = charFormat(style.small, style.text);
    QTextCharFormat rule;
    rule.setFontStrikeOut(true);
    rule.setForeground(style.rule);
    const QString ruleText = QStringLiteral("\u00A0 \t \u00A0");

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setBlockFormat(plain);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = notes.split(lineEnd);
    for (const QString &line : lines) {
        if (line == QLatin1String("---")) {
            // A line end, the struck-through run, two line ends.
            cursor.insertBlock(plain, rule);
            cursor.insertText(ruleText, rule);
            cursor.insertBlock(plain, rule);
            cursor.insertBlock(plain, rule);
            continue;
        }
        const QStringView marker = QStringView(line).left(2);
        const QTextCharFormat *format = &regular;
        bool isList = false;
        QString text = line;
        if (marker == u"# ") {
            format = &heading;
            text = line.mid(2);
        } else if (marker == u"^ ") {
            format = &small;
            text = line.mid(2);
        } else if (marker == u"= ") {
            isList = true;
            text = line.mid(2, 1) + u'\t' + line.mid(4);
        } else if (marker == u"* ") {
            isList = true;
            text = QStringLiteral(" \u2022\t") + line.mid(2);
        }
        cursor.setBlockFormat(isList ? list : plain);
        cursor.insertText(text, *format);
        cursor.insertBlock(plain, *format);
    }
    cursor.endEditBlock();
}

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                             || scheme == QLatin1String("mailto"));
}

} // namespace UpdateNotes
