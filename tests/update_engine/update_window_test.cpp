// The update window: the re-flow of the progress header and the preferences
// block, the controls' frames and anchors, the progress page's states, the
// log and preferences pages with Back, the options pull-down for each kind
// of item and its rows, the close question during a download, and every
// text whole at the default font.
#include "test_env.h"
#include "test_pki.h"
#include "test_server.h"

#include "app_shell/app_info.h"
#include "services/preferences.h"
#include "ui_components/progress_wheel.h"
#include "update_engine/update_engine.h"
#include "update_engine/update_install.h"
#include "update_engine/update_preferences.h"
#include "update_engine/update_window_log.h"
#include "update_engine/update_window_offer.h"
#include "update_engine/update_window_prefs.h"
#include "update_engine/update_window_progress.h"
#include "utilities/formatting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

// A window of its own (not the shared one), closed at the end of the test.
struct Window {
    Window() : w(new QVUpdateEngineV9) {}
    ~Window()
    {
        if (w)
            delete w.data();
    }
    QVUpdateEngineV9 *operator->() const { return w; }
    QVUpdateEngineV9 &operator*() const { return *w; }
    // Sets the content width, keeping the height, and lays out.
    void width(int width) const
    {
        w->resize(width, w->height());
        w->updateLayout();
    }
    void size(int width, int height) const
    {
        w->resize(width, w->height() - w->contentHeight() + height);
        w->updateLayout();
    }
    QPointer<QVUpdateEngineV9> w;
};

