// The update window's texts: every text whole at the default font in each
// state a check can leave the window in, the header kept in place when a
// check starts again after an error, and the description's texts shown with
// their direction and format controls as marks.
#include "test_env.h"
#include "test_server.h"
#include "update_window_fixture.h"
#include "update_window_view.h"

#include "update_engine/update_engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <algorithm>
#include <memory>
#include <sstream>

using namespace updtest;

namespace {

// Texts of the page's visible labels, buttons and boxes that do not fit
// their control or the page, one line each; empty when everything fits.
std::string clippedTexts(const QVUpdateEngineV9 *w)
{
    std::ostringstream out;
    QWidget *page = uwin::pages(w)->currentWidget();
    const QRect content(QPoint(0, 0), uwin::content(w));
    for (QWidget *control : page->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(page))
            continue;
        const QFontMetrics metrics(control->font());
        QString text;
        bool fits = true;
        QRect textFrame = control->geometry();
        if (auto *label = qobject_cast<QLabel *>(control)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            const int flags = (label->wordWrap() ? int(Qt::TextWordWrap) : 0) | int(label->alignment());
            const QRect needed = QFontMetricsF(label->font())
                                     .boundingRect(QRectF(0, 0, label->width(), 100000), flags, text)
                                     .toAlignedRect();
            fits = needed.width() <= label->width() && needed.height() <= label->height();
            // Left-aligned text ends where its widest line ends.
            if (label->alignment() & Qt::AlignLeft)
                textFrame.setWidth(std::min(needed.width(), label->width()));
        } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
            text = box->text();
            fits = box->sizeHint().width() <= box->width() && metrics.height() <= box->height();
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            text = button->text();
            const int extra = button->menu() ? 20 : 0; // the pull-down's arrow
            const int picture = button->icon().isNull() ? 0 : 20;
            fits = metrics.horizontalAdvance(text) + 8 + extra + picture <= button->width()
                   && metrics.height() <= button->height();
        } else if (auto *menu = qobject_cast<QComboBox *>(control)) {
            for (int i = 0; i < menu->count(); ++i) {
                if (metrics.horizontalAdvance(menu->itemText(i)) + 30 > menu->width()) {
                    text = menu->itemText(i);
                    fits = false;
                }
            }
            fits = fits && metrics.height() <= menu->height();
        } else {
            continue;
        }
        if (!fits || !content.contains(textFrame.adjusted(1, 0, -1, 0))) {
            out << '"' << text.toStdString() << "\" in " << control->width() << 'x' << control->height() << " at "
                << control->x() << ',' << control->y() << '\n';
        }
    }
    return out.str();
}

} // namespace

