// Every text of the main window can be read whole at the default font.
#include "reset_workflow/main_window.h"

#include "app_shell/qt_print.h"
#include "utilities/contrast.h"
#include "common/fixture.h"
#include "common/text_contrast.h"
#include "native/native_path.h"
#include "native/shown_text.h"
#include "platform_core/escaped_text.h"
#include "ui_components/progress_wheel.h"
#include "reset_workflow/reset_run.h"
#include "reset_workflow/window_coords.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "inspection/text_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QPlainTextEdit>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace windowCoords;

const QString kLongName = QStringLiteral(
    "A very long file name that goes on and on for the sake of testing the summary layout.txt");

// Texts of the window's visible labels and buttons that do not fit their
// control, one line each; empty when everything fits.
std::string clippedTexts(const mainWindow &w)
{
    std::ostringstream out;
    const QRect content(QPoint(0, 0), w.contentArea()->size());
    for (QWidget *control : w.contentArea()->findChildren<QWidget *>()) {
        // Hidden controls, and those parked outside the window until they are
        // placed, show nothing.
        if (!control->isVisibleTo(w.contentArea()) || !content.intersects(winFrame(control)))
            continue;
        const QFontMetrics metrics(control->font());
        QRect textFrame = winFrame(control);
        QString text;
        bool fits = true;
        if (auto *label = qobject_cast<QLabel *>(control)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000),
                                                      (label->wordWrap() ? int(Qt::TextWordWrap) : 0) |
                                                          int(label->alignment()),
                                                      text);
            fits = needed.width() <= label->width() && needed.height() <= label->height();
            // A caption set at the top shows only as far down as its text.
            if (label->alignment() & Qt::AlignTop)
                textFrame.setHeight(std::min(needed.height(), label->height()));
        } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
            text = box->text();
            fits = box->sizeHint().width() <= box->width() && metrics.height() <= box->height();
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            text = button->text();
            fits = metrics.horizontalAdvance(text) + 8 <= button->width() && metrics.height() <= button->height();
        } else {
            continue;
        }
        // Inside the window too, not only inside its own frame.
        if (!fits || !content.contains(textFrame)) {
            out << '"' << text.toStdString() << "\" in " << textFrame.width() << 'x' << textFrame.height()
                << " at " << textFrame.x() << ',' << textFrame.y() << '\n';
        }
    }
    return out.str();
}

// Each character of the text has a glyph in the font.
bool drawable(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    for (const uint point : text.toUcs4())
        if (!QChar::isSpace(point) && !metrics.inFontUcs4(point))
            return false;
    return true;
}

// The pieces of the shortened words of a text that do not read as names
// escapedText writes, one a line: a word cut inside an escape. The names
// shortened here hold no double quote: each one in the text is a caption's.
std::string cutEscapes(QString text)
{
    std::ostringstream out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &word : text.remove(QLatin1Char('"')).split(blanks, Qt::SkipEmptyParts)) {
        if (!word.contains(QChar(0x2026)))
            continue;
        for (const QString &piece : word.split(QChar(0x2026)))
            if (!pcore::textFromEscaped(piece.toStdString()))
                out << piece.toStdString() << '\n';
    }
    return out.str();
}

void drag(mainWindow &w, const QString &path)
{
    QMimeData mime;
    // As a file manager writes it: every byte of the path kept.
    mime.setUrls({native::fileURL(path)});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
}

} // namespace

