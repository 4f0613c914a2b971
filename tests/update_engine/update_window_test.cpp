// The update window as a user meets it: the progress page's states and
// their header at each width, the preferences block, the controls that keep
// their edges as the window is resized, the log and preferences pages with
// Back, the options pull-down for each kind of item and its rows, the close
// question during a download, the focus every control shows (every text
// whole: update_window_texts_test.cpp).
// The window is driven through its check and read through its controls' names.
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"
#include "update_window_fixture.h"
#include "update_window_view.h"

#include "app_shell/app_info.h"
#include "app_shell/program_style_in_force.h"
#include "services/preferences.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_install.h"
#include "update_engine/update_preferences.h"
#include "utilities/formatting.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>

using namespace updtest;

// ---- Re-flow ----

TEST_F(UpdateWindow, ProgressHeaderFollowsTheStateAndTheWidth)
{
    // Three progress-page states: checking with the wheel, the failed check with the alert icon,
    // and a finished check with nothing to offer.
    enum State { checking, error, noUpdate };
    struct Case {
        const char *name;
        State state;
        int width;
    } cases[] = {
        {"checking at the opening width", checking, 500},
        {"checking at an odd width", checking, 601},
        {"checking at the minimum", checking, 400},
        {"error", error, 600},
        {"error at the minimum", error, 400},
        {"no update", noUpdate, 600},
        {"no update at an odd width", noUpdate, 601},
    };
    for (const Case &c : cases) {
        // A stalled server never answers, so the run stays in the checking state for the whole
        // case.
        server.stall = c.state == checking;
        Window w(settings());
        w.width(c.width);
        if (c.state == error) {
            fail(w);
        } else {
            QDir(cachesFolder()).removeRecursively();
            // The no-update case offers an item dated kBuilt, which ends the check without an
            // offer; in the checking case the body is never sent.
            server.body = description({item("2.1", c.state == noUpdate ? kBuilt : "2026-12-10 09:00:00")});
            w->run();
            if (c.state == noUpdate) {
                ASSERT_TRUE(ended(*w->check())) << c.name;
            }
        }
        // The same at the state's width and after the window grew.
        for (int width : {c.width, 800}) {
            // Laid out at the case's own width and again at 800, so the header must also follow a
            // window that grows after the state was entered.
            w.width(width);
            const QLabel *title = uwin::progressTitle(w);
            const QWidget *wheel = uwin::progressWheel(w);
            const QLabel *icon = uwin::alertIcon(w);
            const int align = int(title->alignment() & Qt::AlignHorizontal_Mask);
            const std::string at = std::string(c.name) + " at " + std::to_string(width);
            EXPECT_EQ(wheel->isVisibleTo(w), c.state == checking) << at;
            EXPECT_EQ(icon->isVisibleTo(w), c.state == error) << at;
            switch (c.state) {
            case checking: {
                // The wheel and the title centred as one group.
                const int group = wheel->width() + 12 + title->width();
                EXPECT_NEAR(wheel->x(), (width - group) / 2, 1) << at;
                EXPECT_EQ(title->x(), wheel->x() + wheel->width() + 12) << at;
                EXPECT_EQ(align, int(Qt::AlignLeft)) << at;
                EXPECT_EQ(uwin::progressTitleText(w), QVUpdateEngineV9::kCaptionCheckingForUpdates()) << at;
                break;
            }
            case error:
                // The icon at the left, the title beside it, ending inside the same margin.
                EXPECT_GT(icon->x(), 0) << at;
                EXPECT_EQ(title->x(), icon->x() + icon->width() + 12) << at;
                // The title may end no closer to the right edge than the icon sits from the left:
                // with the icon at 20 and a width of 400, the title must end by 380.
                EXPECT_LE(title->x() + title->width(), width - icon->x()) << at;
                EXPECT_EQ(align, int(Qt::AlignLeft)) << at;
                break;
            case noUpdate:
                // Centred on its own, and never pushed left of the page even at the 400 px
                // minimum.
                EXPECT_NEAR(title->x(), (width - title->width()) / 2, 1) << at;
                EXPECT_GE(title->x(), 0) << at;
                EXPECT_EQ(align, int(Qt::AlignHCenter)) << at;
                EXPECT_EQ(uwin::progressTitleText(w), QStringLiteral("No updates available at this time")) << at;
                break;
            }
        }
    }
}

