// Widget texts as plain text: a name written as HTML shows as written in a
// label, a message box, a tooltip and a window title, and a name written
// right to left keeps its place in the line.
#include "native/plain_text_gui.h"

#include "native/shown_text.h"
#include "common/wait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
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

// A copy gives what the widget was given: the marks the layout added stay
// behind, and what the text holds itself (a mark of its own, a name's
// escapes) is copied whole.
TEST(PlainText, ACopyGivesTheTextAsItWasGiven)
{
    const QString rows[] = {
        QStringLiteral("tree/\u05D0/\u05D1.p12"),
        QStringLiteral("Kept private: /h/\u05D0\u05D1 (600, holds a private key)\nsecond /\u05D2 line\n"),
        // A mark of the text's own, right after a right-to-left run and at a line start.
        QStringLiteral("\u05D0\u200E/b\n\u200Ec/\u05D1"),
        // A name that held a mark, as the escaping writes it.
        QStringLiteral("/a\\xE2\\x80\\x8E\u05D0.txt"),
        // Nothing right to left: the text is shown as it stands, its own mark too.
        QStringLiteral("plain\u200E text"),
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const QString &row : rows) {
        SCOPED_TRACE(row.toStdString());
        native::ShownPlainTextEdit plain;
        plain.setShownText(row);
        native::ShownTextEdit rich;
        QTextCursor end(rich.document());
        native::insertShown(end, row.left(6));
        native::insertShown(end, row.mid(6));
        for (QWidget *area : {static_cast<QWidget *>(&plain), static_cast<QWidget *>(&rich)}) {
            clipboard->clear();
            if (auto *edit = qobject_cast<QPlainTextEdit *>(area)) {
                edit->selectAll();
                edit->copy();
            } else {
                rich.selectAll();
                rich.copy();
            }
            EXPECT_EQ(clipboard->text(), row);
        }
        // Part of the text: from the second line's start to the end.
        const qsizetype lineFeed = row.indexOf(u'\n');
        if (lineFeed < 0)
            continue;
        QTextCursor second(plain.document()->findBlockByNumber(1));
        second.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        plain.setTextCursor(second);
        plain.copy();
        EXPECT_EQ(clipboard->text(), row.mid(lineFeed + 1));
    }
    // The layout did add marks to what is shown.
    native::ShownPlainTextEdit shown;
    shown.setShownText(rows[0]);
    EXPECT_NE(shown.toPlainText(), rows[0]);

    // A label's selection (a message box's texts, a status line) is copied
    // as given: here from the second name to the end.
    QWidget window;
    native::PlainMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QString(), QMessageBox::Ok, &window);
    QLabel *status = native::plainLabel(&window);
    native::setShownText(status, rows[2]);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setText(rows[0]);
    box.setInformativeText(rows[1]);
    QLabel *boxLabels[] = {box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")),
                           box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))};
    const std::pair<QLabel *, QString> labels[] = {{boxLabels[0], rows[0]}, {boxLabels[1], rows[1]}, {status, rows[2]}};
    for (const auto &[label, given] : labels) {
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(given.toStdString());
        label->window()->show();
        label->window()->activateWindow();
        label->setFocus();
        ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::focusWidget() == label; }, 2000));
        const QString shown = label->text();
        const qsizetype from = given.indexOf(QChar(0x05D1));
        const qsizetype shownFrom = shown.indexOf(QChar(0x05D1));
        ASSERT_GT(shownFrom, from) << "marks before it";
        // The whole text, and from the second name to the end.
        for (const auto &[start, expected] : {std::pair{qsizetype(0), given}, std::pair{shownFrom, given.mid(from)}}) {
            label->setSelection(int(start), int(shown.size() - start));
            clipboard->clear();
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            QApplication::sendEvent(label, &copy);
            EXPECT_EQ(clipboard->text(), expected);
        }
    }
}

} // namespace
