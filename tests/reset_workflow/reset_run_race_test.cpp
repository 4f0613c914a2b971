// A whole reset run as root on a tree that another user owns and writes,
// raced before each step: the run pauses on the step's log line, before its
// command starts, and meanwhile a folder, a file and a locked file of the tree
// become links to root's entries outside it, and the folder above the item
// becomes a link to a folder holding a tree of the same names. Afterwards
// nothing outside has changed: mode, owner, group, access lists, attributes,
// flags, access time. A failed step retried by the administrator step runs
// too (as root, through a stand-in elevation program).
#include "run_harness.h"

#include "common/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace runtest;

namespace {

// Everything a reset could change about one entry.
struct state {
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::map<std::string, std::string> attributes;  // every name, access lists included
    int flags = -1;
    long atime = 0;
    bool operator==(const state &) const = default;
};

void PrintTo(const state &s, std::ostream *out)
{
    *out << std::oct << s.mode << std::dec << " " << s.uid << ":" << s.gid << " flags " << s.flags << " atime "
         << s.atime << " attributes";
    for (const auto &[name, value] : s.attributes)
        *out << " " << name << "(" << value.size() << ")";
}

state stateOf(const std::string &path)
{
    state s;
    struct stat st {};
    ::lstat(path.c_str(), &st);
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.atime = st.st_atim.tv_sec;
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
        char value[1024];
        const ssize_t v = ::lgetxattr(path.c_str(), names + i, value, sizeof value);
        s.attributes[names + i] = v < 0 ? std::string("<unreadable>") : std::string(value, static_cast<size_t>(v));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        if (::ioctl(fd, FS_IOC_GETFLAGS, &s.flags) != 0)
            s.flags = -1;
        ::close(fd);
    }
    return s;
}

void run(const std::vector<std::string> &argv)
{
    const tmtest::ProgramResult r = tmtest::runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
}

bool setImmutable(const std::string &path, bool on)
{
    return tmtest::runProgram({tmtest::builtProgram("chflags"), on ? "uchg" : "nouchg", path}).exitCode == 0;
}

