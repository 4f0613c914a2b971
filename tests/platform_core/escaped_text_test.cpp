// How a name shows in every text: one spelling per name, nothing in it
// invisible, and the escapes read back to the name's bytes.
#include "platform_core/escaped_text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// One row per class of character that a name must not carry into a text as
// it is, and the text around them that stays.
const struct {
    // The row's label, shown by SCOPED_TRACE when a check fails.
    const char *why;
    // The raw bytes of the name. Literals are split after a \x escape, as in "\xC2\x9B" "2K",
    // because a \x escape would otherwise take the hex digits that follow it. The row with an
    // explicit length keeps its zero byte.
    std::string bytes;
    // The one spelling expected. A double quote or a backslash is escaped with a backslash. A line
    // feed, a tab and a carriage return become letter escapes. Every other escaped byte becomes \x
    // with two upper-case hex digits, one escape per byte, not per code point. Readable
    // characters, including non-ASCII letters, stay as they are, as the check mark does before its
    // escaped variation selector.
    std::string shown;
} kNames[] = {
    {"readable text", "/srv/shared/it's mine (2) 100%", "/srv/shared/it's mine (2) 100%"},
    {"text that is not ASCII", "/home/ann/caf\xC3\xA9 \xE2\x9C\x93", "/home/ann/caf\xC3\xA9 \xE2\x9C\x93"},
    {"a double quote", "/srv/a\" is a device. Left alone: \"/etc",
     "/srv/a\\\" is a device. Left alone: \\\"/etc"},
    {"a backslash", "/srv/a\\nb", "/srv/a\\\\nb"},
    {"C0 controls and DEL", std::string("/a\nb\tc\rd\x7F\0e\x1B", 12), "/a\\nb\\tc\\rd\\x7F\\x00e\\x1B"},
    {"the 8-bit CSI U+009B", "/srv/\xC2\x9B" "2K", "/srv/\\xC2\\x9B2K"},
    {"the next line U+0085", "/a\xC2\x85" "b", "/a\\xC2\\x85b"},
    {"a soft hyphen U+00AD", "/home/ann/Docu\xC2\xAD" "ments", "/home/ann/Docu\\xC2\\xADments"},
    {"a combining grapheme joiner U+034F", "/a\xCD\x8F", "/a\\xCD\\x8F"},
    {"an inhibit symmetric swapping U+206A", "/a\xE2\x81\xAA" "b", "/a\\xE2\\x81\\xAAb"},
    {"a right-to-left override U+202E", "/srv/\xE2\x80\xAE" "enim", "/srv/\\xE2\\x80\\xAEenim"},
    {"a line separator U+2028", "/a\xE2\x80\xA8" "b", "/a\\xE2\\x80\\xA8b"},
    {"a Hangul filler U+3164", "/a\xE3\x85\xA4", "/a\\xE3\\x85\\xA4"},
    {"a variation selector U+FE0F", "/a\xE2\x9C\x93\xEF\xB8\x8F", "/a\xE2\x9C\x93\\xEF\\xB8\\x8F"},
    {"an interlinear annotation anchor U+FFF9", "/a\xEF\xBF\xB9", "/a\\xEF\\xBF\\xB9"},
    {"a tag space U+E0020", "/a\xF3\xA0\x80\xA0" "b", "/a\\xF3\\xA0\\x80\\xA0b"},
    {"a byte that is not UTF-8", "/srv/bad-\xFF\xFE", "/srv/bad-\\xFF\\xFE"},
    {"an overlong slash", "/srv/\xC0\xAF" "x", "/srv/\\xC0\\xAFx"},
    {"an encoded surrogate", "/srv/\xED\xA0\x80", "/srv/\\xED\\xA0\\x80"},
    {"a cut-short sequence", "/srv/\xE2\x9C", "/srv/\\xE2\\x9C"},
    {"a noncharacter U+FDD0, where Qt breaks a line", "/a\xEF\xB7\x90Kept private: /b",
     "/a\\xEF\\xB7\\x90Kept private: /b"},
    {"the noncharacters U+FFFE and U+1FFFF", "/a\xEF\xBF\xBE\xF0\x9F\xBF\xBF", "/a\\xEF\\xBF\\xBE\\xF0\\x9F\\xBF\\xBF"},
    {"an object replacement U+FFFC", "/a\xEF\xBF\xBC" "b", "/a\\xEF\\xBF\\xBCb"},
    {"private use U+E000 and U+F0000", "/a\xEE\x80\x80\xF3\xB0\x80\x80", "/a\\xEE\\x80\\x80\\xF3\\xB0\\x80\\x80"},
    {"unassigned U+0378 and U+50000", "/a\xCD\xB8\xF1\x90\x80\x80", "/a\\xCD\\xB8\\xF1\\x90\\x80\\x80"},
    {"a no-break space U+00A0 and a figure space U+2007", "/Kept\xC2\xA0private:\xE2\x80\x87x",
     "/Kept\\xC2\\xA0private:\\xE2\\x80\\x87x"},
    {"an ideographic space U+3000, a hair space U+200A and a braille blank U+2800",
     "/a\xE3\x80\x80\xE2\x80\x8A\xE2\xA0\x80" "b", "/a\\xE3\\x80\\x80\\xE2\\x80\\x8A\\xE2\\xA0\\x80b"},
    {"look-alikes of a slash U+2215 and U+2044", "/home/ann\xE2\x88\x95.ssh\xE2\x81\x84id",
     "/home/ann\\xE2\\x88\\x95.ssh\\xE2\\x81\\x84id"},
    {"look-alikes of a backslash U+29F5 and U+FF3C", "/a\xE2\xA7\xB5\xEF\xBC\xBC", "/a\\xE2\\xA7\\xB5\\xEF\\xBC\\xBC"},
    {"look-alikes of a double quote U+201C, U+201D and U+FF02", "/a\xE2\x80\x9C" "b\xE2\x80\x9D\xEF\xBC\x82",
     "/a\\xE2\\x80\\x9Cb\\xE2\\x80\\x9D\\xEF\\xBC\\x82"},
    {"their visible neighbours", "/srv/\xD8\x9B\xEF\xB8\x90 \xE2\x80\x98x\xE2\x80\x99 \xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x88 "
     "\xD7\x90/\xD7\x91.p12",
     "/srv/\xD8\x9B\xEF\xB8\x90 \xE2\x80\x98x\xE2\x80\x99 \xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x88 \xD7\x90/\xD7\x91.p12"},
};

} // namespace