TEST_F(UpdateWindow, PreferencesBlockIsCentred)
{
    // Each width gets a fresh window that is brought to the preferences page first and then
    // resized.
    for (int width : {600, 400, 601}) {
        Window w(settings());
        openPreferences(w);
        w.width(width);
        const QLabel *frequency = uwin::named<QLabel>(w, "preferencesPage", "prefsLabel0");
        const QWidget *menu = uwin::prefsFrequencyMenu(w);
        // The labels, the gap and the fields centred as one block.
        const int block = frequency->width() + 12 + menu->width();
        // The block is the label width, a 12 px gap and the menu width: with a 150 px label and a
        // 200 px menu the block is 362, so at width 600 the labels start near 119.
        EXPECT_NEAR(frequency->x(), (width - block) / 2, 1) << width;
        for (const char *name : {"prefsLabel1", "prefsLabel2", "prefsLabel3"})
            EXPECT_EQ(uwin::named(w, "preferencesPage", name)->x(), frequency->x()) << name << ' ' << width;
        for (const QWidget *field : std::initializer_list<const QWidget *>{
                 menu, uwin::prefsIncludePrereleases(w), uwin::prefsLastDataUpdate(w), uwin::prefsNextCheckDate(w)})
            EXPECT_EQ(field->x(), frequency->x() + frequency->width() + 12) << width;
        // The buttons one above the other, centred.
        const QPushButton *again = uwin::prefsCheckAgain(w);
        EXPECT_NEAR(again->x(), (width - again->width()) / 2, 1) << width;
        // Both buttons share one x and stack with Check again on top.
        EXPECT_EQ(uwin::prefsResetCache(w)->x(), again->x()) << width;
        EXPECT_LT(again->y(), uwin::prefsResetCache(w)->y()) << width;
    }
}

TEST_F(UpdateWindow, ControlsKeepTheirAnchoredEdges)
{
    Window w(settings());
    // The window opens at 500 x 200 but the pages may shrink only to 400 x 200.
    EXPECT_EQ(uwin::content(w), QSize(500, 200)); // the opening size
    EXPECT_EQ(uwin::pages(w)->minimumSize(), QSize(400, 200));
    // The title bar adds the program's name once.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Updates"));

    // How each edge pair follows a larger window: kept, moved with the far
    // edge, or stretched.
    enum Follows { kept, moved, stretched };
    struct Anchored {
        const char *page, *name;
        Follows across, down;
    } controls[] = {
        {"progressPage", "checkAgainButton", moved, moved},
        {"progressPage", "productPageButton", moved, moved},
        {"progressPage", "preferencesButton", kept, moved},
        {"logPage", "logViewer", stretched, stretched},
        {"logPage", "backButton", kept, kept},
        {"updatePage", "appIcon", kept, kept},
        {"updatePage", "updateTitle", stretched, kept},
        {"updatePage", "optionsButton", moved, kept},
        {"updatePage", "updateSubTitle", stretched, kept},
        {"updatePage", "changeInformation", stretched, stretched},
        {"updatePage", "downloadProgress", stretched, kept},
        {"updatePage", "buttonUpdateAction", moved, kept},
        {"preferencesPage", "backButton", kept, kept},
    };
    // Returns the shift of the near edge and of the far edge: kept gives (0, 0), moved (g, g),
    // stretched (0, g), so growing by 100 moves a button 100 right and widens a stretched viewer
    // by 100.
    const auto shifts = [](Follows f, int grown) {
        return std::make_pair(f == kept ? 0 : (f == moved ? grown : 0), f == kept ? 0 : grown);
    };
    // The design is read at 600 x 400, so growing to 700 x 500 adds the same 100 in both
    // directions, which expectFrames assumes by using one amount for both axes.
    w.size(600, 400);
    QList<QRect> design;
    for (const Anchored &a : controls)
        design << uwin::named(w, a.page, a.name)->geometry();
    // Each frame as laid out at 600 x 400, moved or stretched by what the window grew.
    const auto expectFrames = [&](int grown) {
        for (int i = 0; i < int(std::size(controls)); ++i) {
            const Anchored &a = controls[i];
            const auto [left, right] = shifts(a.across, grown);
            const auto [top, bottom] = shifts(a.down, grown);
            EXPECT_EQ(uwin::named(w, a.page, a.name)->geometry(), design[i].adjusted(left, top, right, bottom))
                << a.page << '/' << a.name << " grown by " << grown;
        }
    };
    w.size(700, 500);
    expectFrames(100);
    // Back at the design size, every frame is as it was.
    w.size(600, 400);
    // Back at the design size every frame must match again, so the re-flow keeps no leftover
    // offsets.
    expectFrames(0);
}

