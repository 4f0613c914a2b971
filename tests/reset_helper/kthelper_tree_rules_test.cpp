// kthelper keeps the tree rules: an entry with a name outside the tree, a
// device and another filesystem's mount point are left alone, each named in
// a log line that is not an error.
#include "common/hostile_names.h"
#include "common/tree_rules_fixture.h"
#include "platform_core/escaped_text.h"
#include "reset_helper/kthelper_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tmtest;
using kthelpertest::linesStartingWith;
using kthelpertest::runKthelper;

namespace {

std::vector<std::string> leftAlone(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const std::string &line : lines)
        if (line.rfind("Left alone: ", 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace

TEST(KthelperTreeRules, AFileWithANameOutsideIsLeftAlone)
{
    LinkedTree t;
    mkdir((t.tree + "/sub").c_str(), 0700);
    writeFile(t.tree + "/twice.txt", "x", 0600);
    ASSERT_EQ(::link((t.tree + "/twice.txt").c_str(), (t.tree + "/sub/twice.sh").c_str()), 0);
    const ItemState outside = itemState(t.outside);
    const kthelpertest::HelperRun run = runKthelper("20", {t.tree});
    EXPECT_EQ(itemState(t.outside), outside);
    // Both names inside proves nothing while others write in the tree: left alone too.
    std::vector<std::string> named = leftAlone(run.lines);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{leftAloneLine(t.link, kTwoNames),
                                               leftAloneLine(t.tree + "/sub/twice.sh", kTwoNames),
                                               leftAloneLine(t.tree + "/twice.txt", kTwoNames)}));
    // Each stays 0600 where the reset gives 644 or 755: the run did not do it all.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(linesStartingWith(run, "error:"),
              std::vector<std::string>{"error:3 items left alone are not at the modes the reset gives (see the "
                                       "\"Left alone:\" lines)."});
    EXPECT_EQ(modeOf(t.tree + "/twice.txt"), 0600u);
    EXPECT_EQ(itemState(t.inside).attribute, "<none>");
}

