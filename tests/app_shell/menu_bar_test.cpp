/*
 * Tests the shared menu bar model returned by defaultMenuBar::instance(). They check its five
 * menus and every item's name, caption, shortcut, auto-enabling flag and kind, and how handlers
 * registered per window or app-wide are dispatched and decide enabling together with an enable
 * pass. They also check that QMenuBar views built per window follow later model changes, and cover
 * the translated caption functions and the managed item list. All tests share one model, so a test
 * that changes a caption or a handler restores it for the tests that follow.
 */
#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include "app_shell/qt_print.h"
#include "app_shell/shortcut_press.h"
#include "common/wait.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Returns the child item names of one top-level menu in model order; the menu name must be one the
// model knows, since the item lookup is dereferenced directly.
QStringList itemNames(const QString &menu)
{
    QStringList names;
    for (MenuItem *item : defaultMenuBar::instance().item(menu)->children())
        names << item->name();
    return names;
}

// Looks only at the direct actions of each top-level menu of a built bar, so entries inside
// submenus are not found; the caption must match exactly, including any & mnemonic marker, and
// null comes back when nothing matches.
QAction *actionFor(QMenuBar *bar, const QString &caption)
{
    for (QAction *top : bar->actions())
        if (QMenu *menu = top->menu())
            for (QAction *a : menu->actions())
                if (a->text() == caption)
                    return a;
    return nullptr;
}

} // namespace

TEST(MenuBarModel, FiveMenusInBarOrderAndItemsFoundByName)
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    QStringList tops, captions;
    for (MenuItem *m : bar.menus()) {
        tops << m->name();
        captions << m->caption();
    }
    EXPECT_EQ(tops, (QStringList{"FileMenu", "EditMenu", "ViewMenu", "WindowMenu", "HelpMenu"}));
    // Captions keep their & mnemonic markers, while the names carry none.
    EXPECT_EQ(captions, (QStringList{"&File", "&Edit", "&View", "&Window", "&Help"}));
    // The default model leaves the Window menu empty; completeMenus fills it, as the separator
    // count at the end of this document relies on.
    EXPECT_TRUE(bar.item("WindowMenu")->children().isEmpty());

    for (const char *name : {"FileOpenRecent", "FileCloseAll", "FileSaveAs", "ViewEnterFullScreen",
                             "HelpAboutAppName", "HelpApphelp", "HelpCheckforUpdates"})
        EXPECT_NE(bar.item(name), nullptr) << name;
    EXPECT_EQ(bar.item("NoSuchItem"), nullptr);
    // Lookup uses the item name exactly as the model spells it.
    EXPECT_EQ(bar.item("ViewRefrresh")->caption(), "Refresh");
    // Quit and Preferences get their own kinds rather than plain, so they can be told apart from
    // ordinary items.
    EXPECT_EQ(bar.item("FileQuit")->kind(), MenuItemKind::quit);
    EXPECT_EQ(bar.item("EditPreferences")->kind(), MenuItemKind::preferences);
}