// Gives an entry more that a reset takes away: an access list, the quarantine and another user attribute, an old access time.
void mark(const std::string &path)
{
    ::lsetxattr(path.c_str(), "user.com.apple.quarantine", "0081;x", 6, 0);
    ::lsetxattr(path.c_str(), "user.other", "o", 1, 0);
    run({"/usr/bin/setfacl", "-m", "u:65534:rwx", path});
    const timespec old[2] = {{1000000, 0}, {UTIME_OMIT, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

// <dir>/base/a/item: {keep.txt, file.txt, locked.txt, sub/inner.txt}, base
// and all below it owned by uid 65534; root's out.txt, outlocked.txt, outdir
// and other/item (the same names) beside it.
struct raceTree {
    tmtest::ScratchDir dir;
    std::string base = dir / "base";
    std::string item = base + "/a/item";
    std::vector<std::string> outside;
    bool locks = true;

    raceTree()
    {
        ::mkdir(base.c_str(), 0755);
        ::mkdir((base + "/a").c_str(), 0755);
        fill(item);
        tmtest::giveToNobody(base);
        fill(dir / "other/item");
        ::mkdir((dir / "outdir").c_str(), 0700);
        tmtest::writeFile(dir / "outdir/inner.txt", "x", 0600);
        tmtest::writeFile(dir / "out.txt", "x", 0600);
        tmtest::writeFile(dir / "outlocked.txt", "x", 0600);
        for (const char *name : {"outdir", "outdir/inner.txt", "out.txt", "outlocked.txt"})
            outside.push_back(dir / name);
        for (const char *name : {"", "/keep.txt", "/file.txt", "/locked.txt", "/sub", "/sub/inner.txt"})
            outside.push_back(dir / "other/item" + name);
        for (const std::string &p : outside)
            mark(p);
        for (const std::string &p : {item + "/locked.txt", dir / "outlocked.txt", dir / "other/item/locked.txt"})
            locks = locks && setImmutable(p, true);
    }

    ~raceTree()
    {
        for (const std::string &p : {item + "/locked.txt", base + "/a.moved/item/locked.txt", dir / "locked-moved",
                                     dir / "outlocked.txt", dir / "other/item/locked.txt"})
            setImmutable(p, false);
    }

    void fill(const std::string &at)
    {
        ::mkdir(at.substr(0, at.rfind('/')).c_str(), 0755);
        ::mkdir(at.c_str(), 0700);
        ::mkdir((at + "/sub").c_str(), 0700);
        for (const char *name : {"/keep.txt", "/file.txt", "/locked.txt", "/sub/inner.txt"})
            tmtest::writeFile(at + name, "x", 0600);
        for (const char *name : {"", "/keep.txt", "/file.txt", "/locked.txt", "/sub", "/sub/inner.txt"})
            mark(at + name);
    }

    std::vector<state> outsideNow() const
    {
        std::vector<state> all;
        for (const std::string &p : outside)
            all.push_back(stateOf(p));
        return all;
    }

    // What the other user does while the run waits.
    void swap() const
    {
        const std::pair<const char *, std::string> swaps[] = {
            {"/sub", dir / "outdir"}, {"/file.txt", dir / "out.txt"}, {"/locked.txt", dir / "outlocked.txt"}};
        for (const auto &[name, target] : swaps) {
            const std::string entry = item + name;
            if (std::rename(entry.c_str(), (dir / (std::string(name + 1) + "-moved")).c_str()) != 0)
                continue;  // a locked file cannot be moved before the lock step
            ASSERT_EQ(::symlink(target.c_str(), entry.c_str()), 0);
            ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(std::rename((base + "/a").c_str(), (base + "/a.moved").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "other").c_str(), (base + "/a").c_str()), 0);
        ASSERT_EQ(::lchown((base + "/a").c_str(), 65534, 65534), 0);
    }
};

struct raceCase {
    const char *step;
    resetOptions options;
    const char *line;  // the step's log line, written before its command starts
};

const resetOptions kWithoutXattrs{true, true, false, true, true, true};
const resetOptions kEverything{true, true, true, true, true, true};

void PrintTo(const raceCase &c, std::ostream *out)
{
    *out << c.step;
}

class ResetRunRace : public ::testing::TestWithParam<raceCase> {};

} // namespace

TEST_P(ResetRunRace, EntriesAndTheFolderAboveSwappedBeforeTheStepChangeNothingOutside)
{
    TM_ROOT_ONLY() << "the race is run as root on a tree owned by another user";
    raceTree t;
    TM_ROOT_REQUIRES(t.locks) << "the file system has no immutable attribute";
    const std::string elevate = t.dir / "elevate";
    tmtest::writeFile(elevate, "#!/bin/sh\nexec \"$@\"\n", 0755);
    elevationProgram elevation(elevate);
    const std::vector<state> before = t.outsideNow();

    resetRun reset;
    reset.setOwner(4321, 8765);
    runRecorder rec(reset);
    int swaps = 0;
    QObject::connect(&reset, &resetRun::logEntry, [&](const QString &line) {
        if (line != QLatin1String(GetParam().line))
            return;
        ++swaps;
        t.swap();
    });
    ASSERT_TRUE(reset.start(pcore::BytePath(t.item), GetParam().options));
    ASSERT_TRUE(rec.waitForEnd(120000));
    const std::string log = rec.log.join("\n").toStdString();
    ASSERT_EQ(swaps, 1) << log;
    // The owner step fails on the locked file and is run again by the
    // administrator step once the lock is off: that path is raced too.
    EXPECT_TRUE(rec.log.contains(resetRun::kEscalationMessage)) << log;

    const std::vector<state> after = t.outsideNow();
    for (size_t i = 0; i < t.outside.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << t.outside[i] << "\n" << log;
    // The tree that was chosen is reset where it now lies.
    const state kept = stateOf(t.base + "/a.moved/item/keep.txt");
    EXPECT_EQ(kept.uid, 4321u) << log;
    EXPECT_EQ(kept.gid, 8765u) << log;
    EXPECT_EQ(kept.mode, 0644u) << log;
    EXPECT_EQ(kept.attributes.count("system.posix_acl_access"), 0u) << log;
    EXPECT_EQ(kept.attributes.count("user.com.apple.quarantine"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, ResetRunRace,
    ::testing::Values(raceCase{"owner", kWithoutXattrs, "* Resetting Owners..."},
                      raceCase{"acls", kWithoutXattrs, "* Clearing Access Control Lists..."},
                      raceCase{"locks", kWithoutXattrs, "* Removing file locks..."},
                      raceCase{"kthelper4", kWithoutXattrs, "* Digging into the contents..."},
                      raceCase{"kthelper20", kEverything, "* Digging into the contents..."},
                      raceCase{"quarantine", kWithoutXattrs, "* Clearing Quarantine..."},
                      raceCase{"group", kWithoutXattrs, "* Resetting Group..."},
                      raceCase{"touch", kWithoutXattrs,
                               "* Touching the file to cause the OS to update meta data..."}),
    [](const ::testing::TestParamInfo<raceCase> &info) { return std::string(info.param.step); });

namespace {

// A shared folder (group-writable, setgid) of <dir>: "mine" of user 65534 and
// "colleague", user 1234's private folder (700) with secret.txt (600), both
// marked as a reset would change them.
struct sharedFolder {
    tmtest::ScratchDir dir;
    std::string shared = dir / "shared";
    std::string mine = shared + "/mine";
    std::string colleague = shared + "/colleague";

    sharedFolder()
    {
        ::mkdir(shared.c_str(), 02775);
        ::mkdir(mine.c_str(), 0700);
        tmtest::writeFile(mine + "/notes.txt", "x", 0600);
        ::mkdir(colleague.c_str(), 0700);
        tmtest::writeFile(colleague + "/secret.txt", "x", 0600);
        for (const std::string &p : {mine, mine + "/notes.txt", colleague, colleague + "/secret.txt"})
            mark(p);
        tmtest::giveToNobody(mine);
        for (const std::string &p : {colleague, colleague + "/secret.txt"})
            ::lchown(p.c_str(), 1234, 1234);
        setImmutable(colleague + "/secret.txt", true);
    }
    ~sharedFolder()
    {
        for (const std::string &folder : {mine, colleague})
            setImmutable(folder + "/secret.txt", false);
    }

    // The colleague's folder at `folder`, and its secret.txt.
    static std::vector<state> colleagueAt(const std::string &folder)
    {
        return {stateOf(folder), stateOf(folder + "/secret.txt")};
    }
};

struct swapCase {
    const char *step;
    const char *line;  // the step's log line, written before its command starts
    const char *says;  // how the step's refusal begins in the log
};

void PrintTo(const swapCase &c, std::ostream *out)
{
    *out << c.step;
}

class ResetRunNameSwap : public ::testing::TestWithParam<swapCase> {};

} // namespace

// A reset as root of /shared/mine while the owner of "mine" exchanges its
// name with a colleague's private folder just before a step's command starts:
// the step's tool (kthelper too) finds the colleague's folder under "mine",
// changes nothing of it and says so, and the run stops there. (The last
// step, touch, names the item again: it may set the access time of what the
// name leads to then, and nothing else.)
TEST_P(ResetRunNameSwap, TheColleaguesFolderUnderTheItemsNameIsNeverChanged)
{
    TM_ROOT_ONLY() << "the reset runs as root on folders of two other users";
    sharedFolder t;
    const std::vector<state> before = t.colleagueAt(t.colleague);

    resetRun reset;
    reset.setOwner(65534, 65534);
    runRecorder rec(reset);
    int swaps = 0;
    QObject::connect(&reset, &resetRun::logEntry, [&](const QString &line) {
        if (line != QLatin1String(GetParam().line) || swaps++ > 0)
            return;
        ASSERT_EQ(::renameat2(AT_FDCWD, t.mine.c_str(), AT_FDCWD, t.colleague.c_str(), RENAME_EXCHANGE), 0);
    });
    ASSERT_TRUE(reset.start(pcore::BytePath(t.mine), kWithoutXattrs));
    ASSERT_TRUE(rec.waitForEnd(120000));
    const std::string log = rec.log.join("\n").toStdString();
    ASSERT_EQ(swaps, 1) << log;

    // The colleague's folder now stands under "mine".
    EXPECT_EQ(t.colleagueAt(t.mine), before) << log;
    EXPECT_NE(log.find(std::string(GetParam().says) +
                       "not the item that was checked (its name leads elsewhere now); nothing was changed"),
              std::string::npos)
        << log;
    EXPECT_TRUE(rec.log.contains(QStringLiteral("\u26A0\uFE0F The item was moved or replaced during the reset; "
                                                "nothing more is done to it.")))
        << log;
    EXPECT_EQ(rec.outcome, runOutcome::snag) << log;
}

INSTANTIATE_TEST_SUITE_P(EachToolStep, ResetRunNameSwap,
                         ::testing::Values(swapCase{"owner", "* Resetting Owners...", "chownwalk: ./mine: "},
                                           swapCase{"acls", "* Clearing Access Control Lists...", "clearacl: ./mine: "},
                                           swapCase{"locks", "* Removing file locks...", "chflags: ./mine: "},
                                           swapCase{"kthelper", "* Digging into the contents...", "/shared/mine\" is "},
                                           swapCase{"quarantine", "* Clearing Quarantine...", "xattr: ./mine: "},
                                           swapCase{"group", "* Resetting Group...", "chownwalk: ./mine: "}),
                         [](const ::testing::TestParamInfo<swapCase> &info) { return std::string(info.param.step); });
