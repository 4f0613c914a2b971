// The mount table's lines and what they say of an overlay's folders.
#include "common/fixture.h"
#include "platform_core/mount_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using pcore::MountLine;

TEST(MountLines, LinesAreReadWithTheirEscapesUndone)
{
    MountLine line;
    // In this line, the optional fields run until the "-" separator, and the filesystem type,
    // source and super options follow it. The expectations show \040, \134 and \054 read back as a
    // space, a backslash and a comma.
    ASSERT_TRUE(pcore::parseMountLine(
        "71 68 0:42 / /srv/my\\040site rw,relatime shared:5 master:1 - overlay over\\134lay "
        "rw,lowerdir=/l,upperdir=/a\\054b,workdir=/w",
        line));
    EXPECT_EQ(line.mountId, 71u);
    EXPECT_EQ(line.parentId, 68u);
    EXPECT_EQ(line.major, 0u);
    EXPECT_EQ(line.minor, 42u);
    EXPECT_EQ(line.root, "/");
    EXPECT_EQ(line.mountPoint, "/srv/my site");
    EXPECT_EQ(line.fsType, "overlay");
    EXPECT_EQ(line.source, "over\\lay");
    EXPECT_EQ(pcore::optionValue(line.superOptions, "upperdir"), std::optional<std::string>("/a,b"));
    EXPECT_EQ(pcore::optionValue(line.superOptions, "workdir"), std::optional<std::string>("/w"));
    // Keys match whole, so "dir" does not match "upperdir" or "workdir". A key without "=", such
    // as "rw", gives no value.
    EXPECT_EQ(pcore::optionValue(line.superOptions, "dir"), std::nullopt);
    EXPECT_EQ(pcore::optionValue(line.superOptions, "rw"), std::nullopt);

    // Not whole lines: each is refused.
    for (const char *bad : {"", "71 68 0:42 / /m rw - overlay overlay", "71 68 0:42 / /m rw shared:1 overlay overlay rw",
                            "x 68 0:42 / /m rw - overlay overlay rw", "71 68 042 / /m rw - overlay overlay rw",
                            "71 68 0:99999999999 / /m rw - overlay overlay rw",
                            "71 68 0:42 / /m rw - overlay overlay rw extra"}) {
        // Each refused line is one of the following: empty, missing a field or the "-" separator,
        // carrying a non-numeric id, a device without a colon or a minor number too large, or
        // having a field after the super options.
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pcore::parseMountLine(bad, line));
    }
    // An escape that is not three octal digits stays as it stands.
    EXPECT_EQ(pcore::unescapedField("a\\08b\\1\\777c\\"), "a\\08b\\1\\777c\\");
}

