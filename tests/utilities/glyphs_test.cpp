// Texts as a font can draw them.
#include "utilities/glyphs_gui.h"

#include "platform_core/escaped_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace TAV2020;

TEST(Glyphs, MarksWithoutAGlyphAreLeftOut)
{
    const QFont font = QGuiApplication::font();
    // No font has a picture for a private-use character.
    const QString mark = QString::fromUcs4(U"\U00100062");
    ASSERT_FALSE(QFontMetrics(font).inFontUcs4(0x100062));
    EXPECT_EQ(withGlyphsOf(mark + QStringLiteral(" Reset Complete"), font), QStringLiteral("Reset Complete"));
    EXPECT_EQ(withGlyphsOf(QStringLiteral("Done ") + mark, font), QStringLiteral("Done"));
    // Texts the font can draw stay exactly as they are, blanks included.
    EXPECT_EQ(withGlyphsOf(QStringLiteral(" Cancelled "), font), QStringLiteral(" Cancelled "));
    if (QFontMetrics(font).inFontUcs4(0x2713)) {
        EXPECT_EQ(withGlyphsOf(QStringLiteral("\u2713 Reset Complete"), font), QStringLiteral("\u2713 Reset Complete"));
    }
}

TEST(Glyphs, OnlyWordsWiderThanTheRoomAreShortenedInTheirMiddle)
{
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    const QString longWord = QStringLiteral("start") + QString(200, QLatin1Char('m')) + QStringLiteral("end");
    const QString text = QStringLiteral("\"") + longWord + QStringLiteral("\" is on the volume");
    const int width = 150;
    const QString fitted = fitWords(text, font, width);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("\"start"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("end\" is on the volume"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.contains(QChar(0x2026)));
    for (const QString &word : fitted.split(QLatin1Char(' ')))
        EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
    EXPECT_EQ(fitWords(QStringLiteral("Drop a file or\nfolder here"), font, width),
              QStringLiteral("Drop a file or\nfolder here"));
}

namespace {

std::string repeated(const std::string &part, int times)
{
    std::string whole;
    for (int i = 0; i < times; ++i)
        whole += part;
    return whole;
}

// Whether the bytes of a name may be cut at `at` without splitting one of
// its UTF-8 characters: both sides read as the whole does.
bool atCharacterEdge(const std::string &bytes, std::size_t at)
{
    return QString::fromUtf8(bytes.substr(0, at)) + QString::fromUtf8(bytes.substr(at)) == QString::fromUtf8(bytes);
}

bool atGraphemeEdge(const QString &text, qsizetype at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    return graphemes.isAtBoundary();
}

} // namespace

// Each side of the ellipsis is a piece of the shown name as it stands: a
// name that escapedText itself would spell so, cut between characters, never
// inside an escape (a cut \xFF, or a cut \\ or \" that would read as the
// start of another escape or as a quote).
TEST(Glyphs, ANameIsShortenedOnlyBetweenWholeEscapesAndCharacters)
{
    struct Row {
        const char *why;
        std::string name; // the bytes of the name
    };
    const Row rows[] = {
        {"bytes that are not UTF-8", repeated("\xFF", 60)},
        {"backslashes and double quotes", repeated("\\\"", 40)},
        {"a backslash before what reads as an escape", repeated("\\x41\\n", 20)},
        {"hidden characters (U+202E, U+200B, U+00AD)", repeated("\xE2\x80\xAE\xE2\x80\x8B\xC2\xAD", 15)},
        {"control characters", repeated("\n\t\x1B\x7F", 20)},
        {"mixed with plain text", repeated("report\xE2\x80\xAE" "2024\xFF\"final\\.exe ", 6)},
        {"characters of several code points", repeated("e\xCC\x81\xF0\x9D\x84\x9E\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 20)},
    };
    const QFontMetrics metrics(QGuiApplication::font());
    const QString ellipsis(QChar(0x2026));
    ASSERT_TRUE(metrics.inFont(ellipsis[0]));
    const int ellipsisWidth = metrics.horizontalAdvance(ellipsis);
    for (const Row &row : rows) {
        const QString shown = QString::fromStdString(pcore::escapedText(row.name));
        const int whole = metrics.horizontalAdvance(shown);
        for (const int width : {0, ellipsisWidth - 1, ellipsisWidth, ellipsisWidth + 3, 37, 60, 101, 160, 250,
                                whole / 2, whole - 1, whole}) {
            SCOPED_TRACE(std::string(row.why) + " in " + std::to_string(width) + " pixels");
            const QString elided = elidedName(shown, metrics, width);
            EXPECT_LE(metrics.horizontalAdvance(elided), width) << elided.toStdString();
            if (width >= whole) {
                EXPECT_EQ(elided, shown);
                continue;
            }
            if (width < ellipsisWidth) {
                EXPECT_EQ(elided, QString());
                continue;
            }
            const qsizetype cut = elided.indexOf(ellipsis);
            ASSERT_NE(cut, -1) << elided.toStdString();
            const QString head = elided.left(cut);
            const QString tail = elided.mid(cut + 1);
            ASSERT_TRUE(shown.startsWith(head)) << elided.toStdString();
            ASSERT_TRUE(shown.endsWith(tail)) << elided.toStdString();
            EXPECT_LT(head.size() + tail.size(), shown.size());
            const std::optional<std::string> headBytes = pcore::textFromEscaped(head.toStdString());
            const std::optional<std::string> tailBytes = pcore::textFromEscaped(tail.toStdString());
            ASSERT_TRUE(headBytes) << "head " << head.toStdString();
            ASSERT_TRUE(tailBytes) << "tail " << tail.toStdString();
            // A hidden character shown as the escapes of its bytes is kept whole.
            EXPECT_TRUE(atCharacterEdge(row.name, headBytes->size())) << elided.toStdString();
            EXPECT_TRUE(atCharacterEdge(row.name, row.name.size() - tailBytes->size())) << elided.toStdString();
            EXPECT_TRUE(atGraphemeEdge(shown, head.size())) << elided.toStdString();
            EXPECT_TRUE(atGraphemeEdge(shown, shown.size() - tail.size())) << elided.toStdString();
            // The room is used: some of the name shows on both sides.
            if (width >= 160) {
                EXPECT_FALSE(head.isEmpty()) << elided.toStdString();
                EXPECT_FALSE(tail.isEmpty()) << elided.toStdString();
            }
        }
    }
}

TEST(Glyphs, AWordOfAShownNameIsShortenedBetweenWholeEscapes)
{
    const QFont font = QGuiApplication::font();
    const QString shown = QString::fromStdString(pcore::escapedText("Drop \"" + repeated("\\\xFF", 40) + "\" here"));
    for (const int width : {40, 75, 120}) {
        SCOPED_TRACE(width);
        const QString fitted = fitWords(shown, font, width);
        for (const QString &word : fitted.split(QLatin1Char(' '))) {
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(word), width) << word.toStdString();
            for (const QString &piece : word.split(QChar(0x2026)))
                EXPECT_TRUE(pcore::textFromEscaped(piece.toStdString())) << fitted.toStdString();
        }
    }
}