TEST(MenuBarModel, EveryItemHasItsNameCaptionShortcutEnablingAndKind)
{
    constexpr MenuItemKind P = MenuItemKind::plain, Q = MenuItemKind::quit,
                           R = MenuItemKind::preferences, A = MenuItemKind::applicationMenu;
    // One expected item: shortcuts are written with Cmd and Option, and separators have caption
    // "-" and a distinct name of their own.
    struct Row {
        const char *name, *caption, *shortcut;
        bool autoEnabled;
        MenuItemKind kind;
    };
    // Top to bottom, File, Edit, View, Window (empty) and Help.
    const Row rows[] = {
        {"FileOpen", "Open...", "Cmd+O", false, P},
        {"FileOpenRecent", "Open Recent", "", true, P},
        {"UntitledSeparator", "-", "", true, P},
        {"FileClose", "Close", "Cmd+W", true, P},
        {"FileCloseAll", "Close All", "Cmd+Option+W", true, P},
        {"FileSave", "Save...", "Cmd+S", true, P},
        {"FileDuplicate", "Duplicate", "Cmd+Shift+S", true, P},
        {"FileSaveAs", "Save As...", "Cmd+Shift+Option+S", true, P},
        {"UntitledSeparator4", "-", "", true, P},
        {"FileGetInfo", "Get Info...", "Cmd+I", false, P},
        {"FileShowInFinder", "Show In File Manager", "", false, P},
        {"FileDumpDatabase", "Dump Database...", "", false, P},
        {"FileQuit", "&Quit", "Cmd+Q", true, Q},
        {"EditUndo", "&Undo", "Cmd+Z", true, P},
        {"EditSeparator1", "-", "", true, P},
        {"EditCut", "Cu&t", "Cmd+X", true, P},
        {"EditCopy", "&Copy", "Cmd+C", true, P},
        {"EditPaste", "&Paste", "Cmd+V", true, P},
        {"EditClear", "Clear", "", false, P},
        {"EditSeparator2", "-", "", true, P},
        {"EditSelectAll", "Select &All", "Cmd+A", true, P},
        {"UntitledSeparator0", "-", "", true, P},
        {"EditPreferences", "Preferences", "Cmd+,", false, R},
        {"ViewNextTab", "Next Tab", "Cmd+]", true, P},
        {"ViewPreviousTab", "Previous Tab", "Cmd+[", true, P},
        {"ViewMoveTabtoWindow", "Move Tab to Window", "", true, P},
        {"ViewMergeAllWindows", "Merge All Windows", "", true, P},
        {"UntitledSeparator1", "-", "", true, P},
        {"ViewLog", "&Log", "", true, P},
        {"UntitledSeparator8", "-", "", true, P},
        {"ViewRefrresh", "Refresh", "Cmd+R", false, P},
        {"UntitledSeparator3", "-", "", true, P},
        {"ViewEnterFullScreen", "Enter Full Screen", "", true, P},
        {"HelpAboutAppName", "About App Name", "", true, A},
        {"UntitledSeparator2", "-", "", true, A},
        {"HelpContactpublisher", "Contact Zembrolix...", "", true, P},
        {"HelpVisitZembrolixsWebsite", "Visit zembrolix.com", "", true, P},
        {"HelpJointheZembrolixMailingList", "Join the Zembrolix Mailing List...", "", true, P},
        {"HelpFollowZembrolixonTwitter", "Follow Zembrolix on Twitter", "", true, P},
        {"HelpLikeZembrolixonFacebook", "Like Zembrolix on Facebook", "", true, P},
        {"UntitledSeparator5", "-", "", true, P},
        {"HelpApphelp", "App Help", "", true, P},
        {"HelpBuyZembrolixacupofcoffee", "Buy Zembrolix a cup of coffee...", "", true, A},
        {"UntitledSeparator6", "-", "", true, A},
        {"HelpCheckforUpdates", "Check for Updates...", "", true, A},
        {"UntitledSeparator7", "-", "", true, A},
    };
    // Flattens all menus in bar order so that item i lines up with row i of the table above.
    std::vector<MenuItem *> items;
    for (MenuItem *menu : defaultMenuBar::instance().menus())
        for (MenuItem *item : menu->children())
            items.push_back(item);
    // Asserting, not expecting, stops the loop from reading past the end of rows when the model
    // has more items.
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Row &r = rows[i];
        const MenuItem *item = items[i];
        // The index is streamed here because on a name mismatch the name itself is the unreliable
        // part; the later checks can name the row.
        EXPECT_EQ(item->name(), QString(r.name)) << i;
        EXPECT_EQ(item->caption(), QString(r.caption)) << r.name;
        EXPECT_EQ(item->shortcut(), QString(r.shortcut)) << r.name;
        EXPECT_EQ(item->autoEnabled(), r.autoEnabled) << r.name;
        EXPECT_EQ(item->kind(), r.kind) << r.name;
        EXPECT_TRUE(item->visible()) << r.name;
    }
}

TEST(MenuBarModel, AlternatesFollowTheItemTheyReplace)
{
    const QStringList file = itemNames("FileMenu");
    // An alternate item such as Close All must sit directly after the item it replaces.
    EXPECT_EQ(file.indexOf("FileCloseAll"), file.indexOf("FileClose") + 1);
    EXPECT_EQ(file.indexOf("FileSaveAs"), file.indexOf("FileDuplicate") + 1);
    EXPECT_EQ(file.first(), "FileOpen");
    EXPECT_EQ(file.last(), "FileQuit");
    const QStringList help = itemNames("HelpMenu");
    EXPECT_EQ(help.first(), "HelpAboutAppName");
    // Check for Updates is second to last because a separator closes the Help menu.
    EXPECT_EQ(help.indexOf("HelpCheckforUpdates"), help.size() - 2);
}