TEST_F(UpdateWindow, EveryTextFitsAtTheDefaultFont)
{
    {
        // Checking, at the opening size.
        server.stall = true;
        Window checking(settings());
        checking->show();
        checking->run();
        EXPECT_EQ(uwin::progressTitleText(checking), QVUpdateEngineV9::kCaptionCheckingForUpdates());
        EXPECT_EQ(clippedTexts(checking), "") << "checking";
        server.stall = false;
    }

    Window w(settings());
    w->show();
    // The errors a check can end in.
    const QStringList titles = {"Unable to check for new version", "Failed to validate update data",
                                "Unable to validate the downloaded file", "The file size doesn't match"};
    for (const QString &title : titles) {
        fail(w, title,
             QStringLiteral("Please contact Zembrolix as there may be a configuration error: "
                            "https://www.zembrolix.com/tallowmere/tallowmere_2.1.deb"));
        w.width(500);
        EXPECT_EQ(clippedTexts(w), "") << title.toStdString();
        w.width(400);
        EXPECT_EQ(clippedTexts(w), "") << title.toStdString() << " at the minimum width";
        EXPECT_EQ(uwin::progressTitleText(w), title);
    }

    // Messages without a place to wrap stay whole: the window grows to hold them.
    const QString longPath = QStringLiteral("\"") + updtest::scratchHome() + u'/' + QString(240, u'n')
                             + QStringLiteral(".deb\": File name too long");
    const QString address = QStringLiteral("https://www.zembrolix.com/") + QString(150, u'a') + QStringLiteral(".deb");
    for (const QString &message : {longPath, QStringLiteral("The server redirected the download to an address that "
                                                            "is not secure (http).\n") + address}) {
        w.size(500, 200);
        fail(w, QStringLiteral("Unable to download new version"), message);
        updtest::spin(600); // the window's growth
        EXPECT_EQ(clippedTexts(w), "") << message.toStdString();
        EXPECT_EQ(uwin::reads(uwin::progressMessage(w)), message);
        EXPECT_EQ(w->check()->errorMessage(), message);
        EXPECT_LE(uwin::progressMessage(w)->y() + uwin::progressMessage(w)->height(), uwin::checkAgainButton(w)->y())
            << message.toStdString();
    }

    // No update, at the window's 200 points.
    QDir(cachesFolder()).removeRecursively();
    server.body = description({item("2.1", kBuilt)});
    w->run();
    ASSERT_TRUE(ended(*w->check()));
    ASSERT_EQ(w->check()->state(), UpdateCheck::State::noUpdate);
    w.size(400, 200);
    EXPECT_EQ(clippedTexts(w), "") << "no update";

    // The update page, with and without a size (each found by a check of its own).
    std::unique_ptr<Window> shown;
    for (const QJsonObject &found : {offered({{"c", 123456789}, {"u", "https://example.com/t.deb"}}),
                                     offered({}, {"u", "c"})}) {
        shown = std::make_unique<Window>(settings());
        const Window &u = *shown;
        u->show();
        ASSERT_TRUE(offer(u, found));
        ASSERT_EQ(uwin::pageShown(u), "updatePage");
        u.size(600, 500);
        EXPECT_EQ(clippedTexts(u), "") << "update page";

        // Narrowed to the minimum width, the title stays on its line: whole,
        // or shortened with the whole text as its tooltip.
        const QString title = uwin::updateTitle(u)->text();
        EXPECT_EQ(title, QStringLiteral("2.1 is now available for this computer."));
        u.width(400);
        EXPECT_EQ(clippedTexts(u), "") << "update page at the minimum width";
        EXPECT_EQ(uwin::updateTitleText(u), title);
        u.width(600);
        EXPECT_EQ(uwin::updateTitle(u)->text(), title) << "whole again at the opening width";
        EXPECT_EQ(uwin::updateTitle(u)->toolTip(), "");
    }

    // The log and preferences pages.
    const Window &u = *shown;
    uwin::type(u, Qt::Key_L, QStringLiteral("l"));
    EXPECT_EQ(clippedTexts(u), "") << "log";
    uwin::logBackButton(u)->click();
    uwin::optionRow(u, QStringLiteral("prefs"))->trigger();
    ASSERT_EQ(uwin::pageShown(u), "preferencesPage");
    u.size(400, 300);
    EXPECT_EQ(clippedTexts(u), "") << "preferences";
}

TEST_F(UpdateWindow, CheckAgainAfterAnErrorKeepsTheHeaderInPlace)
{
    server.stall = true;
    Window w(settings());
    w->show();
    fail(w, QStringLiteral("Unable to check for new version"), QStringLiteral("The server did not answer in time."));
    const QPoint icon = uwin::alertIcon(w)->pos();
    const int titleLeft = uwin::progressTitle(w)->x();
    uwin::checkAgainButton(w)->click();
    ASSERT_EQ(w->check()->state(), UpdateCheck::State::checking);
    EXPECT_FALSE(uwin::progressWheel(w)->isHidden());
    EXPECT_EQ(uwin::progressWheel(w)->pos(), icon);
    EXPECT_EQ(uwin::progressTitle(w)->x(), titleLeft);
    EXPECT_EQ(uwin::progressTitleText(w), QVUpdateEngineV9::kCaptionCheckingForUpdates());
    EXPECT_EQ(clippedTexts(w), "");

    // A first check is centred as before.
    Window fresh(settings());
    fresh->run();
    const int group = uwin::progressWheel(fresh)->width() + 12 + uwin::progressTitle(fresh)->width();
    EXPECT_EQ(uwin::progressWheel(fresh)->x(), (uwin::content(fresh).width() - group) / 2);
}

// A version of thousands of characters stays on the title's line, shortened,
// with the whole title as the tooltip; the window keeps its width.
TEST_F(UpdateWindow, ALongVersionIsShortenedInTheTitle)
{
    for (const QString &version : {QString(10000, u'.'), QStringLiteral("9") + QStringLiteral(".9").repeated(5000),
                                   QStringLiteral("9.9.") + QString(10000, u'9')}) {
        SCOPED_TRACE(version.left(8).toStdString());
        Window w(settings());
        w->show();
        ASSERT_TRUE(offer(w, offered({{"v", version}})));
        updtest::spin(600); // the window's growth, if any
        const QString whole = version + QStringLiteral(" is now available for this computer.");
        const QLabel *title = uwin::updateTitle(w);
        EXPECT_EQ(uwin::updateTitleText(w), whole);
        EXPECT_EQ(tmtest::shownToolTip(title->toolTip()), whole);
        EXPECT_LT(title->text().size(), 200);
        EXPECT_TRUE(title->text().endsWith(QStringLiteral("computer."))) << title->text().toStdString();
        EXPECT_LE(title->geometry().right(), uwin::optionsButton(w)->x());
        EXPECT_LE(w->width(), 700);
        EXPECT_EQ(clippedTexts(w), "");
    }
}