// ---- Progress page, log and Back ----

TEST_F(UpdateWindow, ErrorShowsIconMessageAndButtonsAndIsLogged)
{
    Window w(settings());
    // Only log lines added after this point are checked.
    const qsizetype before = QVUpdateEngineV9::updateLog().size();
    const QString message = QStringLiteral("line one\nline two\nline three");
    fail(w, QStringLiteral("Unable to check for new version"), message);
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    EXPECT_TRUE(uwin::progressWheel(w)->isHidden());
    EXPECT_FALSE(uwin::alertIcon(w)->isHidden());
    ASSERT_FALSE(uwin::alertIcon(w)->pixmap().isNull());
    for (QWidget *b : std::initializer_list<QWidget *>{uwin::checkAgainButton(w), uwin::productPageButton(w),
                                                       uwin::preferencesButton(w)})
        EXPECT_FALSE(b->isHidden());
    const int lineHeight = QFontMetrics(uwin::progressMessage(w)->font()).lineSpacing();
    EXPECT_GE(uwin::progressMessage(w)->height(), 3 * lineHeight);
    // Three lines of message need three line heights, with up to 8 px of slack.
    EXPECT_LE(uwin::progressMessage(w)->height(), 3 * lineHeight + 8);
    // The title is exactly as wide as its text, rounded up to whole pixels.
    EXPECT_EQ(uwin::progressTitle(w)->width(),
              int(std::ceil(QFontMetricsF(uwin::progressTitle(w)->font()).horizontalAdvance(uwin::progressTitle(w)->text()))));
    const QStringList log = QVUpdateEngineV9::updateLog().mid(before);
    ASSERT_EQ(log.size(), 1);
    // The log line has two spaces, "displayError", the title, "; " and the message with its line
    // breaks kept.
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("  displayError Unable to check for new version; ") + message));

    // A check puts the wheel back and hides the rest.
    server.stall = true;
    w->run();
    EXPECT_FALSE(uwin::progressWheel(w)->isHidden());
    for (QWidget *b : std::initializer_list<QWidget *>{uwin::alertIcon(w), uwin::checkAgainButton(w),
                                                       uwin::productPageButton(w), uwin::preferencesButton(w)})
        EXPECT_TRUE(b->isHidden());
}

TEST_F(UpdateWindow, LogPageTakesTheProgramsPalette)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // The program palette is changed before the window exists, so the log viewer must take it up
    // on creation.
    QApplication::setPalette(dark);
    {
        Window w(settings());
        uwin::type(w, Qt::Key_L, QStringLiteral("l"));
        ASSERT_EQ(uwin::pageShown(w), "logPage");
        EXPECT_EQ(uwin::logViewer(w)->palette().color(QPalette::Base), QColor(30, 30, 30));
        EXPECT_EQ(uwin::logViewer(w)->palette().color(QPalette::Text), QColor(230, 230, 230));
        EXPECT_EQ(uwin::logViewer(w)->frameShape(), QFrame::NoFrame);
    }
    // Put back so later tests see the original palette.
    QApplication::setPalette(before);
}