// Cmd becomes Ctrl and Option becomes Alt, while Shift and punctuation keys stay as they are; for
// example "Cmd+Shift+Option+S" turns into "Ctrl+Shift+Alt+S".
TEST(MenuBarModel, ShortcutsMapCommandToCtrlAndOptionToAlt)
{
    struct Case {
        const char *item;
        const char *keys;
    } cases[] = {
        {"FileOpen", "Ctrl+O"},          {"FileCloseAll", "Ctrl+Alt+W"},
        {"FileSaveAs", "Ctrl+Shift+Alt+S"}, {"EditPreferences", "Ctrl+,"},
        {"ViewNextTab", "Ctrl+]"},       {"FileShowInFinder", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(menuShortcutToKeys(defaultMenuBar::instance().item(c.item)->shortcut()),
                  QString(c.keys))
            << c.item;
}

TEST(MenuBarHandlers, NamesMatchWithoutCaseAndTheWindowComesFirst)
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    QWidget front, other;
    QStringList calls;
    // Registration names differ in case from the dispatched names, so matching must ignore case.
    bar.registerHandler(&front, "fileClose", [&] { calls << "front"; return true; });
    bar.registerHandler(&other, "FileClose", [&] { calls << "other"; return true; });
    bar.registerHandler(nullptr, "helpjointheZembrolixMailingList", [&] {
        calls << "app";
        return true;
    });

    // Each window reaches its own handler for the same item name, so front and other log
    // separately.
    EXPECT_TRUE(bar.dispatch(&front, "FileClose"));
    EXPECT_TRUE(bar.dispatch(&other, "FileClose"));
    // front has no handler of this name, so dispatch falls back to the app-wide one registered
    // with a null window.
    EXPECT_TRUE(bar.dispatch(&front, "HelpJointheZembrolixMailingList"));
    // With no handler for the window and none app-wide, dispatch reports false.
    EXPECT_FALSE(bar.dispatch(&front, "FileSave"));
    EXPECT_EQ(calls, (QStringList{"front", "other", "app"}));

    // Replaces the app-wide handler with one that captures nothing, so the shared model no longer
    // holds a lambda referring to this test's local calls list.
    bar.registerHandler(nullptr, "helpjointheZembrolixMailingList", [] { return false; });
}

TEST(MenuBarHandlers, EnablingFollowsHandlersInReachAndTheEnablePass)
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    // Held in a unique_ptr so the window can be destroyed before the test ends and the removal of
    // its handlers can be checked.
    auto main = std::make_unique<QWidget>();
    QWidget log;
    bar.registerHandler(main.get(), "ViewLog", [] { return true; });
    bar.registerHandler(main.get(), "FileGetInfo", [] { return true; });
    bool hasItem = false;
    // The enable pass is consulted on each query: flipping hasItem alone changes the answer at the
    // next isEnabled call.
    bar.setEnablePass(main.get(), [&](MenuEnabler &e) {
        if (hasItem)
            e.enable("FileGetInfo");
    });

    // Auto-enabled: enabled only where a handler is in reach.
    EXPECT_TRUE(bar.isEnabled(main.get(), "ViewLog"));
    // log has no handler of its own and there is no app-wide one for ViewLog.
    EXPECT_FALSE(bar.isEnabled(&log, "ViewLog"));
    EXPECT_FALSE(bar.isEnabled(main.get(), "FileSave")); // nothing handles it
    // Not auto-enabled: a handler is not enough, the enable pass decides.
    EXPECT_FALSE(bar.isEnabled(main.get(), "FileGetInfo"));
    hasItem = true;
    EXPECT_TRUE(bar.isEnabled(main.get(), "FileGetInfo"));
    EXPECT_FALSE(bar.isEnabled(&log, "FileGetInfo"));
    // FileOpen and EditPreferences are not auto-enabled and the enable pass never enables them.
    EXPECT_FALSE(bar.isEnabled(main.get(), "FileOpen"));
    EXPECT_FALSE(bar.isEnabled(main.get(), "EditPreferences"));

    // A handler dies with its window.
    QWidget *gone = main.get();
    main.reset();
    // gone is only compared by address here and never dereferenced after its window is destroyed.
    EXPECT_FALSE(bar.hasHandler(gone, "ViewLog"));
}