QJsonObject item(QJsonObject extra = {})
{
    QJsonObject o{{"h", "h1"}, {"v", "2.1"}, {"b", "2026-12-10 09:00:00"},
                  {"i", "# Version 2.1\n* Faster resets\n^ https://example.com/tallowmere.deb"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The rows of the options pull-down: texts ("-" for a separator), with
// "[x]" after a checked row and the tag in brackets.
QStringList rows(const QVUpdateEngineV9 &w)
{
    QStringList out;
    for (const QAction *a : w.offerPanel()->optionsButton->menu()->actions()) {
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

QAction *row(const QVUpdateEngineV9 &w, const QString &tag)
{
    for (QAction *a : w.offerPanel()->optionsButton->menu()->actions())
        if (a->data().toString() == tag)
            return a;
    return nullptr;
}

class UpdateWindow : public updtest::UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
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
        UpdateTest::TearDown();
    }

    QStringList opened;
    QStringList questions;
    bool answer = true;
};

} // namespace

// ---- Re-flow ----

TEST_F(UpdateWindow, ProgressHeaderFollowsTheStateAndTheWidth)
{
    enum State { checking, error, neither };
    struct Case {
        const char *name;
        State state;
        int width;
        int titleLeft, titleWidth; // before the call
        int wheelLeft, newTitleLeft, newTitleWidth;
        int secondTitleWidth; // after a second call at the same width
    } cases[] = {
        {"checking at 600", checking, 600, 64, 200, 178, 222, 200, 200},
        {"checking at 601", checking, 601, 64, 200, 178, 222, 200, 200},
        {"checking at the minimum, wider title", checking, 400, 64, 545, -94, -50, 545, 545},
        // The title ends 20 points before the right edge from the first call on.
        {"neither wheel nor icon", neither, 600, 64, 300, -24, 20, 560, 560},
        {"error after the centred layout", error, 600, 222, 200, 20, 64, 516, 516},
        {"error at the minimum", error, 400, 222, 200, 20, 64, 316, 316},
    };
    for (const Case &c : cases) {
        Window w;
        w.width(c.width);
        w->progressPanel()->ProgressWheel1->setVisible(c.state == checking);
        w->progressPanel()->alertIcon->setVisible(c.state == error);
        w->progressPanel()->progressTitle->setGeometry(c.titleLeft, 20, c.titleWidth, 32);
        w->progressPanel()->ProgressWheel1->move(99, 20);
        w->updateLayout();
        EXPECT_EQ(w->progressPanel()->ProgressWheel1->x(), c.wheelLeft) << c.name;
        EXPECT_EQ(w->progressPanel()->progressTitle->x(), c.newTitleLeft) << c.name;
        EXPECT_EQ(w->progressPanel()->progressTitle->width(), c.newTitleWidth) << c.name;
        EXPECT_EQ(w->progressPanel()->alertIcon->pos(), w->progressPanel()->ProgressWheel1->pos()) << c.name;
        if (c.state == checking) {
            EXPECT_EQ(w->progressPanel()->progressMessage->x(), c.titleLeft) << c.name;
            EXPECT_EQ(w->progressPanel()->progressMessage->width(), c.titleWidth) << c.name;
            EXPECT_EQ(w->progressPanel()->progressTitle->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft)
                << c.name;
        } else {
            EXPECT_EQ(w->progressPanel()->progressTitle->alignment() & Qt::AlignHorizontal_Mask,
                      c.state == error ? Qt::AlignLeft : Qt::AlignHCenter)
                << c.name;
        }
        w->updateLayout();
        EXPECT_EQ(w->progressPanel()->progressTitle->width(), c.secondTitleWidth) << c.name;
    }
}

TEST_F(UpdateWindow, CheckingTitleStaysCentredWhenTheWindowGrows)
{
    Window w;
    w.width(600);
    w->progressPanel()->progressTitle->setText(QStringLiteral("Checking for updates..."));
    w->updateProgress();
    const int gap = w->progressPanel()->progressTitle->x() - (w->progressPanel()->ProgressWheel1->x() + 32);
    EXPECT_EQ(gap, 12);
    const int groupWidth =
        w->progressPanel()->ProgressWheel1->width() + 12 + w->progressPanel()->progressTitle->width();
    w.width(800);
    EXPECT_EQ(w->progressPanel()->ProgressWheel1->x(), (800 - groupWidth) / 2);
    EXPECT_EQ(w->progressPanel()->progressTitle->x(), w->progressPanel()->ProgressWheel1->x() + 32 + 12);
}

TEST_F(UpdateWindow, PreferencesBlockIsCentred)
{
    struct Case {
        int width, labels, fields, buttons;
    } cases[] = {{600, 144, 286, 245}, {400, 44, 186, 145}, {601, 144, 286, 245}};
    for (const Case &c : cases) {
        Window w;
        w.width(c.width);
        for (QLabel *label : w->preferencesPanel()->prefsLabel)
            EXPECT_EQ(label->x(), c.labels) << c.width;
        for (QWidget *field : std::initializer_list<QWidget *>{
                 w->preferencesPanel()->prefsFrequencyMenu, w->preferencesPanel()->prefsIncludePrereleases,
                 w->preferencesPanel()->PrefsLastDataUpdate, w->preferencesPanel()->prefsNextCheckDate})
            EXPECT_EQ(field->x(), c.fields) << c.width;
        EXPECT_EQ(w->preferencesPanel()->checkAgainButton->x(), c.buttons) << c.width;
        EXPECT_EQ(w->preferencesPanel()->prefsResetCache->x(), c.buttons) << c.width;
    }
}

TEST_F(UpdateWindow, ControlsKeepTheirAnchoredEdges)
{
    Window w;
    EXPECT_EQ(w->contentWidth(), 500); // the opening size
    EXPECT_EQ(w->contentHeight(), 200);
    EXPECT_EQ(w->PagePanel1->minimumSize(), QSize(400, 200));
    // The title bar adds the program's name once.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Updates"));
    struct Frame {
        QWidget *control;
        QRect at600x400, at700x500;
    } frames[] = {
        {w->progressPanel()->checkAgainButton, {470, 360, 110, 20}, {570, 460, 110, 20}},
        {w->progressPanel()->productPageButton, {348, 360, 110, 20}, {448, 460, 110, 20}},
        {w->progressPanel()->preferencesButton, {20, 360, 100, 20}, {20, 460, 100, 20}},
        {w->logPanel()->logViewer, {0, 46, 600, 354}, {0, 46, 700, 454}},
        {w->logPanel()->backButton, {20, 13, 70, 20}, {20, 13, 70, 20}},
        {w->offerPanel()->appIcon, {20, 20, 48, 48}, {20, 20, 48, 48}},
        {w->offerPanel()->updateTitle, {80, 23, 398, 20}, {80, 23, 498, 20}},
        {w->offerPanel()->optionsButton, {490, 23, 90, 26}, {590, 23, 90, 26}},
        {w->offerPanel()->updateSubTitle, {80, 45, 398, 20}, {80, 45, 498, 20}},
        {w->offerPanel()->changeInformation, {-1, 84, 602, 317}, {-1, 84, 702, 417}},
        {w->offerPanel()->downloadProgress, {80, 61, 398, 20}, {80, 61, 498, 20}},
        {w->offerPanel()->buttonUpdateAction, {490, 57, 90, 20}, {590, 57, 90, 20}},
        {w->preferencesPanel()->backButton, {20, 13, 70, 20}, {20, 13, 70, 20}},
        {w->preferencesPanel()->PrefsLastDataUpdate, {286, 116, 270, 20}, {336, 116, 270, 20}},
    };
    w.size(600, 400);
    for (const Frame &f : frames)
        EXPECT_EQ(f.control->geometry(), f.at600x400) << f.control->metaObject()->className();
    w.size(700, 500);
    for (const Frame &f : frames)
        EXPECT_EQ(f.control->geometry(), f.at700x500) << f.control->metaObject()->className();
    // Back to the design size, every frame is the design's again.
    w.size(600, 400);
    for (const Frame &f : frames)
        EXPECT_EQ(f.control->geometry(), f.at600x400) << f.control->metaObject()->className();

    for (QTimer *timer : {w->progressCalculator, w->safeQuit, w->safeClose})
        EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w->progressCalculator->interval(), 1000);
    EXPECT_FALSE(w->progressCalculator->isSingleShot());
    EXPECT_EQ(w->safeQuit->interval(), 100);
    EXPECT_EQ(w->safeClose->interval(), 100);
    EXPECT_TRUE(w->safeClose->isSingleShot());
}

// ---- Progress page, log and Back ----

TEST_F(UpdateWindow, ErrorShowsIconMessageAndButtonsAndIsLogged)
{
    Window w;
    const qsizetype before = QVUpdateEngineV9::updateLog().size();
    const QString message = QStringLiteral("line one\nline two\nline three");
    w->displayError(QStringLiteral("Unable to check for new version"), message);
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::progressPage);
    EXPECT_TRUE(w->progressPanel()->ProgressWheel1->isHidden());
    EXPECT_FALSE(w->progressPanel()->alertIcon->isHidden());
    ASSERT_FALSE(w->progressPanel()->alertIcon->pixmap().isNull());
    for (QWidget *b :
         std::initializer_list<QWidget *>{w->progressPanel()->checkAgainButton, w->progressPanel()->productPageButton,
                                          w->progressPanel()->preferencesButton})
        EXPECT_FALSE(b->isHidden());
    const int lineHeight = QFontMetrics(w->progressPanel()->progressMessage->font()).lineSpacing();
    EXPECT_GE(w->progressPanel()->progressMessage->height(), 3 * lineHeight);
    EXPECT_LE(w->progressPanel()->progressMessage->height(), 3 * lineHeight + 8);
    EXPECT_EQ(w->progressPanel()->progressTitle->width(),
              int(std::ceil(QFontMetricsF(w->progressPanel()->progressTitle->font())
                                .horizontalAdvance(w->progressPanel()->progressTitle->text()))));
    const QStringList log = QVUpdateEngineV9::updateLog().mid(before);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("  displayError Unable to check for new version; ") + message));

    // The checking state puts the wheel back and hides the rest.
    w->progressPanel()->progressTitle->setText(QVUpdateEngineV9::kCaptionCheckingForUpdates());
    w->updateProgress();
    EXPECT_FALSE(w->progressPanel()->ProgressWheel1->isHidden());
    for (QWidget *b :
         std::initializer_list<QWidget *>{w->progressPanel()->alertIcon, w->progressPanel()->checkAgainButton,
                                          w->progressPanel()->productPageButton, w->progressPanel()->preferencesButton})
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
        Window w;
        w->showLog();
        EXPECT_EQ(w->logPanel()->logViewer->palette().color(QPalette::Base), QColor(30, 30, 30));
        EXPECT_EQ(w->logPanel()->logViewer->palette().color(QPalette::Text), QColor(230, 230, 230));
        EXPECT_EQ(w->logPanel()->logViewer->frameShape(), QFrame::NoFrame);
    }
    QApplication::setPalette(before);
}

