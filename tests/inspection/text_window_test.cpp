#include "inspection/text_window.h"

#include "app_shell/menu_bar.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "native/shown_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include <vector>

using tmtest::ScratchDir;

namespace {

// Lets the event loop deliver what the feed raised (entries are appended
// together every textWindow::kAppendIntervalMs).
void deliver()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < textWindow::kAppendIntervalMs + 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Delivers until the log shows `text`, for at most ten seconds: a slow build
// (sanitizers) or a busy machine may take longer than one interval to append
// or clear a long log.
QString deliveredText(textWindow *window, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    while (window->TextArea1()->toPlainText() != text && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window->TextArea1()->toPlainText();
}

// Closing may fade the window first; wait for it to be deleted.
void waitUntilGone(const QPointer<textWindow> &window)
{
    QElapsedTimer clock;
    clock.start();
    while (!window.isNull() && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

TEST(TextWindowLog, FollowsTheRunLogByAppending)
{
    logFeed feed;
    QPointer<textWindow> window = new textWindow;
    window->displayLog(QStringLiteral("first\nsecond"), &feed);
    deliver();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isListening());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Log"));

    emit feed.entryAdded(QStringLiteral("third"));
    deliver();
    EXPECT_EQ(window->TextArea1()->toPlainText(), QStringLiteral("first\nsecond\nthird"));

    emit feed.cleared();
    QStringList entries;
    for (int i = 0; i < 1000; ++i) {
        entries << QStringLiteral("%1 entry").arg(i);
        emit feed.entryAdded(entries.last());
    }
    const QString thousand = u'\n' + entries.join(u'\n');
    EXPECT_EQ(deliveredText(window, thousand), thousand);
    EXPECT_EQ(window->TextArea1()->document()->blockCount(), 1001);

    // The close (after its fade, when animations are on) ends the listening
    // and lets the window go.
    window->close();
    waitUntilGone(window);
    EXPECT_TRUE(window.isNull());
}

// A run that logs fast is appended in a few inserts, not one a line, so
// the window keeps answering; the text is the same.
TEST(TextWindowLog, EntriesArrivingTogetherAreAppendedTogether)
{
    logFeed feed;
    QPointer<textWindow> window = new textWindow;
    window->displayLog(QStringLiteral("start"), &feed);
    deliver();
    int inserts = 0;
    QObject::connect(window->TextArea1()->document(), &QTextDocument::contentsChange,
                     [&inserts](int, int, int added) { inserts += added > 0 ? 1 : 0; });
    QStringList entries{QStringLiteral("start")};
    for (int i = 0; i < 10000; ++i) {
        entries << QStringLiteral("Kept private: /srv/%1 (600, holds a private key)").arg(i);
        emit feed.entryAdded(entries.last());
    }
    EXPECT_EQ(deliveredText(window, entries.join(u'\n')), entries.join(u'\n'));
    EXPECT_LE(inserts, 3);
    // A cleared log drops what still waited with it.
    emit feed.entryAdded(QStringLiteral("before the clear"));
    emit feed.cleared();
    emit feed.entryAdded(QStringLiteral("after"));
    EXPECT_EQ(deliveredText(window, QStringLiteral("\nafter")), QStringLiteral("\nafter"));
    delete window.data();
}

// An entry added while the window is open is laid out as the text it opened
// with: a folder written right to left cannot reorder its line. A copy of
// the log gives the entries as logged.
TEST(TextWindowLog, AnAddedEntryIsLaidOutAsTheRestAndCopiedAsLogged)
{
    logFeed feed;
    QPointer<textWindow> window = new textWindow;
    window->displayLog(QStringLiteral("start"), &feed);
    deliver();
    const QString entry = QStringLiteral("Kept private: /h/\u05D0/\u05D1.p12 (600, holds a private key)");
    emit feed.entryAdded(entry);
    const QString logged = QStringLiteral("start\n") + entry;
    QElapsedTimer clock;
    clock.start();
    while (window->TextArea1()->document()->blockCount() < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QTextBlock line = window->TextArea1()->document()->findBlockByNumber(1);
    ASSERT_TRUE(line.isValid());
    window->TextArea1()->viewport()->repaint();
    const std::vector<qreal> edges = tmtest::leftEdgesOf(line);
    ASSERT_EQ(edges.size(), std::size_t(entry.size()));
    // "/", the first folder, "/", the second, ".p12", " (600": left to right.
    const int order[] = {16, 17, 18, 19, 20, 25};
    for (std::size_t k = 1; k < std::size(order); ++k)
        EXPECT_LT(edges[order[k - 1]], edges[order[k]]) << "character " << order[k - 1] << " shows right of "
                                                        << order[k];

    QGuiApplication::clipboard()->clear();
    window->TextArea1()->selectAll();
    window->TextArea1()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), logged);
    delete window.data();
}

TEST(TextWindowLog, EntriesKeepTheUsersSelection)
{
    logFeed feed;
    QPointer<textWindow> window = new textWindow;
    window->displayLog(QStringLiteral("alpha beta"), &feed);
    QTextCursor selection = window->TextArea1()->textCursor();
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    window->TextArea1()->setTextCursor(selection);

    emit feed.entryAdded(QStringLiteral("gamma"));
    deliver();
    EXPECT_EQ(window->TextArea1()->toPlainText(), QStringLiteral("alpha beta\ngamma"));
    EXPECT_EQ(window->TextArea1()->textCursor().selectedText(), QStringLiteral("alpha"));
    delete window.data();
}

TEST(TextWindowInfo, ShowsTheReportWithoutListening)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "item.txt", "x");
    QPointer<textWindow> slot;
    textWindow *window = textWindow::displayInfoWindow(slot, pcore::BytePath(dir / "item.txt"));
    ASSERT_EQ(window, slot.data());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("item.txt -- Permissions"));
    EXPECT_EQ(window->width(), 600);
    EXPECT_TRUE(window->TextArea1()->toPlainText().contains(QStringLiteral(" -- File Permissions -- ")));
    EXPECT_FALSE(window->isListening());

    // A second request refreshes the same window for the new item and keeps its size.
    tmtest::writeFile(dir / "other", "y");
    window->resize(700, 500);
    EXPECT_EQ(textWindow::displayInfoWindow(slot, pcore::BytePath(dir / "other")), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("other -- Permissions"));
    EXPECT_EQ(window->width(), 700);

    EXPECT_FALSE(window->TextArea1()->toPlainText().isEmpty());

    window->close();
    waitUntilGone(slot);
    EXPECT_TRUE(slot.isNull());
}