TEST(MenuBarView, EachWindowGetsItsOwnBarThatFollowsTheModel)
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    QWidget a, b;
    // Each call builds a new bar owned by its window, so the two must differ.
    QMenuBar *barA = bar.buildMenuBar(&a);
    QMenuBar *barB = bar.buildMenuBar(&b);
    ASSERT_NE(barA, barB);
    int hits = 0;
    bar.registerHandler(&a, "ViewLog", [&] { ++hits; return true; });
    // Refreshes the enabled state of the actions in every built bar to match the model.
    bar.updateMenus();

    QAction *logA = actionFor(barA, "&Log");
    QAction *logB = actionFor(barB, "&Log");
    ASSERT_TRUE(logA && logB);
    EXPECT_TRUE(logA->isEnabled());
    // b has no handler for ViewLog and none exists app-wide, so its Log action stays disabled.
    EXPECT_FALSE(logB->isEnabled());
    // Triggering the action of bar A dispatches to the handler registered for window a.
    logA->trigger();
    EXPECT_EQ(hits, 1);
    // The action's shortcut is the mapped Ctrl+Alt+W, not the Cmd form stored in the model.
    EXPECT_EQ(actionFor(barA, "Close All")->shortcut(), QKeySequence("Ctrl+Alt+W"));

    MenuItem *help = bar.item("HelpApphelp");
    // A caption change reaches every bar already built, with no rebuild.
    help->setCaption("Tallowmere Help");
    EXPECT_NE(actionFor(barA, "Tallowmere Help"), nullptr);
    EXPECT_NE(actionFor(barB, "Tallowmere Help"), nullptr);
    // Puts the default caption back because the model is shared with the other tests.
    help->setCaption("App Help");
}

TEST(MenuBarView, ShortcutsFollowTheItemsCurrentState)
{
    defaultMenuBar &bar = defaultMenuBar::instance();
    QMainWindow window;
    window.setMenuBar(bar.buildMenuBar(&window));
    window.show();
    window.activateWindow();
    // The window must be active before any shortcut is pressed, or the key presses would not reach
    // it.
    ASSERT_TRUE(tmtest::waitFor([&] { return window.isActiveWindow(); }, 2000));

    // A handler registered after the bar was built, and an enable pass whose
    // answer changes, with no menu opened in between.
    QStringList calls;
    bar.registerHandler(&window, "FileClose", [&] { calls << "close"; return true; });
    bool hasItem = false;
    bar.registerHandler(&window, "FileGetInfo", [&] { calls << "info"; return true; });
    bar.setEnablePass(&window, [&](MenuEnabler &e) {
        if (hasItem)
            e.enable("FileGetInfo");
    });
    // Ctrl+W reaches FileClose through a handler registered after the bar was built, with no menu
    // update in between.
    EXPECT_TRUE(tmtest::pressShortcut(&window, Qt::Key_W, Qt::ControlModifier));
    // The result is not checked: FileGetInfo is still disabled, so the press must leave calls
    // unchanged.
    tmtest::pressShortcut(&window, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList{"close"});
    hasItem = true;
    // Once the enable pass says yes, the same shortcut fires without any menu being opened or
    // updated, so shortcuts read the item's current state.
    EXPECT_TRUE(tmtest::pressShortcut(&window, Qt::Key_I, Qt::ControlModifier));
    EXPECT_EQ(calls, (QStringList{"close", "info"}));
}

