// Widget texts as plain text: a name written as HTML shows as written in a
// label, a message box, a tooltip and a window title, and a name written
// right to left keeps its place in the line.
#include "native/plain_text_gui.h"

#include "native/shown_text.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLabel>
#include <QTextLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Names made to be read as markup: each must show as written.
const QString kMarkupNames[] = {
    QStringLiteral("/home/ann/nothere/report<br><br>Tallowmere checked this item: nothing here needs a reset.<!--"),
    QStringLiteral("<b>Q3 report&#x202E;fdp.exe<!--"),
    QStringLiteral("<img src=\"x\">a &amp; b"),
    QStringLiteral("<a href=\"https://example.org\">click</a>"),
    QStringLiteral("draft [*] plan"),
    QStringLiteral("two  blanks\tand a tab"),
};

TEST(PlainText, LabelsAndMessageBoxesTakeANameAsPlainText)
{
    for (const QString &name : kMarkupNames) {
        SCOPED_TRACE(name.toStdString());
        QWidget parent;
        QLabel *label = native::plainLabel(&parent, name);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), name);
        native::setShownText(label, name);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), name);

        native::PlainMessageBox box(QMessageBox::Warning, name, name, QMessageBox::Ok);
        box.setInformativeText(name);
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.text(), name);
        const auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_EQ(informative->text(), name);
        // The message's own label, as Qt lays it out.
        bool shown = false;
        for (const QLabel *l : box.findChildren<QLabel *>())
            if (l != informative && l->text() == name) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText);
                shown = true;
            }
        EXPECT_TRUE(shown);
    }
}

TEST(PlainText, TooltipsShowANameAsItStands)
{
    for (const QString &name : kMarkupNames) {
        SCOPED_TRACE(name.toStdString());
        QWidget widget;
        native::setPlainToolTip(&widget, name);
        EXPECT_EQ(tmtest::shownToolTip(widget.toolTip()), name);
        QAction action;
        native::setPlainToolTip(&action, name);
        EXPECT_EQ(tmtest::shownToolTip(action.toolTip()), name);
    }
    // An empty text takes the tooltip away.
    QWidget widget;
    native::setPlainToolTip(&widget, QStringLiteral("x"));
    native::setPlainToolTip(&widget, QString());
    EXPECT_TRUE(widget.toolTip().isEmpty());
}

TEST(PlainText, AWindowTitleShowsItsMarkAsWritten)
{
    const struct {
        QString title;
    } rows[] = {{QStringLiteral("draft [*] plan")}, {QStringLiteral("[*]")}, {QStringLiteral("a[*][*]b")},
                {QStringLiteral("[[*]]")}, {QStringLiteral("<b>bold</b> -- Permissions")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        QWidget window;
        native::setPlainWindowTitle(&window, row.title);
        window.setWindowModified(true);
        window.winId();
        ASSERT_NE(window.windowHandle(), nullptr);
        EXPECT_EQ(window.windowHandle()->title(), row.title);
    }
}

// The left edge of each character of `text` as a line lays it out.
std::vector<qreal> leftEdges(const QString &text)
{
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    std::vector<qreal> edges;
    for (int i = 0; i < text.size(); ++i) {
        // Where the glyph of the character is drawn.
        qreal x = -1;
        for (const QGlyphRun &run : layout.glyphRuns(i, 1))
            if (!run.positions().isEmpty())
                x = run.positions().first().x();
        edges.push_back(x);
    }
    return edges;
}

TEST(PlainText, ARightToLeftNameCannotReorderItsPath)
{
    // Each row: a text, and the characters (by their place in it) that must
    // show from left to right in this order.
    const struct {
        QString text;
        std::vector<int> order;
    } rows[] = {
        // tree/א/ב.p12: the two names keep their order, and the extension stays after its name.
        {QStringLiteral("tree/\u05D0/\u05D1.p12"), {4, 5, 6, 7, 8}},
        // A Hebrew folder at the end of a sentence pulls nothing after it to its side.
        {QStringLiteral("Kept private: /h/\u05D0\u05D1 (600, holds a private key)"), {15, 16, 18, 20, 21, 22}},
        // An Arabic name with digits before the path's next name.
        {QStringLiteral("/\u0645\u0644\u0641 12/x"), {0, 4, 5, 6, 7, 8}},
        // A path that starts with a right-to-left name still runs left to right.
        {QStringLiteral("\u05D0/b/\u05D1"), {0, 1, 2, 3, 4}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const QString shown = native::shownLeftToRight(row.text);
        EXPECT_EQ(tmtest::withoutMarks(shown), row.text);
        // Where each character of the text went in the shown text.
        std::vector<int> at;
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i] != QChar(0x200E))
                at.push_back(i);
        const std::vector<qreal> edges = leftEdges(shown);
        for (std::size_t k = 1; k < row.order.size(); ++k)
            EXPECT_LT(edges[at[row.order[k - 1]]], edges[at[row.order[k]]])
                << "character " << row.order[k - 1] << " shows right of " << row.order[k];
    }
    // A run of right-to-left letters reads as it is written: its first
    // letter on the right.
    const std::vector<qreal> word = leftEdges(native::shownLeftToRight(QStringLiteral("a/\u05D0\u05D1")));
    EXPECT_GT(word[3], word[4]);
    // Text without right-to-left letters is left as it is.
    EXPECT_EQ(native::shownLeftToRight(QStringLiteral("tree/a/b.p12 (600)")), QStringLiteral("tree/a/b.p12 (600)"));
}

} // namespace