// A file left alone at the mode the reset gives it is no problem; at another
// mode the run fails, and a device kept at its mode never does.
TEST(KthelperTreeRules, OnlyAFileLeftAtAnotherModeFailsTheRun)
{
    struct Case {
        const char *name;
        unsigned mode;
        int exitCode;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"already at its mode", 0644, 0, {}},
        {"at another mode", 0666, 1,
         {"error:1 item left alone is not at the mode the reset gives (see the \"Left alone:\" lines)."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        mkdir((dir / "tree").c_str(), 0755);
        writeFile(dir / "tree/notes.txt", "x", c.mode);
        ASSERT_EQ(::link((dir / "tree/notes.txt").c_str(), (dir / "other").c_str()), 0);
        const kthelpertest::HelperRun run = runKthelper("4", {dir / "tree"});
        EXPECT_EQ(leftAlone(run.lines), std::vector<std::string>{leftAloneLine(dir / "tree/notes.txt", kTwoNames)});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(linesStartingWith(run, "error:"), c.errors);
        EXPECT_EQ(modeOf(dir / "other"), c.mode);
    }
}

// A file of the user's own that they may not read is lent read for its type,
// and keeps the mode it came with when the rules then leave it alone.
TEST(KthelperTreeRules, AFileLeftAloneKeepsItsModeAfterItsTypeIsRead)
{
    TM_ROOT_ONLY() << "the fixture is given to another user";
    ProtectedHardlinks protection(0);
    if (!protection.ok())
        GTEST_SKIP() << "fs.protected_hardlinks cannot be set here";
    ScratchDir dir;
    mkdir((dir / "tree").c_str(), 0755);
    writeFile(dir / "tree/blob", "#!/bin/sh\n", 0);
    ASSERT_EQ(::link((dir / "tree/blob").c_str(), (dir / "other").c_str()), 0);
    giveToNobody(dir.path());
    const kthelpertest::HelperRun run = runKthelper("4", {dir / "tree"}, true);
    EXPECT_EQ(leftAlone(run.lines), std::vector<std::string>{leftAloneLine(dir / "tree/blob", kTwoNames)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(modeOf(dir / "other"), 0u);
}

// Another's file linked into a user's tree, which the user may not read, is
// named as left alone, whatever its mode: not as a file whose type could
// not be told.
TEST(KthelperTreeRules, AnothersLinkedFileTheUserMayNotReadIsLeftAlone)
{
    TM_ROOT_ONLY() << "the fixture has two owners";
    for (const unsigned mode : {0600u, 0000u}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        mkdir((dir / "tree").c_str(), 0755);
        writeFile(dir / "outside", "x", mode);
        ASSERT_EQ(::link((dir / "outside").c_str(), (dir / "tree/linked").c_str()), 0);
        ASSERT_EQ(lchown((dir / "tree").c_str(), 65534, 65534), 0);
        const kthelpertest::HelperRun run = runKthelper("20", {dir / "tree"}, true);
        EXPECT_EQ(leftAlone(run.lines), std::vector<std::string>{leftAloneLine(dir / "tree/linked", kTwoNames)});
        EXPECT_EQ(linesStartingWith(run, "error:"),
                  std::vector<std::string>{"error:1 item left alone is not at the mode the reset gives (see the "
                                           "\"Left alone:\" lines)."});
        EXPECT_EQ(modeOf(dir / "outside"), mode);
    }
}

// Whether a file left alone is at the mode the reset gives is told by its
// bytes, whatever its name says.
TEST(KthelperTreeRules, AFileLeftAloneIsJudgedByItsBytes)
{
    struct Case {
        const char *name;
        const char *content;
        unsigned mode;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"a script at 755", "#!/bin/sh\n", 0755, 0},
        {"a script at 644", "#!/bin/sh\n", 0644, 1},
        {"text at 644", "text\n", 0644, 0},
        {"text at 777", "text\n", 0777, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        mkdir((dir / "tree").c_str(), 0755);
        writeFile(dir / "tree/notes.txt", c.content, c.mode);
        ASSERT_EQ(::link((dir / "tree/notes.txt").c_str(), (dir / "other").c_str()), 0);
        const kthelpertest::HelperRun run = runKthelper("4", {dir / "tree"});
        EXPECT_EQ(leftAlone(run.lines), std::vector<std::string>{leftAloneLine(dir / "tree/notes.txt", kTwoNames)});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(modeOf(dir / "other"), c.mode);
    }
}

TEST(KthelperTreeRules, ForAnOrdinaryUserTheirOwnLinkedFileIsReset)
{
    TM_ROOT_ONLY() << "the fixture is given to another user";
    ProtectedHardlinks protection(1);
    if (!protection.ok())
        GTEST_SKIP() << "fs.protected_hardlinks cannot be set here";
    LinkedTree t;
    giveToNobody(t.dir.path());
    const kthelpertest::HelperRun run = runKthelper("20", {t.tree}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(modeOf(t.outside), 0644u);
    EXPECT_TRUE(leftAlone(run.lines).empty());
}

TEST(KthelperTreeRules, DevicesKeepTheirModeFifosDoNot)
{
    TM_ROOT_ONLY() << "device nodes are made by root";
    DeviceTree t;
    ASSERT_TRUE(t.ok());
    const kthelpertest::HelperRun run = runKthelper("4", {t.tree});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(modeOf(t.disk), 0600u);
    EXPECT_EQ(modeOf(t.tty), 0600u);
    EXPECT_EQ(modeOf(t.pipe), 0644u);
    EXPECT_EQ(leftAlone(run.lines),
              (std::vector<std::string>{leftAloneLine(t.disk, kDevice), leftAloneLine(t.tty, kDevice)}));
}

TEST(KthelperTreeRules, AnotherMountIsNeitherMappedNorChanged)
{
    if (!canBindMount())
        GTEST_SKIP() << "no private mount namespace with bind mounts here";
    BoundTree t;
    const std::vector<ItemState> before = t.boundNow();
    const ProgramResult r = t.run({builtProgram("kthelper"), "20", t.tree});
    ASSERT_NE(r.exitCode, 99) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.boundNow(), before);
    const std::string &tree = t.tree;
    EXPECT_EQ(modeOf(tree), 0755u);
    EXPECT_NE(r.out.find(leftAloneLine(tree + "/mnt", kSameFilesystemMount) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(leftAloneLine(tree + "/file.txt", kSameFilesystemMount) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(leftAloneLine(tree + "/tmp", kMountPoint) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
}

// An overlay whose upper or lower folder another user writes, with a
// colleague's file still shown through the mount after its link in that
// folder went: the file is left alone, named, and the run ends in a snag.
// An overlay only root reaches is reset.
TEST(KthelperTreeRules, AFileOnAnOverlayOthersMayChangeIsLeftAlone)
{
    if (!canMountOverlay())
        GTEST_SKIP() << "no overlay in a private mount namespace here";
    using Open = OverlayTree::Open;
    for (const Open open : {Open::upper, Open::lower, Open::none}) {
        const bool othersWrite = open != Open::none;
        SCOPED_TRACE(open == Open::upper ? "upper open" : open == Open::lower ? "lower open" : "closed");
        OverlayTree t(open);
        const ItemState before = itemState(t.outside);
        const ProgramResult r = t.run({builtProgram("kthelper"), "4", t.tree});
        ASSERT_NE(r.exitCode, 99) << r.err;
        EXPECT_EQ(itemState(t.outside), before);
        const bool said = r.out.find(leftAloneLine(t.tree + "/own.txt", kOpenOverlay) + "\n") != std::string::npos;
        EXPECT_EQ(said, othersWrite) << r.out;
        if (othersWrite) {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find(leftAloneLine(t.tree + "/link.txt", kOpenOverlay) + "\n"), std::string::npos)
                << r.out;
            EXPECT_EQ(modeOf(t.upper + "/own.txt"), 0600u);
            // Nothing of the colleague's file was copied up into the tree.
            struct stat copied {};
            EXPECT_NE(lstat((t.upper + "/link.txt").c_str(), &copied), 0);
        } else {
            EXPECT_EQ(modeOf(t.upper + "/own.txt"), 0644u);
            EXPECT_EQ(modeOf(t.upper + "/lower.txt"), 0644u);
        }
    }
}

// A batch large enough to be changed on several threads still names what it
// left alone and what failed in the order of its rows.
TEST(KthelperTreeRules, ALargeBatchNamesItsEntriesInRowOrder)
{
    TM_ROOT_ONLY() << "device nodes and locks are made by root";
    ScratchDir dir;
    const std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0700);
    char name[16];
    std::vector<std::string> devices, locked;
    for (int i = 0; i < 900; ++i) {
        std::snprintf(name, sizeof name, "/f%03d", i);
        const std::string path = tree + name;
        if (i % 97 == 5) {
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
            devices.push_back(leftAloneLine(path, kDevice));
            continue;
        }
        writeFile(path, "x", 0600);
        if (i % 131 == 7) {
            if (!lockItem(path))
                GTEST_SKIP() << "no immutable attribute on this file system";
            locked.push_back(path);
        }
    }
    const kthelpertest::HelperRun run = runKthelper("4", {tree});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(leftAlone(run.lines), devices);
    std::vector<std::string> failed;
    for (const std::string &line : linesStartingWith(run, "error:"))
        for (const std::string &path : locked)
            if (line.find("/tree" + path.substr(tree.size()) + ".") != std::string::npos)
                failed.push_back(path);
    EXPECT_EQ(failed, locked);
    for (int i : {0, 1, 450, 899})
        if (i % 97 != 5 && i % 131 != 7) {
            std::snprintf(name, sizeof name, "/f%03d", i);
            EXPECT_EQ(modeOf(tree + name), 0644u) << name;
        }
}

// A name cannot end the quoted name of its line, forge another line or hide:
// each class of character is escaped, and the line reads back as written.
TEST(KthelperTreeRules, ANameInALineCannotEndItsQuoteOrHide)
{
    HostileTree t;
    const kthelpertest::HelperRun run = runKthelper("4", {t.tree});
    std::vector<std::string> named = leftAlone(run.lines);
    for (const HostileName &h : hostileNames()) {
        SCOPED_TRACE(h.why);
        EXPECT_EQ(std::count(named.begin(), named.end(), leftAloneLine(t.tree + "/" + h.shown, kTwoNames)), 1)
            << ::testing::PrintToString(named);
    }
    EXPECT_EQ(named.size(), hostileNames().size());
    for (const std::string &line : run.lines)
        EXPECT_TRUE(pcore::isPlainText(line)) << line;
}
