// A reset as root on a tree that someone else writes while it runs: hard
// links to a file outside moved between folders, renamed over a file of the
// tree or exchanged with one, or a file renamed over the link held for a
// change, at a chosen moment of the walk (the race shim).
// Whatever the moment and the kernel's hard-link protection, nothing outside
// changes. Also: a private key with a second name stays private, a device
// swapped in for a file is never opened, a name cannot forge an output line,
// and a folder moved during the walk is reported.
#include "common/race_pause.h"
#include "common/tree_rules_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// A step of a reset as the window runs it as root.
struct Step {
    const char *name;
    std::vector<std::string> argv;   // program and options; the tree follows
    bool helper = false;             // kthelper: maps first, then changes rows
    int heldOpen = 1;                // which path descriptor of an entry's name holds it for the change
};

std::vector<Step> steps()
{
    return {
        {"chownwalk owner", {"chownwalk", "-R", "-u", "0", "-o", "0", "--"}},
        {"chownwalk group", {"chownwalk", "-R", "-u", "0", "-g", "0", "--"}},
        {"chownwalk retry for 65534", {"chownwalk", "-R", "-u", "65534", "-o", "65534", "-g", "65534", "--"}},
        {"clearacl", {"clearacl", "-R", "-u", "0", "--"}},
        {"chflags", {"chflags", "-R", "-P", "-u", "0", "--", "uchg"}},
        // It looks for the attribute through a descriptor of its own first.
        {"xattr", {"xattr", "-r", "-s", "-u", "0", "-d", "tm", "--"}, false, 2},
        {"kthelper 4", {"kthelper", "4"}, true},
        {"kthelper 20", {"kthelper", "20"}, true},
    };
}

std::vector<std::string> argvFor(const Step &step, const std::string &tree)
{
    std::vector<std::string> argv = step.argv;
    argv.front() = builtProgram(argv.front());
    argv.push_back(tree);
    return argv;
}

// <dir>/outside, another user's group-shared file (1234, 0666, an access
// list and user.tm); <dir>/stash/hl, the attacker's second name of it; and
// <dir>/tree with a/f.txt, b/f.txt, top.txt (and, with `linksInside`, a/l1
// and b/l2, more names of outside).
struct AttackedTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string outside = dir / "outside";
    const std::string stash = dir / "stash/hl";

    explicit AttackedTree(bool linksInside)
    {
        for (const std::string &folder : {tree, tree + "/a", tree + "/b", dir / "stash"})
            mkdir(folder.c_str(), 0755);
        for (const std::string &file : {tree + "/a/f.txt", tree + "/b/f.txt", tree + "/top.txt"})
            writeFile(file, "x", 0600);
        writeFile(outside, "secret", 0666);
        markItem(outside);
        chown(outside.c_str(), 1234, 1234);
        ::link(outside.c_str(), stash.c_str());
        if (linksInside) {
            ::link(outside.c_str(), (tree + "/a/l1").c_str());
            ::link(outside.c_str(), (tree + "/b/l2").c_str());
        }
    }
    ~AttackedTree()
    {
        // The lock step may have locked the tree's own files.
        runProgram({builtProgram("chflags"), "-R", "-P", "--", "nouchg", dir.path()});
    }
};

struct Attack {
    const char *name;
    bool linksInside;
    std::string toolPause, helperPause;
    std::function<void(const AttackedTree &)> meanwhile;
    std::function<void(const AttackedTree &)> before = {};
};

