#include "inspection/report_format.h"

#include <gtest/gtest.h>

TEST(ReportFormatTabs, AlignsColumns)
{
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