// The lower folders, however the mount was given them: a colon-separated
// list (a colon or a backslash in a name escaped by a backslash, the data
// folders after a double colon), or one option for each.
TEST(MountLines, EveryLowerFolderIsRead)
{
    const struct {
        const char *options;
        std::vector<std::string> folders;
    } cases[] = {
        {"rw,lowerdir=/l,upperdir=/u,workdir=/w", {"/l"}},
        {"rw,lowerdir=/a:/b\\134:c:/d\\134\\134e,upperdir=/u", {"/a", "/b:c", "/d\\e"}},
        {"ro,lowerdir=/a::/data", {"/a", "/data"}},
        {"ro,lowerdir+=/a,lowerdir+=/b\\054c,datadir+=/d", {"/a", "/b,c", "/d"}},
        {"ro,lowerdir=relative", {"relative"}},
        {"rw,upperdir=/u,workdir=/w", {}},
        {"rw,lowerdir=,upperdir=/u", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(pcore::lowerFolders(c.options), c.folders);
    }
}

namespace {

// Stands for the folders' check: only these paths are root's alone.
std::vector<std::string> closedPaths;
// This answers true only for paths listed in closedPaths, which each case sets before its call.
bool reachedByRootOnly(const std::string &path)
{
    for (const std::string &p : closedPaths)
        if (p == path)
            return true;
    return false;
}

} // namespace

TEST(MountLines, AnOverlayIsSafeOnlyWhenAllItsFoldersAreRootsAlone)
{
    // The device matches the 0:42 field of the overlay lines, and the ext4 line's 8:1 does not.
    const dev_t overlay = makedev(0, 42);
    const std::string other = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const std::string full = "71 68 0:42 / /m rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n";
    const std::string layers = "71 68 0:42 / /m rw - overlay overlay rw,lowerdir=/l:/k::/d,upperdir=/u,workdir=/w\n";
    const std::string added =
        "71 68 0:42 / /m rw - overlay overlay rw,upperdir=/u,workdir=/w,lowerdir+=/l,lowerdir+=/k,datadir+=/d\n";
    struct Case {
        const char *name;
        std::string table;
        std::vector<std::string> closed;
        bool othersMayChange;
    };
    // The overlay counts as fixed only when every lower, data, upper and work folder is closed.
    // Any doubt answers that others may change it: a missing folder option, a key without a value,
    // no line or an unreadable line for the device, a line of another filesystem, or a second
    // mount of the same device with an open folder.
    const std::vector<Case> cases = {
        {"all closed", other + full, {"/l", "/u", "/w"}, false},
        {"upper open", other + full, {"/l", "/w"}, true},
        {"work open", other + full, {"/l", "/u"}, true},
        {"lower open", other + full, {"/u", "/w"}, true},
        {"all of several lower folders closed", other + layers, {"/l", "/k", "/d", "/u", "/w"}, false},
        {"a second lower folder open", other + layers, {"/l", "/d", "/u", "/w"}, true},
        {"a data folder open", other + layers, {"/l", "/k", "/u", "/w"}, true},
        {"lower folders one by one, all closed", other + added, {"/l", "/k", "/d", "/u", "/w"}, false},
        {"lower folders one by one, one open", other + added, {"/l", "/d", "/u", "/w"}, true},
        {"no lower folder", other + "71 68 0:42 / /m rw - overlay overlay rw,upperdir=/u,workdir=/w\n",
         {"/u", "/w"}, true},
        {"no upper folder", other + "71 68 0:42 / /m rw - overlay overlay rw,lowerdir=/l,workdir=/w\n",
         {"/l", "/w"}, true},
        {"an upper folder without a value",
         other + "71 68 0:42 / /m rw - overlay overlay rw,lowerdir=/l,upperdir,workdir=/w\n", {"/l", "/w"}, true},
        {"no line for its device", other, {"/l", "/u", "/w"}, true},
        {"an unreadable line for its device", other + "71 68 0:42 / /m rw overlay overlay\n", {"/l", "/u", "/w"},
         true},
        {"the device's line of another filesystem", "71 68 0:42 / /m rw - tmpfs tmpfs rw\n", {}, true},
        {"a second mount of it open",
         other + full + "72 68 0:42 / /n rw - overlay overlay rw,lowerdir=/l,upperdir=/x,workdir=/w\n",
         {"/l", "/u", "/w"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        closedPaths = c.closed;
        EXPECT_EQ(pcore::overlayOthersMayChange(c.table, overlay, reachedByRootOnly), c.othersMayChange);
    }
}

// The folders from "/" down: root's, not writable by others but for a
// sticky folder, and one of them closed to all others.
TEST(MountLines, OnlyRootReachesAFolderWhoseWayIsRootsAlone)
{
    // The cases change owners to root and to uid 65534, which needs root.
    if (!tmtest::isRoot())
        GTEST_SKIP() << "the folders are made root's and another's";
    tmtest::ScratchDir dir;
    // The scratch folders lie under the build tree, whose folders need not be root's.
    if (!pcore::onlyRootReaches(dir.path()) && (chmod(dir.path().c_str(), 0700), !pcore::onlyRootReaches(dir.path())))
        GTEST_SKIP() << "the folders above the build tree are not root's alone";
    // The scratch folder is reopened to 0755, so each case's outcome rests on the box and upper
    // modes alone.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string box = dir / "box", upper = box + "/upper", sticky = box + "/sticky", inSticky = sticky + "/u";
    for (const std::string &p : {box, upper, sticky, inSticky})
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    ASSERT_EQ(symlink("upper", (box + "/link").c_str()), 0);
    struct Case {
        const char *name;
        std::string path;
        mode_t boxMode;
        mode_t upperMode;
        uid_t upperOwner;
        bool rootAlone;
    };
    // The expected results follow these rules. A folder on the way that neither group nor others
    // can search closes what lies below it. A group- or other-writable folder, another owner, a
    // link, a relative path, a "..", or a missing folder gives false.
    const Case cases[] = {
        {"closed box", upper, 0700, 0755, 0, true},
        {"closed to others, group searches", upper, 0750, 0755, 0, false},
        {"closed upper folder itself", upper, 0755, 0700, 0, true},
        {"open all the way", upper, 0755, 0755, 0, false},
        {"another's upper folder", upper, 0700, 0700, 65534, false},
        {"others write the upper folder", upper, 0700, 0777, 0, false},
        {"group writes the box", upper, 0770, 0755, 0, false},
        {"a root sticky folder on the way", inSticky, 0700, 0755, 0, true},
        {"a link on the way", box + "/link", 0700, 0755, 0, false},
        {"not absolute", "upper", 0700, 0755, 0, false},
        {"a dot-dot on the way", upper + "/../upper", 0700, 0755, 0, false},
        {"gone", box + "/gone", 0700, 0755, 0, false},
    };
    // The sticky folder is root's and writable by all. Under a closed box, the case below it still
    // counts as root's alone.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the box's mode and the upper folder's owner and mode, so earlier cases
        // do not carry over. The sticky folders stay as set above.
        ASSERT_EQ(chmod(box.c_str(), c.boxMode), 0);
        ASSERT_EQ(chown(upper.c_str(), c.upperOwner, 0), 0);
        ASSERT_EQ(chmod(upper.c_str(), c.upperMode), 0);
        EXPECT_EQ(pcore::onlyRootReaches(c.path), c.rootAlone);
    }
}