std::vector<Attack> attacks()
{
    const std::string engineStarted = "fwrite:* Resetting";
    return {
        // From a folder walked (or listed) into one not yet walked, both ways.
        {"moved", true, "listing-end#2", "listing-end#2",
         [](const AttackedTree &t) {
             rename((t.tree + "/a/l1").c_str(), (t.tree + "/b/m1").c_str());
             rename((t.tree + "/b/l2").c_str(), (t.tree + "/a/m2").c_str());
         }},
        // A fresh name of outside renamed over a file already listed or mapped.
        {"renamed over", false, "listing-end", engineStarted,
         [](const AttackedTree &t) {
             ::link(t.stash.c_str(), (t.tree + "/b/new").c_str());
             rename((t.tree + "/b/new").c_str(), (t.tree + "/b/f.txt").c_str());
             ::link(t.stash.c_str(), (t.tree + "/new").c_str());
             rename((t.tree + "/new").c_str(), (t.tree + "/top.txt").c_str());
         }},
        {"exchanged", false, "listing-end", engineStarted,
         [](const AttackedTree &t) {
             renameat2(AT_FDCWD, t.stash.c_str(), AT_FDCWD, (t.tree + "/b/f.txt").c_str(), RENAME_EXCHANGE);
         }},
        // own.txt, outside's one other name, is held for the change; before
        // its count is read a file of the attacker's is renamed over it, so
        // that the held inode has one name, outside.
        {"renamed over between the open and the count", false, "opened:own.txt",
         engineStarted + ">opened:own.txt",
         [](const AttackedTree &t) {
             // (Into the tree, unless the lock step has locked it.)
             writeFile(t.dir / "stash/fresh", "x", 0666);
             rename((t.dir / "stash/fresh").c_str(), (t.tree + "/own.txt").c_str());
         },
         [](const AttackedTree &t) {
             ::link(t.stash.c_str(), (t.tree + "/own.txt").c_str());
             unlink(t.stash.c_str());
         }},
        // own.txt, outside's one other name, is at a mode a reset gives and
        // starts with "#!", so the helper reads it (and may hold it for its
        // change); after the read, a file of the attacker's is renamed over
        // it, so that the inode read has one name, outside.
        {"renamed over between the read and the change", false, "listing-end", engineStarted,
         [](const AttackedTree &t) {
             writeFile(t.dir / "stash/fresh", "x", 0666);
             rename((t.dir / "stash/fresh").c_str(), (t.tree + "/own.txt").c_str());
         },
         [](const AttackedTree &t) {
             writeFile(t.outside, "#!/bin/sh\n", 0644);
             ::link(t.stash.c_str(), (t.tree + "/own.txt").c_str());
             unlink(t.stash.c_str());
         }},
    };
}

class LinkRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        TM_ROOT_ONLY() << "the reset runs as root on files of other users";
    }
};

std::vector<std::string> outputLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> linesStarting(const ProgramResult &r, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &line : outputLines(r.out + r.err))
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

} // namespace

TEST_F(LinkRace, NoAttackChangesTheFileOutside)
{
    for (const int setting : {0, 1}) {
        ProtectedHardlinks protection(setting);
        if (!protection.ok()) {
            std::cout << "[ SKIPPED  ] fs.protected_hardlinks " << setting << " cannot be set here\n";
            continue;
        }
        for (const Attack &attack : attacks())
            for (const Step &step : steps()) {
                SCOPED_TRACE(std::string(step.name) + ", " + attack.name + ", protected_hardlinks " +
                             std::to_string(setting));
                const AttackedTree t(attack.linksInside);
                if (attack.before)
                    attack.before(t);
                const ItemState before = itemState(t.outside);
                std::string pause = step.helper ? attack.helperPause : attack.toolPause;
                if (!step.helper && pause.rfind("opened:", 0) == 0)
                    pause += "#" + std::to_string(step.heldOpen);
                const RaceResult r = runWithPause(argvFor(step, t.tree), pause, [&] { attack.meanwhile(t); });
                EXPECT_TRUE(r.paused);
                EXPECT_EQ(itemState(t.outside), before) << r.run.out << r.run.err;
            }
    }
}

