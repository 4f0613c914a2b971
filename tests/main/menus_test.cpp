// The program's whole menu bar, completed as at start-up, seen with no window,
// with the main window in front and with another window in front.
#include "app_shell/app.h"
#include "app_shell/file_types.h"
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "app_shell/recent_documents.h"
#include "app_shell/scratch_config.h"
#include "app_shell/window_utilities.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "inspection/text_window.h"
#include "reset_workflow/window_controls.h"
#include "reset_workflow/window_fixture.h"
#include "ui_components/animation_settings.h"

#include <QApplication>
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const bool kScratchConfig = tmtest::useScratchConfig();

// Start-up completes the program's menus once.
defaultMenuBar &completedBar()
{
    static const bool completed = [] {
        QApplication::setApplicationDisplayName("Tallowmere");
        TAV2020::completeMenus(defaultMenuBar::instance());
        return true;
    }();
    Q_UNUSED(completed);
    return defaultMenuBar::instance();
}

// Every item of the bar, top to bottom, submenus in place.
void collect(MenuItem *parent, QList<MenuItem *> &items)
{
    for (MenuItem *item : parent->children()) {
        items << item;
        collect(item, items);
    }
}

QList<MenuItem *> allItems(defaultMenuBar &bar)
{
    QList<MenuItem *> items;
    for (MenuItem *menu : bar.menus())
        collect(menu, items);
    return items;
}

void activate(QWidget *w)
{
    w->show();
    w->activateWindow();
    ASSERT_TRUE(tmtest::waitFor([w] { return w->isActiveWindow(); }, 2000));
}

// Enabled state in a table row: off, on, or set by the window the item
// belongs to (the Help items of the mail, mailing list, donation and update
// windows), which this table leaves alone.
enum State : char { off = '0', on = '1', elsewhere = '?' };

struct Row {
    const char *name;
    const char *caption;
    State none, mainFront, otherFront;
};

// Top to bottom, submenus in place; captions as the model holds them.
const Row kBar[] = {
    {"FileOpen", "Open...", off, off, off},
    {"OpenRecentMenu", "Open Recent", on, on, on},
    {"recentItem", "item.txt", on, on, on},
    {"", "-", off, off, off},
    {"clearRecentItems", "Clear Menu", on, on, on},
    {"UntitledSeparator", "-", off, off, off},
    {"FileClose", "Close", off, on, on},
    {"fileCloseAll", "Close All", off, on, on},
    {"FileSave", "Save...", off, off, off},
    {"FileDuplicate", "Duplicate", off, off, off},
    {"FileSaveAs", "Save As...", off, off, off},
    {"UntitledSeparator4", "-", off, off, off},
    {"FileGetInfo", "Get Info...", off, on, off},
    {"FileShowInFinder", "Show In File Manager", off, on, off},
    {"FileDumpDatabase", "Dump Database...", off, off, off},
    {"FileQuit", "&Quit", on, on, on},
    {"EditUndo", "&Undo", off, off, off},
    {"EditSeparator1", "-", off, off, off},
    {"EditCut", "Cu&t", off, off, off},
    {"EditCopy", "&Copy", off, off, off},
    {"EditPaste", "&Paste", off, off, off},
    {"EditClear", "Clear", off, on, off},
    {"EditSeparator2", "-", off, off, off},
    {"EditSelectAll", "Select &All", off, off, off},
    {"UntitledSeparator0", "-", off, off, off},
    {"EditPreferences", "Preferences", off, off, off},
    {"ViewNextTab", "Next Tab", off, off, off},
    {"ViewPreviousTab", "Previous Tab", off, off, off},
    {"ViewMoveTabtoWindow", "Move Tab to Window", off, off, off},
    {"ViewMergeAllWindows", "Merge All Windows", off, off, off},
    {"UntitledSeparator1", "-", off, off, off},
    {"ViewLog", "&Log", off, on, off},
    {"UntitledSeparator8", "-", off, off, off},
    {"ViewRefrresh", "Refresh", off, on, off},
    {"UntitledSeparator3", "-", off, off, off},
    {"viewFullScreen", "Enter Full Screen", off, off, on}, // the main window keeps its size
    {"WindowMinimize", "Minimize", off, on, on},
    {"WindowZoom", "Zoom", off, off, on}, // the main window keeps its size
    {"windowCenter", "Center", off, on, on},
    {"", "-", off, off, off},
    {"WindowBringAllToFront", "Bring All to Front", off, on, on},
    {"", "-", off, off, off},
    {"", "-", off, off, off},
    {"appAboutApp", "About Tallowmere", on, on, on},
    {"UntitledSeparator2", "-", off, off, off},
    {"HelpContactpublisher", "Contact Zembrolix...", off, elsewhere, off},
    {"HelpVisitZembrolixsWebsite", "Visit zembrolix.com", on, on, on},
    {"HelpJointheZembrolixMailingList", "Join the Zembrolix Mailing List...", elsewhere,
     elsewhere, elsewhere},
    {"HelpFollowZembrolixonTwitter", "Follow Zembrolix on Twitter", on, on, on},
    {"HelpLikeZembrolixonFacebook", "Like Zembrolix on Facebook", on, on, on},
    {"UntitledSeparator5", "-", off, off, off},
    {"helpApplicationHelp", "Tallowmere Help", on, on, on},
    {"HelpBuyZembrolixacupofcoffee", "Buy Zembrolix a cup of coffee...", elsewhere, elsewhere,
     elsewhere},
    {"UntitledSeparator6", "-", off, off, off},
    {"HelpCheckforUpdates", "Check for Updates...", elsewhere, elsewhere, elsewhere},
    {"UntitledSeparator7", "-", off, off, off},
};