namespace {

// Opens the window's context menu and chooses the row with that text, or
// none when it is empty; returns the rows it offered.
QStringList contextMenu(QWidget *w, const QString &choose)
{
    QStringList offered;
    bool seen = false;
    // Run from a timer because sending the context-menu event does not return until the menu is
    // gone; the first visible menu among the top-level widgets is the one answered.
    const auto answer = [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(top);
            if (!menu || !menu->isVisible())
                continue;
            seen = true;
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions()) {
                offered << a->text();
                if (a->text() == choose)
                    chosen = a;
            }
            if (chosen) {
                menu->setActiveAction(chosen);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                // Return on the active row triggers it as a user's choice would; when no row
                // matches, the menu is closed and nothing is triggered.
                QApplication::sendEvent(menu, &enter);
            } else {
                menu->close();
            }
            return;
        }
    };
    // The 100 ms delay gives the menu time to appear.
    QTimer::singleShot(100, w, answer);
    // Never left open, should the menu not be found at first.
    QTimer::singleShot(3000, w, [&] {
        if (!seen)
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *menu = qobject_cast<QMenu *>(top))
                    menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w, &event);
    // Still unseen after the send means no menu ever appeared.
    if (!seen)
        ADD_FAILURE() << "no context menu was shown";
    return offered;
}

} // namespace

TEST_F(UpdateWindow, KeyLAndViewLogShowTheSharedLogAndBackReturns)
{
    Window w(settings());
    w.size(600, 200);
    QVUpdateEngineV9::addToLog(QStringLiteral("QVUpdateEngineV9.test first line"));

    // "k" is not bound, so the page stays.
    uwin::type(w, Qt::Key_K, QStringLiteral("k"));
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    uwin::type(w, Qt::Key_L, QStringLiteral("l"));
    ASSERT_EQ(uwin::pageShown(w), "logPage");
    // The log page grows the content to 500 high at once, not over time.
    EXPECT_EQ(uwin::content(w).height(), 500); // grown at once
    EXPECT_EQ(uwin::logViewer(w)->toPlainText(), QVUpdateEngineV9::updateLog().join(u'\n'));
    // The text passed to addToLog after the class prefix appears behind two spaces.
    EXPECT_TRUE(uwin::logViewer(w)->toPlainText().contains(QLatin1String("  test first line")));
    EXPECT_TRUE(uwin::logViewer(w)->isReadOnly());

    uwin::logBackButton(w)->click();
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    // Going back shrinks to 200 high over time, hence the wait.
    EXPECT_TRUE(updtest::waitFor([&] { return uwin::content(w).height() == 200; }, 2000))
        << uwin::content(w).height();

    // The context menu offers "View log..."; dismissed it does nothing, chosen it shows the log.
    w->show();
    EXPECT_EQ(contextMenu(w, QString()), QStringList{"View log..."});
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    EXPECT_EQ(contextMenu(w, QStringLiteral("View log...")), QStringList{"View log..."});
    EXPECT_EQ(uwin::pageShown(w), "logPage");
}

// Back from the log skips the preferences page and returns to the last page that was neither, here
// the update page.
TEST_F(UpdateWindow, BackAlwaysLeadsOutOfTheLogAndPreferencesPages)
{
    Window w(settings());
    ASSERT_TRUE(offer(w, offered()));
    ASSERT_EQ(uwin::pageShown(w), "updatePage");
    // Waits until the update page has reached its 600 x 500 size, so the final height check
    // measures the return from the log.
    ASSERT_TRUE(updtest::waitFor([&] { return uwin::content(w) == QSize(600, 500); }, 2000));
    uwin::optionRow(w, QStringLiteral("prefs"))->trigger();
    EXPECT_EQ(uwin::pageShown(w), "preferencesPage");
    uwin::type(w, Qt::Key_L, QStringLiteral("l")); // the "l" key on the preferences page
    EXPECT_EQ(uwin::pageShown(w), "logPage");
    uwin::logBackButton(w)->click();
    EXPECT_EQ(uwin::pageShown(w), "updatePage");
    EXPECT_TRUE(updtest::waitFor([&] { return uwin::content(w).height() == 500; }, 2000)) << uwin::content(w).height();
}

