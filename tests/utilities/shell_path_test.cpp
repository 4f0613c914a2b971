/*
 * Checks that shellPath wraps any name in single quotes for a POSIX shell, both as bytes and as
 * QString, and that a real shell reads the quoted name back unchanged.
 */
#include "utilities/shell_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace TAV2020;

TEST(ShellPath, QuotesEveryName)
{
    struct Case { std::string path, expected; };
    // Inside single quotes only the quote itself needs care; each one becomes '\'' (close, escaped
    // quote, reopen). "$", backticks, backslashes, newlines and non-UTF-8 bytes are kept as they
    // are, and the empty name becomes ''.
    const Case cases[] = {
        {"/tmp/a", "'/tmp/a'"},
        {"", "''"},
        {"/tmp/it's", "'/tmp/it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"/tmp/$(x) `y` \\z \"q\"", "'/tmp/$(x) `y` \\z \"q\"'"},
        {"/tmp/a\nb", "'/tmp/a\nb'"},
        {std::string("/tmp/\xff\xfe"), std::string("'/tmp/\xff\xfe'")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shellPath(c.path), c.expected);
        EXPECT_EQ(shellPath(QString::fromUtf8(c.path.c_str())).toUtf8().toStdString(),
                  QString::fromUtf8(c.expected.c_str()).toUtf8().toStdString());
    }
}

// The shell must give back exactly the quoted name as one argument.
TEST(ShellPath, ShellReadsBackTheSameBytes)
{
    // The names cover a quote, blanks and a tab, a newline, a variable reference, a dash that
    // printf could take as an option, backslashes around a quote, and bytes that are not UTF-8.
    const std::string names[] = {"plain", "it's", "a b\tc", "x\ny", "$HOME", "-n", "\\'\\", "\xc3\xa9\xff"};
    for (const std::string &name : names) {
        // popen runs the command through the shell, so the quoting is parsed exactly as it would
        // be for real use.
        const std::string command = "printf '%s' " + shellPath(name);
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        size_t n;
        // The output is read to the end in chunks, since printf emits the name with no trailing
        // newline.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
        EXPECT_EQ(out, name);
    }
}
