#include "reset_helper/escape_posix_path.h"

#include <gtest/gtest.h>

using TAV2020::escapePOSIXPath;

TEST(EscapePOSIXPath, EscapeTable)
{
    struct Case { std::string path, expected; };
    const Case cases[] = {
        {"/Users/a/My File.txt", "/Users/a/My\\ File.txt"},
        {"/tmp/x[1]*.txt", "/tmp/x\\[1\\]\\*.txt"},
        {"/tmp/café.txt", "/tmp/café.txt"},
        {"a&b(c)$d?e", "a\\&b\\(c\\)\\$d\\?e"},
        {"-._+@^/z", "-._+@^/z"},
        {"", ""},
        {"\xF0\x9F\x98\x80 $", "\xF0\x9F\x98\x80\\ \\$"},
        {"tab\there\nnl", "tab\there\nnl"},
        {"\\", "\\\\"},
        {" !\"#$%&'()*,:;<=>?[\\]`{|}~",
         "\\ \\!\\\"\\#\\$\\%\\&\\'\\(\\)\\*\\,\\:\\;\\<\\=\\>\\?\\[\\\\\\]\\`\\{\\|\\}\\~"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapePOSIXPath(c.path), c.expected) << c.path;
    // Not idempotent: a second escape adds backslashes.
    EXPECT_EQ(escapePOSIXPath(escapePOSIXPath("a b")), "a\\\\\\ b");
}
