// The tree rules in every tool a reset runs: nothing outside the tree changes
// through a hard link, a device keeps its owner and mode, and no walk enters
// another filesystem. What is left alone is named on standard output and is
// not a failure.
#include "common/hostile_names.h"
#include "common/tree_rules_fixture.h"
#include "platform_core/escaped_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmtest;

namespace {

struct Tool {
    const char *name;
    std::vector<std::string> options;   // before the tree
    std::function<bool(const ItemState &before, const ItemState &after)> changedInside;
};

// Each tool as the window runs it, and what it does to an entry of the tree.
std::vector<Tool> tools()
{
    return {
        {"chownwalk", {"-R", "-o", "65534", "-g", "65534", "--"},
         [](const ItemState &, const ItemState &a) { return a.uid == 65534u && a.gid == 65534u; }},
        {"clearacl", {"-R", "--"}, [](const ItemState &b, const ItemState &a) { return b.acl != a.acl && a.acl == "<none>"; }},
        {"xattr", {"-r", "-s", "-c", "--"}, [](const ItemState &, const ItemState &a) { return a.attribute == "<none>"; }},
        {"chflags", {"-R", "-P", "--", "nouchg"},
         [](const ItemState &b, const ItemState &a) {
             return (b.flags & FS_IMMUTABLE_FL) != 0 && (a.flags & FS_IMMUTABLE_FL) == 0;
         }},
    };
}

std::vector<std::string> argvFor(const Tool &tool, const std::string &tree, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> argv{builtProgram(tool.name)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), tool.options.begin(), tool.options.end());
    argv.push_back(tree);
    return argv;
}

// The lock tool's items are locked, so that it has something to change.
void lockForChflags(const Tool &tool, const std::vector<std::string> &paths)
{
    if (std::string(tool.name) == "chflags")
        for (const std::string &p : paths)
            lockItem(p);
}

bool hasLine(const ProgramResult &r, const std::string &line)
{
    return r.out.find(line + "\n") != std::string::npos;
}

class TreeRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        TM_ROOT_ONLY() << "the fixtures give files to another user and lock them";
    }
};

} // namespace

TEST_F(TreeRules, AFileWithANameOutsideIsLeftAloneByEveryTool)
{
    for (const Tool &tool : tools()) {
        SCOPED_TRACE(tool.name);
        LinkedTree t;
        lockForChflags(tool, {t.outside, t.inside});
        const ItemState outside = itemState(t.outside), inside = itemState(t.inside);
        const ProgramResult r = runProgram(argvFor(tool, t.tree));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(itemState(t.outside), outside);
        EXPECT_TRUE(hasLine(r, leftAloneLine(t.link, kTwoNames))) << r.out;
        EXPECT_TRUE(tool.changedInside(inside, itemState(t.inside))) << itemState(t.inside);
    }
}

