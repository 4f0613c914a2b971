// The update window as a user meets it: the progress page's states and
// their header at each width, the preferences block, the controls that keep
// their edges as the window is resized, the log and preferences pages with
// Back, the options pull-down for each kind of item and its rows, the close
// question during a download, and every text whole at the default font. The
// window is driven through its check and read through its controls' names.
#include "engine_fixture.h"
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"
#include "update_window_view.h"

#include "app_shell/app_info.h"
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
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <utility>

using namespace updtest;

namespace {

// A window of its own (not the shared one), closed at the end of the test.
struct Window {
    explicit Window(const UpdateCheck::Settings &settings) : w(new QVUpdateEngineV9(settings)) {}
    ~Window()
    {
        if (w)
            delete w.data();
    }
    QVUpdateEngineV9 *operator->() const { return w; }
    operator QVUpdateEngineV9 *() const { return w; }
    // Resizes the content as the window's frame would: the width alone, or both sides.
    void width(int width) const { uwin::resizeContent(w, width); }
    void size(int width, int height) const { uwin::resizeContent(w, width, height); }
    QPointer<QVUpdateEngineV9> w;
};

// An item for this computer, with these fields changed and those left out.
QJsonObject offered(std::initializer_list<std::pair<const char *, QJsonValue>> changes = {},
                    std::initializer_list<const char *> without = {})
{
    QJsonObject o = updtest::item(QStringLiteral("2.1"), "2026-12-10 09:00:00");
    for (const auto &[key, value] : changes)
        o.insert(QString::fromLatin1(key), value);
    for (const char *key : without)
        o.remove(QString::fromLatin1(key));
    return o;
}

// The rows of the options pull-down: texts ("-" for a separator), with
// "[x]" after a checked row and the tag in brackets.
QStringList rows(const QVUpdateEngineV9 *w)
{
    QStringList out;
    for (const QAction *a : uwin::optionsButton(w)->menu()->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString row = a->text() + QStringLiteral(" (") + a->data().toString() + u')';
        if (a->isChecked())
            row += QStringLiteral(" [x]");
        if (!a->isEnabled())
            row += QStringLiteral(" [disabled]");
        out << row;
    }
    return out;
}

class UpdateWindow : public UpdateEngine {
protected:
    void SetUp() override
    {
        UpdateEngine::SetUp();
        QVUpdateEngineV9::resetServices();
        QVUpdateEngineV9::services().openURL = [this](const QUrl &url) { opened << url.toString(); };
        QVUpdateEngineV9::services().ask = [this](QWidget *, const QString &message, const QString &explanation,
                                                   const QString &action, std::function<void(bool)> done) {
            questions << message + u'|' + explanation + u'|' + action;
            done(answer);
        };
    }
    void TearDown() override
    {
        QVUpdateEngineV9::resetServices();
        UpdateEngine::TearDown();
    }

    // Runs the window's check against a description of the one item; true
    // when the check offers it.
    bool offer(const Window &w, const QJsonObject &item)
    {
        QDir(cachesFolder()).removeRecursively();
        server.body = description({item});
        w->run();
        return ended(*w->check()) && w->check()->state() == UpdateCheck::State::updateFound;
    }

    // The error state, as a check that failed ends in.
    static void fail(const Window &w, const QString &title = QStringLiteral("Unable to check for new version"),
                     const QString &message = QStringLiteral("The server did not answer in time."))
    {
        w->check()->raiseError(title, message);
    }

    // The preferences page, reached from the error state's Preferences button.
    static void openPreferences(const Window &w)
    {
        fail(w);
        uwin::preferencesButton(w)->click();
        ASSERT_EQ(uwin::pageShown(w), "preferencesPage");
    }

    QStringList opened;
    QStringList questions;
    bool answer = true;
};

} // namespace

// ---- Re-flow ----