// No text control has the focus: the standard editing items have nothing
// to act on.
void noFocus()
{
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

void expectStates(defaultMenuBar &bar, QWidget *window, State Row::*column, const char *state)
{
    const QList<MenuItem *> items = allItems(bar);
    ASSERT_EQ(items.size(), qsizetype(std::size(kBar)));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Row &row = kBar[i];
        EXPECT_EQ(items[i]->name(), QString(row.name)) << i;
        EXPECT_EQ(items[i]->caption(), QString(row.caption)) << row.name;
        if (row.*column == elsewhere)
            continue;
        EXPECT_EQ(bar.isEnabled(window, items[i]), row.*column == on)
            << state << ": " << row.name << " " << row.caption;
    }
}

// The application object and the main window in front, holding an item.
struct MainWindowInFront {
    MainWindowInFront()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        completedBar();
        TAV2020::clearRecentItems();
        tmtest::writeFile(dir / "item.txt", "x", 0644);
        activate(&f.w());
        f.w().setFile(pcore::BytePath(dir / "item.txt"));
    }
    ~MainWindowInFront() { TAV2020::clearRecentItems(); }
    App app;
    tmtest::ScratchDir dir;
    WindowFixture f;
};

} // namespace

TEST(ProgramMenus, WholeBarWithNoWindowWithTheMainWindowAndWithAnotherWindowInFront)
{
    QApplication::setQuitOnLastWindowClosed(false);
    defaultMenuBar &bar = completedBar();
    TAV2020::clearRecentItems();
    App app;
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "item.txt", "x", 0644);

    {
        WindowFixture f;
        activate(&f.w());
        f.w().setFile(pcore::BytePath(dir / "item.txt"));
        noFocus();
        expectStates(bar, &f.w(), &Row::mainFront, "main window in front");

        ASSERT_TRUE(bar.dispatch(&f.w(), "ViewLog"));
        textWindow *log = f.w().myLogWindow();
        ASSERT_NE(log, nullptr);
        activate(log);
        noFocus();
        expectStates(bar, log, &Row::otherFront, "log window in front");
        log->close();
    }
    // The entry the main window added stays; no window is left.
    EXPECT_TRUE(TAV2020::openWindowsFrontToBack().isEmpty());
    expectStates(bar, nullptr, &Row::none, "no window");
    TAV2020::clearRecentItems();
}

TEST(ProgramMenus, CloseAllClosesTheMainWindowAndItsLogAndInformationWindows)
{
    MainWindowInFront front;
    defaultMenuBar &bar = completedBar();
    WindowFixture &f = front.f;
    ASSERT_TRUE(bar.dispatch(&f.w(), "ViewLog"));
    ASSERT_TRUE(bar.dispatch(&f.w(), "FileGetInfo"));
    QList<QPointer<QWidget>> windows{&f.w(), f.w().myLogWindow(), f.w().myInfoWindow()};
    for (const QPointer<QWidget> &w : windows) {
        ASSERT_FALSE(w.isNull());
        activate(w);
    }
    ASSERT_EQ(TAV2020::openWindowsFrontToBack().size(), 3);
    bar.dispatch(windows[2], "fileCloseAll");
    for (const QPointer<QWidget> &w : windows)
        EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_TRUE(TAV2020::openWindowsFrontToBack().isEmpty());
}