// Each row makes three checks. Escaping gives the shown form, unescaping that form gives back the
// exact bytes, and the escaped result itself passes isPlainText, so escaping never leaves behind
// anything isPlainText refuses.
TEST(EscapedText, EachHiddenOrBreakingCharacterOfANameIsEscapedAndReadsBack)
{
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(pcore::escapedText(c.bytes), c.shown);
        EXPECT_EQ(pcore::textFromEscaped(c.shown), c.bytes);
        EXPECT_TRUE(pcore::isPlainText(c.shown));
    }
}

TEST(EscapedText, ComposedTextKeepsItsOwnQuotesAndLines)
{
    // The line joins text that is already escaped with its own quotes, a line feed, a tab, a soft
    // hyphen and a byte that is not UTF-8.
    const std::string line = "Left alone: \"" + pcore::escapedText("/t/a\"\\\n") + "\" is a device.\n\tnext\xC2\xAD\xFF";
    // With Kept::quoting, the quotes and backslashes already in the line stay as they are, so the
    // escaped inner part is not escaped a second time. The line feed and the tab are still
    // escaped.
    EXPECT_EQ(pcore::escapedText(line, pcore::Kept::quoting),
              "Left alone: \"/t/a\\\"\\\\\\n\" is a device.\\n\\tnext\\xC2\\xAD\\xFF");
    // Kept::lines also leaves the line feed and the tab raw. Both modes still escape the soft
    // hyphen and the bad byte.
    EXPECT_EQ(pcore::escapedText(line, pcore::Kept::lines),
              "Left alone: \"/t/a\\\"\\\\\\n\" is a device.\n\tnext\\xC2\\xAD\\xFF");
}

TEST(EscapedText, AnySpellingButTheOneShownIsRefused)
{
    // Each string is refused because it is not the single spelling escapedText would give. The
    // cases are an escape of a byte that would be shown as it is, lower-case hex, \x0A instead of
    // \n, a cut-short or non-hex escape, an unknown escape, a lone final backslash, a bare quote,
    // and a raw hidden, invalid or line-breaking character.
    for (const char *shown : {"/srv/\\x6Dine", "/srv/\\x2F", "/srv/caf\\xC3\\xA9", "/srv/\\xff", "/srv/\\x0A",
                              "/srv/\\", "/srv/\\x4", "/srv/\\xG0", "/srv/\\q", "/srv/a\"b", "/srv/a\xC2\xAD" "b",
                              "/srv/\xFF", "/srv/a\xE2\x80\x8B" "b", "/srv/a\nb"}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(pcore::textFromEscaped(shown), std::nullopt);
    }
}

