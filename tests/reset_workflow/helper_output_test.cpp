// kthelper's output: whole lines across reads, and the kind of each line.
#include "reset_workflow/helper_output.h"

#include <gtest/gtest.h>

TEST(HelperOutputReader, LinesAreHandedOutWhole)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> reads;
        std::vector<QStringList> afterEachRead;
        QStringList atEnd;
    };
    const std::vector<Case> cases = {
        {"one line per read", {"a\n", "b\n"}, {{"a"}, {"b"}}, {}},
        {"several lines in one read", {"a\nb\nc\n"}, {{"a", "b", "c"}}, {}},
        {"a line split across two reads", {"error: bro", "ken\nnext\n"}, {{}, {"error: broken", "next"}}, {}},
        {"split inside a multibyte character", {"\xE2\x9A", "\xA0 x\n"}, {{}, {QString::fromUtf8("\u26A0 x")}}, {}},
        {"unfinished tail at the end", {"a\nerror: last"}, {{"a"}}, {"error: last"}},
        {"blank lines and carriage returns", {"  a  \r\n\n\r\n b\n"}, {{"a", "b"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        helperOutputReader reader;
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(reader.feed(c.reads[i]), c.afterEachRead[i]) << "read " << i;
        EXPECT_EQ(reader.finish(), c.atEnd);
        EXPECT_TRUE(reader.finish().isEmpty());
    }
}

TEST(HelperOutputLine, KindIsTheTextBeforeTheFirstColon)
{
    struct Case {
        QString line;
        helperLine::kind kind;
        QString text;
    };
    using k = helperLine::kind;
    const std::vector<Case> cases = {
        {"status:Scanned 12...", k::status, "Scanned 12..."},
        {"status:", k::status, ""},
        {"status:a: b:c", k::status, "a: b:c"},
        {"error:Doesn't exist \"x\".", k::error, "error:Doesn't exist \"x\"."},
        {"error", k::error, "error"},
        {"errors: many", k::log, "errors: many"},
        {"Status:x", k::log, "Status:x"},
        {"Found 3 items", k::log, "Found 3 items"},
        {"removed: a/b", k::log, "removed: a/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const helperLine parsed = helperLine::parse(c.line);
        EXPECT_EQ(parsed.type, c.kind);
        EXPECT_EQ(parsed.text, c.text);
    }
}
