// The commands a reset runs on a tree that another user may write, raced: the
// command stops once, and meanwhile a file and a folder of the tree become
// links to a file and a folder outside it. It stops either once it has listed
// the tree's top folder, or just before it changes the one entry of a tree
// that holds only the file or only the folder (after it has examined it).
// Afterwards nothing outside has changed: mode, owner, group, access list,
// user attributes, flags, access time. Run as root, with the tree owned by
// uid 65534.
#include "common/deep_tree.h"
#include "common/fixture.h"
#include "common/race_pause.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

// Everything a reset could change about one item.
struct Snapshot {
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string acl;
    std::string defaultAcl;
    std::string quarantine;
    int flags = -1;
    timespec atime {};
    bool operator==(const Snapshot &o) const
    {
        return mode == o.mode && uid == o.uid && gid == o.gid && acl == o.acl && defaultAcl == o.defaultAcl &&
               quarantine == o.quarantine && flags == o.flags && atime.tv_sec == o.atime.tv_sec &&
               atime.tv_nsec == o.atime.tv_nsec;
    }
};

std::string attribute(const std::string &path, const char *name)
{
    char buf[1024];
    const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

int flagsOf(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        close(fd);
    return flags;
}

Snapshot snapshot(const std::string &path)
{
    Snapshot s;
    struct stat st {};
    lstat(path.c_str(), &st);
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.atime = st.st_atim;
    s.acl = attribute(path, "system.posix_acl_access");
    s.defaultAcl = attribute(path, "system.posix_acl_default");
    s.quarantine = attribute(path, "user.com.apple.quarantine");
    s.flags = flagsOf(path);
    return s;
}

void run(const std::vector<std::string> &argv)
{
    ASSERT_EQ(tmtest::runProgram(argv).exitCode, 0) << argv[0];
}

bool setImmutable(const std::string &path)
{
    return tmtest::runProgram({tmtest::builtProgram("chflags"), "uchg", path}).exitCode == 0;
}

enum class Layout { both, fileOnly, folderOnly };

// tree/{file.txt, keep.txt, sub/inner.txt} (or the tree with only file.txt,
// or only sub/inner.txt) owned by 65534, and root's own out.txt and
// outdir/inner.txt beside it; each with a quarantine attribute, an access
// list and an old access time.
struct RaceTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::vector<std::string> outside = {dir / "out.txt", dir / "outdir", dir / "outdir/inner.txt"};

    explicit RaceTree(Layout layout = Layout::both)
    {
        mkdir(tree.c_str(), 0700);
        mkdir((dir / "outdir").c_str(), 0700);
        std::vector<std::string> inside;
        if (layout == Layout::both)
            inside.push_back(tree + "/keep.txt");
        if (layout != Layout::folderOnly)
            inside.push_back(tree + "/file.txt");
        if (layout != Layout::fileOnly) {
            mkdir((tree + "/sub").c_str(), 0700);
            inside.push_back(tree + "/sub/inner.txt");
        }
        for (const std::string &f : inside)
            writeFile(f, "x", 0600);
        for (const std::string &f : {dir / "out.txt", dir / "outdir/inner.txt"})
            writeFile(f, "x", 0600);
        inside.push_back(tree);
        if (layout != Layout::fileOnly)
            inside.push_back(tree + "/sub");
        for (const std::string &f : inside)
            mark(f);
        for (const std::string &f : outside)
            mark(f);
        tmtest::giveToNobody(tree);
    }

    void mark(const std::string &path)
    {
        lsetxattr(path.c_str(), "user.com.apple.quarantine", "0081;x", 6, 0);
        run({"/usr/bin/setfacl", "-m", "u:65534:rwx", path});
        const timespec old[2] = {{1000000, 0}, {UTIME_OMIT, 0}};
        utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
    }

    std::vector<Snapshot> outsideNow() const
    {
        std::vector<Snapshot> all;
        for (const std::string &p : outside)
            all.push_back(snapshot(p));
        return all;
    }

    // What the other user does while the command waits.
    void swap() const
    {
        if (rename((tree + "/sub").c_str(), (dir / "sub-moved").c_str()) == 0) {
            ASSERT_EQ(symlink((dir / "outdir").c_str(), (tree + "/sub").c_str()), 0);
            lchown((tree + "/sub").c_str(), 65534, 65534);
        }
        if (rename((tree + "/file.txt").c_str(), (dir / "file-moved").c_str()) == 0) {
            ASSERT_EQ(symlink((dir / "out.txt").c_str(), (tree + "/file.txt").c_str()), 0);
            lchown((tree + "/file.txt").c_str(), 65534, 65534);
        }
    }

    // Runs the command, paused after its first folder listing (or `at`),
    // swaps, and checks that nothing outside changed.
    tmtest::ProgramResult race(const std::vector<std::string> &argv, const std::string &at = "listing-end",
                               const std::string &workingFolder = {}) const
    {
        const std::vector<Snapshot> before = outsideNow();
        const tmtest::RaceResult r = tmtest::runWithPause(argv, at, [this] { swap(); }, {}, false, workingFolder);
        EXPECT_TRUE(r.paused) << argv[0];
        const std::vector<Snapshot> after = outsideNow();
        for (size_t i = 0; i < outside.size(); ++i)
            EXPECT_TRUE(after[i] == before[i]) << argv[0] << " changed " << outside[i];
        return r.run;
    }
};