// ---- Preferences page ----

TEST_F(UpdateWindow, PreferencesPageShowsTheStoredChoicesAndStoresOnlyTheUsers)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30), Qt::LocalTime);
    // A fixed clock keeps the relative dates stable across cases.
    UpdateShared::setClock([now] { return now; });
    struct Case {
        std::int64_t frequency;
        std::optional<QDateTime> last;
        QString row, next;
    } cases[] = {
        {UpdatePreferences::weekly, std::nullopt, "Weekly", TAV2020::relativeDate(now.addDays(7), now)},
        {UpdatePreferences::weekly, now.addDays(-8), "Weekly", "Yesterday"},
        {UpdatePreferences::monthly, now.addDays(-27), "Monthly", "Tomorrow"},
        {UpdatePreferences::daily, now.addDays(-30), "Daily", "Tomorrow"},
        {UpdatePreferences::everyLaunch, std::nullopt, "Every Launch", "Next Launch"},
        {UpdatePreferences::never, std::nullopt, "Never", "Never"},
    };
    for (const Case &c : cases) {
        // Each case starts from no stored map at all.
        Preferences::remove(QStringLiteral("QVUpdateEngineV9"));
        UpdatePreferences::setFrequency(c.frequency);
        UpdatePreferences::setShowPrereleases(true);
        if (c.last)
            UpdatePreferences::setLastUpdateCheck(*c.last);
        Window w(settings());
        openPreferences(w);
        EXPECT_EQ(uwin::prefsFrequencyMenu(w)->currentText(), c.row) << c.row.toStdString();
        EXPECT_TRUE(uwin::prefsIncludePrereleases(w)->isChecked());
        // Weekly with a check 8 days ago shows "Yesterday", monthly 27 days ago shows "Tomorrow",
        // and daily shows "Tomorrow" even 30 days after the last check.
        EXPECT_EQ(uwin::prefsNextCheckDate(w)->text(), c.next) << c.row.toStdString();
        EXPECT_EQ(UpdatePreferences::frequency(), c.frequency);
        // Opening the page must not rewrite the stored choices.
        EXPECT_TRUE(UpdatePreferences::showPrereleases());
    }

    // The user's choices are stored at once.
    UpdatePreferences::setFrequency(UpdatePreferences::weekly);
    UpdatePreferences::setShowPrereleases(false);
    Window w(settings());
    openPreferences(w);
    // The page sizes the content to end 20 px below the Reset cache button.
    EXPECT_TRUE(updtest::waitFor(
        [&] {
            return uwin::content(w).height()
                == uwin::prefsResetCache(w)->y() + uwin::prefsResetCache(w)->height() + 20;
        },
        2000));
    // Choosing a row stores the frequency at once and updates the next-check date.
    uwin::prefsFrequencyMenu(w)->setCurrentIndex(uwin::prefsFrequencyMenu(w)->findText(QStringLiteral("Daily")));
    EXPECT_EQ(UpdatePreferences::frequency(), UpdatePreferences::daily);
    EXPECT_EQ(uwin::prefsNextCheckDate(w)->text(), QStringLiteral("Tomorrow"));
    uwin::prefsIncludePrereleases(w)->click();
    EXPECT_TRUE(UpdatePreferences::showPrereleases());
    // The data tag of each frequency row, in row order; -1 marks a row with no data.
    const QList<int> tags = {3, 2, 0, 1, -1, 4};
    for (int i = 0; i < uwin::prefsFrequencyMenu(w)->count(); ++i)
        EXPECT_EQ(uwin::prefsFrequencyMenu(w)->itemData(i).isValid() ? uwin::prefsFrequencyMenu(w)->itemData(i).toInt()
                                                                     : -1,
                  tags[i]);
}