TEST_F(UpdateWindow, KeyLAndViewLogShowTheSharedLogAndBackReturns)
{
    Window w;
    w.size(600, 200);
    QVUpdateEngineV9::addToLog(QStringLiteral("QVUpdateEngineV9.test first line"));
    w->PagePanel1->setCurrentIndex(QVUpdateEngineV9::progressPage);

    const auto type = [&](Qt::Key key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w.w, &press);
    };
    type(Qt::Key_K, QStringLiteral("k"));
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::progressPage);
    type(Qt::Key_L, QStringLiteral("l"));
    ASSERT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::logPage);
    EXPECT_EQ(w->contentHeight(), 500); // grown at once
    EXPECT_EQ(w->logPanel()->logViewer->toPlainText(), QVUpdateEngineV9::updateLog().join(u'\n'));
    EXPECT_TRUE(w->logPanel()->logViewer->toPlainText().contains(QLatin1String("  test first line")));
    EXPECT_TRUE(w->logPanel()->logViewer->isReadOnly());

    w->logPanel()->backButton->click();
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::progressPage);
    EXPECT_TRUE(updtest::waitFor([&] { return w->contentHeight() == 200; }, 2000)) << w->contentHeight();

    // The context menu offers "View log..." and it shows the log.
    QMenu menu;
    EXPECT_TRUE(w->Event_ConstructContextualMenu(&menu));
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("View log..."));
    EXPECT_FALSE(w->Event_ContextualMenuAction(nullptr));
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::progressPage);
    EXPECT_TRUE(w->Event_ContextualMenuAction(menu.actions()[0]));
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::logPage);
}

