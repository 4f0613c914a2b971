/*
 * Tests the store of recently opened documents and the Open Recent submenu built from it. Helpers
 * turn short names into paths under one folder, write a list into the store in the list's own
 * order, and read the store back as text. RecentFixture builds a bar's submenu from the stored
 * list and swaps the managed-menu services for recorders, so choosing an entry or answering the
 * find-file prompt is captured instead of acted on. Each fixture clears the store and restores the
 * services when it ends, so cases can build one fixture after another. The restart test runs this
 * program twice as a child, one step per run, and reads the submenu back from the lines the child
 * prints.
 */
#include "app_shell/recent_documents.h"

#include "app_shell/managed_menu.h"
#include "app_shell/menu_bar.h"
#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/fixture.h"
#include "native/native_path.h"
#include "platform_core/escaped_text.h"
#include "services/preferences.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

using namespace TAV2020;

namespace {

// Evaluated during static initialization, so the preferences point at a scratch folder before any
// test touches them; the value itself is never read.
const bool kScratchConfig = tmtest::useScratchConfig();

// Prefixes each short name with the common folder, so {"a", "b"} becomes "/srv/recent/a",
// "/srv/recent/b".
QStringList paths(const std::initializer_list<const char *> &names)
{
    QStringList result;
    for (const char *n : names)
        result << QStringLiteral("/srv/recent/") + n;
    return result;
}

void storePaths(const QStringList &list)
{
    RecentDocuments::clear();
    // Each note puts its path on top of the store, so walking the list from its end leaves the
    // list's own order. For a, b, c it notes c, then b, then a, and a ends on top. Clearing first
    // drops whatever an earlier case left behind.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        RecentDocuments::note(native::bytePath(*it));
}

// The stored list in the text form the cases are written in.
QStringList storedPaths()
{
    QStringList result;
    // Byte paths are turned back into text so the cases can compare against plain string lists.
    for (const pcore::BytePath &path : RecentDocuments::paths())
        result << native::pathFromBytes(path);
    return result;
}

// A bar of its own with an Open Recent submenu made from the stored list;
// choices are recorded instead of opened.
struct RecentFixture {
    // The fixture owns the bar, and menu points into it, so menu is only valid while the fixture
    // lives.
    std::unique_ptr<defaultMenuBar> bar = std::make_unique<defaultMenuBar>();
    MenuItem *menu = nullptr;
    QStringList opened;
    // Receives the prompt text and then the folder on each chooseFile call, two strings per call.
    QStringList prompts;
    // What chooseFile returns. Left empty, it acts as a cancelled prompt, and nothing opens (see
    // the gone-file test).
    QString replacement;
    explicit RecentFixture(const QStringList &stored = {})
    {
        // The store has to be filled before makeOpenRecent, because the submenu is built from the
        // stored list as it stands at that moment.
        storePaths(stored);
        menu = bar->item("FileOpenRecent");
        makeOpenRecent(menu);
        auto &s = managedMenuServices();
        // Both lambdas capture this. The destructor therefore resets the services, so that no
        // later test calls into a fixture that no longer exists.
        s.openDocument = [this](const pcore::BytePath &path) { opened << native::pathFromBytes(path); };
        s.chooseFile = [this](const QString &prompt, const QString &folder) {
            prompts << prompt << folder;
            return replacement;
        };
    }
    ~RecentFixture()
    {
        resetManagedMenuServices();
        // Leaves an empty store, so the next case starts from nothing whatever this one added.
        RecentDocuments::clear();
    }
    // Tags of the entries, "-" for the separator and "clear" for Clear Menu.
    QStringList shape() const
    {
        QStringList result;
        // Children are walked in menu order, so the result also checks order, not just membership.
        for (MenuItem *item : menu->children()) {
            if (item->isSeparator())
                result << "-";
            else if (item->name() == "clearRecentItems")
                result << "clear";
            else
                result << native::pathFromBytes(item->itemPath());
        }
        return result;
    }
    // Matches on byte paths rather than captions, so an entry whose name is not UTF-8 is still
    // found. Returns nullptr when no entry has the path.
    MenuItem *entry(const QString &path) const
    {
        for (MenuItem *item : menu->children())
            if (item->itemPath() == native::bytePath(path))
                return item;
        return nullptr;
    }
};

} // namespace