// ---- Options pull-down ----

TEST_F(UpdateWindow, OptionsRowsForEachKindOfItem)
{
    // An archive at hand: a file of the item's size and fingerprint.
    const QString atHand = updtest::scratchHome() + QStringLiteral("/tallowmere_2.1.deb");
    {
        QFile f(atHand);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A 1000-byte file whose size and fingerprint an item can quote to count as already
        // downloaded.
        f.write(QByteArray(1000, 'x'));
    }
    QString fingerprint, reason;
    ASSERT_TRUE(UpdateVerifier::createFileHASH(atHand, updtest::fingerprintKey(), fingerprint, reason)) << reason.toStdString();

    // Every item's rows end with these, whatever else it offers.
    const QString tail = QStringLiteral("Update Later (later)|-|Ignore this version (ignore)|-|Preferences (prefs)");
    struct Case {
        const char *name;
        QJsonObject item;
        bool archiveAtHand;
        QString ignored;
        QString rows;
    } cases[] = {
        {"no size, no address", offered({}, {"u", "c"}), false, "", tail},
        {"no size, an address", offered({{"u", "https://example.com/t.deb"}}, {"c"}), false, "",
         "Update Now (now)|-|" + tail},
        {"negative size, an address", offered({{"u", "https://example.com/t.deb"}, {"c", -5}}), false, "",
         "Update Now (now)|-|" + tail},
        {"a size", offered({{"u", "https://example.com/t.deb"}, {"c", 1000}}), false, "",
         "Update Now (now)|Download this update... (download)|-|" + tail},
        {"a size, archive at hand", offered({{"u", "https://example.com/t.deb"}, {"c", 1000}, {"h", fingerprint}}),
         true, "", "Update Now (now)|Save this update... (moveUpdateFile)|-|" + tail},
        {"ignored", offered({}, {"u", "c"}), false, "h1",
         "Update Later (later)|-|Ignore this version (ignore) [x]|-|Preferences (prefs)"},
    };
    for (const Case &c : cases) {
        // Set before the window is made, so the check reads them.
        UpdatePreferences::setLastDownloadedFile(c.archiveAtHand ? std::optional<QString>(atHand) : std::nullopt);
        UpdatePreferences::setIgnoreUpdateID(c.ignored);
        Window w(settings());
        ASSERT_TRUE(offer(w, c.item)) << c.name;
        // Whether the archive at hand matches is weighed apart; the rows follow.
        updtest::waitFor([&] { return rows(w).join(u'|') == c.rows; }, 3000);
        EXPECT_EQ(rows(w).join(u'|'), c.rows) << c.name;
        EXPECT_EQ(uwin::optionsButton(w)->text(), QStringLiteral("Options"));
    }
}

TEST_F(UpdateWindow, UpdateNowWithoutSizeOpensOnlyWebAddresses)
{
    struct Case {
        QString address;
        bool opened;
    } cases[] = {{"https://example.com/t.deb", true},
                 {"http://example.com/t.deb", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}};
    for (const Case &c : cases) {
        opened.clear();
        Window w(settings());
        // No size is given, so "now" may only open the address.
        ASSERT_TRUE(offer(w, offered({{"u", c.address}}, {"c"}))) << c.address.toStdString();
        QAction *now = uwin::optionRow(w, QStringLiteral("now"));
        ASSERT_TRUE(now);
        now->trigger();
        // Only http and https addresses are handed to the desktop; file and javascript addresses
        // are dropped.
        EXPECT_EQ(opened, c.opened ? QStringList{c.address} : QStringList{}) << c.address.toStdString();
        EXPECT_EQ(uwin::pageShown(w), "updatePage");
        // Nothing downloads.
        EXPECT_FALSE(w->check()->download()->isDownloading());
        // The download stays at the offered stage and nothing starts.
        EXPECT_EQ(w->check()->download()->stage(), UpdateCheck::DownloadStage::offered);
    }
}