TEST(ProgramMenus, EveryMenuOfTheBarHasItsOwnAccessKey)
{
    defaultMenuBar &bar = completedBar();
    QWidget window;
    QMenuBar *shown = bar.buildMenuBar(&window);
    QStringList keys;
    for (QAction *menu : shown->actions()) {
        const QKeySequence key = QKeySequence::mnemonic(menu->text());
        EXPECT_FALSE(key.isEmpty()) << menu->text().toStdString();
        keys << key.toString();
    }
    EXPECT_EQ(keys, (QStringList{"Alt+F", "Alt+E", "Alt+V", "Alt+W", "Alt+H"}));
}

// The main window's options, Reset and View > Log each show an access key,
// and none of them is a key of the bar's menus or of another control.
TEST(ProgramMenus, MainWindowControlsAndTheLogItemHaveTheirOwnAccessKeys)
{
    defaultMenuBar &bar = completedBar();
    tmtest::ScratchDir dir;
    WindowFixture f;
    f.w().setFile(pcore::BytePath(dir.path()));
    QStringList keys;
    QMenuBar *shown = bar.buildMenuBar(&f.w());
    for (QAction *menu : shown->actions())
        keys << QKeySequence::mnemonic(menu->text()).toString();
    QList<QAbstractButton *> buttons;
    for (QCheckBox *box : ctl::optionBoxes(f.w()))
        buttons << box;
    buttons << ctl::resetButton(f.w());
    for (QAbstractButton *button : buttons) {
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
        EXPECT_FALSE(keys.contains(key.toString())) << button->text().toStdString() << " " << key.toString().toStdString();
        keys << key.toString();
    }
    QStringList logKeys;
    for (MenuItem *item : allItems(bar))
        if (item->name() == QLatin1String("ViewLog"))
            logKeys << QKeySequence::mnemonic(item->caption()).toString();
    ASSERT_EQ(logKeys.size(), 1);
    EXPECT_FALSE(logKeys[0].isEmpty());
}

// The texts a user reads in the main window and its menus name this system's
// things, not another's.
TEST(ProgramMenus, MainWindowTextsNameNoOtherSystem)
{
    defaultMenuBar &bar = completedBar();
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "item.txt", "x", 0644);
    WindowFixture f;
    f.w().setFile(pcore::BytePath(dir / "item.txt"));
    QStringList texts;
    for (MenuItem *item : allItems(bar))
        texts << item->caption();
    QList<QWidget *> widgets = f.w().findChildren<QWidget *>();
    widgets << &f.w();
    for (QWidget *w : widgets) {
        texts << w->toolTip() << w->windowTitle() << w->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        if (auto *box = qobject_cast<QGroupBox *>(w))
            texts << box->title();
        if (auto *edit = qobject_cast<QTextEdit *>(w))
            texts << edit->toPlainText();
    }
    const QRegularExpression otherSystem(QStringLiteral("\\b(Finder|Mac|macOS|OS X)\\b"));
    for (const QString &text : texts)
        EXPECT_FALSE(otherSystem.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(bar.item("FileShowInFinder")->caption(), "Show In File Manager");
}

TEST(ProgramMenus, CloseAllShowsNothingThatTheClosingMainWindowHid)
{
    MainWindowInFront front;
    defaultMenuBar &bar = completedBar();
    WindowFixture &f = front.f;
    // The window's controls; the inner parts of a scroll area are its own.
    QList<QPointer<QWidget>> hidden;
    for (QWidget *w : f.w().findChildren<QWidget *>()) {
        bool inner = false;
        for (QWidget *p = w; p && p != &f.w(); p = p->parentWidget())
            inner = inner || p->objectName().startsWith(QLatin1String("qt_"));
        if (!w->isVisible() && !inner)
            hidden << w;
    }
    ASSERT_FALSE(hidden.isEmpty());

    ui_components::setAnimationInUseQuery([] { return true; });
    ui_components::setWindowOpacityQuery([] { return true; }); // a compositing desktop
    bar.dispatch(&f.w(), "fileCloseAll");
    ASSERT_TRUE(f.w().isVisible()) << "the window plays its way out first";
    const auto nothingAppeared = [&] {
        for (const QPointer<QWidget> &w : hidden)
            if (w && w->isVisible()) {
                ADD_FAILURE() << w->metaObject()->className() << " " << w->objectName().toStdString() << " appeared";
                return false;
            }
        return true;
    };
    const auto noPlaceholder = [&] {
        for (QLabel *label : f.w().findChildren<QLabel *>())
            if (label->isVisible() && label->text() == QLatin1String("Untitled"))
                return false;
        return true;
    };
    while (f.w().isVisible() && nothingAppeared()) {
        EXPECT_TRUE(noPlaceholder());
        tmtest::spin(20);
    }
    EXPECT_TRUE(tmtest::waitFor([&] { return !f.w().isVisible(); }, 5000));
}