// Names counted inside prove nothing while others write in the tree: a file
// whose second name is inside too is left alone all the same.
TEST_F(TreeRules, ASecondNameInsideTheTreeIsLeftAloneToo)
{
    LinkedTree t;
    mkdir((t.tree + "/sub").c_str(), 0700);
    ASSERT_EQ(::link(t.inside.c_str(), (t.tree + "/sub/again").c_str()), 0);
    const ItemState before = itemState(t.inside);
    const ProgramResult r = runProgram({builtProgram("chownwalk"), "-R", "-o", "65534", "--", t.tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(itemState(t.inside), before);
    EXPECT_TRUE(hasLine(r, leftAloneLine(t.inside, kTwoNames))) << r.out;
    EXPECT_TRUE(hasLine(r, leftAloneLine(t.tree + "/sub/again", kTwoNames))) << r.out;
}

// A user who may write a tree links root's files into it, as far as the
// kernel's setting lets them: a file they may read and write (setting 1), or
// any file (setting 0). A reset for that user, run as root, changes neither.
TEST_F(TreeRules, RootsFilesLinkedInByTheUserStayAsTheyAre)
{
    for (const int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        ProtectedHardlinks protection(setting);
        if (!protection.ok()) {
            std::cout << "[ SKIPPED  ] protected_hardlinks " << setting << " cannot be set here\n";
            continue;
        }
        ScratchDir dir;
        const std::string tree = dir / "tree", shared = dir / "shared";
        mkdir(tree.c_str(), 0755);
        writeFile(shared, "root's", setting == 1 ? 0666 : 0600);
        markItem(shared);
        giveToNobody(tree);
        const ProgramResult made = runProgram({"/bin/ln", shared, tree + "/mine"}, true);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ItemState before = itemState(shared);
        for (const Tool &tool : tools()) {
            const ProgramResult r = runProgram(argvFor(tool, tree, {"-u", "65534"}));
            EXPECT_EQ(r.exitCode, 0) << tool.name << r.err;
            EXPECT_EQ(itemState(shared), before) << tool.name;
        }
        const ProgramResult helper = runProgram({builtProgram("kthelper"), "20", tree});
        EXPECT_EQ(itemState(shared), before) << "kthelper";
        EXPECT_TRUE(hasLine(helper, leftAloneLine(tree + "/mine", kTwoNames))) << helper.out;
    }
}

// The user's own file with a name elsewhere gives nobody anything where the
// kernel protects hard links: a reset for that user changes it; a reset for
// root (or another user), or without that protection, does not.
TEST_F(TreeRules, TheResetsUserMayChangeTheirOwnLinkedFile)
{
    struct Case {
        std::vector<std::string> forUser;
        bool asNobody;
        int protectedHardlinks;
        bool changes;
    };
    for (const Case &c : {Case{{"-u", "65534"}, false, 1, true}, Case{{}, true, 1, true},
                          Case{{"-u", "0"}, false, 1, false}, Case{{"-u", "1234"}, false, 1, false},
                          Case{{"-u", "65534"}, false, 0, false}, Case{{}, true, 0, false}}) {
        SCOPED_TRACE(testing::PrintToString(c.forUser) + (c.asNobody ? " as 65534" : "") + " protected_hardlinks " +
                     std::to_string(c.protectedHardlinks));
        ProtectedHardlinks protection(c.protectedHardlinks);
        if (!protection.ok()) {
            std::cout << "[ SKIPPED  ] protected_hardlinks cannot be set here\n";
            continue;
        }
        LinkedTree t;
        giveToNobody(t.dir.path());
        const ItemState before = itemState(t.outside);
        const ProgramResult r = runProgram(argvFor(tools()[2], t.tree, c.forUser), c.asNobody);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(itemState(t.outside).attribute == "<none>", c.changes);
        EXPECT_EQ(hasLine(r, leftAloneLine(t.link, kTwoNames)), !c.changes) << r.out;
        if (c.asNobody)
            continue;
        std::vector<std::string> chgrp{builtProgram("chownwalk"), "-R", "-g", "0"};
        chgrp.insert(chgrp.end(), c.forUser.begin(), c.forUser.end());
        chgrp.push_back(t.tree);
        EXPECT_EQ(runProgram(chgrp).exitCode, 0);
        EXPECT_EQ(itemState(t.outside).gid == 0u, c.changes);
        EXPECT_EQ(itemState(t.outside).mode, before.mode);
    }
}

TEST_F(TreeRules, DevicesKeepOwnerGroupAndModeFifosDoNot)
{
    DeviceTree t;
    ASSERT_TRUE(t.ok());
    const ItemState disk = itemState(t.disk), tty = itemState(t.tty);
    const ProgramResult r = runProgram({builtProgram("chownwalk"), "-R", "-o", "65534", "-g", "65534", "--", t.tree});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(itemState(t.disk), disk);
    EXPECT_EQ(itemState(t.tty), tty);
    EXPECT_EQ(itemState(t.pipe).uid, 65534u);
    EXPECT_TRUE(hasLine(r, leftAloneLine(t.disk, kDevice))) << r.out;
    EXPECT_TRUE(hasLine(r, leftAloneLine(t.tty, kDevice))) << r.out;
}

// A folder bound from elsewhere, a file bound over one of the tree's and a
// tmpfs, in a private mount namespace: none is walked into nor changed, and
// each line says whether it is a mount of the same filesystem.
TEST_F(TreeRules, NoToolEntersAnotherMount)
{
    TM_ROOT_REQUIRES(canBindMount()) << "no private mount namespace with bind mounts here";
    for (const Tool &tool : tools()) {
        SCOPED_TRACE(tool.name);
        BoundTree t;
        lockForChflags(tool, t.bound);
        const std::vector<ItemState> before = t.boundNow();
        const ProgramResult r = t.run(argvFor(tool, t.tree));
        ASSERT_NE(r.exitCode, 99) << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(t.boundNow(), before);
        const std::string &tree = t.tree;
        EXPECT_TRUE(hasLine(r, leftAloneLine(tree + "/mnt", kSameFilesystemMount))) << r.out;
        EXPECT_TRUE(hasLine(r, leftAloneLine(tree + "/file.txt", kSameFilesystemMount))) << r.out;
        EXPECT_TRUE(hasLine(r, leftAloneLine(tree + "/tmp", kMountPoint))) << r.out;
    }
}

// An overlay whose upper or lower folder another user writes: that user
// linked a colleague's file into it, let the overlay list it, and removed
// the link underneath; the overlay still shows the file, with one name. No
// tool changes it, and each names the overlay's files it leaves alone.
TEST_F(TreeRules, NoToolChangesAFileOnAnOverlayOthersMayChange)
{
    if (!canMountOverlay())
        GTEST_SKIP() << "no overlay in a private mount namespace here";
    using Open = OverlayTree::Open;
    for (const Tool &tool : tools()) {
        for (const Open open : {Open::upper, Open::lower}) {
            SCOPED_TRACE(std::string(tool.name) + (open == Open::upper ? ", upper open" : ", lower open"));
            OverlayTree t(open);
            // A locked file's name cannot be removed: the lock tool finds one inside.
            lockForChflags(tool, {t.upper + "/own.txt"});
            const ItemState own = itemState(t.upper + "/own.txt");
            const ItemState before = itemState(t.outside);
            const ProgramResult r = t.run(argvFor(tool, t.tree));
            ASSERT_NE(r.exitCode, 99) << r.err;
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(itemState(t.outside), before);
            // Each names the file it would have changed (the locked one, or the
            // marked one).
            const bool locks = std::string(tool.name) == "chflags";
            EXPECT_TRUE(hasLine(r, leftAloneLine(t.tree + (locks ? "/own.txt" : "/link.txt"), kOpenOverlay))) << r.out;
            EXPECT_EQ(itemState(t.upper + "/own.txt"), own);
            // Nothing of the colleague's file was copied up into the tree.
            struct stat copied {};
            EXPECT_NE(lstat((t.upper + "/link.txt").c_str(), &copied), 0);
        }
    }
}

// An overlay whose layers only root reaches is a tree like any other.
TEST_F(TreeRules, AnOverlayOnlyRootReachesIsChanged)
{
    if (!canMountOverlay())
        GTEST_SKIP() << "no overlay in a private mount namespace here";
    OverlayTree t(OverlayTree::Open::none);
    const ProgramResult r = t.run({builtProgram("chownwalk"), "-R", "-o", "65534", "--", t.tree});
    ASSERT_NE(r.exitCode, 99) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(kOpenOverlay), std::string::npos) << r.out;
    EXPECT_EQ(itemState(t.upper + "/own.txt").uid, 65534u);
    EXPECT_EQ(itemState(t.upper + "/lower.txt").uid, 65534u);
}

// Like the error lines, the "Left alone" lines of a step stop at 1000 and a
// last line counts the rest.
TEST_F(TreeRules, LeftAloneLinesAreCappedWithACount)
{
    ScratchDir dir;
    const std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0755);
    writeFile(tree + "/n0", "x", 0600);
    for (int i = 1; i < 1003; ++i)
        ASSERT_EQ(::link((tree + "/n0").c_str(), (tree + "/n" + std::to_string(i)).c_str()), 0);
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{builtProgram("chownwalk"), "-R", "-o", "1234", "--", tree},
          {builtProgram("kthelper"), "4", tree}}) {
        SCOPED_TRACE(argv.front());
        const ProgramResult r = runProgram(argv);
        size_t lines = 0;
        for (size_t at = r.out.find("Left alone: \""); at != std::string::npos; at = r.out.find("Left alone: \"", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1000u);
        EXPECT_TRUE(hasLine(r, "Left alone: 3 more items were not listed.")) << r.out.substr(r.out.size() - 300);
    }
}

// A name cannot end the quoted name of a tool's line, forge another line or
// hide: each class of character is escaped.
TEST_F(TreeRules, ANameInAToolsLineCannotEndItsQuoteOrHide)
{
    for (const Tool &tool : tools()) {
        SCOPED_TRACE(tool.name);
        HostileTree t;
        // Each file has what the tool changes, so that the tool looks at it.
        for (const HostileName &h : hostileNames()) {
            markItem(t.tree + "/" + h.name);
            lockForChflags(tool, {t.tree + "/" + h.name});
        }
        const ProgramResult r = runProgram(argvFor(tool, t.tree));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const HostileName &h : hostileNames())
            EXPECT_TRUE(hasLine(r, leftAloneLine(t.tree + "/" + h.shown, kTwoNames))) << h.why << "\n" << r.out;
        for (const std::string &line : tmtest::splitLines(r.out))
            EXPECT_TRUE(pcore::isPlainText(line)) << line;
    }
}