// The race after the top folder's listing, then the race before the change
// of the one entry (`at`: the change's function and call number) of a tree
// holding only the file, then only the folder.
void raceEveryWay(const std::function<std::vector<std::string>(const RaceTree &)> &argv, const std::string &at,
                  const std::function<void(const RaceTree &)> &check = {}, bool fromTheItemsFolder = false)
{
    for (const auto &[layout, pause] : {std::pair{Layout::both, std::string("listing-end")},
                                        std::pair{Layout::fileOnly, at}, std::pair{Layout::folderOnly, at}}) {
        SCOPED_TRACE(pause + (layout == Layout::folderOnly ? " folder" : " file"));
        RaceTree t(layout);
        t.race(argv(t), pause, fromTheItemsFolder ? t.dir.path() : std::string());
        if (check && layout == Layout::both)
            check(t);
    }
}

} // namespace

class TreeRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        TM_ROOT_ONLY() << "the race is run as root on a tree owned by another user";
    }
};

TEST_F(TreeRace, XattrDeleteAndClearNeverReachOutside)
{
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"-r", "-s", "-d", "com.apple.quarantine"}, {"-r", "-d", "com.apple.quarantine"},
          {"-r", "-c"}}) {
        SCOPED_TRACE(options.back());
        raceEveryWay(
            [&](const RaceTree &t) {
                std::vector<std::string> argv{tmtest::builtProgram("xattr")};
                argv.insert(argv.end(), options.begin(), options.end());
                argv.insert(argv.end(), {"--", t.tree});
                return argv;
            },
            "fremovexattr#2",
            [](const RaceTree &t) {
                EXPECT_EQ(attribute(t.tree + "/keep.txt", "user.com.apple.quarantine"), "<none>");
            });
    }
}

TEST_F(TreeRace, ClearaclNeverReachesOutside)
{
    raceEveryWay([](const RaceTree &t) { return std::vector<std::string>{tmtest::builtProgram("clearacl"), "-R", "--", t.tree}; },
                 "acl_set_file#2",
                 [](const RaceTree &t) { EXPECT_EQ(attribute(t.tree + "/keep.txt", "system.posix_acl_access"), "<none>"); });
}

TEST_F(TreeRace, ChflagsNeverReachesOutside)
{
    RaceTree t;
    for (const std::string &p : t.outside) {
        if (!setImmutable(p))
            GTEST_SKIP() << "the file system has no immutable attribute";
    }
    ASSERT_TRUE(setImmutable(t.tree + "/keep.txt"));
    const tmtest::ProgramResult r = t.race({tmtest::builtProgram("chflags"), "-R", "-P", "--", "nouchg", t.tree});
    // The tree's folder changed after it was listed: listed again, the links
    // put in are left alone and what moved out is not the tree's; no failure.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(flagsOf(t.tree + "/keep.txt") & FS_IMMUTABLE_FL, 0);
}

// The owner and group walk as the window runs it: from the item's folder,
// the item named ./<name>. It changes each folder before its contents, so its
// second change is the one entry's.
TEST_F(TreeRace, ChownwalkHolds)
{
    for (const char *option : {"-o", "-g"}) {
        SCOPED_TRACE(option);
        raceEveryWay(
            [&](const RaceTree &) {
                return std::vector<std::string>{tmtest::builtProgram("chownwalk"), "-R", option, "1234", "--", "./tree"};
            },
            "fchownat#2",
            [&](const RaceTree &t) {
                struct stat st {};
                ASSERT_EQ(lstat((t.tree + "/keep.txt").c_str(), &st), 0);
                EXPECT_EQ(std::string(option) == "-o" ? st.st_uid : st.st_gid, 1234u);
            },
            true);
    }
}