TEST(MainWindowTexts, EachStateTextFitsItsLabelAndTheColumn)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    w.setFile(pcore::BytePath(dir.path()));
    for (const windowState state : {windowState::working, windowState::resetting, windowState::resetComplete,
                                    windowState::resetCancelled, windowState::hitSnag}) {
        if (state == windowState::resetComplete || state == windowState::resetCancelled ||
            state == windowState::hitSnag)
            w.setState(windowState::working);
        w.setState(state);
        const QLabel *label = ctl::statusText(w);
        const QFontMetrics metrics(label->font());
        const QString text = label->text();
        EXPECT_LE(metrics.horizontalAdvance(text), label->width()) << text.toStdString();
        EXPECT_LE(metrics.height(), label->height()) << text.toStdString();
        EXPECT_TRUE(drawable(text, label->font())) << text.toStdString();
        // The label lies inside its panel, and the panel inside the group box,
        // left of the summary column.
        EXPECT_TRUE(winFrame(ctl::statusLine(w)).contains(winFrame(label))) << text.toStdString();
        EXPECT_GE(winLeft(ctl::statusLine(w)), winLeft(ctl::summaryBox(w)));
        EXPECT_LE(winRight(ctl::statusLine(w)), winLeft(ctl::optionsPanel(w)));
        if (!ctl::progressWheel(w)->isHidden()) {
            EXPECT_LE(winRight(ctl::progressWheel(w)), winLeft(label)) << text.toStdString();
        }
        EXPECT_EQ(clippedTexts(w), "") << "state " << int(state);
    }
    // At the default font the snag text keeps its mark and nearly its design size.
    EXPECT_EQ(ctl::statusText(w)->text(), QStringLiteral("\u26A0\uFE0F Hit a snag, check the log"));
    EXPECT_GE(ctl::statusText(w)->font().pointSizeF(), 13);
    EXPECT_TRUE(ctl::statusText(w)->toolTip().isEmpty());
}

TEST(MainWindowTexts, ALongProgressTextGetsSmallerRatherThanCut)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    w.setFile(pcore::BytePath(dir.path()));
    w.setState(windowState::working);
    const QString text = QStringLiteral("Resetting permissions of 123,456 items");
    emit w.run().progressText(text);
    EXPECT_EQ(ctl::statusText(w)->text(), text);
    EXPECT_LT(ctl::statusText(w)->font().pointSizeF(), 15);
    EXPECT_LE(QFontMetrics(ctl::statusText(w)->font()).horizontalAdvance(text), ctl::statusText(w)->width());
    EXPECT_TRUE(ctl::statusText(w)->toolTip().isEmpty());
    EXPECT_EQ(clippedTexts(w), "");

    // A long sentence, as the administrator question, wraps and stays whole.
    const QString question = resetRun::kEscalationPrompt + QStringLiteral("Project Files");
    emit w.run().progressText(question);
    EXPECT_GT(ctl::statusText(w)->text().count(QLatin1Char('\n')), 0);
    EXPECT_EQ(ctl::statusText(w)->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), question);
    EXPECT_TRUE(ctl::statusText(w)->toolTip().isEmpty());
    EXPECT_EQ(clippedTexts(w), "");

    // With a path too long for a line, the question stays whole and the
    // path is shortened in its middle, the whole text its tooltip.
    const QString path = QStringLiteral("/home/ann/") + QString(150, QLatin1Char('x')) + QStringLiteral("/theirs");
    const QString longQuestion = resetRun::kEscalationPrompt + path;
    emit w.run().progressText(longQuestion);
    const QString shown = ctl::statusText(w)->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(shown.startsWith(resetRun::kEscalationPrompt + QStringLiteral("/home/ann/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/theirs")));
    EXPECT_LT(shown.size(), longQuestion.size());
    EXPECT_EQ(tmtest::shownToolTip(ctl::statusText(w)->toolTip()), longQuestion);
    EXPECT_EQ(clippedTexts(w), "");

    // A path holding blanks stays one piece after the whole sentence: only
    // the path is shortened, so no part of it reads as part of the question.
    const QString spaced = QStringLiteral("/home/ann/My Documents/") + QString(150, u'x') +
                           QStringLiteral("/Q3 report from Bob");
    emit w.run().progressText(resetRun::kEscalationPrompt + spaced);
    QStringList shownLines = tmtest::withoutMarks(ctl::statusText(w)->text()).split(u'\n');
    const QString pathLine = shownLines.takeLast();
    EXPECT_EQ(shownLines.join(u' '), resetRun::kEscalationPrompt.trimmed());
    EXPECT_TRUE(pathLine.startsWith(QStringLiteral("/home/ann/My"))) << pathLine.toStdString();
    EXPECT_TRUE(pathLine.endsWith(QStringLiteral("report from Bob"))) << pathLine.toStdString();
    EXPECT_TRUE(pathLine.contains(QChar(0x2026))) << pathLine.toStdString();
    EXPECT_EQ(tmtest::shownToolTip(ctl::statusText(w)->toolTip()), resetRun::kEscalationPrompt + spaced);
    EXPECT_EQ(clippedTexts(w), "");

    // One too long even at the smallest size is shortened in its middle, the
    // whole text its tooltip.
    const QString endless = QStringLiteral("Resetting ") + QString(200, QLatin1Char('x')) + QStringLiteral(" items");
    emit w.run().progressText(endless);
    EXPECT_TRUE(ctl::statusText(w)->text().startsWith(QStringLiteral("Resetting")));
    EXPECT_TRUE(ctl::statusText(w)->text().endsWith(QStringLiteral("items")));
    EXPECT_EQ(tmtest::shownToolTip(ctl::statusText(w)->toolTip()), endless);
    EXPECT_EQ(clippedTexts(w), "");

    // The next state text starts from the design size again.
    w.setState(windowState::resetComplete);
    EXPECT_EQ(ctl::statusText(w)->font().pointSizeF(), 15);
    EXPECT_TRUE(ctl::statusText(w)->toolTip().isEmpty());
}

