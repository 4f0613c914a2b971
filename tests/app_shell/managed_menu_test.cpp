/*
 * Tests the managed menu items that the makers add to a default menu bar: their words, captions,
 * shortcuts and handlers, how their enabling follows the front document window, and what their
 * commands do to windows, the About panel and the help page. MenuFixture completes a bar of its
 * own and replaces the managed menu services with recorders, so opening, telling and About are
 * observed rather than shown; its destructor resets those services. Windows become active through
 * frontWindow or activate, which wait until the window system reports them active, because the
 * commands act on the most recently activated document window.
 */
#include "app_shell/managed_menu.h"

#include "app_shell/about_panel.h"
#include "app_shell/app_info.h"
#include "utilities/app_info.h"
#include "app_shell/help_page.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "app_shell/window_utilities.h"
#include "common/fixture.h"
#include "common/wait.h"
#include "native/exceptions.h"
#include "native/native_path.h"
#include "native/reveal_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Evaluated during static initialisation, so the call is made before any test in this file runs.
const bool kScratchConfig = tmtest::useScratchConfig();

// An environment variable set for a scope; the old value comes back after it.
class ScopedEnv {
public:
    // qgetenv gives a null array when the variable is unset, so the destructor can tell an unset
    // variable from one that is set but empty.
    ScopedEnv(const char *name, const std::string &value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }
    // Copying is deleted so that only one object ever restores the variable.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
};

// A completed menu bar of its own, services that record what they are asked,
// and no window left behind.
struct MenuFixture {
    defaultMenuBar bar;
    QStringList opened;
    QList<QUrl> urls;
    QStringList about;
    QStringList told;
    bool browserOpens = true;
    // When holdAnswer is set, openURL stores its completion callback here instead of calling it,
    // so a test can answer later and watch what happens while it waits.
    std::function<void(bool)> heldAnswer;  // set: the opener answers later
    bool holdAnswer = false;
    MenuFixture()
    {
        // Keeps the application running while test windows close one after another.
        QApplication::setQuitOnLastWindowClosed(false);
        TAV2020::completeMenus(bar);
        auto &s = TAV2020::managedMenuServices();
        s.openDocument = [this](const pcore::BytePath &path) { opened << QString::fromStdString(path.bytes()); };
        // Returns an empty name for every request.
        s.chooseFile = [](const QString &, const QString &) { return QString(); };
        // Records each URL first, then answers at once with browserOpens, or keeps the callback
        // when holdAnswer is set.
        s.openURL = [this](const QUrl &url, const std::function<void(bool)> &done) {
            urls << url;
            if (holdAnswer)
                heldAnswer = done;
            else
                done(browserOpens);
        };
        s.tell = [this](const QString &title, const QString &text) { told << title << text; };
        s.showAbout = [this](const QString &copyright, const QString &version) {
            about << copyright << version;
        };
    }
    // Resetting the services means recorders that capture this fixture's members are not called
    // once the fixture is gone.
    ~MenuFixture() { TAV2020::resetManagedMenuServices(); }

    // A missing word causes a test failure through EXPECT rather than an abort, and the null
    // result is handed back to the caller.
    MenuItem *word(const QString &commandWord)
    {
        MenuItem *item = bar.item(commandWord);
        EXPECT_NE(item, nullptr) << commandWord.toStdString();
        return item;
    }
    // Both helpers pass a null first argument and leave the target to the bar.
    bool enabled(const QString &commandWord) { return bar.isEnabled(nullptr, word(commandWord)); }
    void choose(const QString &commandWord) { bar.dispatch(nullptr, word(commandWord)); }
};

// A document window that is shown and activated.
std::unique_ptr<QWidget> frontWindow(const QString &title, Qt::WindowFlags flags = Qt::Window)
{
    // The unique_ptr deletes the window at the end of the test, so no window is left behind.
    auto w = std::make_unique<QWidget>(nullptr, flags);
    w->setWindowTitle(title);
    w->resize(300, 200);
    w->show();
    w->activateWindow();
    QWidget *raw = w.get();
    // Waits up to 2000 ms, because window managers activate windows asynchronously.
    EXPECT_TRUE(tmtest::waitFor([raw] { return raw->isActiveWindow(); }, 2000)) << title.toStdString();
    return w;
}