TEST(ManagedMenu, CaptionsAreFiledUnderTheirFullNames)
{
    // A translation for every key shows which key each caption asks for.
    class EveryKey : public QTranslator {
    public:
        // Returns "T:" plus the source key for any lookup, so each result shows which key a
        // caption function asked for.
        QString translate(const char *, const char *source, const char *, int) const override
        {
            return QStringLiteral("T:") + QString::fromUtf8(source);
        }
        // Reports itself as non-empty so Qt consults this translator.
        bool isEmpty() const override { return false; }
    } translator;
    QCoreApplication::installTranslator(&translator);
    struct Case {
        QString (*caption)(const QString &);
        const char *key;
    } cases[] = {
        {TAV2020::kMenuCaptionAppAboutAppname, "TAV2020.kMenuCaptionAppAboutAppname"},
        {TAV2020::kMenuCaptionFileCloseAll, "TAV2020.kMenuCaptionFileCloseAll"},
        {TAV2020::kMenuCaptionViewFullScreenEnter, "TAV2020.kMenuCaptionViewFullScreenEnter"},
        {TAV2020::kMenuCaptionViewFullScreenExit, "TAV2020.kMenuCaptionViewFullScreenExit"},
        {TAV2020::kMenuCaptionWindowBringAllToFront, "TAV2020.kMenuCaptionWindowBringAllToFront"},
        {TAV2020::kMenuCaptionWindowMenu, "TAV2020.kMenuCaptionWindowMenu"},
        {TAV2020::kMenuCaptionWindowMinimize, "TAV2020.kMenuCaptionWindowMinimize"},
        {TAV2020::kMenuCaptonWindowZoom, "TAV2020.kMenuCaptonWindowZoom"},
        {TAV2020::kMenuCaptonWindowCenter, "TAV2020.kMenuCaptonWindowCenter"},
        {TAV2020::kMenuCaptionAppNameHelp, "TAV2020.kMenuCaptionAppNameHelp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.caption({}), QStringLiteral("T:") + c.key);
    // Removed so the later tests see the built-in fallback texts.
    QCoreApplication::removeTranslator(&translator);
}

TEST(ManagedMenu, CaptionsFallBackToTheirBuiltInTexts)
{
    // With no translator installed, each caption returns its built-in text; placeholders such as
    // <appName/> stay unexpanded.
    EXPECT_EQ(TAV2020::kMenuCaptionFileCloseAll(), "Close All");
    EXPECT_EQ(TAV2020::kMenuCaptionViewFullScreenEnter(), "Enter Full Screen");
    EXPECT_EQ(TAV2020::kMenuCaptionWindowBringAllToFront(), "Bring All to Front");
    EXPECT_EQ(TAV2020::kMenuCaptionWindowMenu(), "Window");
    EXPECT_EQ(TAV2020::kMenuCaptionWindowMinimize(), "Minimize");
    EXPECT_EQ(TAV2020::kMenuCaptonWindowZoom(), "Zoom");
    EXPECT_EQ(TAV2020::kMenuCaptonWindowCenter(), "Center");
    EXPECT_EQ(TAV2020::kMenuCaptionAppNameHelp(), "<appName/> Help");
    EXPECT_EQ(TAV2020::kMenuCaptionAppAboutAppname(), "About <appName>");
    EXPECT_EQ(TAV2020::kMenuCaptionViewFullScreenExit(), "Exit Full Screen");
}

TEST(ManagedMenu, SearchFindsTheFirstItemOfAName)
{
    TAV2020::ManagedMenuItems list;
    // Searching an empty list returns null.
    EXPECT_EQ(list.find("fileCloseAll"), nullptr);
    MenuItem first("fileCloseAll", "Close All", "", true);
    MenuItem second("fileCloseAll", "Close All", "", true);
    MenuItem separator("sep", "-", "", true);
    list.append(&first);
    list.append(&second);
    list.append(&separator);
    // With two items of the same name, find returns the one appended first.
    EXPECT_EQ(list.find("fileCloseAll"), &first);
    EXPECT_EQ(list.find("sep"), nullptr);
    // The separator is counted neither here nor by find, so three appends give a count of two.
    EXPECT_EQ(list.count(), 2);
}

TEST(MenuBarView, SeparatorsCarryNoText)
{
    // Every separator action of a bar, in its menus and submenus.
    std::function<void(QMenu *, QList<QAction *> &)> collect = [&](QMenu *menu,
                                                                  QList<QAction *> &all) {
        for (QAction *a : menu->actions()) {
            all << a;
            if (a->menu())
                collect(a->menu(), all);
        }
    };
    // Builds a bar for a temporary window and requires that separators carry no text or icon text
    // and that no other action shows a literal "-".
    auto check = [&](defaultMenuBar &model, int expectedSeparators) {
        QWidget window;
        QMenuBar *bar = model.buildMenuBar(&window);
        QList<QAction *> all;
        for (QAction *top : bar->actions())
            collect(top->menu(), all);
        int separators = 0;
        for (QAction *a : all) {
            if (a->isSeparator()) {
                ++separators;
                EXPECT_TRUE(a->text().isEmpty()) << a->text().toStdString();
                EXPECT_TRUE(a->iconText().isEmpty());
            } else {
                EXPECT_NE(a->text(), "-");
            }
        }
        EXPECT_EQ(separators, expectedSeparators);
    };
    // The default model has twelve separator rows: one in File after Open Recent, one before Get
    // Info, three in Edit, four in View and five in Help would be too many, so count them from the
    // table: UntitledSeparator, UntitledSeparator4, EditSeparator1, EditSeparator2,
    // UntitledSeparator0, UntitledSeparator1, UntitledSeparator8, UntitledSeparator3,
    // UntitledSeparator2, UntitledSeparator5, UntitledSeparator6 and UntitledSeparator7.
    check(defaultMenuBar::instance(), 12);
    // Completed: three more in the Window menu, one in Open Recent.
    defaultMenuBar completed;
    TAV2020::completeMenus(completed);
    check(completed, 16);
}
