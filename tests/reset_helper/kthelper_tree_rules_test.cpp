// kthelper keeps the tree rules: an entry with a name outside the tree, a
// device and another filesystem's mount point are left alone, each named in
// a log line that is not an error.
#include "common/tree_rules_fixture.h"
#include "reset_helper/kthelper_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(itemState(t.outside), outside);
    EXPECT_EQ(leftAlone(run.lines), (std::vector<std::string>{leftAloneLine(t.link, kNamesOutside)}));
    EXPECT_TRUE(linesStartingWith(run, "error:").empty());
    // Both names inside: changed, once all are seen.
    EXPECT_EQ(modeOf(t.tree + "/twice.txt"), 0644u);
    EXPECT_EQ(itemState(t.inside).attribute, "<none>");
}

TEST(KthelperTreeRules, ForAnOrdinaryUserTheirOwnLinkedFileIsReset)
{
    if (!isRoot())
        GTEST_SKIP() << "the fixture is given to another user";
    LinkedTree t;
    giveToNobody(t.dir.path());
    const kthelpertest::HelperRun run = runKthelper("20", {t.tree}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(modeOf(t.outside), 0644u);
    EXPECT_TRUE(leftAlone(run.lines).empty());
}

TEST(KthelperTreeRules, DevicesKeepTheirModeFifosDoNot)
{
    if (!isRoot())
        GTEST_SKIP() << "device nodes are made by root";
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
    EXPECT_NE(r.out.find(leftAloneLine(tree + "/mnt", kMountPoint) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(leftAloneLine(tree + "/file.txt", kMountPoint) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
}
