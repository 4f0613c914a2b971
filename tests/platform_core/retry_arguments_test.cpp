// The administrator retry's command line as the dialog shows it: read into
// values, or refused with one line before anything runs.
#include "platform_core/retry_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> command(const std::string &path, const std::string &owner = "ann")
{
    return {"--pid", "41", "--folder", "7", "--item", "8", "--user", "1000", "acls", "owner",
            "--owner", owner, "--", path};
}

pcore::ReadRetryArguments read(const std::vector<std::string> &args)
{
    return pcore::readRetryArguments(std::vector<std::string_view>(args.begin(), args.end()));
}

// One row per class of character that must not stand raw in the dialog.
const struct {
    const char *why;
    std::string raw;
} kHidden[] = {
    {"a line feed", "\n"},
    {"the 8-bit CSI U+009B", "\xC2\x9B"},
    {"a soft hyphen U+00AD", "\xC2\xAD"},
    {"U+206A", "\xE2\x81\xAA"},
    {"a right-to-left override U+202E", "\xE2\x80\xAE"},
    {"a tag space U+E0020", "\xF3\xA0\x80\xA0"},
    {"a variation selector U+FE0F", "\xEF\xB8\x8F"},
    {"a byte that is not UTF-8", "\xFF"},
};

} // namespace

TEST(RetryArguments, TheWindowsCommandLineIsRead)
{
    const pcore::ReadRetryArguments r = read(command("\"/srv/x -- y\""));
    ASSERT_TRUE(r.arguments) << r.refusal;
    EXPECT_EQ(r.arguments->pid, 41);
    EXPECT_EQ(r.arguments->folder, 7);
    EXPECT_EQ(r.arguments->item, 8);
    EXPECT_EQ(r.arguments->user, 1000);
    EXPECT_EQ(r.arguments->steps, (std::vector<pcore::ResetStep>{pcore::ResetStep::acls, pcore::ResetStep::owner}));
    EXPECT_EQ(r.arguments->owner, "ann");
    EXPECT_EQ(r.arguments->folderPath, "/srv");
    EXPECT_EQ(r.arguments->name, "x -- y");
}

// A path holding " -- " or blanks is one argument in the dialog's text.
TEST(RetryArguments, APathIsShownInQuotesWithItsEscapes)
{
    const struct {
        const char *why;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"blanks and a dash pair", "/srv/x -- /etc", "\"/srv/x -- /etc\""},
        {"a double quote", "/srv/x\" /etc", "\"/srv/x\\\" /etc\""},
        {"a soft hyphen", "/home/ann/Docu\xC2\xAD" "ments", "\"/home/ann/Docu\\xC2\\xADments\""},
        {"a byte that is not UTF-8", "/srv/\xFF", "\"/srv/\\xFF\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(pcore::pathArgument(c.bytes), c.shown);
        EXPECT_EQ(pcore::pathFromArgument(c.shown), c.bytes);
    }
}

TEST(RetryArguments, EachHiddenCharacterWrittenRawIsRefused)
{
    for (const auto &c : kHidden) {
        SCOPED_TRACE(c.why);
        for (const std::vector<std::string> &args : {command("\"/srv/Docu" + c.raw + "ments\""),
                                                       command("\"/srv/x\"", "ann" + c.raw)}) {
            const pcore::ReadRetryArguments r = read(args);
            EXPECT_FALSE(r.arguments);
            EXPECT_EQ(r.refusal.rfind("an argument holds a control character, an invisible character", 0), 0u)
                << r.refusal;
            EXPECT_EQ(r.refusal.find('\n'), std::string::npos);
        }
    }
}

// A number has one spelling, of 1 to 13 digits.
TEST(RetryArguments, WholeNumbersAreReadInTheirOneSpelling)
{
    const struct {
        const char *text;
        bool read;
        long long value;
    } cases[] = {
        {"0", true, 0},        {"7", true, 7},   {"9999999999999", true, 9'999'999'999'999LL},
        {"10000000000000", false, 0}, {"00", false, 0}, {"07", false, 0},
        {"", false, 0},        {"-1", false, 0}, {"+1", false, 0},
        {"1 ", false, 0},      {"1a", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        long long value = -5;
        EXPECT_EQ(pcore::wholeNumber(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -5) << c.text;
    }
}

TEST(RetryArguments, AnyOtherSpellingOrShapeIsRefused)
{
    const struct {
        const char *why;
        std::vector<std::string> args;
        const char *refusal;
    } cases[] = {
        {"a path without quotes", command("/srv/x"), "the path is not written as shown paths are"},
        {"a quote in the path left raw", command("\"/srv/x\" /etc\""), "the path is not written as shown paths are"},
        {"an escape the path does not need", command("\"/srv/\\x78\""), "the path is not written as shown paths are"},
        {"a path that is not whole", command("\"srv/x\""), "the item must be named by its full path"},
        {"a path ending in a slash", command("\"/srv/\""), "the path must end in the item's name"},
        {"a second path", [] { auto a = command("\"/srv/x\""); a.push_back("\"/etc\""); return a; }(),
         "exactly one path follows --"},
        {"an option twice", [] { auto a = command("\"/srv/x\""); a.insert(a.begin(), {"--pid", "1"}); return a; }(),
         "--pid is given twice"},
        {"a step twice", [] { auto a = command("\"/srv/x\""); a.insert(a.begin(), "acls"); return a; }(),
         "the step acls is named twice"},
        {"a step not retried", [] { auto a = command("\"/srv/x\""); a.insert(a.begin(), "group"); return a; }(),
         "unknown argument \"group\""},
        {"a number that is not one", [] { auto a = command("\"/srv/x\""); a[1] = "-1"; return a; }(),
         "--pid needs a whole number"},
        {"a number of 14 digits", [] { auto a = command("\"/srv/x\""); a[1] = "12345678901234"; return a; }(),
         "--pid needs a whole number"},
        {"a number with a zero before it", [] { auto a = command("\"/srv/x\""); a[1] = "041"; return a; }(),
         "--pid needs a whole number"},
        {"a number with a sign", [] { auto a = command("\"/srv/x\""); a[3] = "+7"; return a; }(),
         "--folder needs a whole number"},
        {"an option as the owner", command("\"/srv/x\"", "--pid"), "--owner needs the item's owner"},
        {"an owner that starts as an option", command("\"/srv/x\"", "-ann"), "--owner needs the item's owner"},
        {"an owner spelt otherwise", command("\"/srv/x\"", "a b"),
         "--owner must be the owner's user name as the system spells it, or its number"},
        {"no path", {"--pid", "1", "--folder", "2", "--item", "3", "--user", "4", "acls", "--owner", "ann"},
         "usage: adminretry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const pcore::ReadRetryArguments r = read(c.args);
        EXPECT_FALSE(r.arguments);
        EXPECT_EQ(r.refusal.rfind(c.refusal, 0), 0u) << r.refusal;
    }
}