TEST(RecentDocuments, StoredListIsNewestFirstWithoutRepeatsAndCapped)
{
    RecentDocuments::clear();
    EXPECT_TRUE(RecentDocuments::paths().isEmpty());
    RecentDocuments::note(pcore::BytePath("/srv/recent/a"));
    RecentDocuments::note(pcore::BytePath("/srv/recent/b/"));
    RecentDocuments::note(pcore::BytePath("/srv/recent/./a"));
    // Trace: a is noted, then "b/" is stored as b, then "./a" counts as a again. That a moves to
    // the top and its older repeat goes, leaving a, b.
    EXPECT_EQ(storedPaths(), paths({"a", "b"}));

    // After these 25 notes, n24 is newest and the list is cut to kMaximum. With n5 last, that cap
    // is the 20 entries n24 down to n5, and a and b have been pushed out.
    for (int i = 0; i < 25; ++i)
        RecentDocuments::note(native::bytePath(QStringLiteral("/srv/recent/n%1").arg(i)));
    const QStringList list = storedPaths();
    ASSERT_EQ(list.size(), RecentDocuments::kMaximum);
    EXPECT_EQ(list.first(), "/srv/recent/n24");
    EXPECT_EQ(list.last(), "/srv/recent/n5");

    // A hand-edited store: entries that are no path are skipped.
    Preferences::setValue(QStringLiteral("recentDocuments"),
                          QVariantList{QStringLiteral("/srv/recent/kept"), 7, QString()});
    // The hand-edited value held a path, an integer and an empty string; only the path survives
    // the read.
    EXPECT_EQ(storedPaths(), paths({"kept"}));
    RecentDocuments::clear();
    EXPECT_TRUE(RecentDocuments::paths().isEmpty());
}

// A path is stored as its text when it is UTF-8, else as its file URL; a
// stored entry reads back as the same bytes.
TEST(RecentDocuments, EachPathKeepsItsStoredSpelling)
{
    // Each case gives the raw bytes noted and the exact text expected in the preferences.
    const struct {
        const char *name;
        std::string path;
        QString stored;
    } cases[] = {
        {"ASCII", "/srv/recent/a b", QStringLiteral("/srv/recent/a b")},
        {"UTF-8", "/srv/recent/\xc3\xa9", QStringLiteral("/srv/recent/\u00e9")},
        {"not UTF-8", "/srv/recent/pick\xff", QStringLiteral("file:///srv/recent/pick%FF")},
        {"U+DC80 as UTF-8 would spell it", "/srv/recent/pick\xed\xb2\x80",
         QStringLiteral("file:///srv/recent/pick%ED%B2%80")},
        // Text that a settings file may not keep is kept as a URL too.
        {"a control character", "/a\x01", QStringLiteral("file:///a%01")},
        {"a line feed and a tab", "/srv/recent/a\nb\tc", QStringLiteral("file:///srv/recent/a%0Ab%09c")},
        {"a right-to-left override", "/srv/recent/\xE2\x80\xAE" "fdp.exe",
         QStringLiteral("file:///srv/recent/%E2%80%AEfdp.exe")},
    };
    for (const auto &c : cases) {
        RecentDocuments::clear();
        RecentDocuments::note(pcore::BytePath(c.path));
        // Checks the write side: noting the bytes must store exactly this text.
        EXPECT_EQ(Preferences::recentDocuments(), QStringList{c.stored}) << c.name;
        // Checks the read side: writing the text straight into the preferences must read back as
        // the original bytes.
        Preferences::setRecentDocuments({c.stored});
        EXPECT_EQ(RecentDocuments::paths(), QList<pcore::BytePath>{pcore::BytePath(c.path)}) << c.name;
    }
    RecentDocuments::clear();
}

// A stored entry holding a NUL byte is no path: skipped, with a line.
TEST(RecentDocuments, AStoredPathHoldingANulByteIsSkipped)
{
    // The URL in the first entry decodes to bytes holding a NUL, so it is dropped while the entry
    // after it is kept.
    Preferences::setRecentDocuments({QStringLiteral("file:///usr%00x"), QStringLiteral("/srv/recent/kept")});
    EXPECT_EQ(RecentDocuments::paths(), (QList<pcore::BytePath>{pcore::BytePath("/srv/recent/kept")}));
    RecentDocuments::clear();
}

