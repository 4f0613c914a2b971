// The path and owner that the administrator retry's dialog shows: one
// spelling per path, readable where it can be, and nothing in it that could
// disguise another path.
#include "platform_core/shown_item.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShownItem, APathIsEscapedOnlyWhereItMust)
{
    const struct {
        const char *why;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"readable text", "/srv/shared/it's mine (2)", "/srv/shared/it's mine (2)"},
        {"text that is not ASCII", "/home/ann/caf\xC3\xA9 \xE2\x9C\x93", "/home/ann/caf\xC3\xA9 \xE2\x9C\x93"},
        {"a per cent sign", "/srv/100%", "/srv/100%25"},
        {"control characters", std::string("/a\nb\tc\x7F\0d", 9), "/a%0Ab%09c%7F%00d"},
        {"a C1 control (next line)", "/a\xC2\x85" "b", "/a%C2%85b"},
        {"a line separator", "/a\xE2\x80\xA8" "b", "/a%E2%80%A8b"},
        {"a right-to-left override", "/srv/\xE2\x80\xAE" "enim", "/srv/%E2%80%AEenim"},
        {"an Arabic letter mark U+061C", "/srv/a\xD8\x9C" "b", "/srv/a%D8%9Cb"},
        {"a zero-width space U+200B", "/srv/a\xE2\x80\x8B" "b", "/srv/a%E2%80%8Bb"},
        {"a word joiner U+2060 and an invisible plus U+2064", "/srv/\xE2\x81\xA0\xE2\x81\xA4",
         "/srv/%E2%81%A0%E2%81%A4"},
        {"a byte order mark U+FEFF", "/srv/\xEF\xBB\xBF" "x", "/srv/%EF%BB%BFx"},
        {"their neighbours, and a backslash", "/srv/\xD8\x9B\xE2\x80\x8A\xE2\x81\xA5\xEF\xBB\xBE\\n",
         "/srv/\xD8\x9B\xE2\x80\x8A\xE2\x81\xA5\xEF\xBB\xBE\\n"},
        {"a byte that is not text", "/srv/\xFF" "x", "/srv/%FFx"},
        {"an overlong slash", "/srv/\xC0\xAF" "x", "/srv/%C0%AFx"},
        {"an encoded surrogate", "/srv/\xED\xA0\x80", "/srv/%ED%A0%80"},
        {"a cut-short sequence", "/srv/\xE2\x9C", "/srv/%E2%9C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(pcore::shownPath(c.bytes), c.shown);
        EXPECT_EQ(pcore::pathFromShown(c.shown), c.bytes);
    }
}

TEST(ShownItem, AnySpellingButTheOneShownIsRefused)
{
    for (const char *shown : {"/srv/shared/%6Dine", "/srv%2Fshared/mine", "/srv/caf%C3%A9", "/srv/%ff", "/srv/%",
                              "/srv/%4", "/srv/%G0", "/srv/100%", "/srv/a\xD8\x9C" "b", "/srv/\xEF\xBB\xBF" "x",
                              "/srv/a\xE2\x80\x8B" "b"}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(pcore::pathFromShown(shown), std::nullopt);
    }
}

TEST(ShownItem, TheOwnerIsTheUsersNameOrElseItsNumber)
{
    EXPECT_EQ(pcore::ownerLabel(0), "root");
    EXPECT_EQ(pcore::ownerLabel(3999999), "3999999");
    const struct {
        const char *text;
        bool spelling;
    } cases[] = {
        {"root", true}, {"www-data", true}, {"machine$", true}, {"0", true}, {"3999999", true},
        {"", false}, {"0123", false}, {"+1000", false}, {"ro$ot", false}, {"a b", false},
        {"ann -- /home/ann\n\n\n", false}, {"ann\xE2\x80\xAE", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pcore::isOwnerSpelling(c.text), c.spelling) << c.text;
}

// What may stand in the dialog's command line as it is.
TEST(ShownItem, PlainTextHoldsNothingThatHidesBreaksOrReordersALine)
{
    const struct {
        const char *why;
        std::string text;
        bool plain;
    } cases[] = {
        {"a shown path", "/srv/it's 100%25 caf\xC3\xA9", true},
        {"a line feed", "ann\n", false},
        {"a tab", "a\tb", false},
        {"a C1 control", "a\xC2\x9B" "b", false},
        {"a line separator", "a\xE2\x80\xA8", false},
        {"a right-to-left override", "\xE2\x80\xAE" "a", false},
        {"an Arabic letter mark U+061C", "a\xD8\x9C", false},
        {"a zero-width joiner U+200D", "a\xE2\x80\x8D" "b", false},
        {"a byte order mark U+FEFF", "\xEF\xBB\xBF" "a", false},
        {"a byte that is not text", "a\xFF", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pcore::isPlainText(c.text), c.plain) << c.why;
}
