// The options and the item kept between launches.
#include "reset_workflow/main_window.h"

#include "app_shell/qt_print.h"
#include "app_shell/scratch_config.h"
#include "common/fixture.h"
#include "reset_workflow/window_controls.h"
#include "services/preferences.h"
#include "ui_components/animation_settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Evaluated when this file's statics are initialized, so the switch to a scratch configuration
// happens ahead of the test bodies; the value itself is never read.
const bool kScratchConfig = tmtest::useScratchConfig();

std::unique_ptr<mainWindow> openWindow()
{
    auto w = std::make_unique<mainWindow>();
    // With delete-on-close left on, Qt would delete the window when a test calls close(), and the
    // unique_ptr would then delete it a second time.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
}

// Builds one character per option box, in the order ctl::optionBoxes gives them: '1' for checked,
// '0' for unchecked, so six boxes with the last two cleared read "111100".
QString checked(const mainWindow &w)
{
    QString s;
    for (QCheckBox *box : ctl::optionBoxes(w))
        s += box->isChecked() ? '1' : '0';
    return s;
}

// Each test or case builds one of these first, so it starts from fresh default preferences with
// the animation query answering false; the destructor resets the query to empty so later tests do
// not inherit it.
struct PrefsFixture {
    PrefsFixture()
    {
        ui_components::setAnimationInUseQuery([] { return false; });
        tmtest::freshDefaults();
    }
    ~PrefsFixture() { ui_components::setAnimationInUseQuery({}); }
};

} // namespace

TEST(MainWindowPreferences, FirstLaunchHasAllOptionsAndNoItem)
{
    PrefsFixture p;
    auto w = openWindow();
    // On a first launch all six boxes start checked, no item is set, and the drop graphic is
    // shown.
    EXPECT_EQ(checked(*w), "111111");
    EXPECT_TRUE(w->file().empty());
    EXPECT_FALSE(ctl::dropGraphic(*w)->isHidden());
}

TEST(MainWindowPreferences, OptionsAndItemComeBackAfterAClose)
{
    PrefsFixture p;
    tmtest::ScratchDir dir;
    const pcore::BytePath item(dir.path());
    {
        auto w = openWindow();
        w->setFile(item);
        // Clearing boxes 4 and 5 (counted from zero) is what makes the reopened window below read
        // "111100".
        ctl::optionBox(*w, 4)->setChecked(false);
        ctl::optionBox(*w, 5)->setChecked(false);
        w->close();
    }
    // The window writes its options when it closes, so the stored map is read only after the inner
    // block has closed the window.
    const QVariantMap stored = Preferences::value("resetWhat").toMap();
    EXPECT_EQ(stored.value("owner"), QVariant(false));
    EXPECT_EQ(stored.value("permissions"), QVariant(true));
    // All six keys are stored, not only the two that were changed.
    EXPECT_EQ(stored.size(), 6);
    EXPECT_EQ(Preferences::lastItem(), item);
    // Writes the preferences to the file and returns true when the write succeeded.
    EXPECT_TRUE(Preferences::synchronize());

    auto again = openWindow();
    EXPECT_EQ(checked(*again), "111100");
    EXPECT_EQ(again->file(), item);
    EXPECT_EQ(again->state(), windowState::itemReady);

    // Closing without an item forgets the stored one.
    ASSERT_TRUE(ctl::chooseCommand(*again, "EditClear"));
    again->close();
    EXPECT_FALSE(Preferences::value("lastItem").isValid());
}

TEST(MainWindowPreferences, StoredOptionsReadWithTheirDefaults)
{
    // Each case gives the keys written under "resetWhat" and the box string the window must show;
    // any key not stored is read with its default.
    struct Case {
        std::vector<std::pair<const char *, bool>> stored;
        const char *boxes;
    } cases[] = {
        {{{"permissions", true}}, "100011"},
        {{{"owner", false}, {"group", true}}, "000001"},
        {{{"acls", true}, {"xattrs", true}, {"quarantine", false}}, "011011"},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case keeps one case's stored map from leaking into the next.
        PrefsFixture p;
        QVariantMap stored;
        for (const auto &[key, value] : c.stored)
            stored.insert(QString(key), value);
        Preferences::setValue("resetWhat", stored);
        auto w = openWindow();
        EXPECT_EQ(checked(*w), QString(c.boxes));
    }
}

TEST(MainWindowPreferences, AStoredItemThatIsGoneIsDropped)
{
    PrefsFixture p;
    {
        // The scratch folder is removed when this block ends, so the stored path no longer exists
        // by the time the window opens.
        tmtest::ScratchDir dir;
        Preferences::setLastItem(pcore::BytePath(dir.path()));
    }
    auto w = openWindow();
    EXPECT_TRUE(w->file().empty());
    EXPECT_EQ(w->state(), windowState::noItem);
    EXPECT_FALSE(ctl::dropLabel(*w)->isHidden());
}