// Whatever the description says cannot turn a text of the window around,
// hide a part of it or break its line: a version "9.9<U+202E>1.0" reads so
// in the headline, the download's title, the notes, the error page and the
// log, for every direction and format control.
TEST_F(UpdateWindow, TheDescriptionsTextsShowTheirControlsAsMarksEverywhere)
{
    // A tag character (U+E0041) is two UTF-16 units: it counts whole.
    const char32_t controls[] = {0x061C, 0x200B, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202E,
                                 0x2060, 0x2064, 0x2066, 0x2069, 0xFEFF, 0xE0041};
    for (const char32_t control : controls) {
        const QChar pair[2] = {QChar(QChar::highSurrogate(control)), QChar(QChar::lowSurrogate(control))};
        const QString raw = QChar::requiresSurrogates(control) ? QString(pair, 2) : QString(QChar(char16_t(control)));
        const QString mark = QStringLiteral("<U+%1>").arg(uint(control), 4, 16, QLatin1Char('0')).toUpper();
        const QString version = QStringLiteral("9.9") + raw + QStringLiteral("1.0");
        const QString shownVersion = QStringLiteral("9.9") + mark + QStringLiteral("1.0");
        SCOPED_TRACE(mark.toStdString());
        Window w(settings());
        ASSERT_TRUE(offer(w, offered({{"v", version}, {"i", QStringLiteral("* Faster") + raw + QStringLiteral("safer")}})));
        ASSERT_TRUE(updtest::waitFor([&] { return !uwin::changeInformation(w)->toPlainText().isEmpty(); }));

        const qsizetype logBefore = QVUpdateEngineV9::updateLog().size();
        QVUpdateEngineV9::addToLog(QStringLiteral("QVUpdateEngineV9.findMatchingRecord offering ") + version);
        const QString headline = uwin::updateTitleText(w);
        const QString tooltip = tmtest::shownToolTip(uwin::updateTitle(w)->toolTip());
        const QString notes = uwin::changeInformation(w)->toPlainText();
        emit w->check()->download()->textChanged(QStringLiteral("Downloading version \"%1\"...").arg(version), version);
        const QString downloadTitle = uwin::updateTitleText(w) + u'|' + uwin::reads(uwin::updateSubTitle(w));
        fail(w, QStringLiteral("Unable to install ") + version, QStringLiteral("Version ") + version + " failed.");
        const QString errorPage = uwin::progressTitleText(w) + u'|' + uwin::reads(uwin::progressMessage(w));
        const QString log = QVUpdateEngineV9::updateLog().mid(logBefore).join(u'\n');
        uwin::type(w, Qt::Key_L, QStringLiteral("l"));
        const QString logPage = uwin::logViewer(w)->toPlainText();

        const struct {
            const char *place;
            QString text;
            QString expected;
        } places[] = {
            {"headline", headline, shownVersion + QStringLiteral(" is now available for this computer.")},
            {"headline's tooltip", tooltip, tooltip.isEmpty() ? QString() : headline},
            {"notes", notes.section(u'\n', 0, 0), QStringLiteral("Version ") + shownVersion},
            {"notes' list line", notes, notes},
            {"download's title and line", downloadTitle,
             QStringLiteral("Downloading version \"%1\"...|%1").arg(shownVersion)},
            {"error page", errorPage,
             QStringLiteral("Unable to install %1|Version %1 failed.").arg(shownVersion)},
            {"log", log, log},
            {"log page", logPage, logPage},
        };
        for (const auto &place : places) {
            EXPECT_FALSE(place.text.contains(raw)) << place.place;
            EXPECT_TRUE(place.text.startsWith(place.expected)) << place.place << ": " << place.text.toStdString();
        }
        EXPECT_TRUE(notes.contains(QStringLiteral("Faster") + mark + QStringLiteral("safer")));
        EXPECT_TRUE(log.contains(QStringLiteral("findMatchingRecord offering ") + shownVersion));
        EXPECT_TRUE(log.contains(QStringLiteral("displayError Unable to install ") + shownVersion));
        EXPECT_TRUE(logPage.contains(QStringLiteral("displayError Unable to install ") + shownVersion));
    }
}
