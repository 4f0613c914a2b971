/*
 * Checks the text layout helpers of reportFormat: tabFormatText turns tab-separated lines into
 * space-padded columns, and the compact dictionary and array renderers turn nested QVariant values
 * into indented text. Each test compares the whole output string, so any change in padding,
 * separators, quoting or line breaks fails it. The anonymous helpers only wrap a string or a
 * Dictionary in a QVariant so nested cases stay short.
 */
#include "inspection/report_format.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

TEST(ReportFormatTabs, AlignsColumns)
{
    // Each cell is padded to its column's widest cell and followed by two spaces. In "left",
    // column 0 is 3 wide (ccc), so "a" gets 2 pad plus 2 separator spaces, and the last column is
    // padded too ("d "). With rightAlignFirst the first column's padding goes before the text.
    // Widths count code points: é⚠️ is 3 against abcd's 4, and the emoji, two UTF-16 units, counts
    // as 1 against ab's 2; both give three spaces.
    const struct {
        const char *name;
        QString text;
        QString prefix;
        bool rightAlignFirst;
        QString expected;
    } cases[] = {
        {"left", QStringLiteral("a\tbb\nccc\td"), QStringLiteral("  "), false,
         QStringLiteral("  a    bb\n  ccc  d ")},
        {"right first", QStringLiteral("a\tbb\nccc\td"), QStringLiteral("  "), true,
         QStringLiteral("    a  bb\n  ccc  d ")},
        {"extra cells stay unpadded", QStringLiteral("a\tb\nlong\tc\tx\ty"), QString(), false,
         QStringLiteral("a     b\nlong  c  x  y")},
        {"fewer cells pad only their own", QStringLiteral("a\tbb\tccc\nxx"), QString(), false,
         QStringLiteral("a   bb  ccc\nxx")},
        {"one column", QStringLiteral("abc\nd"), QStringLiteral("> "), false, QStringLiteral("> abc\n> d  ")},
        {"widths in characters", QStringLiteral("\u00e9\u26a0\ufe0f\tx\nabcd\ty"), QString(), false,
         QStringLiteral("\u00e9\u26a0\ufe0f   x\nabcd  y")},
        {"emoji outside the basic plane is one character", QStringLiteral("\U0001F600\tx\nab\ty"), QString(), false,
         QStringLiteral("\U0001F600   x\nab  y")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportFormat::tabFormatText(c.text, c.prefix, c.rightAlignFirst), c.expected) << c.name;
}

namespace {

using Dictionary = reportFormat::Dictionary;

QVariant str(const QString &text) { return text; }

QVariant dict(const Dictionary &entries) { return QVariant::fromValue(entries); }

} // namespace

TEST(ReportFormatContainers, RendersNestedValuesInTheirOwnOrder)
{
    const QVariant empty = dict({});
    const QVariant inner = dict({{QStringLiteral("x"), str(QStringLiteral("y"))}});
    const QVariantList letterList{str(QStringLiteral("a")), str(QStringLiteral("b"))};
    const QVariant letters = letterList;
    const QVariant none = QVariantList();
    const QVariant url = QUrl::fromLocalFile(QStringLiteral("/tmp/a b"));
    const QVariant number = 42;
    const QVariant yes = true;
    const QVariant quoted = str(QStringLiteral("say \"hi\""));
    const QVariantList inArray{inner, letters};

    EXPECT_EQ(reportFormat::displayDictionaryCompact({}, QString()), QString());
    EXPECT_EQ(reportFormat::displayArrayCompact({}, QString()), QString());
    EXPECT_EQ(reportFormat::displayArrayCompact(letterList, QString()), QStringLiteral("\"a\", \"b\""));
    // Array items are joined by ", "; a dictionary inside an array breaks onto lines indented by
    // two spaces, while an inner array stays on one line between "[ " and " ]".
    EXPECT_EQ(reportFormat::displayArrayCompact(inArray, QString()),
              QStringLiteral("{\n  x\t\"y\"\n}, [ \"a\", \"b\" ]"));

    // Keys keep the dictionary's order, not an alphabetical one.
    const Dictionary d{{QStringLiteral("zeta"), inner},
                       {QStringLiteral("list"), letters},
                       {QStringLiteral("nothing"), none},
                       {QStringLiteral("empty"), empty},
                       {QStringLiteral("where"), url},
                       {QStringLiteral("count"), number},
                       {QStringLiteral("flag"), yes},
                       {QStringLiteral("said"), quoted}};
    // Every output line, nested ones included, starts with the prefix. An empty list prints as "[
    // ]" and an empty dictionary as braces around a blank line. Strings are quoted with their
    // inner quotes left as they are, the URL is percent-encoded, and no newline follows the last
    // entry.
    EXPECT_EQ(reportFormat::displayDictionaryCompact(d, QStringLiteral("> ")),
              QStringLiteral("> zeta\t{\n>   x\t\"y\"\n> }\n"
                             "> list\t[ \"a\", \"b\" ]\n"
                             "> nothing\t[  ]\n"
                             "> empty\t{\n\n> }\n"
                             "> where\tfile:///tmp/a%20b\n"
                             "> count\t42\n"
                             "> flag\ttrue\n"
                             "> said\t\"say \"hi\"\""));
}

TEST(ReportFormatContainers, NumbersAndDatesAreWrittenAsPlainValues)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000).addMSecs(250);
    const QVariant tenth = 0.1;
    const QVariant no = false;
    const QVariant date = when;
    const Dictionary d{{QStringLiteral("ratio"), tenth}, {QStringLiteral("flag"), no}, {QStringLiteral("when"), date}};
    // The expected date text comes from the same QDateTime, so the comparison does not depend on
    // the machine's time zone.
    EXPECT_EQ(reportFormat::displayDictionaryCompact(d, QString()),
              QStringLiteral("ratio\t0.1\nflag\tfalse\nwhen\t") + when.toString(Qt::ISODateWithMs));

    EXPECT_EQ(reportFormat::displayArrayCompact({tenth, no, date}, QString()),
              QStringLiteral("0.1, false, ") + when.toString(Qt::ISODateWithMs));
}