TEST_F(UpdateWindow, BackAlwaysLeadsOutOfTheLogAndPreferencesPages)
{
    Window w;
    w.size(600, 500);
    w->PagePanel1->setCurrentIndex(QVUpdateEngineV9::updatePage);
    w->showPreferences();
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::preferencesPage);
    w->showLog(); // the "l" key on the preferences page
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::logPage);
    EXPECT_EQ(w->lastViewedPanel(), QVUpdateEngineV9::updatePage);
    w->logPanel()->backButton->click();
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::updatePage);
    EXPECT_TRUE(updtest::waitFor([&] { return w->contentHeight() == 500; }, 2000)) << w->contentHeight();
}

// ---- Preferences page ----

TEST_F(UpdateWindow, PreferencesPageShowsTheStoredChoicesAndStoresOnlyTheUsers)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30), Qt::LocalTime);
    QVUpdateEngineV9::setClock([now] { return now; });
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
        Window w;
        w->showPreferences();
        EXPECT_EQ(w->preferencesPanel()->prefsFrequencyMenu->currentText(), c.row) << c.row.toStdString();
        EXPECT_TRUE(w->preferencesPanel()->prefsIncludePrereleases->isChecked());
        EXPECT_EQ(w->preferencesPanel()->prefsNextCheckDate->text(), c.next) << c.row.toStdString();
        EXPECT_EQ(UpdatePreferences::frequency(), c.frequency);
        EXPECT_TRUE(UpdatePreferences::showPrereleases());
    }

    // The user's choices are stored at once.
    UpdatePreferences::setFrequency(UpdatePreferences::weekly);
    UpdatePreferences::setShowPrereleases(false);
    Window w;
    w->showPreferences();
    EXPECT_TRUE(updtest::waitFor(
        [&] {
            return w->contentHeight()
                == int(w->preferencesPanel()->prefsResetCache->y() + w->preferencesPanel()->prefsResetCache->height()
                       + 20);
        },
        2000));
    w->preferencesPanel()->prefsFrequencyMenu->setCurrentIndex(
        w->preferencesPanel()->prefsFrequencyMenu->findText(QStringLiteral("Daily")));
    EXPECT_EQ(UpdatePreferences::frequency(), UpdatePreferences::daily);
    EXPECT_EQ(w->preferencesPanel()->prefsNextCheckDate->text(), QStringLiteral("Tomorrow"));
    w->preferencesPanel()->prefsIncludePrereleases->click();
    EXPECT_TRUE(UpdatePreferences::showPrereleases());
    const QList<int> tags = {3, 2, 0, 1, -1, 4};
    for (int i = 0; i < w->preferencesPanel()->prefsFrequencyMenu->count(); ++i)
        EXPECT_EQ(w->preferencesPanel()->prefsFrequencyMenu->itemData(i).isValid()
                      ? w->preferencesPanel()->prefsFrequencyMenu->itemData(i).toInt()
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
        {"no size, no address", item(), false, "", tail},
        {"no size, an address", item({{"u", "https://example.com/t.deb"}}), false, "",
         "Update Now (now)|-|" + tail},
        {"negative size, an address", item({{"u", "https://example.com/t.deb"}, {"c", -5}}), false, "",
         "Update Now (now)|-|" + tail},
        {"a size", item({{"u", "https://example.com/t.deb"}, {"c", 1000}}), false, "",
         "Update Now (now)|Download this update... (download)|-|" + tail},
        {"a size, archive at hand", item({{"u", "https://example.com/t.deb"}, {"c", 1000}, {"h", fingerprint}}), true,
         "", "Update Now (now)|Save this update... (moveUpdateFile)|-|" + tail},
        {"ignored", item(), false, "h1",
         "Update Later (later)|-|Ignore this version (ignore) [x]|-|Preferences (prefs)"},
    };
    for (const Case &c : cases) {
        UpdatePreferences::setLastDownloadedFile(c.archiveAtHand ? std::optional<QString>(atHand) : std::nullopt);
        UpdatePreferences::setIgnoreUpdateID(c.ignored);
        Window w;
        w->currentUpdate = c.item;
        w->rebuildOptionsButton();
        // Whether the archive at hand matches is weighed apart; the rows follow.
        updtest::waitFor([&] { return rows(*w).join(u'|') == c.rows; }, 3000);
        EXPECT_EQ(rows(*w).join(u'|'), c.rows) << c.name;
        EXPECT_EQ(w->offerPanel()->optionsButton->text(), QStringLiteral("Options"));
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
        Window w;
        w->currentUpdate = item({{"u", c.address}});
        w->rebuildOptionsButton();
        QAction *now = row(*w, QStringLiteral("now"));
        ASSERT_TRUE(now);
        now->trigger();
        EXPECT_EQ(opened, c.opened ? QStringList{c.address} : QStringList{}) << c.address.toStdString();
        EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::progressPage);
        EXPECT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::idle); // nothing downloads
    }
}