TEST_F(UpdateWindow, ProgressHeaderFollowsTheStateAndTheWidth)
{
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
        server.stall = c.state == checking;
        Window w(settings());
        w.width(c.width);
        if (c.state == error) {
            fail(w);
        } else {
            QDir(cachesFolder()).removeRecursively();
            server.body = description({item("2.1", c.state == noUpdate ? kBuilt : "2026-12-10 09:00:00")});
            w->run();
            if (c.state == noUpdate) {
                ASSERT_TRUE(ended(*w->check())) << c.name;
            }
        }
        // The same at the state's width and after the window grew.
        for (int width : {c.width, 800}) {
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
                EXPECT_LE(title->x() + title->width(), width - icon->x()) << at;
                EXPECT_EQ(align, int(Qt::AlignLeft)) << at;
                break;
            case noUpdate:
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
    for (int width : {600, 400, 601}) {
        Window w(settings());
        openPreferences(w);
        w.width(width);
        const QLabel *frequency = uwin::named<QLabel>(w, "preferencesPage", "prefsLabel0");
        const QWidget *menu = uwin::prefsFrequencyMenu(w);
        // The labels, the gap and the fields centred as one block.
        const int block = frequency->width() + 12 + menu->width();
        EXPECT_NEAR(frequency->x(), (width - block) / 2, 1) << width;
        for (const char *name : {"prefsLabel1", "prefsLabel2", "prefsLabel3"})
            EXPECT_EQ(uwin::named(w, "preferencesPage", name)->x(), frequency->x()) << name << ' ' << width;
        for (const QWidget *field : std::initializer_list<const QWidget *>{
                 menu, uwin::prefsIncludePrereleases(w), uwin::prefsLastDataUpdate(w), uwin::prefsNextCheckDate(w)})
            EXPECT_EQ(field->x(), frequency->x() + frequency->width() + 12) << width;
        // The buttons one above the other, centred.
        const QPushButton *again = uwin::prefsCheckAgain(w);
        EXPECT_NEAR(again->x(), (width - again->width()) / 2, 1) << width;
        EXPECT_EQ(uwin::prefsResetCache(w)->x(), again->x()) << width;
        EXPECT_LT(again->y(), uwin::prefsResetCache(w)->y()) << width;
    }
}

TEST_F(UpdateWindow, ControlsKeepTheirAnchoredEdges)
{
    Window w(settings());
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
    const auto shifts = [](Follows f, int grown) {
        return std::make_pair(f == kept ? 0 : (f == moved ? grown : 0), f == kept ? 0 : grown);
    };
    w.size(600, 400);
    QList<QRect> design;
    for (const Anchored &a : controls)
        design << uwin::named(w, a.page, a.name)->geometry();
    // Each frame as the design's, moved or stretched by what the window grew.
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
    expectFrames(0);
}

// ---- Progress page, log and Back ----

TEST_F(UpdateWindow, ErrorShowsIconMessageAndButtonsAndIsLogged)
{
    Window w(settings());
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
    EXPECT_LE(uwin::progressMessage(w)->height(), 3 * lineHeight + 8);
    EXPECT_EQ(uwin::progressTitle(w)->width(),
              int(std::ceil(QFontMetricsF(uwin::progressTitle(w)->font()).horizontalAdvance(uwin::progressTitle(w)->text()))));
    const QStringList log = QVUpdateEngineV9::updateLog().mid(before);
    ASSERT_EQ(log.size(), 1);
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
    QApplication::setPalette(dark);
    {
        Window w(settings());
        uwin::type(w, Qt::Key_L, QStringLiteral("l"));
        ASSERT_EQ(uwin::pageShown(w), "logPage");
        EXPECT_EQ(uwin::logViewer(w)->palette().color(QPalette::Base), QColor(30, 30, 30));
        EXPECT_EQ(uwin::logViewer(w)->palette().color(QPalette::Text), QColor(230, 230, 230));
        EXPECT_EQ(uwin::logViewer(w)->frameShape(), QFrame::NoFrame);
    }
    QApplication::setPalette(before);
}

namespace {

// Opens the window's context menu and chooses the row with that text, or
// none when it is empty; returns the rows it offered.
QStringList contextMenu(QWidget *w, const QString &choose)
{
    QStringList offered;
    bool seen = false;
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
                QApplication::sendEvent(menu, &enter);
            } else {
                menu->close();
            }
            return;
        }
    };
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

    uwin::type(w, Qt::Key_K, QStringLiteral("k"));
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    uwin::type(w, Qt::Key_L, QStringLiteral("l"));
    ASSERT_EQ(uwin::pageShown(w), "logPage");
    EXPECT_EQ(uwin::content(w).height(), 500); // grown at once
    EXPECT_EQ(uwin::logViewer(w)->toPlainText(), QVUpdateEngineV9::updateLog().join(u'\n'));
    EXPECT_TRUE(uwin::logViewer(w)->toPlainText().contains(QLatin1String("  test first line")));
    EXPECT_TRUE(uwin::logViewer(w)->isReadOnly());

    uwin::logBackButton(w)->click();
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    EXPECT_TRUE(updtest::waitFor([&] { return uwin::content(w).height() == 200; }, 2000))
        << uwin::content(w).height();

    // The context menu offers "View log..."; dismissed it does nothing, chosen it shows the log.
    w->show();
    EXPECT_EQ(contextMenu(w, QString()), QStringList{"View log..."});
    EXPECT_EQ(uwin::pageShown(w), "progressPage");
    EXPECT_EQ(contextMenu(w, QStringLiteral("View log...")), QStringList{"View log..."});
    EXPECT_EQ(uwin::pageShown(w), "logPage");
}