// Cases cover an empty store, which still shows the separator and Clear Menu, a stored order that
// is kept, and a file next to a folder.
TEST(OpenRecent, SubmenuMirrorsTheStoredList)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "notes.txt", "x", 0644);
    const QString file = tmtest::q(dir / "notes.txt");
    struct Case {
        QStringList stored;
        QStringList shape;
    } cases[] = {
        {{}, {"-", "clear"}},
        {paths({"c", "b", "a"}), paths({"c", "b", "a"}) << "-" << "clear"},
        {{file, tmtest::q(dir.path())}, {file, tmtest::q(dir.path()), "-", "clear"}},
    };
    for (const Case &c : cases) {
        RecentFixture f(c.stored);
        EXPECT_EQ(f.shape(), c.shape);
        EXPECT_EQ(f.menu->name(), "OpenRecentMenu");
        EXPECT_EQ(f.menu->caption(), "Open Recent");
        // The submenu stays enabled even when the store is empty, so Clear Menu can still be
        // reached.
        EXPECT_TRUE(f.bar->isEnabled(nullptr, f.menu));
        for (MenuItem *item : f.menu->children()) {
            if (item->isSeparator()) {
                // Separators carry neither a name nor a path, which is what lets shape() and
                // entry() tell them apart.
                EXPECT_TRUE(item->name().isEmpty());
                EXPECT_TRUE(item->itemPath().empty());
                continue;
            }
            EXPECT_TRUE(f.bar->isEnabled(nullptr, item)) << item->caption().toStdString();
            EXPECT_TRUE(item->managedAction && item->managedEnable);
        }
    }

    RecentFixture f({file});
    MenuItem *entry = f.entry(file);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name(), "recentItem");
    EXPECT_EQ(entry->caption(), "notes.txt");
    EXPECT_EQ(entry->helpTag(), file);
    // The icon's first available size must be 16 by 16 for the menu row.
    ASSERT_FALSE(entry->image().isNull());
    EXPECT_EQ(entry->image().availableSizes().value(0), QSize(16, 16));
    // The submenu and Clear Menu are registered by name in the managed-item table, not only placed
    // in the bar.
    EXPECT_EQ(managedMenuItems().find("OpenRecentMenu"), f.menu);
    EXPECT_EQ(managedMenuItems().find("clearRecentItems"), f.menu->children().last());
    // A gone file still gets an icon from its name, a FIFO the file icon.
    EXPECT_FALSE(recentItemIcon(pcore::BytePath("/srv/recent/gone.txt")).isNull());
    // mkfifo returns 0 on success. A FIFO is neither a regular file nor a folder, yet it still
    // gets an icon.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_FALSE(recentItemIcon(pcore::BytePath(dir / "pipe")).isNull());
    // The root has no last component, so its title is the path itself.
    EXPECT_EQ(recentItemTitle(pcore::BytePath("/")), "/");
}

TEST(OpenRecent, AddingPutsTheItemOnTopAndDropsOnlyTheLowestEntryForIt)
{
    struct Case {
        QStringList stored;
        const char *added;
        QStringList shape;
    } cases[] = {
        {paths({"a", "b", "c", "d"}), "e", paths({"e", "a", "b", "c", "d"}) << "-" << "clear"},
        {paths({"a", "b", "c"}), "c", paths({"c", "a", "b"}) << "-" << "clear"},
        {paths({"a", "b"}), "a", paths({"a", "b"}) << "-" << "clear"},
        {{}, "a", paths({"a"}) << "-" << "clear"},
    };
    for (const Case &c : cases) {
        RecentFixture f(c.stored);
        // Adding updates the submenu and the store together. The next check compares the store
        // with the shape minus its trailing separator and clear entries.
        NSDocumentAddToRecentItems(pcore::BytePath(std::string("/srv/recent/") + c.added));
        EXPECT_EQ(f.shape(), c.shape) << c.added;
        EXPECT_EQ(storedPaths(), c.shape.mid(0, c.shape.size() - 2)) << c.added;
    }

    // Two entries for one path: only the lower one goes.
    RecentFixture f(paths({"a", "b"}));
    // A second entry for a is inserted at index 2, below b, behind the store's back, to see which
    // of two entries for one path is dropped.
    MenuItem *twin = new MenuItem("recentItem", "a", "", true);
    twin->setItemPath(pcore::BytePath("/srv/recent/a"));
    f.menu->insert(2, twin);
    ASSERT_EQ(f.shape(), paths({"a", "b", "a"}) << "-" << "clear");
    NSDocumentAddToRecentItems(pcore::BytePath("/srv/recent/a"));
    // The new entry goes on top, the earlier a stays second, and only the lower twin is removed.
    EXPECT_EQ(f.shape(), paths({"a", "a", "b"}) << "-" << "clear");
    EXPECT_EQ(twin->parent(), nullptr);
    // The removed twin is detached from the menu and loses its managed action.
    EXPECT_FALSE(twin->managedAction);
}

