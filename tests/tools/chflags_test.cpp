// The chflags tool: immutable and append-only attributes on files and folders.
#include "common/fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// Inode flags of a regular file or folder, -1 when they cannot be read.
int inodeFlags(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int flags = 0;
    int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    close(fd);
    return rc == 0 ? (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) : -1;
}

void setInodeFlags(const std::string &path, int flags)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int current = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &current), 0);
    current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
    ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &current), 0);
    close(fd);
}

ProgramResult chflags(const std::vector<std::string> &args, bool asNobody = false)
{
    std::vector<std::string> argv{builtProgram("chflags")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, asNobody);
}

#define REQUIRE_ROOT() TM_ROOT_ONLY() << "needs root for the immutable attribute"

} // namespace

TEST(ChflagsTool, FlagListsSetAndClearTheRightAttributes)
{
    REQUIRE_ROOT();
    struct Case {
        int before;
        std::string flags;
        int after;
    } cases[] = {
        {0, "uchg", FS_IMMUTABLE_FL},
        {0, "schg", FS_IMMUTABLE_FL},
        {0, "uappnd", FS_APPEND_FL},
        {0, "sappnd,uchg", FS_APPEND_FL | FS_IMMUTABLE_FL},
        {FS_IMMUTABLE_FL, "nouchg", 0},
        {FS_IMMUTABLE_FL, "noschg", 0},
        {FS_IMMUTABLE_FL | FS_APPEND_FL, "nouappnd", FS_IMMUTABLE_FL},
        {FS_APPEND_FL, "nosappnd,uchg", FS_IMMUTABLE_FL},
        {FS_IMMUTABLE_FL, "uchg", FS_IMMUTABLE_FL},
        {0, "nouchg,nouappnd", 0},
    };
    ScratchDir dir;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        std::string file = dir / ("f" + std::to_string(n++));
        writeFile(file, "data");
        setInodeFlags(file, c.before);
        auto r = chflags({c.flags, file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(inodeFlags(file), c.after);
        setInodeFlags(file, 0);
    }
}

TEST(ChflagsTool, RecursionChangesFilesAndFoldersButNoLinkTargetsOrSpecialFiles)
{
    REQUIRE_ROOT();
    ScratchDir dir;
    std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/sub").c_str(), 0755);
    writeFile(tree + "/sub/file", "x");
    writeFile(dir / "outside", "keep");
    symlink((dir / "outside").c_str(), (tree + "/link").c_str());
    mkfifo((tree + "/fifo").c_str(), 0644);

    auto r = chflags({"-R", "-P", "uchg", tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(inodeFlags(tree), FS_IMMUTABLE_FL);
    EXPECT_EQ(inodeFlags(tree + "/sub"), FS_IMMUTABLE_FL);
    EXPECT_EQ(inodeFlags(tree + "/sub/file"), FS_IMMUTABLE_FL);
    EXPECT_EQ(inodeFlags(dir / "outside"), 0);

    r = chflags({"-R", "nouchg", tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(inodeFlags(tree), 0);
    EXPECT_EQ(inodeFlags(tree + "/sub/file"), 0);
}

TEST(ChflagsTool, LinksAreFollowedOnlyWhereAsked)
{
    REQUIRE_ROOT();
    ScratchDir dir;
    writeFile(dir / "target", "x");
    std::string link = dir / "link";
    symlink((dir / "target").c_str(), link.c_str());

    EXPECT_EQ(chflags({"uchg", link}).exitCode, 0);
    EXPECT_EQ(inodeFlags(dir / "target"), 0) << "followed a link without being asked";
    EXPECT_EQ(chflags({"-R", "-P", "uchg", link}).exitCode, 0);
    EXPECT_EQ(inodeFlags(dir / "target"), 0);

    EXPECT_EQ(chflags({"-R", "-H", "uchg", link}).exitCode, 0);
    EXPECT_EQ(inodeFlags(dir / "target"), FS_IMMUTABLE_FL);
    setInodeFlags(dir / "target", 0);

    // -L as its manual page says: like -H, a link named on the command line
    // is followed and one met inside a folder is not.
    mkdir((dir / "tree").c_str(), 0755);
    symlink((dir / "target").c_str(), (dir / "tree/inner").c_str());
    EXPECT_EQ(chflags({"-R", "-L", "uchg", dir / "tree"}).exitCode, 0);
    EXPECT_EQ(inodeFlags(dir / "tree"), FS_IMMUTABLE_FL);
    EXPECT_EQ(inodeFlags(dir / "target"), 0) << "went through a link inside the folder";
    setInodeFlags(dir / "tree", 0);
    EXPECT_EQ(chflags({"-R", "-L", "uchg", link}).exitCode, 0);
    EXPECT_EQ(inodeFlags(dir / "target"), FS_IMMUTABLE_FL);
    setInodeFlags(dir / "target", 0);
}

TEST(ChflagsTool, WithoutTheRightsItExitsOneAndChangesNothing)
{
    TM_ROOT_ONLY() << "needs root to run as another user";
    ScratchDir dir;
    std::string file = dir / "mine";
    writeFile(file, "x");
    giveToNobody(dir.path());

    auto r = chflags({"uchg", file}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
    EXPECT_EQ(inodeFlags(file), 0);

    setInodeFlags(file, FS_IMMUTABLE_FL);
    r = chflags({"-R", "-P", "nouchg", dir.path()}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(inodeFlags(file), FS_IMMUTABLE_FL);
    // As root the same command succeeds: that is what the retry relies on.
    EXPECT_EQ(chflags({"-R", "-P", "nouchg", dir.path()}).exitCode, 0);
    EXPECT_EQ(inodeFlags(file), 0);
}

TEST(ChflagsTool, NothingToDoSucceedsEvenWithoutRights)
{
    TM_ROOT_ONLY() << "needs root to run as another user";
    ScratchDir dir;
    std::string tree = dir / "t";
    mkdir(tree.c_str(), 0755);
    writeFile(tree + "/unreadable", "x", 0000);
    mkfifo((tree + "/fifo").c_str(), 0600);
    auto r = chflags({"-R", "nouchg", tree}, true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(ChflagsTool, BadInputIsRefusedWithAMessage)
{
    ScratchDir dir;
    writeFile(dir / "f", "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"uchgx", dir / "f"}, "invalid flag: uchgx"},
        {{"hidden", dir / "f"}, "invalid flag: hidden"},
        // A bad flag is echoed escaped: it can neither start a line nor
        // send a terminal sequence.
        {{"uchg,no\nchflags: done\x1b[2J\xE2\x80\xAE", dir / "f"},
         "invalid flag: no\\nchflags: done\\x1B[2J\\xE2\\x80\\xAE\n"},
        {{"uchg"}, "usage"},
        {{"-X", "uchg", dir / "f"}, "usage"},
        {{"nouchg", dir / "missing"}, "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        auto r = chflags(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(inodeFlags(dir / "f"), 0);
}
