// The change notes' markup, walked paragraph by paragraph: the text each
// line becomes, its font and its list layout.
#include "update_engine/update_notes.h"
#include "utilities/controls_gui.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Sizes 10, 15 and 8.5 and the heading's weight make each kind of paragraph recognisable by its
// font; text and rule colours differ so a rule can be told apart.
UpdateNotes::Style style()
{
    UpdateNotes::Style s;
    s.regular = QFont(QStringLiteral("Sans Serif"));
    s.regular.setPointSizeF(10);
    s.heading = s.regular;
    s.heading.setPointSizeF(15);
    s.heading.setWeight(QFont::Medium);
    s.small = s.regular;
    s.small.setPointSizeF(8.5);
    s.text = QColor(10, 20, 30);
    s.rule = QColor(200, 200, 200);
    return s;
}

// empty paragraphs skip every character-format check, since they have no run to inspect.
enum Kind { plain, heading, small, list, rule, empty };

struct Expected {
    QString text;
    Kind kind;
};

// Checks every paragraph of the document against the expectations.
void expectBlocks(const QTextDocument &doc, const std::vector<Expected> &expected, const char *name)
{
    const UpdateNotes::Style s = style();
    // The rendered document holds one paragraph more than the expectations, the last one, so that
    // block is never checked.
    ASSERT_EQ(doc.blockCount(), int(expected.size()) + 1) << name << ": " << doc.toPlainText().toStdString();
    QTextBlock block = doc.begin();
    for (size_t i = 0; i < expected.size(); ++i, block = block.next()) {
        const Expected &e = expected[i];
        EXPECT_EQ(block.text(), e.text) << name << " paragraph " << i;
        const QTextBlockFormat para = block.blockFormat();
        if (e.kind == list) {
            // A list paragraph hangs: one left tab at 23 with a left margin of 23 and an indent of
            // -23 places the marker in the margin and the text at the tab.
            ASSERT_EQ(para.tabPositions().size(), 1) << name << " paragraph " << i;
            EXPECT_EQ(para.tabPositions()[0].position, 23.0);
            EXPECT_EQ(para.tabPositions()[0].type, QTextOption::LeftTab);
            EXPECT_EQ(para.leftMargin(), 23.0);
            EXPECT_EQ(para.textIndent(), -23.0);
            EXPECT_EQ(para.bottomMargin(), 5.0);
        } else {
            EXPECT_TRUE(para.tabPositions().isEmpty()) << name << " paragraph " << i;
            EXPECT_EQ(para.leftMargin(), 0.0) << name << " paragraph " << i;
            EXPECT_EQ(para.textIndent(), 0.0) << name << " paragraph " << i;
        }
        if (e.kind == empty)
            continue;
        // The whole paragraph must be one run, so the first fragment's format stands for all of
        // it.
        const QTextCharFormat chars = block.begin().fragment().charFormat();
        EXPECT_EQ(block.begin().fragment().length(), block.length() - 1) << name << ": one run per paragraph";
        if (e.kind == rule) {
            // A rule is drawn as struck-out whitespace in the rule colour, not in the text colour.
            EXPECT_TRUE(chars.fontStrikeOut()) << name << " paragraph " << i;
            EXPECT_EQ(chars.foreground().color(), s.rule);
            continue;
        }
        EXPECT_FALSE(chars.fontStrikeOut()) << name << " paragraph " << i;
        EXPECT_EQ(chars.foreground().color(), s.text);
        // The font is chosen by kind: heading, small or regular, compared by size and weight.
        const QFont &font = e.kind == heading ? s.heading : e.kind == small ? s.small : s.regular;
        EXPECT_EQ(chars.font().pointSizeF(), font.pointSizeF()) << name << " paragraph " << i;
        EXPECT_EQ(chars.font().weight(), font.weight()) << name << " paragraph " << i;
    }
}

} // namespace

