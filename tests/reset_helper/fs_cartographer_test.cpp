#include "reset_helper/fs_cartographer.h"

#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

struct Row {
    std::int64_t id;
    std::string path;
    int itemType;
    std::int64_t depth;
    std::string permissions;
    bool operator==(const Row &) const = default;
};

std::vector<Row> rowsOf(ZBFSCartographerv6 &mapper)
{
    std::vector<Row> rows;
    Statement s = mapper.database().prepare(
        "SELECT id, folder, name, itemType, depth, permissions FROM files ORDER BY id;");
    while (s.step())
        rows.push_back({s.integer(0), mapper.folders().pathOf(s.integer(1), s.text(2)).bytes(), static_cast<int>(s.integer(3)),
                        s.integer(4), octalMode(static_cast<mode_t>(s.integer(5)))});
    return rows;
}

class RecordingMapper : public ZBFSCartographerv6 {
public:
    std::vector<std::string> events;

protected:
    void Error(const std::string &message) override { events.push_back("Error " + message); }
    void startedRead() override { events.push_back("started"); }
    void completedRead() override { events.push_back("completed"); }
};

} // namespace

TEST(CartographerMapping, RowsIdsAndDepths)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t);
    kthelpertest::makeFolder(t + "/a");
    writeFile(t + "/a/in.txt", "x");
    kthelpertest::makeFolder(t + "/b");
    ASSERT_EQ(symlink("a", (t + "/b/to-a").c_str()), 0);
    writeFile(t + "/z.sh", "x");
    writeFile(dir / "single", std::string("\x7F" "ELF\x02\x01", 6), 0600);

    RecordingMapper mapper;
    mapper.read(pcore::BytePath(t));
    mapper.read(pcore::BytePath(dir / "single"));
    const std::vector<Row> expected = {
        {0, t, 0, -1, "755"},
        {1, t + "/a", 0, 0, "755"},
        {2, t + "/a/in.txt", 3, 1, "644"},
        {3, t + "/b", 0, 0, "755"},
        {4, t + "/b/to-a", 2, 1, "755"},
        {5, t + "/z.sh", 4, 0, "755"},
        {6, dir / "single", 1, 0, "755"},
    };
    EXPECT_EQ(rowsOf(mapper), expected);
    EXPECT_EQ(mapper.count, 7);

    // Each row names its folder's row; a mapped item names its held folder.
    std::vector<std::int64_t> folders;
    Statement s = mapper.database().prepare("SELECT folder FROM files ORDER BY id;");
    while (s.step())
        folders.push_back(s.integer(0));
    EXPECT_EQ(folders, (std::vector<std::int64_t>{-1, 0, 1, 0, 3, 0, -2}));
    EXPECT_EQ(mapper.folders().anchorName(-1), "t");
    EXPECT_EQ(mapper.folders().anchorName(-2), "single");
    ASSERT_NE(mapper.folders().find(3), nullptr);
    EXPECT_EQ(mapper.folders().find(3)->name, "b");
    EXPECT_EQ(mapper.folders().find(3)->parent, 0);
    EXPECT_EQ(mapper.folders().find(2), nullptr);
    EXPECT_EQ(mapper.events, (std::vector<std::string>{"started", "completed", "started", "completed"}));
}

// Only regular files are read; a program is known by its first bytes,
// whatever its name says.
TEST(CartographerMapping, RegularFilesAreKnownByTheirFirstBytes)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t);
    writeFile(t + "/empty", "", 0600);
    writeFile(t + "/three", "\xCF\xFA\xED", 0600);
    writeFile(t + "/fat", "\xCA\xFE\xBA\xBE....", 0600);
    writeFile(t + "/text.txt", "\x7F" "ELF", 0600);
    ASSERT_EQ(mkfifo((t + "/pipe").c_str(), 0600), 0);

    RecordingMapper mapper;
    mapper.read(pcore::BytePath(t));
    std::vector<std::pair<std::string, int>> kinds;
    for (const Row &r : rowsOf(mapper))
        kinds.emplace_back(r.path.substr(t.size()), r.itemType);
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, int>>{
                         {"", 0}, {"/empty", 3}, {"/fat", 1}, {"/pipe", 3}, {"/text.txt", 1}, {"/three", 3}}));
    EXPECT_EQ(mapper.events, (std::vector<std::string>{"started", "completed"}));
}