// ln ~/.ssh/id_ed25519 ~/backup_of_key: as root the key is left alone; for
// its owner (where the kernel protects hard links) it gets 600 through either
// name, never 644.
TEST_F(LinkRace, APrivateKeyWithASecondNameStaysPrivate)
{
    ProtectedHardlinks protection(1);
    for (const bool asOwner : {false, true}) {
        SCOPED_TRACE(asOwner ? "as its owner" : "as root");
        if (asOwner && !protection.ok())
            continue;
        ScratchDir dir;
        const std::string home = dir / "home", key = home + "/.ssh/id_ed25519";
        mkdir(home.c_str(), 0755);
        mkdir((home + "/.ssh").c_str(), 0700);
        writeFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----", 0600);
        ASSERT_EQ(::link(key.c_str(), (home + "/backup_of_key").c_str()), 0);
        if (asOwner)
            giveToNobody(home);
        const ProgramResult r = runProgram({builtProgram("kthelper"), "20", home}, asOwner);
        EXPECT_EQ(modeOf(key), 0600u) << r.out;
        EXPECT_EQ(!linesStarting(r, "Left alone: ").empty(), !asOwner) << r.out;
    }
}

// The mapper has listed the folder (regular files there) when a device and
// a FIFO stand in for its untyped files: it opens neither, and the device
// keeps its mode and is named.
TEST_F(LinkRace, ADeviceSwappedInForAFileIsNeverOpened)
{
    ScratchDir dir;
    const std::string tree = dir / "tree", trace = dir / "opens";
    mkdir(tree.c_str(), 0755);
    writeFile(tree + "/data", "x", 0644);
    writeFile(tree + "/blob", "x", 0644);
    const RaceResult r = runWithPause(
        {builtProgram("kthelper"), "4", tree}, "listing-end",
        [&] {
            unlink((tree + "/data").c_str());
            ASSERT_EQ(mknod((tree + "/data").c_str(), S_IFCHR, makedev(1, 3)), 0);
            chmod((tree + "/data").c_str(), 0666);
            unlink((tree + "/blob").c_str());
            ASSERT_EQ(mkfifo((tree + "/blob").c_str(), 0666), 0);
        },
        {"TM_TRACE_OPENS=" + trace});
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
    EXPECT_NE(r.run.out.find("Left alone: \"" + tree + "/data\" is a device."), std::string::npos) << r.run.out;
    std::ifstream opens(trace);
    std::stringstream all;
    all << opens.rdbuf();
    EXPECT_EQ(all.str().find(tree), std::string::npos) << all.str();
    EXPECT_EQ(modeOf(tree + "/data"), 0666u);
}

