// Texts as a font can draw them.
#include "utilities/glyphs_gui.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>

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
