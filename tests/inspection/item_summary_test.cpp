/*
 * Tests the item summary: the plain detail text for an item, the geometry that places the text and
 * options block in the group box, whether access lists are offered for an item's volume, and the
 * builder of attributed text pieces. SummaryWindow builds the widget tree the summary expects and
 * hands it over through controls(), recording the path passed to the icon callback. updateFileInfo
 * fills the text, shows the hidden widgets and moves them. place computes that geometry on its
 * own, so its arithmetic can be checked case by case.
 */
#include "inspection/item_summary.h"

#include "common/fixture.h"
#include "test_support.h"
#include "utilities/file_info.h"
#include "utilities/formatting.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QTextEdit>
#include <QWidget>

#include <linux/fs.h>
#include <sys/stat.h>

using tmtest::ScratchDir;

namespace {

// A fixture path as the summary takes it.
pcore::BytePath q(const std::string &path)
{
    // Turns a std::string path into the byte path the summary takes.
    return pcore::BytePath(path);
}

QString modified(const std::string &path)
{
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    // The modification time to millisecond precision, formatted as the summary formats it. Integer
    // division drops the rest, so 999999999 ns becomes 999 ms.
    return TAV2020::abbreviatedDateAndTime(
        QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000));
}

// A stand-in for the main window's group box with the summary and options inside.
struct SummaryWindow {
    QWidget window;
    QGroupBox *group = new QGroupBox(&window);
    QTextEdit *text = new QTextEdit(group);
    QWidget *options = new QWidget(group);
    QWidget *icon = new QWidget(&window);
    QCheckBox *accessLists = new QCheckBox(options);
    pcore::BytePath iconPath;

    // This geometry supplies the inputs used by the layout tests: group top 33, group height 340,
    // options height 106.
    SummaryWindow()
    {
        window.resize(600, 420);
        group->setGeometry(20, 33, 560, 340);
        text->setGeometry(10, 10, 540, 50);
        options->setGeometry(10, 200, 540, 106);
        // Widgets start hidden, so the tests can see updateFileInfo showing them.
        text->hide();
        options->hide();
        icon->hide();
    }
    summaryControls controls()
    {
        // The icon callback stores the path it receives, so a test can check which item the icon
        // was set for.
        return {[this](const pcore::BytePath &path) { iconPath = path; }, icon, text, group, options, accessLists};
    }
    // Top edge in window coordinates, comparable across parents.
    int top(QWidget *w) const { return w->mapTo(&window, QPoint()).y(); }
};

} // namespace

TEST(ItemSummaryText, PlainTextOfAFileAndOfALockedOne)
{
    ScratchDir dir;
    const std::string file = dir / "notes.txt";
    tmtest::writeFile(file, "some words", 0644);
    const QString size = TAV2020::formatBytes(TAV2020::totalFileSize(q(file)), QStringLiteral(".00"));

    SummaryWindow w;
    QStringList log;
    // Disabled first, so the test can see updateFileInfo enabling it for a volume that supports
    // access lists.
    w.accessLists->setEnabled(false);
    itemSummary::updateFileInfo(w.controls(), q(file), [&log](const QString &line) { log << line; });
    const QString expected = QStringLiteral("notes.txt\n\nKind:\tPlain Text Document\nModified:\t") + modified(file)
                             + QStringLiteral("\nSize:\t") + size + QStringLiteral("\nAccess: \tRead & Write");
    EXPECT_EQ(w.text->toPlainText(), expected);
    EXPECT_EQ(w.iconPath, q(file));
    EXPECT_TRUE(w.text->isVisibleTo(&w.window));
    EXPECT_TRUE(w.options->isVisibleTo(&w.window));
    EXPECT_TRUE(w.icon->isVisibleTo(&w.window));
    EXPECT_TRUE(w.accessLists->isEnabled());
    // Nothing is logged for an ordinary file.
    EXPECT_TRUE(log.isEmpty());

    // A second call rebuilds the same text instead of adding to it.
    itemSummary::updateFileInfo(w.controls(), q(file));
    EXPECT_EQ(w.text->toPlainText(), expected);

    if (tmtest::isRoot() && inspectiontest::setInodeFlags(file, FS_IMMUTABLE_FL, true)) {
        const QStringList lines = itemSummary::detailLines(q(file));
        EXPECT_EQ(lines.value(3), QStringLiteral("Access: \tRead"));
        EXPECT_EQ(lines.value(4), QStringLiteral("Immutable:\tLocked"));
        inspectiontest::setInodeFlags(file, FS_IMMUTABLE_FL, false);
    }
}

TEST(ItemSummaryText, EmptyAndUnreadableItems)
{
    ScratchDir dir;
    tmtest::writeFile(dir / "empty", "", 0755);
    const QStringList lines = itemSummary::detailLines(q(dir / "empty"));
    // The empty file gives three lines, Kind, Modified and Access, with no Size line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Kind:\t")));
    EXPECT_EQ(lines[2], QStringLiteral("Access: \tRead, Write & Execute"));

    if (tmtest::isRoot()) {
        tmtest::writeFile(dir / "closed", "x", 0600);
        const std::string closed = dir / "closed";
        const std::string access = inspectiontest::runAsNobody(
            [closed] { return itemSummary::detailLines(pcore::BytePath(closed)).value(3).toStdString(); });
        // The other user has no access to a 0600 root file, so the line shows the warning sign and
        // None.
        EXPECT_EQ(access, "Access: \t\u26a0\ufe0f None");
    }
}

