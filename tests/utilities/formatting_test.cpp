/*
 * Checks the text formatters against fixed expectations: durations in flag-selected forms, byte
 * counts in decimal and binary units, ordered text replacement, list joining, title casing,
 * relative and abbreviated dates, and SQL date text read and written as UTC. Expected number texts
 * are written with "," and "." and passed through localNumbers, so the same tables hold under any
 * system locale. The one test that changes the default locale saves it first and puts it back at
 * the end.
 */
#include "utilities/formatting.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

using namespace TAV2020;

namespace {

// Expected texts are written with "," and "."; the formatter uses the
// system's separators.
QString localNumbers(QString text)
{
    const QLocale sys = QLocale::system();
    // The group commas are parked on a placeholder first because the system decimal point may
    // itself be ",": with decimal "," and group ".", "1,111.5" becomes "1\x01111.5", then
    // "1\x01111,5", then "1.111,5", where replacing in one pass each way would mix the two up.
    text.replace(QLatin1Char(','), QChar(0x1));
    text.replace(QLatin1Char('.'), sys.decimalPoint());
    text.replace(QChar(0x1), sys.groupSeparator());
    return text;
}

// One row of the duration table: input seconds, the flags word handed to formatTimeDuration, and
// the expected text before localNumbers adapts its separators.
struct DurationCase {
    double seconds;
    std::uint64_t flags;
    const char *expected;
};

} // namespace

TEST(FormattingDuration, FormsChosenByFlags)
{
    // Worked sums behind the rows: 3725 = 3600 + 120 + 5, 90061 = 86400 + 3600 + 60 + 1, 176405 =
    // 2 * 86400 + 3605, and 4000000 = 1111 * 3600 + 400, which is 6 mins 40 seconds. Adding 1 to a
    // flags word brings in fractional digits ("5.50 s", "01:02:05.5"). In the mixed rows 6 gives
    // the long clock over words, 12 gives the day clock over words, 20 gives words over compact,
    // and 32 on its own gives an empty text.
    const DurationCase cases[] = {
        // compact
        {45, 16, "45 s"},
        {125, 16, "2:05"},
        {7260, 16, "2 hours & 1min"},
        {3720, 16, "1 hour & 2mins"},
        {87000, 16, "24 hours & 10mins"},
        {90000, 16, "1 day"},
        {200000, 16, "2 days"},
        {5.5, 17, "5.50 s"},
        // words
        {3725, 4, "an hour, 2 mins, 5 seconds"},
        {61, 4, "1 minute, 1 second"},
        {120, 4, "2 mins"},
        {0.4, 4, "less than a second"},
        {0, 4, ""},
        {1, 4, "1 second"},
        {1.2, 4, "1 seconds"},
        {4000000, 4, "1,111 hours, 6 mins, 40 seconds"},
        {62.25, 5, "1 minute, 2.3 seconds"},
        // short clock
        {125, 0, "02:05"},
        {3725, 0, "01:02:05"},
        {3725.5, 1, "01:02:05.5"},
        // long clock
        {125, 2, "00:02:05"},
        {360000, 2, "100:00:00"},
        // clock with days
        {45, 8, "45 s"},
        {125, 8, "2:05"},
        {3725, 8, "1:02:05"},
        {90061, 8, "1 day, 1:01:01"},
        {176405, 8, "2 days, 1:00:05"},
        {86400, 8, "24:00:00"},
        {5.5, 9, "5.50 s"},
        {5, 9, "5 s"},
        {125, 9, "2:05"},
        {-5.5, 9, "-5.50 s"},
        {-4000, 8, "-4000 s"},
        // precedence and unknown flags
        {125, 6, "00:02:05"},
        {125, 12, "2:05"},
        {3725, 20, "an hour, 2 mins, 5 seconds"},
        {125, 32, ""},
        {125, 33, ""},
    };
    // The trailing message names the seconds and flags, so a failing row can be found in the
    // table.
    for (const auto &c : cases) {
        EXPECT_EQ(formatTimeDuration(c.seconds, c.flags), localNumbers(QString::fromUtf8(c.expected)))
            << c.seconds << " s, flags " << c.flags;
    }
}