TEST(MainWindowPreferences, AStoredItemThatTheChecksRefuseIsDropped)
{
    // Each of these stored paths must be refused when read back: the window shows no item, the
    // drop label is visible and the options panel is hidden.
    for (const char *stored : {"/", "/usr/bin", "/etc"}) {
        PrefsFixture p;
        Preferences::setLastItem(pcore::BytePath(stored));
        auto w = openWindow();
        EXPECT_TRUE(w->file().empty()) << stored;
        EXPECT_EQ(w->state(), windowState::noItem) << stored;
        EXPECT_FALSE(ctl::dropLabel(*w)->isHidden()) << stored;
        EXPECT_TRUE(ctl::optionsPanel(*w)->isHidden()) << stored;
        // The log says why.
        ASSERT_EQ(w->windowLog().size(), 2) << stored;
        EXPECT_TRUE(w->windowLog()[0].contains(QStringLiteral("Checking item \"") + stored)) << stored;
        EXPECT_TRUE(w->windowLog()[1].contains(QStringLiteral("which cannot be modified"))
                    || w->windowLog()[1].contains(QStringLiteral("Volumes are not supported")))
            << w->windowLog()[1].toStdString();
    }
    // A stored item holding a NUL byte would be opened only up to it.
    for (const char *stored : {"file:///usr%00x", "file:///tmp%00"}) {
        PrefsFixture p;
        Preferences::setValue("lastItem", QString::fromLatin1(stored));
        auto w = openWindow();
        EXPECT_TRUE(w->file().empty()) << stored;
        EXPECT_EQ(w->state(), windowState::noItem) << stored;
        EXPECT_EQ(w->windowLog().size(), 2) << stored;
        // This stops the indexing below from running past the end when the size check above has
        // already failed.
        if (w->windowLog().size() != 2)
            continue;
        EXPECT_TRUE(w->windowLog()[1].contains(QStringLiteral("\\x00\" is no item's path: a name cannot hold a NUL "
                                                              "byte.")) ||
                    w->windowLog()[1].contains(QStringLiteral("\\x00x\" is no item's path")))
            << w->windowLog()[1].toStdString();
    }
    // An item the checks accept comes back ready.
    PrefsFixture p;
    tmtest::ScratchDir dir;
    Preferences::setLastItem(pcore::BytePath(dir.path()));
    // The control case: a scratch folder that still exists passes the checks and comes back in the
    // itemReady state.
    auto w = openWindow();
    EXPECT_EQ(w->file(), pcore::BytePath(dir.path()));
    EXPECT_EQ(w->state(), windowState::itemReady);
}

// Stored strings such as "YES", " +02" or "t" are read as booleans, and holding the option key
// while the window opens does not change the boxes.
TEST(MainWindowPreferences, StoredTextsReadAsBooleansAndAHeldOptionKeyChangesNothing)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> stored;
        const char *boxes;
        bool resetEnabled;
    } cases[] = {
        {{{"permissions", "YES"}, {"acls", " +02"}, {"xattrs", "no"}, {"quarantine", "0"},
          {"owner", "t"}, {"group", "false"}},
         "110010", true},
        {{{"permissions", "0"}, {"owner", "N"}, {"group", ""}}, "000000", false},
    };
    bool option = true;
    // The lambda captures option by reference, so the query reports the key as held for every case
    // below.
    ui_components::setOptionKeyQuery([&] { return option; });
    for (const Case &c : cases) {
        PrefsFixture p;
        QVariantMap stored;
        for (const auto &[key, value] : c.stored)
            stored.insert(QString(key), QString::fromLatin1(value));
        Preferences::setValue("resetWhat", stored);
        auto w = openWindow();
        EXPECT_EQ(checked(*w), QString(c.boxes));
        EXPECT_EQ(ctl::resetButton(*w)->isEnabled(), c.resetEnabled) << c.boxes;
    }
    // Resets the query to empty so later tests do not see the key as held.
    ui_components::setOptionKeyQuery({});
}

namespace {

// Finds this test binary through the Linux /proc link so it can run itself again as a child;
// readlink does not add a NUL, so the length n is passed to the string, and a failed read (n = -1)
// gives an empty path.
std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? n : 0);
}

// What the child's window said: its notice line and its log, from the
// child's output.
struct Said {
    QString notice;
    QStringList log;
};

// Parses the child's output: a line starting "notice: " (8 characters) sets the notice, a later
// one replacing an earlier one, and each line starting "log: " (5 characters) adds one log entry;
// every other line is ignored.
Said saidIn(const std::string &out)
{
    Said said;
    for (const QString &line : QString::fromStdString(out).split(u'\n')) {
        if (line.startsWith(QLatin1String("notice: ")))
            said.notice = line.mid(8);
        else if (line.startsWith(QLatin1String("log: ")))
            said.log << line.mid(5);
    }
    return said;
}

} // namespace