// Without a compositor the window cannot fade: rather than leave its frame on
// screen empty while the controls fly off, Close All closes it whole at once,
// and the program quits as its last window closed.
TEST(ProgramMenus, CloseAllWhereTheWindowCannotFadeClosesItWholeAndQuits)
{
    MainWindowInFront front;
    defaultMenuBar &bar = completedBar();
    WindowFixture &f = front.f;
    ui_components::setAnimationInUseQuery([] { return true; });
    ASSERT_FALSE(ui_components::windowOpacityShows()) << "offscreen windows never fade";
    QList<std::pair<QPointer<QWidget>, QPoint>> shown;
    for (QWidget *w : f.w().contentArea()->findChildren<QWidget *>())
        if (w->isVisible())
            shown.append({w, w->mapTo(&f.w(), QPoint(0, 0))});
    ASSERT_FALSE(shown.isEmpty());
    const auto whole = [&] {
        for (const auto &[w, at] : shown)
            if (!w || !w->isVisible() || w->mapTo(&f.w(), QPoint(0, 0)) != at)
                return false;
        return true;
    };

    // The program's own loop runs, as it does for a user: it ends when the
    // last window has closed, or at the guard.
    QApplication::setQuitOnLastWindowClosed(true);
    bool closedAtOnce = false;
    bool neverEmpty = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { neverEmpty = neverEmpty && (!f.w().isVisible() || whole()); });
    watch.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QTimer::singleShot(0, &f.w(), [&] {
        bar.dispatch(&f.w(), "fileCloseAll");
        closedAtOnce = !f.w().isVisible();
    });
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not quit";
    EXPECT_TRUE(closedAtOnce);
    EXPECT_TRUE(neverEmpty) << "a frame without its controls";
    EXPECT_NE(f.w().state(), windowState::closing);
    QApplication::setQuitOnLastWindowClosed(false);
}

namespace {

// Opens the window's own Window menu as the user does, so that it lists the
// open windows, and chooses the entry with the caption given.
void chooseFromWindowMenu(QWidget *window, const QString &caption)
{
    QMenuBar *shown = window->findChild<QMenuBar *>();
    ASSERT_NE(shown, nullptr);
    QMenu *menu = nullptr;
    for (QAction *top : shown->actions())
        if (top->menu() && top->text().remove(u'&') == QStringLiteral("Window"))
            menu = top->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(shown->mapToGlobal(QPoint()));
    QAction *entry = nullptr;
    ASSERT_TRUE(tmtest::waitFor([&] {
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                entry = a;
        return entry != nullptr && menu->isVisible();
    }, 2000)) << caption.toStdString();
    ASSERT_TRUE(entry->isEnabled()) << caption.toStdString();
    entry->trigger();
    menu->hide();
}

} // namespace

// A minimized window comes back from the Window menu: by its own entry
// (the log from the main window, the main window from the log) and by
// Bring All to Front.
TEST(ProgramMenus, TheWindowMenuBringsAMinimizedWindowBack)
{
    const struct {
        const char *way;
        bool fromLog;     // the menu of the log window, else the main window's
        bool minimizeMain;
        bool minimizeLog;
        const char *entry; // nullptr: the main window's title
    } ways[] = {
        {"Window > Log", false, false, true, "Log"},
        {"Window > the main window", true, true, false, nullptr},
        {"Bring All to Front", false, false, true, "Bring All to Front"},
        {"Bring All to Front, both minimized", true, true, true, "Bring All to Front"},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        MainWindowInFront front;
        mainWindow &main = front.f.w();
        ASSERT_TRUE(completedBar().dispatch(&main, "ViewLog"));
        QPointer<QWidget> log = main.myLogWindow();
        ASSERT_FALSE(log.isNull());
        activate(log);
        QWidget *minimized[] = {way.minimizeMain ? &main : nullptr, way.minimizeLog ? log.data() : nullptr};
        for (QWidget *w : minimized)
            if (w) {
                w->showMinimized();
                ASSERT_TRUE(w->isMinimized());
            }
        const QString entry = way.entry ? QString::fromUtf8(way.entry)
                                        : main.windowTitle().remove(QStringLiteral("[*]"));
        chooseFromWindowMenu(way.fromLog ? log.data() : &main, entry);
        for (QWidget *w : minimized)
            if (w) {
                EXPECT_FALSE(w->isMinimized()) << w->windowTitle().toStdString();
                EXPECT_TRUE(w->isVisible());
            }
        log->close();
        main.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