TEST(UpdateNotes, EachMarkupLineBecomesItsParagraph)
{
    // The text of a rule paragraph: whitespace only, which the strike-out turns into a line.
    const QString ruleText = QStringLiteral("\u00A0 \t \u00A0");
    struct Case {
        const char *name;
        QString notes;
        std::vector<Expected> blocks;
    } cases[] = {
        {"heading then plain", "# Version 2.1, released today\nResets are faster",
         {{"Version 2.1, released today", heading}, {"Resets are faster", plain}}},
        {"bullet then plain", "* Faster resets\nafter the list",
         {{QStringLiteral(" \u2022\tFaster resets"), list}, {"after the list", plain}}},
        {"numbered", "= 1 First step\n= 2\n= x",
         {{"1\tFirst step", list}, {"2\t", list}, {"x\t", list}}},
        {"small", "^ https://example.com/tallowmere.deb", {{"https://example.com/tallowmere.deb", small}}},
        {"rule between two notes", "# A\n---\n# B",
         {{"A", heading}, {"", empty}, {ruleText, rule}, {"", empty}, {"B", heading}}},
        {"almost rules are plain", "--- \n----\n--", {{"--- ", plain}, {"----", plain}, {"--", plain}}},
        {"markers need their blank", "#A\n*B\n^C\n=D", {{"#A", plain}, {"*B", plain}, {"^C", plain}, {"=D", plain}}},
        {"other line ends", "# A\r\n* B\rC", {{"A", heading}, {QStringLiteral(" \u2022\tB"), list}, {"C", plain}}},
        {"empty lines stay", "A\n\nB", {{"A", plain}, {"", empty}, {"B", plain}}},
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        // Text placed here first must be gone after render, so render replaces the document's
        // content instead of appending to it.
        doc.setPlainText(QStringLiteral("left over from before"));
        UpdateNotes::render(&doc, c.notes, style());
        expectBlocks(doc, c.blocks, c.name);
    }
}

TEST(UpdateNotes, TextIsInsetFromTheEdges)
{
    QTextDocument doc;
    UpdateNotes::render(&doc, QStringLiteral("# A\n* B"), style());
    // The notes sit 20 in from the left and right and 6 from the top and bottom of the root frame.
    const QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    EXPECT_EQ(frame.leftMargin(), 20.0);
    EXPECT_EQ(frame.rightMargin(), 20.0);
    EXPECT_EQ(frame.topMargin(), 6.0);
    EXPECT_EQ(frame.bottomMargin(), 6.0);
}

TEST(UpdateNotes, OverlongLinesAreBrokenAndHugeNotesCut)
{
    const qsizetype line = UpdateNotes::kMaxLineLength;
    // One line without spaces, a hundred times longer than a shown line.
    const QString word(line * 100, u'x');
    const QStringList shown = UpdateNotes::shownLines(QStringLiteral("# Head\n") + word + QStringLiteral("\nTail"));
    // A line of 100 times kMaxLineLength characters with no space is cut into exactly 100 full
    // pieces, so with the head and tail there are 102 lines.
    ASSERT_EQ(shown.size(), 102);
    EXPECT_EQ(shown.first(), "# Head");
    EXPECT_EQ(shown.last(), "Tail");
    EXPECT_EQ(shown.mid(1, 100).join(QString()), word); // nothing lost
    for (const QString &piece : shown)
        EXPECT_LE(piece.size(), line);

    // A surrogate pair at a break stays whole.
    const QString pair = QStringLiteral("\U0001F600");
    // A break at kMaxLineLength would fall inside the surrogate pair, so the first piece stops one
    // unit short and the pair starts the second piece.
    const QString split = QString(line - 1, u'a') + pair + QStringLiteral("b");
    const QStringList pieces = UpdateNotes::shownLines(split);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[1], pair + "b");

    // Beyond the shown length the rest is left out, and the notes say so.
    const QString huge = QString(UpdateNotes::kMaxShownLength, u'y') + QStringLiteral("\nhidden");
    const QStringList cut = UpdateNotes::shownLines(huge);
    EXPECT_EQ(cut.last(), QString::fromLatin1(UpdateNotes::kCutNotice));
    EXPECT_FALSE(cut.contains("hidden"));
    EXPECT_EQ(cut.mid(0, cut.size() - 1).join(QString()).size(), UpdateNotes::kMaxShownLength);
    EXPECT_EQ(UpdateNotes::shownLines(QStringLiteral("short\nnotes")), QStringList({"short", "notes"}));

    // The cut notice is small text in the document.
    QTextDocument doc;
    UpdateNotes::render(&doc, huge, style());
    // The notice is shown without its first two characters, its small-text marker, and ends with
    // the paragraph's newline.
    EXPECT_TRUE(doc.toPlainText().endsWith(QString::fromLatin1(UpdateNotes::kCutNotice).mid(2) + u'\n'))
        << doc.toPlainText().right(80).toStdString();
}