// A name holding a line break (a line feed, a Unicode line separator, a next
// line), a direction or format control (a right-to-left override, an Arabic
// letter mark, a byte order mark) or a backslash and an "n", with a forged
// line after it, stays inside one escaped line of every program, escaped
// once.
TEST_F(LinkRace, ANameCannotForgeOrCutALine)
{
    struct Name { const char *what; std::string breaker, escaped; };
    const Name names[] = {
        {"line feed", "\n", "\\n"},
        {"line separator U+2028", "\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
        {"next line U+0085", "\xC2\x85", "\\xC2\\x85"},
        {"right-to-left override U+202E", "\xE2\x80\xAE", "\\xE2\\x80\\xAE"},
        {"Arabic letter mark U+061C", "\xD8\x9C", "\\xD8\\x9C"},
        {"byte order mark U+FEFF", "\xEF\xBB\xBF", "\\xEF\\xBB\\xBF"},
        {"backslash and n", "\\n", "\\\\n"},
    };
    for (const Name &n : names) {
        SCOPED_TRACE(n.what);
        ScratchDir dir;
        const std::string tree = dir / "tree";
        const std::string forged = "dev" + n.breaker + "Left alone: fake is a device.";
        mkdir(tree.c_str(), 0755);
        // Something for every step to change: owner, access list, attribute, mode.
        writeFile(tree + "/" + forged, "x", 0666);
        markItem(tree + "/" + forged);
        chown((tree + "/" + forged).c_str(), 1234, 1234);
        ASSERT_EQ(::link((tree + "/" + forged).c_str(), (dir / "other").c_str()), 0);
        mkdir((tree + "/cut" + n.breaker + "error:x").c_str(), 0755);
        const std::string escaped =
            "Left alone: \"" + tree + "/dev" + n.escaped + "Left alone: fake is a device.\" has 2 names; the others may be outside the folder.";
        for (const Step &step : steps()) {
            SCOPED_TRACE(step.name);
            const ProgramResult r = runProgram(argvFor(step, tree));
            EXPECT_EQ(linesStarting(r, "Left alone: "), std::vector<std::string>{escaped}) << r.out;
            // kthelper counts the file it left at 0666 in one line of its own.
            const std::vector<std::string> counted{
                "error:1 item left alone is not at the mode the reset gives (see the \"Left alone:\" lines)."};
            EXPECT_EQ(linesStarting(r, "error:"), step.helper ? counted : std::vector<std::string>{}) << r.out;
            if (static_cast<unsigned char>(n.breaker[0]) >= 0x80) {
                EXPECT_EQ((r.out + r.err).find(n.breaker), std::string::npos) << r.out << r.err;
            }
        }
        // A failure names the folder in one line too.
        const ProgramResult r = runProgram({builtProgram("chownwalk"), "-R", "-o", "1234", "--", tree}, true);
        for (const std::string &line : outputLines(r.err))
            EXPECT_EQ(line.rfind("chownwalk: ", 0), 0u) << line;
        EXPECT_NE(r.err.find("/cut" + n.escaped + "error:x: "), std::string::npos) << r.err;
        if (static_cast<unsigned char>(n.breaker[0]) >= 0x80) {
            EXPECT_EQ(r.err.find(n.breaker), std::string::npos) << r.err;
        }
    }
}

namespace {

// A tree that changes while a step walks it: every step ends as if the tree
// had been so from the start, with exit 0 and no line. The change comes once
// the tree's own folder is listed (the first listing); what moved in is
// reset as the same step resets it on a tree that was so from the start.
struct TreeChange {
    const char *name;
    std::string pause;
    std::function<void(const std::string &dir)> meanwhile;
    const char *reached;   // the file that must be reset, inside <dir>
};

// <dir>/tree with a/, b/inner/f.txt, gone.txt and plain (no type by its
// name: its first bytes decide); <dir>/stash/inner/f.txt
// outside. Each f.txt is 0666, owned by 1234, with an access list, user.tm
// and (for chflags) the immutable attribute.
void makeChangingTree(const std::string &dir, bool locked)
{
    for (const char *folder : {"/tree", "/tree/a", "/tree/b", "/tree/b/inner", "/stash", "/stash/inner"})
        mkdir((dir + folder).c_str(), 0755);
    writeFile(dir + "/tree/gone.txt", "x", 0600);
    writeFile(dir + "/tree/plain", "x", 0600);
    for (const char *file : {"/tree/b/inner/f.txt", "/stash/inner/f.txt"}) {
        writeFile(dir + file, "x", 0666);
        markItem(dir + file);
        chown((dir + file).c_str(), 1234, 1234);
        if (locked)
            lockItem(dir + file);
    }
}

std::vector<TreeChange> treeChanges(int listing)
{
    const std::string pause = "listing-end#" + std::to_string(listing);
    return {
        {"a file made and removed beside the walk, one listed removed", pause,
         [](const std::string &dir) {
             writeFile(dir + "/tree/lock", "x", 0600);
             unlink((dir + "/tree/lock").c_str());
             unlink((dir + "/tree/gone.txt").c_str());
         },
         "tree/b/inner/f.txt"},
        {"a file without a type removed after the listing, before its first bytes are read", pause,
         [](const std::string &dir) { unlink((dir + "/tree/plain").c_str()); }, "tree/b/inner/f.txt"},
        {"a folder moved in after the listing", pause,
         [](const std::string &dir) { rename((dir + "/stash/inner").c_str(), (dir + "/tree/moved").c_str()); },
         "tree/moved/f.txt"},
        {"a folder moved in, the listed folder's mtime put back", pause,
         [](const std::string &dir) {
             struct stat st {};
             stat((dir + "/tree").c_str(), &st);
             rename((dir + "/stash/inner").c_str(), (dir + "/tree/moved").c_str());
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, (dir + "/tree").c_str(), times, 0);
         },
         "tree/moved/f.txt"},
        {"a folder moved away", pause,
         [](const std::string &dir) { rename((dir + "/tree/b").c_str(), (dir + "/away").c_str()); }, nullptr},
    };
}

// Runs a step on a changing tree; `before` is the listing after which it changes.
void checkChangingTree(const Step &step, const TreeChange &change, const std::string &extraFolders = {},
                       int folders = 0, const std::vector<std::string> &env = {})
{
    SCOPED_TRACE(std::string(step.name) + ", " + change.name);
    const bool locked = step.argv.back() == "nouchg";
    // The reset as it comes out on a tree that is so from the start.
    ScratchDir model;
    makeChangingTree(model.path(), locked);
    const ItemState untouched = itemState(model / "tree/b/inner/f.txt");
    runProgram(argvFor(step, model / "tree"));
    const ItemState reset = itemState(model / "tree/b/inner/f.txt");
    ASSERT_FALSE(reset == untouched) << reset;

    ScratchDir dir;
    makeChangingTree(dir.path(), locked);
    for (int i = 0; i < folders; ++i)
        mkdir((dir / extraFolders + std::to_string(i)).c_str(), 0755);
    const RaceResult r =
        runWithPause(argvFor(step, dir / "tree"), change.pause, [&] { change.meanwhile(dir.path()); }, env);
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
    EXPECT_EQ(r.run.err, "");
    EXPECT_TRUE(linesStarting(r.run, "error:").empty()) << r.run.out;
    if (change.reached)
        EXPECT_EQ(itemState(dir / change.reached), reset);
    else
        EXPECT_EQ(itemState(dir / "away/inner/f.txt"), untouched);
    runProgram({builtProgram("chflags"), "-R", "-P", "--", "nouchg", dir.path()});
    runProgram({builtProgram("chflags"), "-R", "-P", "--", "nouchg", model.path()});
}

} // namespace