TEST(EscapedText, PlainTextHoldsNothingThatHidesOrBreaksALine)
{
    const struct {
        const char *why;
        std::string text;
        bool plain;
    } cases[] = {
        {"a shown path in quotes", "\"/srv/it's 100% caf\xC3\xA9 -- \\\"x\\\"\"", true},
        {"a line feed", "ann\n", false},
        {"a tab", "a\tb", false},
        {"a C1 control U+009B", "a\xC2\x9B" "b", false},
        {"a soft hyphen U+00AD", "Docu\xC2\xAD" "ments", false},
        {"U+206A", "a\xE2\x81\xAA", false},
        {"a tag space U+E0020", "a\xF3\xA0\x80\xA0", false},
        {"a variation selector U+FE0F", "a\xEF\xB8\x8F", false},
        {"a byte that is not text", "a\xFF", false},
        {"a noncharacter U+FDD0", "a\xEF\xB7\x90", false},
        {"a no-break space U+00A0", "a\xC2\xA0" "b", false},
        {"a division slash U+2215", "a\xE2\x88\x95" "b", false},
        {"a right-to-left name", "\xD7\x90/\xD7\x91", true},
    };
    // A quoted path holding escaped quotes and a right-to-left name are plain. Each other row
    // carries one character that hides or breaks text.
    for (const auto &c : cases)
        EXPECT_EQ(pcore::isPlainText(c.text), c.plain) << c.why;
}

// The skeleton of one code point (UTS #39), as ICU's confusables data gives it.
std::u16string skeletonOf(const USpoofChecker *checker, UChar32 c)
{
    // One code point takes at most two UTF-16 units, so the unchecked append cannot overrun this
    // buffer.
    UChar text[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(text, length, c);
    UChar out[32];
    UErrorCode status = U_ZERO_ERROR;
    // A failing status, for example a skeleton longer than 32 units, gives an empty result.
    const int32_t n = uspoof_getSkeleton(checker, 0, text, length, out, 32, &status);
    return U_SUCCESS(status) ? std::u16string(reinterpret_cast<const char16_t *>(out), static_cast<std::size_t>(n))
                             : std::u16string();
}

// The table is the Unicode data's, not a hand list: it agrees with ICU on
// every code point of the same Unicode version.
TEST(EscapedText, HiddenCharactersAreThoseUnicodeMarks)
{
    UVersionInfo version;
    u_getUnicodeVersion(version);
    const std::string icu =
        std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
    // The properties behind the table change between Unicode versions. When ICU's version differs
    // from the table's, differences would come from the data rather than the code, so the test is
    // skipped.
    if (icu != pcore::kHiddenCharactersUnicodeVersion)
        GTEST_SKIP() << "ICU speaks of Unicode " << icu << ", the table of " << pcore::kHiddenCharactersUnicodeVersion;
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker *checker = uspoof_open(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    // These are the skeletons of the three ASCII characters that carry meaning in a shown path:
    // the slash, the backslash and the double quote.
    const std::u16string lookalikes[] = {skeletonOf(checker, '/'), skeletonOf(checker, '\\'),
                                         skeletonOf(checker, '"')};
    auto isLookalike = [&](UChar32 c) {
        const int8_t type = u_charType(c);
        // ASCII, surrogates, controls and letters never count as look-alikes, even when their
        // skeleton matches one of the three. Only marks, symbols, punctuation and similar
        // characters can.
        if (c < 0x80 || type == U_SURROGATE || type == U_CONTROL_CHAR || type == U_UPPERCASE_LETTER ||
            type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER || type == U_OTHER_LETTER)
            return false;
        const std::u16string skeleton = skeletonOf(checker, c);
        return std::find(std::begin(lookalikes), std::end(lookalikes), skeleton) != std::end(lookalikes);
    };
    int differences = 0;
    // The loop walks every code point, surrogates included.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const int8_t type = u_charType(c);
        // The expected hidden set is built as follows. It takes the default ignorables, format
        // characters, line and paragraph separators, noncharacters, U+FFFC, private use,
        // unassigned code points, white space other than U+0020 and the controls, U+2800, and the
        // look-alikes.
        const bool unicode = u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                             type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                             u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT) || c == 0xFFFC ||
                             type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED ||
                             (c != 0x20 && type != U_CONTROL_CHAR && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) || c == 0x2800 ||
                             isLookalike(c);
        // Every difference is counted, but only the first ten are reported, so a wrong table does
        // not flood the output.
        if (unicode != pcore::isHiddenCharacter(static_cast<char32_t>(c)) && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << (unicode ? " is hidden" : " is not hidden");
    }
    uspoof_close(checker);
    EXPECT_EQ(differences, 0);
}
