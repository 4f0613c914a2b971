// The change notes of an update as styled text. Each line of the notes is
// one paragraph, styled by its first two characters:
//   "---"  a short struck-through rule (the whole line, nothing else)
//   "# "   a heading (15 pt, medium weight), the marker dropped
//   "^ "   small text, the marker dropped
//   "= "   a numbered list line: its third character, a tab, the rest
//          after the fourth character
//   "* "   a bullet list line: a blank, a bullet, a tab, the rest
// anything else is plain text. List lines hang at 23 points with a tab stop
// there and 5 points below the paragraph. Direction and format controls are
// shown as marks (FeedText::shown), so that nothing in the notes, a link's
// text included, reorders the text around it or breaks a line.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPalette;

class QTextDocument;
class QUrl;

namespace UpdateNotes {

struct Style {
    QFont regular;   // the system font
    QFont heading;   // 15 pt, medium weight
    QFont small;     // the small system font
    QColor text;     // the text colour
    QColor rule;     // the colour of the rule's line
};

// The style of the notes at the program's default font, in the text
// colour of the palette; the rule's line is that colour, faded.
Style defaultStyle(const QPalette &palette);

// Notes of any size lay out quickly: at most kMaxShownLength characters of
// them are shown, counted as shown (a mark counts its length, a line end
// one), followed by kCutNotice when some were left out; a line longer than
// kMaxLineLength characters is shown as several lines of at most that
// length. Neither cut splits a surrogate pair or a mark.
inline constexpr qsizetype kMaxShownLength = 100000;
inline constexpr qsizetype kMaxLineLength = 500;
inline constexpr const char *kCutNotice = "^ The notes are too long to be shown whole; the rest was left out.";

// The lines of the notes as they are shown (see above). Lines end at "\n",
// "\r\n" or "\r".
QStringList shownLines(const QString &notes);

// Replaces the document's text with the rendered shown lines, in one edit;
// the text sits 20 points in from the sides and 6 from the top and bottom.
void render(QTextDocument *document, const QString &notes, const Style &style);

// Rendered notes reach the view in slices of about kSliceLength characters,
// one slice per pass of the event loop, so that no pass lays out more.
inline constexpr int kSliceLength = 4000;

// Empties target and gives it the page setting of source (margins, inset).
void startSlices(QTextDocument *target, const QTextDocument &source);

// Appends to target the whole blocks of source from position `from` on,
// until about kSliceLength characters; returns where the next slice starts,
// or -1 when source is used up.
int appendSlice(QTextDocument *target, const QTextDocument &source, int from);

// Whether a link in the notes may be opened: http, https and mailto only.
bool isOpenableLink(const QUrl &url);

} // namespace UpdateNotes