TEST(UpdateNotes, TheCutCountsWhatIsShownAndSplitsNoCharacter)
{
    // The limit counts what is shown: each U+202E is displayed as the eight characters "<U+202E>",
    // so kMaxShownLength + 1 marks overflow; a surrogate pair counts as two.
    const QString rlo(QChar(0x202E));
    const QString pair = QStringLiteral("\U0001F600");
    const struct {
        const char *name;
        QString notes;
        QString unit; // what every shown line is made of
    } cases[] = {
        {"direction marks, each shown as <U+202E>", rlo.repeated(UpdateNotes::kMaxShownLength + 1),
         QStringLiteral("<U+202E>")},
        {"surrogate pairs, one character off", QStringLiteral("a") + pair.repeated(UpdateNotes::kMaxShownLength / 2),
         pair},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList shown = UpdateNotes::shownLines(c.notes);
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(shown.last(), QString::fromLatin1(UpdateNotes::kCutNotice));
        const QStringList body = shown.mid(0, shown.size() - 1);
        const qsizetype total = body.join(QString()).size();
        EXPECT_LE(total, UpdateNotes::kMaxShownLength);
        // The cut may stop short of the limit only by less than one unit, because it never splits
        // a mark or a pair.
        EXPECT_GT(total, UpdateNotes::kMaxShownLength - c.unit.size() - 1);
        for (QString line : body) {
            EXPECT_LE(line.size(), UpdateNotes::kMaxLineLength);
            // The leading "a" of the second case is removed before checking that the rest is whole
            // pairs.
            if (line.startsWith(u'a'))
                line.remove(0, 1);
            // Only whole marks and whole pairs.
            ASSERT_EQ(line.size() % c.unit.size(), 0) << line.size();
            EXPECT_EQ(line, c.unit.repeated(line.size() / c.unit.size()));
        }
    }
}