TEST(OpenRecent, ClearMenuEmptiesTheStoreAndTheSubmenuOfEveryBar)
{
    RecentFixture f(paths({"a", "b", "c"}));
    QWidget window;
    // Builds real Qt menus from the bar, so the test can check that the widgets follow the items.
    QMenuBar *menuBar = f.bar->buildMenuBar(&window);
    // Finds the Open Recent submenu under every top menu. Separators are written as "-[text]", so
    // an empty separator caption is checked too.
    auto submenuTexts = [&] {
        QStringList texts;
        for (QAction *top : menuBar->actions())
            for (QAction *a : top->menu()->actions())
                if (a->menu() && a->text() == "Open Recent")
                    for (QAction *e : a->menu()->actions())
                        texts << (e->isSeparator() ? "-[" + e->text() + "]" : e->text());
        return texts;
    };
    EXPECT_EQ(submenuTexts(), (QStringList{"a", "b", "c", "-[]", "Clear Menu"}));

    MenuItem *clear = f.menu->children().last();
    // Dispatching the last child runs Clear Menu as a user choice would.
    f.bar->dispatch(&window, clear);
    EXPECT_EQ(f.shape(), (QStringList{"-", "clear"}));
    EXPECT_TRUE(RecentDocuments::paths().isEmpty());
    EXPECT_EQ(submenuTexts(), (QStringList{"-[]", "Clear Menu"}));

    // A new item after clearing shows in the bar too.
    NSDocumentAddToRecentItems(pcore::BytePath("/srv/recent/d"));
    // After clearing, later additions still reach the Qt submenu, so the clear did not cut the
    // link between items and widgets.
    EXPECT_EQ(submenuTexts(), (QStringList{"d", "-[]", "Clear Menu"}));
}

TEST(OpenRecent, ChoosingAnEntryOpensItOrAsksWhereAGoneFileIs)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "here.txt", "x", 0644);
    tmtest::writeFile(dir / "gone.txt", "x", 0644);
    tmtest::writeFile(dir / "other.txt", "x", 0644);
    const QString here = tmtest::q(dir / "here.txt");
    const QString gone = tmtest::q(dir / "gone.txt");
    RecentFixture f({here, gone});
    // The file is removed after the fixture built its entry, so the entry exists while the file is
    // gone.
    ASSERT_EQ(std::remove((dir / "gone.txt").c_str()), 0);

    f.bar->dispatch(nullptr, f.entry(here));
    EXPECT_EQ(f.opened, QStringList{here});
    EXPECT_TRUE(f.prompts.isEmpty());

    // Cancelled: nothing opens.
    f.bar->dispatch(nullptr, f.entry(gone));
    // The prompt names the missing file and offers the folder it was in. With replacement still
    // empty, this counts as cancelled.
    EXPECT_EQ(f.prompts, (QStringList{"Unable to find the file \"gone.txt\".", tmtest::q(dir.path())}));
    EXPECT_EQ(f.opened, QStringList{here});

    // The file chosen instead opens.
    f.replacement = tmtest::q(dir / "other.txt");
    // A non-empty answer from chooseFile is opened in place of the gone file.
    f.bar->dispatch(nullptr, f.entry(gone));
    EXPECT_EQ(f.opened, (QStringList{here, f.replacement}));
}

// A name that is not UTF-8 keeps every byte: its entry opens the item itself
// and shows the name with the byte escaped.
TEST(OpenRecent, ANameThatIsNotUtf8OpensTheItemItself)
{
    tmtest::ScratchDir dir;
    tmtest::writeFile(dir / "pick\xff", "x", 0644);
    // Converted from bytes to text. The fixture's storePaths converts it back, and must get the
    // same bytes for entry() to find it.
    const QString odd = native::pathFromBytes(dir / "pick\xff");
    RecentFixture f({odd});
    MenuItem *entry = f.entry(odd);
    ASSERT_NE(entry, nullptr);
    // The byte that is not UTF-8 shows as a backslash escape in the caption.
    EXPECT_EQ(entry->caption(), QStringLiteral("pick\\xFF"));
    // The path exists on disk, so dispatch opens it without prompting, which proves the stored
    // bytes were kept exactly.
    f.bar->dispatch(nullptr, entry);
    EXPECT_TRUE(f.prompts.isEmpty()) << f.prompts.join(' ').toStdString();
    EXPECT_EQ(f.opened, QStringList{odd});
}