// File sizes use steps of 1000 and round to the nearest whole unit below a megabyte: 1499 is "1
// KB" and 1500 is "2 KB". Because 999500 would round up to "1000 KB", it is expected to move up to
// "1 MB" instead. Zero reads "Zero KB", and the largest 64-bit value, about 18.45e18 bytes, reads
// "18.45 EB".
TEST(FormattingBytes, FileStyleDecimalUnits)
{
    const struct {
        std::uint64_t bytes;
        const char *expected;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},
        {1000000, "1 MB"},
        {1500000, "1.5 MB"},
        {1234567, "1.2 MB"},
        {999950000, "1 GB"},
        {1234567890, "1.23 GB"},
        {2000000000, "2 GB"},
        {1500000000000ULL, "1.5 TB"},
        {18446744073709551615ULL, "18.45 EB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatBytes(c.bytes, QStringLiteral(".00")), localNumbers(QString::fromUtf8(c.expected))) << c.bytes;
    // An empty pattern is expected to format exactly as the "#,##0" pattern would.
    EXPECT_EQ(formatBytes(1234567, QString()), formatBytes(1234567, QStringLiteral("#,##0")));
}

TEST(FormattingBytes, MemoryStyleBinaryUnits)
{
    const struct {
        std::uint64_t bytes;
        const char *expected;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1048063, "1023 KB"},
        {1048064, "1 MB"},
        {1572864, "1.5 MB"},
        {8ULL << 30, "8 GB"},
        {17179869184ULL + 858993459ULL, "16.8 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatMemoryBytes(c.bytes), localNumbers(QString::fromUtf8(c.expected))) << c.bytes;
}

TEST(FormattingText, ReplaceMultipleAppliesPairsInOrder)
{
    // Each pair works on the output of the pair before it, so "a" becomes "b" and then "c".
    EXPECT_EQ(replaceMultiple("a", {{"a", "b"}, {"b", "c"}}), "c");
    // Matching is case-sensitive, so "a" does not match the "A" in "Abc".
    EXPECT_EQ(replaceMultiple("Abc", {{"a", "x"}}), "Abc");
    EXPECT_EQ(replaceMultiple("x", {}), "x");
    // An empty search string is expected to leave the text as it is, rather than inserting "z"
    // between characters.
    EXPECT_EQ(replaceMultiple("ab", {{"", "z"}}), "ab");
    EXPECT_EQ(replaceMultiple("Developer ID Application: Me (X) * done...",
                              {{"Developer ID Application: ", "Dev.ID: "}, {"* ", ""}, {"...", ""}}),
              "Dev.ID: Me (X) done");
    EXPECT_EQ(replaceMultiple("<appName> by <vendorName>, <appName>",
                              {{"<appName>", "Tallowmere"}, {"<vendorName>", "Zembrolix"}}),
              "Tallowmere by Zembrolix, Tallowmere");
}

TEST(FormattingText, SmartJoinLeavesTheListAlone)
{
    const QString sep = ", ", last = " & ";
    EXPECT_EQ(smartJoin({}, sep, last), "");
    EXPECT_EQ(smartJoin({"Read"}, sep, last), "Read");
    EXPECT_EQ(smartJoin({"Read", "Write"}, sep, last), "Read & Write");
    // The list is joined twice to show that the join reads its argument and does not shorten or
    // change it: the size is still 3 and the second result is the same.
    QStringList three{"Read", "Write", "Execute"};
    EXPECT_EQ(smartJoin(three, sep, last), "Read, Write & Execute");
    EXPECT_EQ(three.size(), 3);
    EXPECT_EQ(smartJoin(three, sep, last), "Read, Write & Execute");
}

// Words are capitalised only where they start lower case, so texts with a capital such as "JPEG
// image" or "Zip archive" stay as they are. A double blank is kept, and an accented first letter
// is raised to its capital.
TEST(FormattingText, SmartTitleCase)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"JPEG image", "JPEG image"},
        {"Zip archive", "Zip archive"},
        {"folder", "Folder"},
        {"plain text document", "Plain Text Document"},
        {"", ""},
        {"éclair  tart", "Éclair  Tart"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(smartTitleCase(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FormattingDates, RelativeDateCountsCalendarDays)
{
    // "now" is 00:30, so the rows show that whole calendar days are counted, not spans of 24
    // hours. 23:59 on the same date is 23.5 hours ahead yet "Today", and 23:59 the evening before
    // is only 31 minutes back yet "Yesterday". Beyond ten days back, or two days ahead, the text
    // falls back to abbreviatedDate.
    const QDateTime now(QDate(2026, 3, 15), QTime(0, 30));
    const struct {
        QDateTime date;
        QString expected;
    } cases[] = {
        {now.addDays(1), "Tomorrow"},
        {QDateTime(QDate(2026, 3, 15), QTime(23, 59)), "Today"},
        {QDateTime(QDate(2026, 3, 14), QTime(23, 59)), "Yesterday"},
        {now.addDays(-2), "2 days ago"},
        {now.addDays(-10), "10 days ago"},
        {now.addDays(-11), abbreviatedDate(now.addDays(-11))},
        {now.addDays(2), abbreviatedDate(now.addDays(2))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(relativeDate(c.date, now), c.expected) << c.date.toString().toStdString();

    // Across the end of a leap year the day before is still yesterday.
    EXPECT_EQ(relativeDate(QDateTime(QDate(2024, 12, 31), QTime(12, 0)), QDateTime(QDate(2025, 1, 1), QTime(9, 0))),
              "Yesterday");
    // February 29 to March 1 is one calendar day even though the month changes.
    EXPECT_EQ(relativeDate(QDateTime(QDate(2024, 2, 29), QTime(12, 0)), QDateTime(QDate(2024, 3, 1), QTime(9, 0))),
              "Yesterday");
    // The one-argument form is measured against the current time, so the current moment reads
    // "Today".
    EXPECT_EQ(relativeDate(QDateTime::currentDateTime()), "Today");
}

TEST(FormattingDates, AbbreviatedDateAndTime)
{
    // The default locale is saved here and restored at the end, so the English and C locales set
    // below do not reach later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime d(QDate(2026, 12, 13), QTime(18, 5));
    EXPECT_EQ(abbreviatedDate(d), "Dec 13, 2026");
    // The time part follows the default locale's short time format, so it is built the same way
    // here rather than written out.
    EXPECT_EQ(abbreviatedDateAndTime(d), "Dec 13, 2026 at " + QLocale().toString(d.time(), QLocale::ShortFormat));
    // Under the C locale only the shape is checked: the year appears and no weekday name does.
    QLocale::setDefault(QLocale::c());
    EXPECT_FALSE(abbreviatedDate(d).contains("Sunday"));
    EXPECT_TRUE(abbreviatedDate(d).contains("2026"));
    QLocale::setDefault(saved);
}

TEST(FormattingDates, SQLDateTimeAtGMTKeepsTheOffset)
{
    const QString text = "2026-07-01 22:30:05";
    // The offsets include zero, a negative one and +14 hours, the largest in use, where 22:30:05
    // UTC is 12:30:05 on the next day in local time.
    for (int offset : {0, 3600 * 2, -3600 * 5, 3600 * 14}) {
        QDateTime date(QDate(2000, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, offset);
        // The text is read as UTC; the date keeps its own offset and only the moment changes,
        // which the next three checks confirm.
        ASSERT_TRUE(setSQLDateTimeAtGMT(date, text));
        EXPECT_EQ(date.offsetFromUtc(), offset);
        EXPECT_EQ(SQLDateTimeAtGMT(date), text);
        EXPECT_EQ(date.toUTC(), QDateTime(QDate(2026, 7, 1), QTime(22, 30, 5), QTimeZone::utc()));
    }
    // A named zone rather than a fixed offset: on 1 July Berlin is on summer time, UTC+2, so
    // 22:30:05 UTC lands at 00:30:05 on the next day.
    QDateTime zoned(QDate(2000, 1, 1), QTime(0, 0), QTimeZone("Europe/Berlin"));
    ASSERT_TRUE(setSQLDateTimeAtGMT(zoned, text));
    EXPECT_EQ(zoned.time(), QTime(0, 30, 5)); // summer time, two hours ahead
    EXPECT_EQ(SQLDateTimeAtGMT(zoned), text);

    QDateTime untouched(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    const QDateTime before = untouched;
    // Text that cannot be parsed returns false and leaves the date exactly as it was.
    EXPECT_FALSE(setSQLDateTimeAtGMT(untouched, "yesterday"));
    EXPECT_EQ(untouched, before);
}