// Run by the test below as a second process, over the preferences the test
// prepared: the window opens (and, for "write", a change cannot be saved,
// twice), then its notice line and its log are printed.
TEST(MainWindowPreferencesChild, DISABLED_OpensOverTheTroubledFile)
{
    // Only the parent test sets this variable, and the DISABLED_ prefix keeps this test out of
    // normal runs.
    const QString trouble = qEnvironmentVariable("TM_PREFS_TROUBLE");
    if (trouble.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    ui_components::setAnimationInUseQuery([] { return false; });
    const auto w = openWindow();
    if (trouble == QLatin1String("write")) {
        // A folder in the file's place: no write can replace it.
        QDir().mkpath(Preferences::filePath() + QStringLiteral("/inside"));
        for (const char *item : {"/srv/one", "/srv/two"}) {
            Preferences::setLastItem(pcore::BytePath(item));
            EXPECT_FALSE(Preferences::synchronize());
        }
    }
    const QLabel *notice = w->findChild<QLabel *>(QStringLiteral("preferencesNotice"));
    ASSERT_NE(notice, nullptr);
    // A hidden notice is printed as an empty line, which the parent reads as an empty notice.
    std::printf("notice: %s\n", notice->isHidden() ? "" : notice->text().toUtf8().constData());
    for (const QString &entry : w->windowLog())
        std::printf("log: %s\n", entry.toUtf8().constData());
}

// Trouble with the preferences file is said once in the window: a line at
// its top and the log, with what was kept and where a damaged file went.
TEST(MainWindowPreferences, TroubleWithTheFileIsSaidOnceInTheWindow)
{
    const struct {
        const char *name;
        const char *trouble;
        std::string contents; // of the file before the start; empty: none
        bool asNobody;
        QString line;    // in the notice
        QString logged;  // in one log entry
        bool corruptCopy; // the damaged file went to tallowmere.conf.corrupt
    } cases[] = {
        {"a damaged file", "start", "<plist><dict><key>half", false,
         "The preferences file was damaged: it was moved to \"tallowmere.conf.corrupt\", and the preferences start "
         "from their defaults.",
         "tallowmere/tallowmere.conf.corrupt\", and the preferences start from their defaults.", true},
        {"a file that cannot be read", "start", "[General]\nlastItem=/srv/kept\n", true,
         "The preferences file cannot be read: it is left as it is, and changes to the preferences are not saved "
         "this time.",
         "tallowmere/tallowmere.conf\" cannot be read (", false},
        {"a change that cannot be saved", "write", "", false,
         "The preferences could not be saved: the file keeps what it held before.",
         "tallowmere/tallowmere.conf\" (", false},
        {"a file in good order", "start", "[General]\ndrawPinStrips=true\n", false, "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // These cases need root, so that the child can be run as an unprivileged user.
        if (c.asNobody && !tmtest::isRoot())
            continue; // the owner (root) reads every file
        tmtest::ScratchDir dir;
        const std::string file = dir / "tallowmere/tallowmere.conf";
        if (!c.contents.empty()) {
            std::filesystem::create_directories(dir / "tallowmere");
            // With mode 0600 and the file owned by root, the unprivileged child cannot read it.
            tmtest::writeFile(file, c.contents, c.asNobody ? 0600 : 0644);
            if (c.asNobody) // the others pass through the folders, never into the file
                for (const std::string &folder : {dir.path(), dir / "tallowmere"})
                    ::chmod(folder.c_str(), 0777);
        }
        // Runs this binary again with only the child test selected; asNobody controls whether it
        // runs unprivileged, and the environment points it at the scratch folder and names the
        // kind of trouble.
        const auto result = tmtest::runProgram(
            {selfPath(), "--gtest_filter=MainWindowPreferencesChild.DISABLED_OpensOverTheTroubledFile",
             "--gtest_also_run_disabled_tests"},
            c.asNobody, {"TM_CHILD_CONFIG_HOME=" + dir.path(), std::string("TM_PREFS_TROUBLE=") + c.trouble});
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        // A skipped child would report no passed tests, so this check confirms the child really
        // ran.
        ASSERT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
        const Said said = saidIn(result.out);
        const QString mark = QStringLiteral("\u26A0\uFE0F ");
        EXPECT_EQ(said.notice, c.line.isEmpty() ? QString() : mark + c.line);
        // Only log entries carrying the warning mark count as trouble; a case with trouble must
        // have exactly one, which is what "said once" means here.
        const QStringList warned = said.log.filter(mark);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(warned.isEmpty()) << warned.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(warned.size(), 1) << said.log.join(u'\n').toStdString();
            EXPECT_TRUE(warned[0].contains(c.logged)) << warned[0].toStdString();
        }
        // A ".corrupt" copy must exist only in the damaged-file case, and it must hold the
        // original bytes unchanged.
        QFile aside(QString::fromStdString(file + ".corrupt"));
        EXPECT_EQ(aside.exists(), c.corruptCopy);
        if (c.corruptCopy) {
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll().toStdString(), c.contents) << "the damaged file is kept whole";
        }
        if (c.asNobody) {
            QFile kept(QString::fromStdString(file));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll().toStdString(), c.contents) << "a file that cannot be read is left as it is";
        }
    }
}