TEST_F(UpdateWindow, IgnoreAsksFirstAndChoosingAgainRecordsThePendingUpdate)
{
    Window w;
    w->currentUpdate = item();
    QVUpdateEngineV9::setUpdateAvailable(QStringLiteral("2026-12-10 09:00:00"));
    w->rebuildOptionsButton();

    answer = false;
    row(*w, QStringLiteral("ignore"))->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("Are you sure you want to ignore this version?|You will no longer be notified about this "
                             "update, \nthis update will still appear when selecting \"Check for Updates...\" from "
                             "the Help menu.|Ignore"));
    EXPECT_EQ(QVUpdateEngineV9::ignoreUpdateID(), QString());
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());

    answer = true;
    row(*w, QStringLiteral("ignore"))->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(QVUpdateEngineV9::ignoreUpdateID(), QStringLiteral("h1"));
    EXPECT_FALSE(QVUpdateEngineV9::updateAvailable());
    EXPECT_TRUE(row(*w, QStringLiteral("ignore"))->isChecked());

    // Chosen again: no question, the check mark goes and the update is pending again.
    row(*w, QStringLiteral("ignore"))->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(QVUpdateEngineV9::ignoreUpdateID(), QString());
    EXPECT_TRUE(QVUpdateEngineV9::updateAvailable());
    EXPECT_EQ(UpdatePreferences::updateAvailableNotice(), QStringLiteral("2026-12-10 09:00:00"));
    EXPECT_FALSE(row(*w, QStringLiteral("ignore"))->isChecked());
}

TEST_F(UpdateWindow, PreferencesRowAndLaterRow)
{
    Window w;
    w->currentUpdate = item();
    w->PagePanel1->setCurrentIndex(QVUpdateEngineV9::updatePage);
    w->rebuildOptionsButton();
    row(*w, QStringLiteral("prefs"))->trigger();
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::preferencesPage);
    w->preferencesPanel()->backButton->click();
    EXPECT_EQ(w->PagePanel1->currentIndex(), QVUpdateEngineV9::updatePage);

    w->show();
    row(*w, QStringLiteral("later"))->trigger();
    EXPECT_TRUE(updtest::waitFor([&] { return w.w.isNull(); }, 2000));
}