TEST_F(UpdateWindow, IgnoreAsksFirstAndChoosingAgainRecordsThePendingUpdate)
{
    Window w(settings());
    ASSERT_TRUE(offer(w, offered()));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());

    // Declining the question leaves nothing stored and the update still counts as available.
    answer = false;
    uwin::optionRow(w, QStringLiteral("ignore"))->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("Are you sure you want to ignore this version?|You will no longer be notified about this "
                             "update, \nthis update will still appear when selecting \"Check for Updates...\" from "
                             "the Help menu.|Ignore"));
    EXPECT_EQ(UpdatePreferences::ignoreUpdateID(), QString());
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());

    answer = true;
    uwin::optionRow(w, QStringLiteral("ignore"))->trigger();
    EXPECT_EQ(questions.size(), 2);
    // Accepting stores the offered item's ID, which is no longer counted as available.
    EXPECT_EQ(UpdatePreferences::ignoreUpdateID(), QStringLiteral("h1"));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
    EXPECT_TRUE(uwin::optionRow(w, QStringLiteral("ignore"))->isChecked());

    // Chosen again: no question, the check mark goes and the update is pending again.
    uwin::optionRow(w, QStringLiteral("ignore"))->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(UpdatePreferences::ignoreUpdateID(), QString());
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    // Clearing the mark records the item's date text as the pending-update notice.
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QStringLiteral("2026-12-10 09:00:00"));
    EXPECT_FALSE(uwin::optionRow(w, QStringLiteral("ignore"))->isChecked());
}

TEST_F(UpdateWindow, PreferencesRowAndLaterRow)
{
    Window w(settings());
    ASSERT_TRUE(offer(w, offered()));
    uwin::optionRow(w, QStringLiteral("prefs"))->trigger();
    EXPECT_EQ(uwin::pageShown(w), "preferencesPage");
    uwin::prefsBackButton(w)->click();
    EXPECT_EQ(uwin::pageShown(w), "updatePage");

    // Shown first so that Later has a visible window to close, and the window is then deleted.
    w->show();
    uwin::optionRow(w, QStringLiteral("later"))->trigger();
    EXPECT_TRUE(updtest::waitFor([&] { return w.w.isNull(); }, 2000));
}

TEST_F(UpdateWindow, ProductPageOpensOnePage)
{
    Window w(settings());
    fail(w);
    uwin::productPageButton(w)->click();
    ASSERT_EQ(opened.size(), 1);
    // The product address is used when set, otherwise the publisher address; setProductPageURL
    // overrides both.
    const QString expected = !TAV2020::infoProductURL().isEmpty() ? TAV2020::infoProductURL()
                                                                  : TAV2020::infoPublisherURL();
    EXPECT_EQ(QUrl(opened[0]), QUrl(expected));
    w->setProductPageURL(QStringLiteral("https://example.com/own"));
    uwin::productPageButton(w)->click();
    EXPECT_EQ(opened.last(), QStringLiteral("https://example.com/own"));
}

TEST_F(UpdateWindow, NotesLinksOpenOnlyWebAndMailAddresses)
{
    Window w(settings());
    const char *addresses[] = {"https://example.com/a", "mailto:someone@example.com", "file:///etc/passwd",
                               "javascript:alert(1)", "ftp://example.com/x"};
    for (const char *address : addresses)
        emit uwin::changeInformation(w)->anchorClicked(QUrl(QString::fromLatin1(address)));
    // Only https and mailto links pass; file, javascript and ftp are dropped.
    EXPECT_EQ(opened, QStringList({"https://example.com/a", "mailto:someone@example.com"}));
}

// ---- Closing during a download ----