// Records the order of close requests; refuses as often as told.
class ClosingWindow : public QWidget {
public:
    // refusals counts how many close requests to ignore. A negative count never reaches zero
    // through the decrement, so -1 refuses every request.
    ClosingWindow(const QString &title, QStringList &log, int refusals = 0)
        : m_log(log), m_refusals(refusals)
    {
        setWindowTitle(title);
    }
    std::function<void()> onClose;

protected:
    // The title is logged before deciding, so refused requests appear in the log too.
    void closeEvent(QCloseEvent *event) override
    {
        m_log << windowTitle();
        if (m_refusals != 0) {
            --m_refusals;
            event->ignore();
            return;
        }
        // onClose runs before accept, which lets a test close a different window from inside this
        // window's close.
        if (onClose)
            onClose();
        event->accept();
    }

private:
    QStringList &m_log;
    int m_refusals;
};

void activate(QWidget *w)
{
    w->show();
    w->activateWindow();
    // Waits for activation because the window commands target whichever window was activated most
    // recently.
    EXPECT_TRUE(tmtest::waitFor([w] { return w->isActiveWindow(); }, 2000));
}

} // namespace

// With the window commands, the menu holds Minimize, Zoom, Center, a separator, Bring All to Front
// and two more separators, and adds four managed items. Without them it holds Bring All to Front
// and two separators, and adds one item.
TEST(ManagedMenuMakers, WindowMenuWithAndWithoutTheWindowCommands)
{
    struct Case {
        bool withWindowCommands;
        QStringList words, captions, keys;
        int listed;
    } cases[] = {
        {true,
         {"WindowMinimize", "WindowZoom", "windowCenter", "", "WindowBringAllToFront", "", ""},
         {"Minimize", "Zoom", "Center", "-", "Bring All to Front", "-", "-"},
         {"Ctrl+M", "Ctrl+Shift+M", "Ctrl+Alt+Shift+M", "", "", "", ""},
         4},
        {false, {"WindowBringAllToFront", "", ""}, {"Bring All to Front", "-", "-"}, {"", "", ""}, 1},
    };
    for (const Case &c : cases) {
        // Starts from a fresh "Untitled" item; makeWindowMenu renames and recaptions it.
        MenuItem menu("Untitled", "Untitled", "", true);
        // managedMenuItems is global and grows from case to case, so only the difference is
        // compared.
        const int before = TAV2020::managedMenuItems().count();
        TAV2020::makeWindowMenu(&menu, c.withWindowCommands);
        EXPECT_EQ(menu.name(), "WindowMenu");
        EXPECT_EQ(menu.caption(), "&Window");
        EXPECT_TRUE(menu.isWindowsMenu());
        QStringList words, captions, keys;
        for (MenuItem *item : menu.children()) {
            words << item->name();
            captions << item->caption();
            // Shortcuts are compared as QKeySequence text, so an item with no shortcut compares as
            // "".
            keys << QKeySequence(menuShortcutToKeys(item->shortcut())).toString();
            // No command item is auto-enabled; every non-separator item gets both a managed action
            // and a managed enabler instead.
            EXPECT_FALSE(item->autoEnabled() && !item->isSeparator()) << item->name().toStdString();
            EXPECT_EQ(bool(item->managedAction), !item->isSeparator());
            EXPECT_EQ(bool(item->managedEnable), !item->isSeparator());
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(TAV2020::managedMenuItems().count() - before, c.listed);
    }
}

TEST(ManagedMenuMakers, CompletedItemsCarryTheirWordCaptionKeyAndHandlers)
{
    MenuFixture f;
    // The About and Help captions include the localized application name.
    const QString app = TAV2020::infoLocalizedAppName();
    struct Row {
        const char *word;
        QString caption;
        const char *keys;
        bool autoEnabled, action, enable;
    } rows[] = {
        {"OpenRecentMenu", "Open Recent", "", true, false, true},
        {"clearRecentItems", "Clear Menu", "", true, true, true},
        {"fileCloseAll", "Close All", "Ctrl+Alt+W", false, true, true},
        {"viewFullScreen", "Enter Full Screen", "F11", false, true, true},
        {"appAboutApp", "About " + app, "", true, true, false},
        {"helpApplicationHelp", app + " Help", "", true, true, false},
        {"WindowMinimize", "Minimize", "Ctrl+M", false, true, true},
        {"WindowBringAllToFront", "Bring All to Front", "", false, true, true},
    };
    for (const Row &r : rows) {
        MenuItem *item = f.word(r.word);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->caption(), r.caption) << r.word;
        EXPECT_EQ(QKeySequence(menuShortcutToKeys(item->shortcut())), QKeySequence(r.keys)) << r.word;
        EXPECT_EQ(item->autoEnabled(), r.autoEnabled) << r.word;
        EXPECT_EQ(bool(item->managedAction), r.action) << r.word;
        EXPECT_EQ(bool(item->managedEnable), r.enable) << r.word;
        // The global registry finds each word and returns the same object that the bar holds.
        EXPECT_EQ(TAV2020::managedMenuItems().find(r.word), item) << r.word;
    }
    // The items the makers took over are no longer found by their old names.
    for (const char *old : {"FileOpenRecent", "FileCloseAll", "ViewEnterFullScreen",
                            "HelpAboutAppName", "HelpApphelp"})
        EXPECT_EQ(f.bar.item(old), nullptr) << old;
    // A missing item is an error of the caller.
    EXPECT_THROW(TAV2020::makeCloseAll(nullptr), native::NilObjectException);
    // Both makers check their menu argument and throw NilObjectException when it is null.
    EXPECT_THROW(TAV2020::makeWindowMenu(nullptr, true), native::NilObjectException);
}