TEST_F(UpdateWindow, ProductPageOpensOnePage)
{
    Window w;
    w->displayError(QStringLiteral("t"), QStringLiteral("m"));
    w->progressPanel()->productPageButton->click();
    ASSERT_EQ(opened.size(), 1);
    const QString expected = !TAV2020::infoProductURL().isEmpty() ? TAV2020::infoProductURL()
                                                                  : TAV2020::infoPublisherURL();
    EXPECT_EQ(QUrl(opened[0]), QUrl(expected));
    w->productPageURL = QStringLiteral("https://example.com/own");
    w->progressPanel()->productPageButton->click();
    EXPECT_EQ(opened.last(), QStringLiteral("https://example.com/own"));
}

TEST_F(UpdateWindow, NotesLinksOpenOnlyWebAndMailAddresses)
{
    Window w;
    const char *addresses[] = {"https://example.com/a", "mailto:someone@example.com", "file:///etc/passwd",
                               "javascript:alert(1)", "ftp://example.com/x"};
    for (const char *address : addresses)
        emit w->offerPanel()->changeInformation->anchorClicked(QUrl(QString::fromLatin1(address)));
    EXPECT_EQ(opened, QStringList({"https://example.com/a", "mailto:someone@example.com"}));
}

// ---- Closing during a download ----

TEST_F(UpdateWindow, ClosingDuringADownloadAsks)
{
    updtest::TestServer server;
    server.stall = true;
    QVUpdateEngineV9::additionalCaCertificates = {updtest::testPki().ca};
    Window w;
    w->currentUpdate = item({{"u", server.url("/tallowmere_2.1.deb")}, {"c", 1000}});
    w->show();
    w->downloadRemoteArchive(updtest::scratchHome() + QStringLiteral("/tallowmere_2.1.deb"));
    ASSERT_TRUE(w->isDownloading());
    EXPECT_FALSE(w->offerPanel()->buttonUpdateAction->isHidden());
    EXPECT_EQ(w->offerPanel()->buttonUpdateAction->text(), QVUpdateEngineV9::kCaptionCancel());
    EXPECT_FALSE(w->offerPanel()->downloadProgress->isHidden());
    EXPECT_TRUE(w->offerPanel()->changeInformation->isHidden());
    EXPECT_TRUE(w->offerPanel()->optionsButton->isHidden());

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
    Window w;
    w->show();
    w->close();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(updtest::waitFor([&] { return w.w.isNull(); }, 2000));
}

// ---- Texts ----