// A long name is shortened in the middle to fit the menu, between whole
// escapes, and "&" shows as itself; the tooltip keeps the whole path.
TEST(OpenRecent, ALongNameIsShortenedInTheMiddle)
{
    // The ampersand is doubled so the menu shows it rather than taking it as a mnemonic marker.
    EXPECT_EQ(recentItemTitle(pcore::BytePath("/srv/recent/R&D")), "R&&D");
    // 240 characters, far wider than a menu row, so the title has to be shortened.
    const QString name = QString(120, 'L') + QString(120, 'R');
    const QString path = "/srv/recent/" + name;
    RecentFixture f({path});
    MenuItem *entry = f.entry(path);
    ASSERT_NE(entry, nullptr);
    const QString caption = entry->caption();
    // The caption is measured with the menu font, the same font the menu itself uses.
    EXPECT_LE(QFontMetrics(QApplication::font("QMenu")).horizontalAdvance(caption), kMenuNameWidth);
    EXPECT_TRUE(caption.startsWith("LLL") && caption.endsWith("RRR") && caption.contains(QChar(0x2026)))
        << caption.toStdString();
    EXPECT_EQ(entry->helpTag(), path);

    // Each of these 120 bytes becomes a four-character escape. Every piece on either side of the
    // ellipsis must still parse as whole escapes, so the cut never lands inside one.
    const pcore::BytePath escapes("/srv/recent/" + std::string(120, '\xFF'));
    for (const QString &piece : recentItemTitle(escapes).split(QChar(0x2026)))
        EXPECT_TRUE(pcore::textFromEscaped(piece.toStdString())) << piece.toStdString();
}

// One process of ListSurvivesARestart, run as a child program.
TEST(OpenRecentChild, DISABLED_Step)
{
    // Disabled so that normal runs skip it. Its parent test enables it and passes the step to do
    // in this variable.
    const QByteArray step = qgetenv("TM_RECENT_CHILD");
    ASSERT_FALSE(step.isEmpty()) << "run by OpenRecent.ListSurvivesARestart";
    defaultMenuBar bar;
    // Builds the full menu set, including Open Recent, as the program does at start-up.
    completeMenus(bar);
    if (step == "add") {
        // Items are separated by ':' and added in order, so the last one ends on top of the list.
        for (const QByteArray &path : qgetenv("TM_RECENT_ITEMS").split(':'))
            NSDocumentAddToRecentItems(pcore::BytePath(path.toStdString()));
        // Writes the preferences to disk before the process exits, so the next child process can
        // read them.
        ASSERT_TRUE(Preferences::synchronize());
        return;
    }
    QWidget window;
    QMenuBar *menuBar = bar.buildMenuBar(&window);
    for (QAction *top : menuBar->actions())
        for (QAction *a : top->menu()->actions())
            if (a->menu() && a->text() == "Open Recent")
                for (QAction *e : a->menu()->actions())
                    std::printf("entry:%s\n", qPrintable(e->isSeparator() ? "-" : e->text()));
}

TEST(OpenRecent, ListSurvivesARestart)
{
    tmtest::ScratchDir home;
    tmtest::writeFile(home / "A", "a", 0644);
    tmtest::writeFile(home / "B", "b", 0644);
    tmtest::writeFile(home / "C\xff", "c", 0644);
    tmtest::writeFile(home / "D\x01", "d", 0644);
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // Both children get the same scratch home and config folder, so the second sees what the first
    // stored. The offscreen platform lets them run without a display.
    const std::vector<std::string> env{"HOME=" + home.path(), "TM_CHILD_CONFIG_HOME=" + home / ".config",
                                       "XDG_CACHE_HOME=" + home / ".cache",
                                       "QT_QPA_PLATFORM=offscreen"};
    auto run = [&](const std::string &step) {
        std::vector<std::string> e = env;
        e.push_back("TM_RECENT_CHILD=" + step);
        e.push_back("TM_RECENT_ITEMS=" + home / "A" + ":" + home / "B" + ":" + home / "C\xff" + ":" + home / "D\x01");
        // Reruns this same program, filtered to the child test, with disabled tests allowed.
        return tmtest::runProgram({program, "--gtest_filter=OpenRecentChild.DISABLED_Step",
                                   "--gtest_also_run_disabled_tests"},
                                  false, e);
    };
    const tmtest::ProgramResult added = run("add");
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
    const tmtest::ProgramResult listed = run("list");
    ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    QStringList entries;
    // Only the prefixed lines are kept; gtest's own output is skipped. The expected order is D, C,
    // B, A because they were added A through D.
    for (const QString &line : QString::fromStdString(listed.out).split('\n'))
        if (line.startsWith("entry:"))
            entries << line.mid(6);
    // Every byte comes back from the file: "D\x01" is not "D".
    EXPECT_EQ(entries, (QStringList{QStringLiteral("D\\x01"), QStringLiteral("C\\xFF"), "B", "A", "-", "Clear Menu"}));
}
