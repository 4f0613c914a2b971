#include "inspection/report_format.h"

#include "native/containers.h"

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

namespace {

native::Ref<native::NSString> str(const QString &text) { return native::NSString::stringWithString(text); }

native::Ref<native::NSMutableDictionary> dict(std::initializer_list<std::pair<QString, native::NSObject *>> entries)
{
    auto d = native::NSMutableDictionary::dictionaryWithCapacity(entries.size());
    for (const auto &[key, value] : entries)
        d->setObject(value, key);
    return d;
}

native::Ref<native::NSMutableArray> array(std::initializer_list<native::NSObject *> items)
{
    auto a = native::NSMutableArray::arrayWithCapacity(items.size());
    for (native::NSObject *item : items)
        a->addObject(item);
    return a;
}

} // namespace

TEST(ReportFormatContainers, RendersNestedValuesInTheirOwnOrder)
{
    const auto empty = dict({});
    const auto inner = dict({{QStringLiteral("x"), str(QStringLiteral("y")).get()}});
    const auto letters = array({str(QStringLiteral("a")).get(), str(QStringLiteral("b")).get()});
    const auto none = array({});
    const auto url = native::NSURL::fileURLWithPath(QStringLiteral("/tmp/a b"));
    const auto number = native::NSNumber::numberWithInt(42);
    const auto yes = native::NSNumber::numberWithBool(true);
    const auto quoted = str(QStringLiteral("say \"hi\""));
    const auto inArray = array({inner.get(), letters.get()});

    EXPECT_EQ(reportFormat::displayDictionaryCompact(0, QString()), QString());
    EXPECT_EQ(reportFormat::displayDictionaryCompact(empty.handle(), QString()), QString());
    EXPECT_EQ(reportFormat::displayArrayCompact(none.handle(), QString()), QString());
    EXPECT_EQ(reportFormat::displayArrayCompact(letters.handle(), QString()), QStringLiteral("\"a\", \"b\""));
    EXPECT_EQ(reportFormat::displayArrayCompact(inArray.handle(), QString()),
              QStringLiteral("{\n  x\t\"y\"\n}, [ \"a\", \"b\" ]"));

    // Keys keep the dictionary's order, not an alphabetical one.
    const auto d = dict({{QStringLiteral("zeta"), inner.get()},
                         {QStringLiteral("list"), letters.get()},
                         {QStringLiteral("nothing"), none.get()},
                         {QStringLiteral("empty"), empty.get()},
                         {QStringLiteral("where"), url.get()},
                         {QStringLiteral("count"), number.get()},
                         {QStringLiteral("flag"), yes.get()},
                         {QStringLiteral("said"), quoted.get()}});
    EXPECT_EQ(reportFormat::displayDictionaryCompact(d.handle(), QStringLiteral("> ")),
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
    const auto tenth = native::NSNumber::numberWithDouble(0.1);
    const auto no = native::NSNumber::numberWithBool(false);
    const auto date = native::NSDate::dateWithDateTime(when);
    const auto d = dict({{QStringLiteral("ratio"), tenth.get()},
                         {QStringLiteral("flag"), no.get()},
                         {QStringLiteral("when"), date.get()}});
    EXPECT_EQ(reportFormat::displayDictionaryCompact(d.handle(), QString()),
              QStringLiteral("ratio\t0.1\nflag\tfalse\nwhen\t") + when.toString(Qt::ISODateWithMs));

    const auto list = array({tenth.get(), no.get(), date.get()});
    EXPECT_EQ(reportFormat::displayArrayCompact(list.handle(), QString()),
              QStringLiteral("0.1, false, ") + when.toString(Qt::ISODateWithMs));
}