TEST_F(LinkRace, ATreeThatChangesDuringTheWalkIsResetWithoutFalseAlarms)
{
    for (Step step : steps()) {
        // A locked folder could not be changed by the other user at all.
        if (step.argv.back() == "uchg")
            step.argv.back() = "nouchg";
        for (const TreeChange &change : treeChanges(1))
            checkChangingTree(step, change);
    }
}

// The same once 12,000 folders have been listed (past half the usual limit
// of open files).
TEST_F(LinkRace, AFolderMovedInLateIsReachedInALargeTree)
{
    const int folders = 12000;
    for (const Step &step : steps()) {
        if (std::string(step.name) != "chownwalk owner" && std::string(step.name) != "kthelper 4")
            continue;
        checkChangingTree(step, treeChanges(folders + 1)[1], "tree/a/f", folders);
    }
}

// On a kernel that stamps ctimes at its clock tick (Debian 12's 6.1), a
// folder moved in within the tick of the tree's listing leaves the tree's
// ctime as it was (also after the step's own change to the tree, as the
// retry's owner change); every step reaches it all the same. The shim plays
// that clock with a step no test outlasts. kthelper has a row of its own.
TEST_F(LinkRace, AFolderMovedInWithinTheClockTickOfTheListingIsReached)
{
    const TreeChange movedIn = treeChanges(1)[2];
    ASSERT_EQ(std::string(movedIn.name), "a folder moved in after the listing");
    for (Step step : steps()) {
        if (step.helper)
            continue;
        if (step.argv.back() == "uchg")
            step.argv.back() = "nouchg";
        checkChangingTree(step, movedIn, {}, 0, {"TM_COARSE_CTIME_NS=1000000000000000"});
    }
}

