/*
 * Turns an update's change notes into a styled QTextDocument and hands it to a view piece by
 * piece. shownLines first limits and splits the raw text. render then writes one block per shown
 * line, choosing its format from the line's two-character marker and a Style that defaultStyle
 * usually builds. startSlices copies the rendered document's page setting into the view's
 * document, then appendSlice is called again and again with the position it last returned, until
 * it returns -1. isOpenableLink filters the schemes a clicked link may open.
 */
#include "update_engine/update_notes.h"

#include "update_engine/feed_text.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUrl>

#include <algorithm>

namespace UpdateNotes {

namespace {

// The hanging indent of list lines in points: the left margin, the negative first-line indent and
// the tab stop all use it, so the marker starts at the page edge and the text at the tab.
constexpr double kListIndent = 23;
constexpr double kListSpacing = 5;

// Sets only the font and the foreground colour, so each of the three text formats differs from the
// others in just these two.
QTextCharFormat charFormat(const QFont &font, const QColor &colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

} // namespace

// The heading and small fonts are copies of the application font, so its family carries through;
// small is 85% of the regular point size, e.g. 13 pt gives 11.05 pt.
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
    // The rule keeps the text colour at 30% opacity.
    style.rule.setAlphaF(0.3);
    return style;
}

void render(QTextDocument *document, const QString &notes, const Style &style)
{
    // Clearing first makes a second render replace the text rather than add to it; a zero document
    // margin leaves the root frame's 20 and 6 point margins as the only inset.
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
    // The negative indent pulls a list line's first line back by 23 points, so its marker sits at
    // the page edge and any wrapped lines align under the text after the tab.
    list.setTextIndent(-kListIndent);
    list.setBottomMargin(kListSpacing);

    const QTextCharFormat regular = charFormat(style.regular, style.text);
    const QTextCharFormat heading = charFormat(style.heading, style.text);
    const QTextCharFormat small = charFormat(style.small, style.text);
    // The rule is a struck-through run whose strike line is drawn in the faded colour; with no
    // font set, it uses the document's default font.
    QTextCharFormat rule;
    rule.setFontStrikeOut(true);
    rule.setForeground(style.rule);
    const QString ruleText = QStringLiteral("\u00A0 \t \u00A0");

    QTextCursor cursor(document);
    // A single edit block makes the whole render one undo step and one layout change.
    cursor.beginEditBlock();
    cursor.setBlockFormat(plain);
    const QStringList lines = shownLines(notes);
    for (const QString &line : lines) {
        // Only a line of exactly three dashes is a rule; "--- x" falls through to plain text.
        if (line == QLatin1String("---")) {
            // A line end, the struck-through run, two line ends.
            cursor.insertBlock(plain, rule);
            cursor.insertText(ruleText, rule);
            cursor.insertBlock(plain, rule);
            cursor.insertBlock(plain, rule);
            continue;
        }
        // On a line shorter than two characters, left(2) gives the whole line, which matches no
        // marker, so such a line is plain.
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
            // For "= 3.Step" the text is "3", a tab, then "Step": the third character, then
            // everything after the fourth, so the fourth character is dropped. A bare "= " yields
            // only a tab.
            text = line.mid(2, 1) + u'\t' + line.mid(4);
        } else if (marker == u"* ") {
            isList = true;
            // The blank and the tab place the bullet inside the hanging indent and the text at the
            // tab stop.
            text = QStringLiteral(" \u2022\t") + line.mid(2);
        }
        cursor.setBlockFormat(isList ? list : plain);
        cursor.insertText(text, *format);
        // The line's format is set on the current block; the block opened after it starts plain,
        // so the next line sets its own format, and the document ends with an empty block.
        cursor.insertBlock(plain, *format);
    }
    cursor.endEditBlock();
}