TEST(MainWindowTexts, TheEmptyWindowAndADraggedLongNameFit)
{
    WindowFixture f;
    mainWindow &w = f.w();
    EXPECT_EQ(ctl::dropLabel(w)->text(), mainWindow::kDefaultDropLabel());
    EXPECT_EQ(clippedTexts(w), "");

    tmtest::ScratchDir dir;
    const std::string path = dir / kLongName.toStdString();
    tmtest::writeFile(path, "x");
    drag(w, QString::fromStdString(path));
    EXPECT_TRUE(ctl::dropLabel(w)->text().startsWith(QStringLiteral("Drop \""))) << ctl::dropLabel(w)->text().toStdString();
    EXPECT_TRUE(ctl::dropLabel(w)->text().contains(QChar(0x2026))) << "the name is shortened in its middle";
    EXPECT_EQ(clippedTexts(w), "");

    // Leaving brings the default caption back whole, after a short caption too.
    tmtest::writeFile(dir / "x", "x");
    drag(w, QString::fromStdString(dir / "x"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);
    EXPECT_EQ(ctl::dropLabel(w)->text(), mainWindow::kDefaultDropLabel());
    EXPECT_EQ(clippedTexts(w), "");

    // A refusal reason with an unbreakable long name fits too.
    const std::string deep = "/usr/" + std::string(120, 'n');
    drag(w, QString::fromStdString(deep));
    EXPECT_EQ(clippedTexts(w), "") << ctl::dropLabel(w)->text().toStdString();
}

TEST(MainWindowTexts, ALongItemNameKeepsTheDetailsAndTheOptionsInPlace)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    const std::string shortPath = dir / "notes.txt";
    const std::string longPath = dir / kLongName.toStdString();
    tmtest::writeFile(shortPath, "x");
    tmtest::writeFile(longPath, "x");

    w.setFile(pcore::BytePath(shortPath));
    const QRect optionsBefore = winFrame(ctl::optionsPanel(w));
    EXPECT_TRUE(ctl::summary(w)->toolTip().isEmpty());

    w.setFile(pcore::BytePath(longPath));
    const QString summary = ctl::summary(w)->toPlainText();
    const QString shown = summary.section(QLatin1Char('\n'), 0, 0);
    EXPECT_NE(shown, kLongName);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A very"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt"))) << shown.toStdString();
    EXPECT_EQ(tmtest::shownToolTip(ctl::summary(w)->toolTip()), kLongName);
    for (const char *detail : {"Kind:", "Modified:", "Access:"})
        EXPECT_TRUE(summary.contains(QLatin1String(detail))) << detail;
    // The name takes one line and the whole summary is in view.
    EXPECT_LE(ctl::summary(w)->document()->size().height(), ctl::summary(w)->height());
    EXPECT_EQ(winFrame(ctl::optionsPanel(w)), optionsBefore);
    EXPECT_EQ(clippedTexts(w), "");
}