namespace {

// Texts of the page's visible labels, buttons and boxes that do not fit
// their control or the page, one line each; empty when everything fits.
std::string clippedTexts(const QVUpdateEngineV9 &w)
{
    std::ostringstream out;
    QWidget *page = w.PagePanel1->currentWidget();
    const QRect content(0, 0, w.contentWidth(), w.contentHeight());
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
    Window w;
    w->show();
    // Checking, at the opening size.
    w->progressPanel()->progressTitle->setText(QVUpdateEngineV9::kCaptionCheckingForUpdates());
    w->updateProgress();
    EXPECT_EQ(clippedTexts(*w), "") << "checking";

    // The errors a check can end in.
    const QStringList titles = {"Unable to check for new version", "Failed to validate update data",
                                "Unable to validate the downloaded file", "The file size doesn't match"};
    for (const QString &title : titles) {
        w->progressPanel()->progressTitle->setText(QVUpdateEngineV9::kCaptionCheckingForUpdates());
        w->updateProgress();
        w->displayError(title, QStringLiteral("Please contact Zembrolix as there may be a configuration error: "
                                              "https://www.zembrolix.com/tallowmere/tallowmere_2.1.deb"));
        w.width(500);
        EXPECT_EQ(clippedTexts(*w), "") << title.toStdString();
        w.width(400);
        EXPECT_EQ(clippedTexts(*w), "") << title.toStdString() << " at the minimum width";
        EXPECT_TRUE(w->progressPanel()->progressTitle->text() == title
                    || w->progressPanel()->progressTitle->toolTip() == title);
        EXPECT_EQ(w->progressTitleText(), title);
    }

    // Messages without a place to wrap stay whole: the window grows to hold them.
    const QString longPath = QStringLiteral("\"") + updtest::scratchHome() + u'/' + QString(240, u'n')
                             + QStringLiteral(".deb\": File name too long");
    const QString address = QStringLiteral("https://www.zembrolix.com/") + QString(150, u'a') + QStringLiteral(".deb");
    for (const QString &message : {longPath, QStringLiteral("The server redirected the download to an address that "
                                                            "is not secure (http).\n") + address}) {
        w.size(500, 200);
        w->displayError(QStringLiteral("Unable to download new version"), message);
        updtest::spin(600); // the window's growth
        EXPECT_EQ(clippedTexts(*w), "") << message.toStdString();
        EXPECT_EQ(w->progressMessageText(), message);
        EXPECT_EQ(w->errorMessage(), message);
        EXPECT_LE(w->progressPanel()->progressMessage->y() + w->progressPanel()->progressMessage->height(),
                  w->progressPanel()->checkAgainButton->y())
            << message.toStdString();
    }

    // No update, at the window's 200 points.
    w->progressPanel()->progressMessage->clear();
    w->progressPanel()->progressTitle->setText(QStringLiteral("No updates available at this time"));
    w->updateProgress();
    w->progressPanel()->ProgressWheel1->hide();
    w.size(400, 200);
    EXPECT_EQ(clippedTexts(*w), "") << "no update";

    // The update page, with and without a size.
    w.size(600, 500);
    for (const QJsonObject &found : {item({{"c", 123456789}, {"u", "https://example.com/t.deb"}}), item()}) {
        w->offerPanel()->updateTitle->setText(found.value("v").toString()
                                              + QStringLiteral(" is now available for this computer."));
        w->offerPanel()->updateSubTitle->setText(TAV2020::formatBytes(123456789, QStringLiteral(".00"))
                                   + QStringLiteral(" download. Current version is ") + TAV2020::infoVersionString()
                                   + u'.');
        w->currentUpdate = found;
        w->rebuildOptionsButton();
        w->PagePanel1->setCurrentIndex(QVUpdateEngineV9::updatePage);
        EXPECT_EQ(clippedTexts(*w), "") << "update page";

        // Narrowed to the minimum width, the title stays on its line: whole,
        // or shortened with the whole text as its tooltip.
        const QString title = w->offerPanel()->updateTitle->text();
        w.width(400);
        EXPECT_EQ(clippedTexts(*w), "") << "update page at the minimum width";
        EXPECT_TRUE(w->offerPanel()->updateTitle->text() == title || w->offerPanel()->updateTitle->toolTip() == title)
            << w->offerPanel()->updateTitle->text().toStdString();
        EXPECT_EQ(w->updateTitleText(), title);
        w.width(600);
        EXPECT_EQ(w->offerPanel()->updateTitle->text(), title) << "whole again at the opening width";
        EXPECT_EQ(w->offerPanel()->updateTitle->toolTip(), "");
    }

    // The log and preferences pages.
    w->showLog();
    EXPECT_EQ(clippedTexts(*w), "") << "log";
    w->showPreferences();
    w.size(400, 300);
    EXPECT_EQ(clippedTexts(*w), "") << "preferences";
}

TEST_F(UpdateWindow, CheckAgainAfterAnErrorKeepsTheHeaderInPlace)
{
    updtest::TestServer server;
    server.stall = true;
    QVUpdateEngineV9::additionalCaCertificates = {updtest::testPki().ca};
    Window w;
    w->show();
    w->displayError(QStringLiteral("Unable to check for new version"), QStringLiteral("The server did not answer in time."));
    const QPoint icon = w->progressPanel()->alertIcon->pos();
    const int titleLeft = w->progressPanel()->progressTitle->x();
    w->updateFileURL = server.url();
    w->checkAgainButton_Action();
    ASSERT_EQ(w->checkState(), QVUpdateEngineV9::CheckState::checking);
    EXPECT_FALSE(w->progressPanel()->ProgressWheel1->isHidden());
    EXPECT_EQ(w->progressPanel()->ProgressWheel1->pos(), icon);
    EXPECT_EQ(w->progressPanel()->progressTitle->x(), titleLeft);
    EXPECT_EQ(w->progressTitleText(), QVUpdateEngineV9::kCaptionCheckingForUpdates());
    EXPECT_EQ(clippedTexts(*w), "");

    // A first check is centred as before.
    Window fresh;
    fresh->updateFileURL = server.url();
    fresh->run();
    const int group =
        fresh->progressPanel()->ProgressWheel1->width() + 12 + fresh->progressPanel()->progressTitle->width();
    EXPECT_EQ(fresh->progressPanel()->ProgressWheel1->x(), (fresh->contentWidth() - group) / 2);
}