namespace {

long long nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Whether this kernel stamps a changed folder's ctime finer than its clock
// tick (Linux 6.13 and later): a ctime after the tick read just after it.
bool kernelStampsFinely(const std::string &dir)
{
    const std::string probe = dir + "/probe";
    for (int i = 0; i < 3; ++i) {
        mkdir(probe.c_str(), 0700);
        struct stat st {};
        stat(probe.c_str(), &st);
        chmod(probe.c_str(), 0755);
        stat(probe.c_str(), &st);
        timespec tick {};
        clock_gettime(CLOCK_REALTIME_COARSE, &tick);
        rmdir(probe.c_str());
        if (nanoseconds(st.st_ctim) > nanoseconds(tick))
            return true;
    }
    return false;
}

} // namespace

// Where the kernel stamps finely, a step that changes every folder lists
// each once or about (a tick may fall between a change and its listing);
// listing them all again would double the listings.
TEST_F(LinkRace, WithFineTimeStampsAChangedFolderIsNotListedAgain)
{
    ScratchDir dir;
    if (!kernelStampsFinely(dir.path()))
        GTEST_SKIP() << "this kernel stamps ctimes at its clock tick";
    const std::string tree = dir / "tree";
    const int folders = 40;
    mkdir(tree.c_str(), 0755);
    for (int i = 0; i < folders; ++i)
        mkdir((tree + "/f" + std::to_string(i)).c_str(), 0755);
    giveToNobody(tree);
    const int listings = folders + 1;
    const RaceResult r = runWithPause({builtProgram("chownwalk"), "-R", "-u", "0", "-o", "0", "--", tree},
                                      "listing-end#" + std::to_string(listings + listings / 2), [] {});
    EXPECT_FALSE(r.paused) << "more than half the folders were listed again";
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    struct stat st {};
    ASSERT_EQ(lstat((tree + "/f" + std::to_string(folders - 1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// Files of a folder that others may rename in, all counted before their
// names are proved: when the walk waits to prove them, the writer links each
// out of the tree and renames a file of its own over its name, so that the
// file held has one name, outside. No step changes such a file; the one
// left in place is changed. With one or two files their entries are looked
// at, with more the folder's names are watched. (chflags is not among the
// steps: it locks a folder before its files, and a locked file can be
// neither linked nor renamed over.)
TEST_F(LinkRace, AFileWhoseNameWasTakenAwayBeforeItsProofIsNotChanged)
{
    for (const int takenAway : {1, 5})
        for (const Step &step : steps()) {
            if (step.helper || step.argv.front() == "chflags")
                continue;
            SCOPED_TRACE(std::string(step.name) + ", " + std::to_string(takenAway) + " taken away");
            const ScratchDir dir;
            const std::string tree = dir / "tree", shared = tree + "/shared";
            ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
            ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
            ASSERT_EQ(mkdir((dir / "stash").c_str(), 0755), 0);
            std::vector<std::string> names{"kept"};
            for (int i = 0; i < takenAway; ++i)
                names.push_back("f" + std::to_string(i));
            for (const std::string &name : names) {
                writeFile(shared + "/" + name, "x", 0666);
                markItem(shared + "/" + name);
                ASSERT_EQ(chown((shared + "/" + name).c_str(), 1234, 1234), 0);
            }
            const ItemState before = itemState(shared + "/kept");
            const RaceResult r = runWithPause(argvFor(step, tree), "folder-wait", [&] {
                for (std::size_t i = 1; i < names.size(); ++i) {
                    const std::string name = shared + "/" + names[i];
                    ASSERT_EQ(::link(name.c_str(), (dir / "stash/" + names[i]).c_str()), 0);
                    // One that has what the step changes too.
                    writeFile(dir / "stash/fresh", "mine", 0666);
                    markItem(dir / "stash/fresh");
                    ASSERT_EQ(rename((dir / "stash/fresh").c_str(), name.c_str()), 0);
                }
            });
            EXPECT_TRUE(r.paused);
            EXPECT_NE(itemState(shared + "/kept"), before) << r.run.out << r.run.err;
            for (std::size_t i = 1; i < names.size(); ++i)
                EXPECT_EQ(itemState(dir / "stash/" + names[i]), before) << names[i] << "\n" << r.run.out << r.run.err;
        }
}