// Special files cannot hold user attributes: deleting the quarantine
// attribute from a tree that holds them has nothing to do there.
TEST(XattrSpecialFiles, NothingToRemoveIsSuccess)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    mkdir(t.c_str(), 0755);
    writeFile(t + "/f.txt", "x", 0644);
    lsetxattr((t + "/f.txt").c_str(), "user.com.apple.quarantine", "q", 1, 0);
    ASSERT_EQ(mkfifo((t + "/fifo").c_str(), 0644), 0);
    if (tmtest::isRoot()) {
        ASSERT_EQ(mknod((t + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"-r", "-s", "-d", "com.apple.quarantine"}, {"-r", "-d", "com.apple.quarantine"},
          {"-r", "-c"}, {"-s", "-d", "com.apple.quarantine"}, {"-d", "com.apple.quarantine"}, {"-c"}}) {
        std::vector<std::string> argv{tmtest::builtProgram("xattr")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(options.front() == "-r" ? t : t + "/fifo");
        const tmtest::ProgramResult r = tmtest::runProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << options.front() << " " << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(attribute(t + "/f.txt", "user.com.apple.quarantine"), "<none>");
    // Writing one is still refused.
    EXPECT_NE(tmtest::runProgram({tmtest::builtProgram("xattr"), "-s", "-w", "a", "1", t + "/fifo"}).exitCode, 0);
}

// A tree deeper than PATH_MAX is handled to its bottom by every tool.
TEST(DeepTree, EveryToolReachesTheBottom)
{
    ScratchDir dir;
    const std::string base = dir / "deep";
    mkdir(base.c_str(), 0755);
    const int levels = 24, length = 200;   // about 4.8 KB of path
    tmtest::makeDeepTree(base, levels, length);
    const int bottom = tmtest::openDeepBottom(base, levels, length);
    ASSERT_GE(bottom, 0);
    const std::string file = "/proc/self/fd/" + std::to_string(bottom) + "/f.txt";
    writeFile(file, "x", 0600);
    ASSERT_EQ(lsetxattr(file.c_str(), "user.com.apple.quarantine", "q", 1, 0), 0);
    ASSERT_EQ(lsetxattr(file.c_str(), "user.other", "o", 1, 0), 0);
    // The list is copied from a file that setfacl can name.
    writeFile(dir / "model", "x", 0600);
    run({"/usr/bin/setfacl", "-m", "u:65534:rw", dir / "model"});
    const std::string acl = attribute(dir / "model", "system.posix_acl_access");
    ASSERT_EQ(lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    const bool locks = tmtest::isRoot() && setImmutable(file);

    EXPECT_EQ(tmtest::runProgram({tmtest::builtProgram("clearacl"), "-R", "--", base}).exitCode, 0);
    EXPECT_EQ(attribute(file, "system.posix_acl_access"), "<none>");
    if (locks) {
        EXPECT_EQ(tmtest::runProgram({tmtest::builtProgram("chflags"), "-R", "-P", "--", "nouchg", base}).exitCode, 0);
        EXPECT_EQ(flagsOf(file) & FS_IMMUTABLE_FL, 0);
    }
    EXPECT_EQ(tmtest::runProgram({tmtest::builtProgram("xattr"), "-r", "-s", "-d", "com.apple.quarantine", base})
                  .exitCode,
              0);
    EXPECT_EQ(attribute(file, "user.com.apple.quarantine"), "<none>");
    EXPECT_EQ(tmtest::runProgram({tmtest::builtProgram("xattr"), "-r", "-c", base}).exitCode, 0);
    EXPECT_EQ(attribute(file, "user.other"), "<none>");
    close(bottom);
    tmtest::removeContents(base);
}

// A tree 100,000 folders deep ends every walk without a signal: reached to
// its bottom, or the part too deep refused with a line and a failure.
TEST(DeepTree, AHundredThousandLevelsEndWithoutASignal)
{
    ScratchDir dir;
    const std::string base = dir / "deep";
    mkdir(base.c_str(), 0755);
    const int levels = 100000;
    tmtest::makeDeepTree(base, levels, 1);
    const int bottom = tmtest::openDeepBottom(base, levels, 1);
    ASSERT_GE(bottom, 0);
    const std::string file = "/proc/self/fd/" + std::to_string(bottom) + "/f";
    writeFile(file, "x", 0666);
    ASSERT_EQ(lsetxattr(file.c_str(), "user.other", "o", 1, 0), 0);
    const tmtest::ProgramResult xattr = tmtest::runProgram({tmtest::builtProgram("xattr"), "-r", "-c", base});
    EXPECT_EQ(xattr.exitCode, 0) << xattr.err;
    EXPECT_EQ(attribute(file, "user.other"), "<none>");
    const tmtest::ProgramResult owner =
        tmtest::runProgram({tmtest::builtProgram("chownwalk"), "-R", "-o", std::to_string(getuid()), "--", base});
    EXPECT_EQ(owner.exitCode, 0) << owner.err;
    // kthelper keeps each row's whole path: it maps the top and names where it stopped.
    const tmtest::ProgramResult helper = tmtest::runProgram({tmtest::builtProgram("kthelper"), "4", base});
    EXPECT_EQ(helper.exitCode, 1) << helper.out.substr(0, 2000);
    EXPECT_NE(helper.out.find("\nerror:Can't map contents of \""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((base + "/d/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    close(bottom);
    tmtest::removeContents(base);
}