TEST(UpdateNotes, OnlyWebAndMailLinksOpen)
{
    struct Case {
        const char *url;
        bool opens;
    } cases[] = {{"https://example.com/a", true},      {"http://example.com/a", true},
                 {"HTTPS://EXAMPLE.COM/", true},       {"mailto:someone@example.com", true},
                 {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
                 {"ftp://example.com/x", false},        {"x-scheme-handler:run", false},
                 {"", false}};
    // Only http, https (in any case) and mailto open; file, javascript, ftp, other schemes and an
    // empty address do not.
    for (const Case &c : cases)
        EXPECT_EQ(UpdateNotes::isOpenableLink(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
}

// Direction and format controls cannot turn the notes around, hide a part
// of them or break a line: each shows as a mark, and a link shows exactly the
// address it opens.
TEST(UpdateNotes, DirectionAndFormatControlsShowAsMarks)
{
    struct Case {
        const char *name;
        QString notes;
        QString shown;
        QString link; // the one link's address, or empty
    } cases[] = {
        {"an override in the text", QStringLiteral("Safe \u202Eexe.fdp\u202C release"),
         QStringLiteral("Safe <U+202E>exe.fdp<U+202C> release"), {}},
        {"embeddings", QStringLiteral("\u202Aa\u202Bb\u202Dc\u202C"),
         QStringLiteral("<U+202A>a<U+202B>b<U+202D>c<U+202C>"), {}},
        {"isolates and marks", QStringLiteral("\u2066a\u2067b\u2068c\u2069 \u200E\u200F\u061C"),
         QStringLiteral("<U+2066>a<U+2067>b<U+2068>c<U+2069> <U+200E><U+200F><U+061C>"), {}},
        {"invisible spaces and joiners", QStringLiteral("a\u200Bb\u200Cc\u200Dd\u2060e\u2064f\uFEFFg"),
         QStringLiteral("a<U+200B>b<U+200C>c<U+200D>d<U+2060>e<U+2064>f<U+FEFF>g"), {}},
        {"line and paragraph separators", QStringLiteral("one\u2028two\u2029three"),
         QStringLiteral("one<U+2028>two<U+2029>three"), {}},
        {"an override inside a link", QStringLiteral("* https://example.com/\u202Egnp.exe\u202C now"),
         QStringLiteral(" \u2022\thttps://example.com/<U+202E>gnp.exe<U+202C> now"), QStringLiteral("https://example.com/")},
        {"tag characters outside the first plane, each whole", QStringLiteral("v1\U000E0041\U000E0020\U000E007F!"),
         QStringLiteral("v1<U+E0041><U+E0020><U+E007F>!"), {}},
        {"a letter outside the first plane stays as it is", QStringLiteral("\U0001D49C"),
         QStringLiteral("\U0001D49C"), {}},
        {"right-to-left letters stay as they are", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        UpdateNotes::render(&doc, c.notes, style());
        TAV2020::updateLinks(&doc, QBrush(Qt::blue));
        EXPECT_EQ(doc.begin().text(), c.shown);
        QStringList links;
        for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor())
                continue;
            links << fragment.charFormat().anchorHref();
            // The text of each anchor fragment must equal the address it opens.
            EXPECT_EQ(fragment.text(), fragment.charFormat().anchorHref()) << "the link shows what it opens";
        }
        EXPECT_EQ(links, c.link.isEmpty() ? QStringList() : QStringList{c.link});
    }
}

// Slices copied one after the other make the very document rendered whole.
TEST(UpdateNotes, SlicesMakeTheWholeDocument)
{
    QString notes = QStringLiteral("# Heading\n---\n");
    // 400 rounds of every markup kind make the notes long enough for several slices; the closing 3
    // × kMaxLineLength word is split into shown lines.
    for (int i = 0; i < 400; ++i)
        notes += QStringLiteral("* Item %1 https://example.com/%1\n^ small %1\n= 1 numbered\nplain text %1\n").arg(i);
    notes += QString(3 * UpdateNotes::kMaxLineLength, u'w');
    QTextDocument whole;
    UpdateNotes::render(&whole, notes, style());
    TAV2020::updateLinks(&whole, QBrush(Qt::blue));

    QTextDocument sliced;
    // Content present before startSlices must not survive, or the final HTML would differ.
    sliced.setPlainText(QStringLiteral("left over from before"));
    UpdateNotes::startSlices(&sliced, whole);
    int slices = 0;
    // appendSlice returns where the next slice starts and -1 after the last; each slice may
    // overrun kSliceLength by at most one shown line.
    for (int from = 0; from >= 0; ++slices) {
        const int before = sliced.characterCount();
        from = UpdateNotes::appendSlice(&sliced, whole, from);
        EXPECT_LE(sliced.characterCount() - before, UpdateNotes::kSliceLength + UpdateNotes::kMaxLineLength);
    }
    EXPECT_GT(slices, 5);
    // Comparing HTML checks formats, anchors and layout as well as the text.
    EXPECT_EQ(sliced.toHtml(), whole.toHtml());
    // Starting at the final position gives -1 at once.
    EXPECT_EQ(UpdateNotes::appendSlice(&sliced, whole, whole.characterCount() - 1), -1);
}