// The item details (Kind, Modified, Access) and "Powered by" are small text:
// 4.5 to 1 against every pixel of the window behind them, in the program's
// appearance, quiet and under the pointer.
TEST(MainWindowTexts, SmallTextIsReadableOnTheWindowBackground)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "x");
    {
        const QPalette palette = tmtest::programPalette();
        tmtest::PaletteScope scope(palette);
        const char *look = "dark";
        WindowFixture f;
        mainWindow &w = f.w();
        w.setFile(pcore::BytePath(dir / "notes.txt"));
        QTextCursor kind = ctl::summary(w)->document()->find(QStringLiteral("Kind:"));
        ASSERT_FALSE(kind.isNull());
        const QColor details = kind.charFormat().foreground().color();

        const auto lowest = [&](QWidget *text, const QColor &colour) {
            const QRect area(text->mapTo(w.contentArea(), QPoint(0, 0)), text->size());
            text->hide();
            const QImage background = w.contentArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            text->show();
            return tmtest::lowestContrast(background, area, colour);
        };
        EXPECT_GE(lowest(ctl::summary(w), details), 4.5) << look << " " << details.name().toStdString();
        EXPECT_NE(details.rgb(), palette.color(QPalette::WindowText).rgb()) << "still quieter than the name";

        const QColor poweredBy = ctl::poweredBy(w)->palette().color(QPalette::WindowText);
        ctl::pointerEnters(ctl::poweredBy(w));
        const QColor link = ctl::poweredBy(w)->palette().color(QPalette::WindowText);
        ctl::pointerLeaves(ctl::poweredBy(w));
        const QColor quiet = ctl::poweredBy(w)->palette().color(QPalette::WindowText);
        for (const QColor &c : {poweredBy, link, quiet})
            EXPECT_GE(lowest(ctl::poweredBy(w), c), 4.5) << look << " " << c.name().toStdString();
        EXPECT_GT(link.blue(), link.red()) << "the link keeps its blue";
    }
}

// The same small texts as they are drawn: the strokes of small letters are
// partly covered and come out nearer the background than their colour.
// Measured on the grabbed pixels, quiet and under the pointer.
TEST(MainWindowTexts, SmallTextAsDrawnReadsAtFourAndAHalfToOne)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "x");
    const tmtest::PaletteScope scope(tmtest::programPalette());
    WindowFixture f;
    mainWindow &w = f.w();
    w.show(); // polished, as on screen: style sheets have changed palettes
    w.setFile(pcore::BytePath(dir / "notes.txt"));
    const auto drawn = [&](QWidget *control, int fromTop) {
        const QRect area(control->mapTo(w.contentArea(), QPoint(0, fromTop)),
                         QSize(control->width(), control->height() - fromTop));
        return tmtest::measureTextContrast(w.contentArea()->grab().toImage(), area);
    };
    const auto said = [](const tmtest::TextContrast &c) {
        return c.text.name().toStdString() + " on " + c.background.name().toStdString();
    };

    // The details (Kind, Modified, Access), below the name.
    QTextCursor kind = ctl::summary(w)->document()->find(QStringLiteral("Kind:"));
    ASSERT_FALSE(kind.isNull());
    kind.movePosition(QTextCursor::StartOfBlock);
    const tmtest::TextContrast details = drawn(ctl::summary(w), ctl::summary(w)->cursorRect(kind).top());
    EXPECT_GE(details.ratio, 4.5) << "details: " << said(details);

    const tmtest::TextContrast poweredBy = drawn(ctl::poweredBy(w), 0);
    EXPECT_GE(poweredBy.ratio, 4.5) << "Powered by: " << said(poweredBy);
    ctl::pointerEnters(ctl::poweredBy(w));
    const tmtest::TextContrast link = drawn(ctl::poweredBy(w), 0);
    EXPECT_GE(link.ratio, 4.5) << "Powered by under the pointer: " << said(link);
    ctl::pointerLeaves(ctl::poweredBy(w));
}

// A long name of escapes (bytes that are not UTF-8, backslashes) is cut
// only between whole escapes wherever it is shortened: the summary, the
// caption of a dragged item and the status line.
TEST(MainWindowTexts, ALongNameIsShortenedBetweenWholeEscapes)
{
    WindowFixture f;
    mainWindow &w = f.w();
    tmtest::ScratchDir dir;
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "\xFF\\";
    const std::string path = dir / name;
    tmtest::writeFile(path, "x");
    const QString shownName = QString::fromStdString(pcore::escapedText(name));

    w.setFile(itemPath(native::pathFromBytes(path)));
    const QString summaryName = ctl::summary(w)->toPlainText().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(summaryName.contains(QChar(0x2026))) << summaryName.toStdString();
    EXPECT_EQ(cutEscapes(summaryName), "") << summaryName.toStdString();

    drag(w, native::pathFromBytes(path));
    EXPECT_TRUE(ctl::dropLabel(w)->text().contains(QChar(0x2026))) << ctl::dropLabel(w)->text().toStdString();
    EXPECT_EQ(cutEscapes(ctl::dropLabel(w)->text()), "") << ctl::dropLabel(w)->text().toStdString();

    // A question that wraps, with the name a word too long for a line, and
    // a text that cannot wrap.
    w.setState(windowState::working);
    for (const QString &text : {resetRun::kEscalationPrompt + shownName, QStringLiteral("Resetting") + shownName}) {
        emit w.run().progressText(text);
        const QString shown = ctl::statusText(w)->text();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(cutEscapes(shown), "") << shown.toStdString();
        EXPECT_EQ(clippedTexts(w), "");
    }
}

