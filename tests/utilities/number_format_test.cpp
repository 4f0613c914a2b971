/*
 * Checks formatNumber against digit patterns: "#" is a digit shown only when needed, "0" is a
 * digit always shown, "," marks grouping and "." the decimal point.
 */
#include "utilities/number_format.h"

#include <gtest/gtest.h>

using namespace TAV2020;

TEST(NumberFormat, PatternTable)
{
    struct Case { double value; const char *pattern; const char *expected; };
    // Rows to note: 12.5 with "##" rounds to 13; 2.96 with "00.0" carries into the units to give
    // "03.0"; -0.001 rounds to zero and shows no sign; a pattern without "," such as
    // "############" applies no grouping.
    const Case cases[] = {
        {12345, "###,###,###,###,###,###,###", "12,345"},
        {2500, "###,###,###,###", "2,500"},
        {1000, "###,###,###,###,###", "1,000"},
        {999, "###,###", "999"},
        {1234567890, "###,###,###,###", "1,234,567,890"},
        {0, "###,###,###", "0"},
        {123456, "############", "123456"},
        {5, "00", "05"},
        {123, "00", "123"},
        {7, "##00", "07"},
        {12.5, "##", "13"},
        {0, "#0", "0"},
        {3.14159, "00.00", "03.14"},
        {3.14159, "#0.00", "3.14"},
        {3.0, "#0.00", "3.00"},
        {2.96, "00.0", "03.0"},
        {0.5, "##.0", "0.5"},
        {-1234, "###,###", "-1,234"},
        {-0.001, "#0", "0"},
        {1.005e3, "#0.0", "1005.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatNumber(c.value, QString::fromLatin1(c.pattern), QStringLiteral(","), QStringLiteral(".")),
                  QString::fromLatin1(c.expected))
            << c.value << " " << c.pattern;
}

TEST(NumberFormat, UsesTheGivenSeparators)
{
    // The separators are arguments, so passing "." for groups and "," for decimals gives the
    // continental form.
    EXPECT_EQ(formatNumber(1234567.891, QStringLiteral("###,###,###.00"), QStringLiteral("."),
                           QStringLiteral(",")),
              QStringLiteral("1.234.567,89"));
}
