/*
 * Checks which paths count as system items: a fixed rule over the path text, world-writable sticky
 * folders judged by their mode, and volume roots taken from the mount table. The tests build
 * folders, sticky folders and symlinks in a scratch folder to check that links are not followed
 * and that "..", a trailing slash and non-UTF-8 bytes are handled.
 */
#include "utilities/system_items.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tmtest::ScratchDir;

TEST(SystemItems, PathRule)
{
    struct Case { const char *path; bool system; };
    // The rule works on whole path components: "/usrx" is not under "/usr", "/usr/local" is exempt
    // from "/usr", and "/home" and "/var" are system items themselves while some places below
    // them, such as a user folder or "/var/www", are not.
    const Case cases[] = {
        {"/", true}, {"/var", true}, {"/home", true}, {"/etc/passwd", true}, {"/usr/share/doc", true},
        {"/var/lib/dpkg", true}, {"/dev/shm", true},
        {"/usr/local", false}, {"/usr/local/bin/x", false}, {"/home/someone", false}, {"/var/www/site", false},
        {"/usrx", false}, {"/tmp/x", false}, {"/srv/site", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAV2020::isSystemPath(c.path), c.system) << c.path;
}

// Folders every user may write, with the sticky bit, are refused themselves;
// what they hold is not.
TEST(SystemItems, SharedStickyFoldersThemselves)
{
    // 01777 is the sticky bit plus write for everyone. 01775 lacks write for others, 0777 lacks
    // the sticky bit, and a regular file fails even with the full mode.
    EXPECT_TRUE(TAV2020::isSharedStickyFolder(S_IFDIR | 01777));
    EXPECT_FALSE(TAV2020::isSharedStickyFolder(S_IFDIR | 0777));
    EXPECT_FALSE(TAV2020::isSharedStickyFolder(S_IFDIR | 01775));
    EXPECT_FALSE(TAV2020::isSharedStickyFolder(S_IFREG | 01777));

    EXPECT_TRUE(TAV2020::isSystemItem(std::string("/tmp")));
    EXPECT_TRUE(TAV2020::isSystemItem("/var/tmp/"));
    ScratchDir dir;
    // mkdir's mode is reduced by the umask and does not set the sticky bit, so the mode is set
    // afterwards with chmod.
    ASSERT_EQ(mkdir((dir / "shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(mkdir((dir / "shared/mine").c_str(), 0700), 0);
    ASSERT_EQ(symlink("shared", (dir / "link").c_str()), 0);
    EXPECT_TRUE(TAV2020::isSystemItem(dir / "shared"));
    // "mine/.." is expected to resolve to the sticky folder itself, so it is refused too.
    EXPECT_TRUE(TAV2020::isSystemItem(dir / "shared/mine/.."));
    EXPECT_FALSE(TAV2020::isSystemItem(dir / "shared/mine"));
    EXPECT_FALSE(TAV2020::isSystemItem(dir / "link"));   // a link is not a folder
    // The link in the parent is resolved, so the path leads to the real folder.
    EXPECT_EQ(TAV2020::resolvedParentPath(dir / "link/mine"), dir / "shared/mine");
}

// The rule reads the path's bytes, also when a name in it is not UTF-8.
TEST(SystemItems, NameThatIsNotUtf8)
{
    ScratchDir dir;
    const std::string shared = dir / "shared\xff";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // Both folders have names that would read alike if the bytes were decoded lossily, but only
    // the first has the sticky mode, so the two must be told apart by their raw bytes.
    ASSERT_EQ(mkdir((dir / "shared\xef\xbf\xbd").c_str(), 0700), 0); // what a lossy decoding would name
    EXPECT_TRUE(TAV2020::isSystemItem(shared));
    EXPECT_FALSE(TAV2020::isSystemItem(dir / "shared\xef\xbf\xbd"));
}

// Mount points are volumes; folders inside them and links to them are not.
TEST(SystemItems, VolumeRoots)
{
    // The mount table is read from the running system; it must list at least the root.
    const std::vector<TAV2020::MountTableEntry> table = TAV2020::mountTable();
    ASSERT_FALSE(table.empty());
    bool rootListed = false;
    for (const TAV2020::MountTableEntry &entry : table)
        rootListed = rootListed || entry.mountPoint == "/";
    EXPECT_TRUE(rootListed);

    EXPECT_TRUE(TAV2020::isVolumeRoot("/"));
    EXPECT_TRUE(TAV2020::isVolumeRoot("/proc"));
    // ".." is resolved before the check, so "/proc/self/.." counts as "/proc".
    EXPECT_TRUE(TAV2020::isVolumeRoot("/proc/self/.."));
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/", (dir / "root-link").c_str()), 0);
    ASSERT_EQ(symlink("/proc", (dir / "proc-link").c_str()), 0);
    EXPECT_FALSE(TAV2020::isVolumeRoot(dir / "folder"));
    EXPECT_FALSE(TAV2020::isVolumeRoot(dir / "root-link"));
    EXPECT_FALSE(TAV2020::isVolumeRoot(dir / "proc-link"));
    // A path inside a mounted volume is not itself a root.
    EXPECT_FALSE(TAV2020::isVolumeRoot("/proc/self"));
}