TEST(ManagedMenuDispatch, EnablingFollowsTheFrontDocumentWindow)
{
    MenuFixture f;
    const QStringList windowWords{"WindowMinimize", "WindowZoom",     "windowCenter",
                                  "WindowBringAllToFront", "fileCloseAll", "viewFullScreen"};
    const QStringList alwaysWords{"OpenRecentMenu", "clearRecentItems"};
    // Collects the enabled state of each word, in the order of the list.
    auto states = [&](const QStringList &words) {
        QList<bool> result;
        for (const QString &w : words)
            result << f.enabled(w);
        return result;
    };

    // No window at all, or only a tool window: window commands are off, the
    // Open Recent words stay on, and About and Help are always reachable.
    EXPECT_EQ(states(windowWords), QList<bool>(6, false));
    // A tool window is not a document window, so the states stay as they were with no window at
    // all.
    auto tool = frontWindow("tool", Qt::Tool);
    EXPECT_EQ(states(windowWords), QList<bool>(6, false));
    EXPECT_EQ(states(alwaysWords), QList<bool>(2, true));
    EXPECT_EQ(states({"appAboutApp", "helpApplicationHelp"}), QList<bool>(2, true));

    // A plain document window.
    auto plain = frontWindow("plain");
    EXPECT_EQ(states(windowWords), QList<bool>(6, true));

    // One without minimise and maximise buttons that must not go full screen.
    auto bare = frontWindow("bare", Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint);
    // With these collectionBehavior bits and no minimise or maximise buttons, Minimize, Zoom and
    // Full Screen are off, while Center, Bring All to Front and Close All stay on.
    bare->setProperty("collectionBehavior", QVariant::fromValue<qulonglong>(0x200 | 0x80));
    EXPECT_EQ(states(windowWords), (QList<bool>{false, false, true, true, true, false}));
    // Its commands check again and do nothing.
    f.choose("WindowMinimize");
    f.choose("WindowZoom");
    f.choose("viewFullScreen");
    // Choosing a disabled command still dispatches it; each command checks again and leaves the
    // window state as it was.
    EXPECT_EQ(bare->windowState(), Qt::WindowNoState);

    // One that cannot be resized stays out of full screen too.
    auto fixed = frontWindow("fixed");
    // A fixed size makes the window non-resizable, which keeps Full Screen disabled.
    fixed->setFixedSize(300, 200);
    EXPECT_FALSE(f.enabled("viewFullScreen"));
    f.choose("viewFullScreen");
    EXPECT_FALSE(TAV2020::isFullScreen(fixed.get()));
    // Lifting the maximum size makes the window resizable again, and Full Screen becomes enabled
    // once more.
    fixed->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    EXPECT_TRUE(f.enabled("viewFullScreen"));
    // Destroying fixed and activating bare again makes bare the front window for the caption
    // check.
    fixed.reset();
    activate(bare.get());

    // The Full Screen caption follows the front window, enabled or not.
    bare->setWindowState(Qt::WindowFullScreen);
    // The result is ignored on purpose: checking enabling is what updates the caption, even for a
    // window that cannot enter full screen.
    f.enabled("viewFullScreen");
    EXPECT_EQ(f.word("viewFullScreen")->caption(), "Exit Full Screen");
    activate(plain.get());
    EXPECT_TRUE(f.enabled("viewFullScreen"));
    EXPECT_EQ(f.word("viewFullScreen")->caption(), "Enter Full Screen");
}