TEST_F(UpdateWindow, ClosingDuringADownloadAsks)
{
    TestServer archive;
    // A separate server that stalls keeps the download running for the whole test.
    archive.stall = true;
    Window w(settings());
    ASSERT_TRUE(offer(w, offered({{"u", archive.url("/tallowmere_2.1.deb")}, {"c", 1000}})));
    w->show();
    uwin::optionRow(w, QStringLiteral("now"))->trigger();
    ASSERT_TRUE(w->check()->download()->isDownloading());
    EXPECT_FALSE(uwin::buttonUpdateAction(w)->isHidden());
    EXPECT_EQ(uwin::buttonUpdateAction(w)->text(), QVUpdateEngineV9::kCaptionCancel());
    EXPECT_FALSE(uwin::downloadProgress(w)->isHidden());
    EXPECT_TRUE(uwin::changeInformation(w)->isHidden());
    // During a download the action button reads Cancel, the progress bar shows, and the notes and
    // the Options button are hidden.
    EXPECT_TRUE(uwin::optionsButton(w)->isHidden());

    answer = false;
    w->close();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Are you sure you wish to Close the current download?|You can restart it "
                                           "at any time, by selecting \"Check for Updates...\" from the \"Help\" "
                                           "menu.|Close"));
    // The events are spun briefly, so a window that was wrongly closed would have been deleted by
    // the time of the check.
    updtest::spin(50);
    ASSERT_TRUE(w.w);
    EXPECT_TRUE(w->isVisible());

    answer = true;
    // Once the question is accepted, the close goes ahead and the window is deleted.
    w->close();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(updtest::waitFor([&] { return w.w.isNull(); }, 2000));
}

TEST_F(UpdateWindow, ClosingWithoutADownloadDoesNotAsk)
{
    Window w(settings());
    w->show();
    w->close();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(updtest::waitFor([&] { return w.w.isNull(); }, 2000));
}

// Tab goes round the controls of each page, and each shows that it has the
// focus: its picture with the focus differs from its picture without.
TEST_F(UpdateWindow, EveryControlTabReachesShowsItsFocus)
{
    // The program's style is put in force, since that style draws the focus under test.
    const tmtest::ProgramStyleInForce style;
    Window w(settings());
    w->show();
    // Presses Tab at the focused widget, or at the window when nothing has focus, at most 40
    // times, and stops when focus is lost or returns to a widget already reached, so one round of
    // the chain is collected.
    const auto tabChain = [&w] {
        QList<QWidget *> reached;
        for (int i = 0; i < 40; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(focus ? focus : static_cast<QWidget *>(w), &tab);
            focus = QApplication::focusWidget();
            if (!focus || reached.contains(focus))
                break;
            reached << focus;
        }
        return reached;
    };
    const struct {
        const char *page;
        std::function<void()> show;
        const char *shown;
    } pages[] = {
        {"update page", [&] { ASSERT_TRUE(offer(w, offered({{"i", QStringLiteral("* See https://example.com/notes")}}))); },
         "updatePage"},
        {"log page", [&] { uwin::type(w, Qt::Key_L, QStringLiteral("l")); }, "logPage"},
        {"error page", [&] { fail(w); }, "progressPage"},
        {"preferences page", [&] { uwin::preferencesButton(w)->click(); }, "preferencesPage"},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.page);
        page.show();
        ASSERT_EQ(uwin::pageShown(w), page.shown);
        // The window comes forward again (the update page shows it anew).
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(updtest::waitFor([&] { return QApplication::activeWindow() == w; }));
        const QList<QWidget *> reached = tabChain();
        EXPECT_FALSE(reached.isEmpty());
        for (QWidget *control : reached) {
            const std::string name = control->objectName().toStdString() + " (" + control->metaObject()->className() + ")";
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus()) << name;
            const QImage focused = control->grab().toImage();
            // Focus moves to the page stack so the same control can be pictured without it;
            // identical pictures mean the focus is not drawn.
            uwin::pages(w)->setFocus(Qt::OtherFocusReason);
            ASSERT_FALSE(control->hasFocus()) << name;
            EXPECT_NE(focused, control->grab().toImage()) << name << " shows no focus";
        }
    }
}