TEST_F(UpdateWindow, BackAlwaysLeadsOutOfTheLogAndPreferencesPages)
{
    Window w(settings());
    ASSERT_TRUE(offer(w, offered()));
    ASSERT_EQ(uwin::pageShown(w), "updatePage");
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
        Preferences::remove(QStringLiteral("QVUpdateEngineV9"));
        UpdatePreferences::setFrequency(c.frequency);
        UpdatePreferences::setShowPrereleases(true);
        if (c.last)
            UpdatePreferences::setLastUpdateCheck(*c.last);
        Window w(settings());
        openPreferences(w);
        EXPECT_EQ(uwin::prefsFrequencyMenu(w)->currentText(), c.row) << c.row.toStdString();
        EXPECT_TRUE(uwin::prefsIncludePrereleases(w)->isChecked());
        EXPECT_EQ(uwin::prefsNextCheckDate(w)->text(), c.next) << c.row.toStdString();
        EXPECT_EQ(UpdatePreferences::frequency(), c.frequency);
        EXPECT_TRUE(UpdatePreferences::showPrereleases());
    }

    // The user's choices are stored at once.
    UpdatePreferences::setFrequency(UpdatePreferences::weekly);
    UpdatePreferences::setShowPrereleases(false);
    Window w(settings());
    openPreferences(w);
    EXPECT_TRUE(updtest::waitFor(
        [&] {
            return uwin::content(w).height()
                == uwin::prefsResetCache(w)->y() + uwin::prefsResetCache(w)->height() + 20;
        },
        2000));
    uwin::prefsFrequencyMenu(w)->setCurrentIndex(uwin::prefsFrequencyMenu(w)->findText(QStringLiteral("Daily")));
    EXPECT_EQ(UpdatePreferences::frequency(), UpdatePreferences::daily);
    EXPECT_EQ(uwin::prefsNextCheckDate(w)->text(), QStringLiteral("Tomorrow"));
    uwin::prefsIncludePrereleases(w)->click();
    EXPECT_TRUE(UpdatePreferences::showPrereleases());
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
        f.write(QByteArray(1000, 'x'));
    }
    QString fingerprint, reason;
    ASSERT_TRUE(UpdateVerifier::createFileHASH(atHand, fingerprint, reason)) << reason.toStdString();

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
        ASSERT_TRUE(offer(w, offered({{"u", c.address}}, {"c"}))) << c.address.toStdString();
        QAction *now = uwin::optionRow(w, QStringLiteral("now"));
        ASSERT_TRUE(now);
        now->trigger();
        EXPECT_EQ(opened, c.opened ? QStringList{c.address} : QStringList{}) << c.address.toStdString();
        EXPECT_EQ(uwin::pageShown(w), "updatePage");
        // Nothing downloads.
        EXPECT_FALSE(w->check()->isDownloading());
        EXPECT_EQ(w->check()->downloadStage(), UpdateCheck::DownloadStage::offered);
    }
}

TEST_F(UpdateWindow, IgnoreAsksFirstAndChoosingAgainRecordsThePendingUpdate)
{
    Window w(settings());
    ASSERT_TRUE(offer(w, offered()));
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());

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
    EXPECT_EQ(UpdatePreferences::ignoreUpdateID(), QStringLiteral("h1"));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
    EXPECT_TRUE(uwin::optionRow(w, QStringLiteral("ignore"))->isChecked());

    // Chosen again: no question, the check mark goes and the update is pending again.
    uwin::optionRow(w, QStringLiteral("ignore"))->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(UpdatePreferences::ignoreUpdateID(), QString());
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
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
    EXPECT_EQ(opened, QStringList({"https://example.com/a", "mailto:someone@example.com"}));
}

// ---- Closing during a download ----

TEST_F(UpdateWindow, ClosingDuringADownloadAsks)
{
    TestServer archive;
    archive.stall = true;
    Window w(settings());
    ASSERT_TRUE(offer(w, offered({{"u", archive.url("/tallowmere_2.1.deb")}, {"c", 1000}})));
    w->show();
    uwin::optionRow(w, QStringLiteral("now"))->trigger();
    ASSERT_TRUE(w->check()->isDownloading());
    EXPECT_FALSE(uwin::buttonUpdateAction(w)->isHidden());
    EXPECT_EQ(uwin::buttonUpdateAction(w)->text(), QVUpdateEngineV9::kCaptionCancel());
    EXPECT_FALSE(uwin::downloadProgress(w)->isHidden());
    EXPECT_TRUE(uwin::changeInformation(w)->isHidden());
    EXPECT_TRUE(uwin::optionsButton(w)->isHidden());

    answer = false;
    w->close();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Are you sure you wish to Close the current download?|You can restart it "
                                           "at any time, by selecting \"Check for Updates...\" from the \"Help\" "
                                           "menu.|Close"));
    updtest::spin(50);
    ASSERT_TRUE(w.w);
    EXPECT_TRUE(w->isVisible());

    answer = true;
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

// ---- Texts ----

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