TEST(ItemSummaryLayout, CentresTheBlockInTheGroupBox)
{
    const struct {
        double contentHeight;
        itemSummary::placement expected;
    } cases[] = {
        {100, {100, 90, 210}},
        {100.9, {100, 90, 210}},
        {101, {101, 89, 210}},
        {500, {182, 49, 251}},
    };
    // The cases follow textTop = 33 + (340 − (height + 20 + 106)) / 2 with the remainder dropped:
    // 100 gives 90 and 101 gives 89. The height is capped at 340 − (106 + 52) = 182, so 500 gives
    // height 182, top 49 and options top 251. 100.9 keeps height 100.
    for (const auto &c : cases) {
        const auto p = itemSummary::place(c.contentHeight, 33, 340, 106);
        EXPECT_EQ(p.textHeight, c.expected.textHeight) << c.contentHeight;
        EXPECT_EQ(p.textTop, c.expected.textTop) << c.contentHeight;
        EXPECT_EQ(p.optionsTop, c.expected.optionsTop) << c.contentHeight;
    }

    ScratchDir dir;
    tmtest::writeFile(dir / "f", "x");
    SummaryWindow w;
    itemSummary::updateFileInfo(w.controls(), q(dir / "f"));
    // The real widgets keep the 20-point gap between the text and the options.
    EXPECT_EQ(w.top(w.options), w.top(w.text) + w.text->height() + 20);
    // The text never grows past the cap of 182.
    EXPECT_LE(w.text->height(), 340 - (106 + 52));
}

// A note (items waiting, how the item before ended) takes room above the
// text: the options and Reset stay where a second click expects them.
TEST(ItemSummaryLayout, ANoteNeverMovesTheOptions)
{
    const struct {
        const char *name;
        double contentHeight, noteHeight;
        itemSummary::placement expected;
    } cases[] = {
        {"short text, one note line", 130, 30, {130, 60, 210}},
        {"the note rises to the margin", 180, 60, {151, 49, 220}},
        {"a long text keeps its room", 500, 40, {182, 49, 251}},
        {"parts of a point round up", 130.4, 30.2, {131, 59, 210}},
    };
    // The options top comes from the height without the note. The text then grows upward from
    // there, but not above 49: content 180 with a 60 note would start at 20, so it gets height 151
    // from top 49. Fractional content rounds up here (130.4 gives 131), while the placement
    // without a note drops it (100.2 gives 100).
    for (const auto &c : cases) {
        const auto without = itemSummary::place(c.contentHeight - c.noteHeight, 33, 340, 106);
        const auto p = itemSummary::place(c.contentHeight, 33, 340, 106, c.noteHeight);
        EXPECT_EQ(p.optionsTop, without.optionsTop) << c.name;
        EXPECT_EQ(p.textTop + p.textHeight + 20, p.optionsTop) << c.name;
        EXPECT_EQ(p.textHeight, c.expected.textHeight) << c.name;
        EXPECT_EQ(p.textTop, c.expected.textTop) << c.name;
        EXPECT_EQ(p.optionsTop, c.expected.optionsTop) << c.name;
    }

    ScratchDir dir;
    tmtest::writeFile(dir / "f", "x");
    SummaryWindow w;
    summaryControls controls = w.controls();
    itemSummary::updateFileInfo(controls, q(dir / "f"));
    const int optionsTop = w.top(w.options);
    controls.note = QStringLiteral("Waiting their turn: 2 (\"a\", \"b\")\nPrevious: \"c\", Reset Complete");
    // The note is appended to the text and must leave the options where the first call put them.
    itemSummary::updateFileInfo(controls, q(dir / "f"));
    EXPECT_EQ(w.top(w.options), optionsTop);
    EXPECT_TRUE(w.text->toPlainText().endsWith("Previous: \"c\", Reset Complete"));
    // The text box is at least as tall as its document, so no note line is cut off.
    EXPECT_GE(w.text->height(), int(w.text->document()->size().height())) << "the note is seen whole";
}

TEST(ItemSummaryAccessLists, FollowsTheVolume)
{
    ScratchDir dir;
    QStringList log;
    const auto logger = [&log](const QString &line) { log << line; };
    // The scratch folder's volume supports access lists, while the proc file system does not.
    EXPECT_TRUE(itemSummary::accessListsEnabled(q(dir.path()), logger));
    EXPECT_FALSE(itemSummary::accessListsEnabled(pcore::BytePath("/proc/self"), logger));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(itemSummary::accessListsEnabled(q(dir / "missing"), logger));
    // When the volume cannot be queried, the result defaults to enabled and one failure line is
    // logged.
    EXPECT_EQ(log, QStringList{QStringLiteral("Failed to get NSURLVolumeSupportsExtendedSecurityKey from the volume")});
}

TEST(ItemSummaryBuilder, NeedsAFont)
{
    const QFont font;
    const QColor color(Qt::red);
    // Without a font no piece is built, even when a color is given.
    EXPECT_FALSE(itemSummary::NSAttributedString(QStringLiteral("x"), nullptr, &color, nullptr).has_value());
    const auto piece = itemSummary::NSAttributedString(QStringLiteral("x"), &font, nullptr, nullptr);
    ASSERT_TRUE(piece.has_value());
    EXPECT_FALSE(piece->color.has_value());
    // With only a font, the color and paragraph stay unset.
    EXPECT_FALSE(piece->paragraph.has_value());
}