// The title shows the item's name as it is: Qt would take "[*]" in it for
// the place of its modified mark and drop it.
TEST(TextWindowInfo, TheTitleKeepsWhatQtReadsAsItsMark)
{
    ScratchDir dir;
    const struct {
        std::string name;
        QString shown;
    } cases[] = {
        {"a[*]b", QStringLiteral("a[*]b -- Permissions")},
        {"[*][*]", QStringLiteral("[*][*] -- Permissions")},
        {"[[*]]\n", QStringLiteral("[[*]]\\n -- Permissions")},
    };
    for (const auto &c : cases) {
        tmtest::writeFile(dir / c.name, "x");
        QPointer<textWindow> slot;
        textWindow *window = textWindow::displayInfoWindow(slot, pcore::BytePath(dir / c.name));
        window->setWindowModified(true);
        ASSERT_TRUE(window->windowHandle());
        EXPECT_EQ(window->windowHandle()->title(), c.shown);
        delete window;
    }
}

TEST(TextWindowLook, FollowsTheProgramsPaletteAndSaysWhenTheLogIsEmpty)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    QApplication::setPalette(dark);
    {
        textWindow log;
        log.displayLog(QString());
        const QPalette shown = log.TextArea1()->palette();
        EXPECT_EQ(shown.color(QPalette::Base), dark.color(QPalette::Base));
        EXPECT_EQ(shown.color(QPalette::Text), dark.color(QPalette::Text));
        EXPECT_EQ(log.palette().color(QPalette::Window), dark.color(QPalette::Window));
        // Before the first entry the log window is not a blank page.
        EXPECT_TRUE(log.TextArea1()->toPlainText().isEmpty());
        EXPECT_FALSE(log.TextArea1()->placeholderText().isEmpty());
        log.close();
    }
    QApplication::setPalette(before);
}

TEST(TextWindowLook, TheReadOnlyTextOffersCopyButNeverUndoCutOrPaste)
{
    QPointer<textWindow> window = new textWindow;
    window->displayLog(QStringLiteral("a line of the log"));
    window->show();
    window->activateWindow();
    window->TextArea1()->setFocus();
    ASSERT_TRUE(tmtest::waitFor([&] { return QApplication::focusWidget() == window->TextArea1(); }, 2000));
    window->TextArea1()->selectAll();
    defaultMenuBar &bar = defaultMenuBar::instance();
    EXPECT_TRUE(bar.isEnabled(window, QStringLiteral("EditCopy")));
    EXPECT_TRUE(bar.isEnabled(window, QStringLiteral("EditSelectAll")));
    EXPECT_FALSE(bar.isEnabled(window, QStringLiteral("EditUndo")));
    EXPECT_FALSE(bar.isEnabled(window, QStringLiteral("EditCut")));
    EXPECT_FALSE(bar.isEnabled(window, QStringLiteral("EditPaste")));
    EXPECT_FALSE(bar.dispatch(window, QStringLiteral("EditCut")));
    EXPECT_EQ(window->TextArea1()->toPlainText(), QStringLiteral("a line of the log"));
    window->close();
    waitUntilGone(window);
}