QStringList shownLines(const QString &notes)
{
    // One pass over the notes as written, counting what each character
    // shows: a mark for a hidden control, both halves of a surrogate pair
    // (never split), one for a line end. A line that would grow past
    // kMaxLineLength goes on in a new one; the notes stop before the first
    // character that would take them past kMaxShownLength.
    QStringList shown;
    QString line;
    qsizetype total = 0;
    bool cut = false;
    const qsizetype size = notes.size();
    for (qsizetype at = 0; at < size;) {
        const QChar c = notes.at(at);
        if (c == u'\r' || c == u'\n') {
            // A line end costs one shown character; when even that no longer fits, the notes stop
            // there and get the notice.
            if (total + 1 > kMaxShownLength) {
                cut = true;
                break;
            }
            total += 1;
            shown.append(line);
            line.clear();
            // "\r\n" is consumed as one line end; a lone "\r" or "\n" counts as one.
            at += c == u'\r' && at + 1 < size && notes.at(at + 1) == u'\n' ? 2 : 1;
            continue;
        }
        qsizetype units = 1;
        // units receives how many UTF-16 units the character spans, so a surrogate pair is taken
        // whole and never split by either limit.
        const char32_t code = FeedText::codePointAt(notes, at, &units);
        // A hidden control is replaced by its visible mark, and the mark's length is what counts
        // toward both limits.
        const QString piece = FeedText::isHiddenControl(code) ? FeedText::shown(notes.mid(at, units))
                                                              : notes.mid(at, units);
        if (total + piece.size() > kMaxShownLength) {
            cut = true;
            break;
        }
        // Only a non-empty line is broken, so a piece never waits for an empty line; e.g. a line
        // already holding 500 units sends a 2-unit pair onto a new line.
        if (!line.isEmpty() && line.size() + piece.size() > kMaxLineLength) {
            shown.append(line);
            line.clear();
        }
        line += piece;
        total += piece.size();
        at += units;
    }
    // The last line is always appended, so empty notes give one empty line and notes ending in a
    // line end give a trailing empty line.
    shown.append(line);
    if (cut)
        shown.append(QString::fromLatin1(kCutNotice));
    return shown;
}

void startSlices(QTextDocument *target, const QTextDocument &source)
{
    target->clear();
    target->setDocumentMargin(source.documentMargin());
    target->rootFrame()->setFrameFormat(source.rootFrame()->frameFormat());
}

int appendSlice(QTextDocument *target, const QTextDocument &source, int from)
{
    // characterCount includes the final paragraph separator, so end is the position just past the
    // last text.
    const int end = source.characterCount() - 1;
    if (from >= end)
        return -1;
    QTextBlock block = source.findBlock(from);
    int to = from;
    // Whole blocks are taken until the slice has at least kSliceLength characters, and always at
    // least one block; e.g. from 0 with 3000-character blocks, to becomes 3000 and then 6000.
    while (block.isValid() && (to == from || to - from < kSliceLength)) {
        to = block.position() + block.length();
        block = block.next();
    }
    // The last block's length includes the separator past end, so to is clamped to it.
    to = std::min(to, end);
    // The slice starts at the line end before its first block, so that
    // block keeps its own format; the first slice goes into the empty block.
    QTextCursor range(const_cast<QTextDocument *>(&source));
    range.setPosition(from == 0 ? 0 : from - 1);
    range.setPosition(to == end ? end : to - 1, QTextCursor::KeepAnchor);
    QTextCursor at(target);
    at.movePosition(QTextCursor::End);
    if (from == 0)
        at.setBlockFormat(source.begin().blockFormat());
    at.insertFragment(QTextDocumentFragment(range));
    // The returned position is the start of the next unused block, which is the next call's from.
    return to == end ? -1 : to;
}

bool isOpenableLink(const QUrl &url)
{
    // Schemes are compared in lower case, so "HTTPS" passes; a relative URL has an empty scheme
    // and is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                             || scheme == QLatin1String("mailto"));
}

} // namespace UpdateNotes
