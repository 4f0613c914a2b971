// Reaching mapped folders again: a folder the caller held and checked is
// reached through that descriptor; one given in the wrong place is not.
#include "reset_helper/mapped_folders.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;

namespace {

// <dir>/tree/sub/deeper, mapped: anchor <dir>, row 0 "tree", row 1 "sub", row 2 "deeper".
struct MappedTree {
    ScratchDir dir;
    MappedFolders folders;
    std::int64_t anchor = 0;
    MappedTree()
    {
        const std::string deeper = dir / "tree/sub/deeper";
        mkdir((dir / "tree").c_str(), 0755);
        mkdir((dir / "tree/sub").c_str(), 0755);
        mkdir(deeper.c_str(), 0755);
        anchor = folders.holdAnchor(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), "tree", pcore::BytePath(dir / "tree"));
        struct stat st {};
        stat((dir / "tree").c_str(), &st);
        folders.addFolder(0, anchor, st, "tree", false);
        stat((dir / "tree/sub").c_str(), &st);
        folders.addFolder(1, 0, st, "sub", false);
        stat(deeper.c_str(), &st);
        folders.addFolder(2, 1, st, "deeper", false);
    }
    // A descriptor of the folder `path`, as the engine holds a row.
    static int held(const std::string &path) { return open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }
};

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(FolderReach, AnAdoptedFolderIsReachedThroughItsDescriptor)
{
    MappedTree t;
    FolderReach reach(t.folders);
    int error = 0;
    ASSERT_GE(reach.open(0, error), 0);
    const int sub = MappedTree::held(t.dir / "tree/sub");
    reach.adopt(1, sub);
    EXPECT_EQ(reach.open(1, error), sub);
    // What it holds is reached from it.
    const int deeper = reach.open(2, error);
    EXPECT_GE(deeper, 0);
    struct stat st {};
    ASSERT_EQ(fstat(deeper, &st), 0);
    EXPECT_EQ(st.st_ino, t.folders.find(2)->inode);
}

TEST(FolderReach, AFolderAdoptedOutOfPlaceIsLetGo)
{
    MappedTree t;
    FolderReach reach(t.folders);
    int error = 0;
    // The last folder answered is the anchor, which does not hold "deeper".
    ASSERT_GE(reach.open(t.anchor, error), 0);
    const int deeper = MappedTree::held(t.dir / "tree/sub/deeper");
    reach.adopt(2, deeper);
    EXPECT_FALSE(isOpen(deeper));
    const int reached = reach.open(2, error);
    EXPECT_GE(reached, 0) << error;
}