TEST(ManagedMenuDispatch, WindowCommandsActOnTheMostRecentlyActivatedWindow)
{
    MenuFixture f;
    auto back = frontWindow("back");
    auto front = frontWindow("front");
    // Both windows start at the origin, so Center visibly moves only the front one while back
    // stays at (0,0).
    back->move(0, 0);
    front->move(0, 0);

    f.choose("windowCenter");
    const QRect area = front->screen()->availableGeometry();
    // A tolerance of 2 pixels allows for rounding between the frame centre and the centre of the
    // available area.
    EXPECT_LE((front->frameGeometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_EQ(back->pos(), QPoint(0, 0));

    f.choose("viewFullScreen");
    EXPECT_TRUE(TAV2020::isFullScreen(front.get()));
    EXPECT_FALSE(TAV2020::isFullScreen(back.get()));
    f.choose("viewFullScreen");
    EXPECT_FALSE(TAV2020::isFullScreen(front.get()));

    f.choose("WindowZoom");
    EXPECT_TRUE(front->isMaximized());
    EXPECT_FALSE(back->isMaximized());

    // Activating back makes it the target, so Minimize acts on it and not on front.
    activate(back.get());
    f.choose("WindowMinimize");
    EXPECT_TRUE(back->isMinimized());
    EXPECT_FALSE(front->isMinimized());

    // Bring All to Front keeps the order among the windows.
    activate(front.get());
    f.choose("WindowBringAllToFront");
    // The front-to-back order is kept, and front remains the active window afterwards.
    EXPECT_EQ(TAV2020::openWindowsFrontToBack(), (QList<QWidget *>{front.get(), back.get()}));
    EXPECT_TRUE(front->isActiveWindow());
}

TEST(ManagedMenuDispatch, CloseAllClosesEveryWindowFrontToBack)
{
    MenuFixture f;
    QStringList asked;
    std::vector<std::unique_ptr<ClosingWindow>> windows;
    for (const char *title : {"one", "two", "three"})
        windows.push_back(std::make_unique<ClosingWindow>(title, asked));
    // Activating in the order 1, 0, 2 puts "three" in front, then "one", then "two", which is the
    // order the closes are expected in.
    for (int i : {1, 0, 2})
        activate(windows[i].get());
    f.choose("fileCloseAll");
    EXPECT_EQ(asked, (QStringList{"three", "one", "two"}));
    for (const auto &w : windows)
        EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

TEST(ManagedMenuDispatch, CloseAllAsksARefusingWindowAgainOnlyAfterTheOthers)
{
    MenuFixture f;
    QStringList asked;
    // keeps, with -1, refuses every request; it is activated last, so it starts in front.
    ClosingWindow keeps("keeps", asked, -1), a("a", asked), b("b", asked);
    for (QWidget *w : std::initializer_list<QWidget *>{&a, &b, &keeps})
        activate(w);
    f.choose("fileCloseAll");
    // The refusing front window is asked once here, then b and a are closed front to back, and
    // keeps is still showing afterwards.
    EXPECT_EQ(asked, (QStringList{"keeps", "b", "a"}));
    EXPECT_TRUE(keeps.isVisible());
    EXPECT_FALSE(a.isVisible() || b.isVisible());

    // Three passes, but closing the front window also closes another one:
    // the last pass finds no window left and the command ends there.
    keeps.hide();
    asked.clear();
    ClosingWindow x("x", asked), y("y", asked), z("z", asked);
    for (QWidget *w : std::initializer_list<QWidget *>{&x, &y, &z})
        activate(w);
    // Closing z closes y from inside z's close event; y logs that close itself, x is closed next,
    // and the remaining pass finds nothing to close.
    z.onClose = [&] { y.close(); };
    f.choose("fileCloseAll");
    EXPECT_EQ(asked, (QStringList{"z", "y", "x"}));
    EXPECT_TRUE(TAV2020::openWindowsFrontToBack().isEmpty());
}

TEST(ManagedMenuDispatch, AboutPanelShowsTheCopyrightAndTheVersion)
{
    MenuFixture f;
    f.choose("appAboutApp");
    // The architecture text must not be empty, because the version lines below are built from it.
    const QString arch = TAV2020::infoArchitecture(true);
    ASSERT_FALSE(arch.isEmpty());
    // The whole version, as the package and --version give it.
    EXPECT_EQ(f.about, (QStringList{"Copyright © 2020-2026 Zembrolix. All rights reserved.",
                                    arch + " Version " + TAV2020::infoPackageVersion()}));

    struct Case {
        const char *name;
        QString shortVersion;
        int patch;
        int build;
        QString expected;
    } cases[] = {
        {"no short version", "", 0, 16, "2.0.16"},
        {"a blank one, with a patch number", "  ", 3, 16, "2.0.3.16"},
        {"a short version text", "2.0b4", 3, 7, "2.0b4.7"},
    };
    for (const Case &c : cases) {
        TAV2020::AppVersion v;
        v.shortVersion = c.shortVersion;
        v.patch = c.patch;
        v.nonRelease = c.build;
        EXPECT_EQ(TAV2020::aboutVersionText(v), arch + " Version " + c.expected) << c.name;
    }

    // The panel itself: one at a time, with both texts whole.
    TAV2020::orderFrontStandardAboutPanel("Copyright line", arch + " Version 2.0");
    QWidget *panel = TAV2020::aboutPanel();
    ASSERT_NE(panel, nullptr);
    // A second call reuses the panel that is already open instead of opening another one.
    TAV2020::orderFrontStandardAboutPanel("Copyright line", arch + " Version 2.0");
    EXPECT_EQ(TAV2020::aboutPanel(), panel);
    for (const char *name : {"name", "version", "copyright"}) {
        auto *label = panel->findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr) << name;
        // Each label is at least as wide as its text, so no label is cut short.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
    }
    EXPECT_EQ(panel->findChild<QLabel *>("version")->text(), arch + " Version 2.0");
    panel->close();
    // Waits up to 1000 ms for aboutPanel to report null after the panel has been closed.
    EXPECT_TRUE(tmtest::waitFor([] { return TAV2020::aboutPanel() == nullptr; }, 1000));
}

TEST(ManagedMenuDispatch, HelpOpensThePageShippedWithTheProgram)
{
    // The help page is written under a scratch XDG_CACHE_HOME, and the URL must point inside it.
    tmtest::ScratchDir caches;
    const ScopedEnv cacheHome("XDG_CACHE_HOME", caches.path());
    {
        MenuFixture f;
        f.choose("helpApplicationHelp");
        ASSERT_EQ(f.urls.size(), 1);
        const QUrl url = f.urls.first();
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_TRUE(url.toLocalFile().startsWith(QString::fromStdString(caches.path())));
        QFile page(url.toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray text = page.readAll();
        EXPECT_TRUE(text.contains("<title>Tallowmere Help</title>"));

        // A damaged copy is written again.
        page.close();
        // Overwrites the page with a single byte; the next Help command must write the full page
        // again.
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write("x");
        page.close();
        f.choose("helpApplicationHelp");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_EQ(page.readAll(), text);
    }
}

TEST(ManagedMenuDispatch, HelpWithoutABrowserSaysSoAndNamesThePage)
{
    tmtest::ScratchDir caches;
    const ScopedEnv cacheHome("XDG_CACHE_HOME", caches.path());
    {
        MenuFixture f;
        f.choose("helpApplicationHelp");
        EXPECT_TRUE(f.told.isEmpty()) << "a browser took the page: nothing to say";

        f.browserOpens = false;
        f.choose("helpApplicationHelp");
        ASSERT_EQ(f.urls.size(), 2);
        const QString page = f.urls.last().toLocalFile();
        EXPECT_TRUE(QFile::exists(page));
        EXPECT_EQ(f.told, (QStringList{"The help could not be opened",
                                       "No web browser could be opened to show the help. The help page is saved as " +
                                           page + "; open it in a web browser."}));
        // When the browser answers at once, no override cursor is left set.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // While the desktop looks for a browser, the pointer shows at once
        // that the help is on its way; the box follows the answer.
        f.told.clear();
        f.holdAnswer = true;
        f.choose("helpApplicationHelp");
        ASSERT_TRUE(f.heldAnswer);
        // The busy cursor is set before any answer from the opener arrives.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        EXPECT_TRUE(f.told.isEmpty());
        // A negative answer removes the cursor and then sends the two-part message through tell.
        f.heldAnswer(false);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(f.told.size(), 2);
    }
}

// The desktop opener answers from what xdg-open does.
TEST(ManagedMenuDispatch, DesktopOpenerReportsWhetherXdgOpenTookTheAddress)
{
    tmtest::ScratchDir bin;
    // PATH holds only the scratch folder, so xdg-open is either the test's script or nothing at
    // all.
    const ScopedEnv path("PATH", bin.path());
    // value_or(true) makes a callback that never comes fail the EXPECT_FALSE checks below.
    const auto answer = [&](const char *script) {
        if (script)
            tmtest::writeFile(bin / "xdg-open", script, 0755);
        std::optional<bool> opened;
        native::openWithDesktop(QUrl("file:///tmp/page.html"), [&](bool ok) { opened = ok; });
        EXPECT_TRUE(tmtest::waitFor([&] { return opened.has_value(); }, 5000));
        return opened.value_or(true);
    };
    EXPECT_FALSE(answer(nullptr)) << "no xdg-open at all";
    // A script that writes an error and exits with status 3 must be reported as a failure.
    EXPECT_FALSE(answer("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n"));
    // This script succeeds only when it is given exactly the address being opened.
    EXPECT_TRUE(answer("#!/bin/sh\n[ \"$1\" = file:///tmp/page.html ] || exit 1\nexit 0\n"));
}

TEST(ManagedMenuDispatch, HelpPageUnderAHomeWhoseNameIsNotUtf8IsWrittenThere)
{
    tmtest::ScratchDir dir;
    // The home folder's name contains a 0xff byte, which is not valid UTF-8.
    const std::string home = dir / "h\xffme";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // Removing XDG_CACHE_HOME makes the cache path follow HOME, giving HOME/.cache.
    qputenv("HOME", QByteArray::fromStdString(home));
    qunsetenv("XDG_CACHE_HOME");
    {
        MenuFixture f;
        f.choose("helpApplicationHelp");
        ASSERT_EQ(f.urls.size(), 1);
        const std::string page = home + "/.cache/" + TAV2020::infoBundleIdentifier().toStdString() + "/Help/index.html";
        // Converting the URL back to path bytes must give the raw path, with the 0xff byte
        // unchanged.
        EXPECT_EQ(native::pathBytes(native::pathFromFileURL(f.urls.first())).toStdString(), page);
        const int fd = ::open(page.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The buffer is zero-filled and at most 4095 bytes are read, so strstr always finds a
        // terminating NUL.
        char head[4096] = {};
        EXPECT_GT(::read(fd, head, sizeof head - 1), 0);
        ::close(fd);
        EXPECT_NE(std::strstr(head, "<title>Tallowmere Help</title>"), nullptr);
        struct stat st {};
        // No folder may exist under a name in which the 0xff byte has been replaced by other
        // bytes.
        EXPECT_EQ(::lstat((dir / "h\xef\xbf\xbdme").c_str(), &st), -1);
    }
    // The variables are restored by hand; XDG_CACHE_HOME is unset again if it was unset before the
    // test.
    qputenv("HOME", savedHome);
    if (savedCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", savedCache);
}

TEST(ManagedMenuView, WindowMenuListsTheOpenDocumentWindows)
{
    MenuFixture f;
    auto first = frontWindow("First window");
    auto tool = frontWindow("A tool", Qt::Tool);
    auto second = frontWindow("Second window");
    // Builds a real QMenuBar for the first window so that the Window menu can be inspected as
    // shown.
    QMenuBar *menuBar = f.bar.buildMenuBar(first.get());
    QMenu *window = nullptr;
    for (QAction *a : menuBar->actions())
        if (a->text() == "&Window")
            window = a->menu();
    ASSERT_NE(window, nullptr);
    // aboutToShow is emitted by hand, and the list of open windows is filled in at that point.
    emit window->aboutToShow();
    QStringList texts;
    QList<bool> checked, checkable;
    QAction *firstEntry = nullptr;
    for (QAction *a : window->actions()) {
        texts << (a->isSeparator() ? QString("-") : a->text());
        checked << a->isChecked();
        checkable << a->isCheckable();
        if (a->text() == "First window")
            firstEntry = a;
    }
    // The tool window does not appear; the document windows follow the trailing separator in their
    // own order.
    EXPECT_EQ(texts, (QStringList{"Minimize", "Zoom", "Center", "-", "Bring All to Front", "-",
                                  "-", "First window", "Second window"}));
    // mid(7) selects the two window entries; only "Second window", the active one, is checked, and
    // "First window" is not even checkable.
    EXPECT_EQ(checked.mid(7), (QList<bool>{false, true}));
    EXPECT_EQ(checkable.mid(7), (QList<bool>{false, true})) << "an empty box beside the other windows";
    ASSERT_NE(firstEntry, nullptr);
    first->showMinimized();
    // Triggering the entry of a minimized window restores it, activates it and makes it the first
    // document window.
    firstEntry->trigger();
    EXPECT_TRUE(tmtest::waitFor([&] { return first->isActiveWindow(); }, 2000));
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(TAV2020::firstDocumentWindow(), first.get());

    // A long title is shortened in the middle, and "&" shows as itself.
    auto third = frontWindow("R&D " + QString(300, 'L') + " end");
    emit window->aboutToShow();
    const QString entry = window->actions().last()->text();
    // The "&" is doubled so it is not read as a mnemonic, and the middle of the title is replaced
    // by an ellipsis (U+2026).
    EXPECT_TRUE(entry.startsWith("R&&D LLL") && entry.endsWith("LL end") && entry.contains(QChar(0x2026)))
        << entry.toStdString();
    // Once the doubling is undone, the shortened entry fits within kMenuNameWidth.
    EXPECT_LE(QFontMetrics(window->font()).horizontalAdvance(QString(entry).replace("&&", "&")),
              kMenuNameWidth);
}