// A name written as markup, with the mark of a modified window, or right to
// left shows as it is written in every text of the window that names it:
// the summary, the status line and its tooltip, the log window and the
// information window's title, each a plain text.
TEST(MainWindowTexts, AHostileNameShowsAsWrittenInEveryText)
{
    const struct {
        const char *why;
        std::string name;
        // Characters of the name (by their place in it) that show from left to right in this order.
        std::vector<int> order;
    } rows[] = {
        {"HTML that ends the text", "report<br><br>Tallowmere checked this item: nothing here needs a reset.<!--", {}},
        {"bold with an override as an entity", "<b>Q3 report&#x202E;fdp.exe<!--", {}},
        {"a modified window's mark", "draft [*] plan", {}},
        // Read as one run, the digits and the extension would go to the left of the name.
        {"a right-to-left name", "\xD7\x90 12.p12", {0, 2, 4, 5}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        WindowFixture f;
        mainWindow &w = f.w();
        tmtest::ScratchDir dir;
        const std::string path = dir / row.name;
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        w.setFile(pcore::BytePath(path));
        w.show();
        const QString name = QString::fromStdString(row.name);

        // The summary's first line, or its tooltip when the name is shortened there.
        const QString firstLine = tmtest::withoutMarks(ctl::summary(w)->document()->firstBlock().text());
        const QString summaryTip = tmtest::shownToolTip(ctl::summary(w)->toolTip());
        EXPECT_EQ(summaryTip.isEmpty() ? firstLine : tmtest::withoutMarks(summaryTip), name);
        EXPECT_TRUE(firstLine.startsWith(name.left(5))) << firstLine.toStdString();
        // The name keeps its order in the summary and in the log's line.
        const auto expectInOrder = [&](const QTextBlock &block, const char *where) {
            if (row.order.empty())
                return;
            const qsizetype at = tmtest::withoutMarks(block.text()).indexOf(name);
            ASSERT_GE(at, 0) << where;
            const std::vector<qreal> edges = tmtest::leftEdgesOf(block);
            for (std::size_t k = 1; k < row.order.size(); ++k)
                EXPECT_LT(edges[at + row.order[k - 1]], edges[at + row.order[k]])
                    << where << ": character " << row.order[k - 1] << " shows right of " << row.order[k];
        };
        expectInOrder(ctl::summary(w)->document()->firstBlock(), "summary");

        // The administrator question names the path; a long one is shortened
        // and whole in the tooltip.
        const QString shownPath = native::displayPath(pcore::BytePath(path));
        for (const QString &question : {resetRun::kEscalationPrompt + shownPath,
                                         resetRun::kEscalationPrompt + shownPath + QString(150, u'x')}) {
            emit w.run().progressText(question);
            QLabel *status = ctl::statusText(w);
            EXPECT_EQ(status->textFormat(), Qt::PlainText);
            const QString tip = tmtest::shownToolTip(status->toolTip());
            const QString whole =
                tip.isEmpty() ? tmtest::withoutMarks(status->text()).replace(u'\n', u' ') : tmtest::withoutMarks(tip);
            EXPECT_EQ(whole, question);
        }

        w.addToLog(QStringLiteral("Item: ") + shownPath);
        ctl::viewLogButton(w)->click();
        textWindow *log = w.myLogWindow();
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(tmtest::withoutMarks(log->TextArea1()->toPlainText()).contains(QStringLiteral("Item: ") + shownPath));
        log->TextArea1()->viewport()->repaint();
        expectInOrder(log->TextArea1()->document()->lastBlock(), "log");

        ctl::infoButton(w)->click();
        textWindow *info = w.myInfoWindow();
        ASSERT_NE(info, nullptr);
        info->winId();
        EXPECT_EQ(tmtest::withoutMarks(info->windowHandle()->title()), name + QStringLiteral(" -- Permissions"));
    }
}
