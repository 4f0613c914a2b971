// A live folder of the tree that its program removes with everything in it
// while a tool walks the tree, just before the tool lists it or just after:
// what vanished is no failure, the rest of the tree is done, and no tool
// writes a line about it.
#include "common/race_pause.h"
#include "common/tree_rules_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace tmtest;

namespace {

// <dir>/tree/{keep.txt, live/{sub/f, x.tmp}}, each marked (tree_rules_fixture.h).
struct LiveTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string keep = tree + "/keep.txt";
    const std::string live = tree + "/live";
    LiveTree()
    {
        for (const std::string &folder : {tree, live, live + "/sub"})
            mkdir(folder.c_str(), 0755);
        for (const std::string &file : {keep, live + "/sub/f", live + "/x.tmp"})
            writeFile(file, "x", 0644);
        for (const std::string &item : {keep, live, live + "/sub", live + "/sub/f", live + "/x.tmp"})
            markItem(item);
    }
};

} // namespace

TEST(VanishingFolder, NoToolNamesAFolderRemovedWithItsContents)
{
    TM_ROOT_ONLY() << "the group is given to another user";
    struct Tool {
        const char *name;
        std::vector<std::string> argv;   // the tree follows
        std::function<bool(const ItemState &keep)> done;
    };
    const std::vector<Tool> tools = {
        {"chownwalk", {"chownwalk", "-R", "-g", "65534", "--"}, [](const ItemState &s) { return s.gid == 65534; }},
        {"clearacl", {"clearacl", "-R", "--"}, [](const ItemState &s) { return s.acl == "<none>"; }},
        {"chflags", {"chflags", "-R", "-P", "--", "nouchg"}, [](const ItemState &) { return true; }},
        {"xattr -c", {"xattr", "-r", "-c", "--"}, [](const ItemState &s) { return s.attribute == "<none>"; }},
        {"xattr -d", {"xattr", "-r", "-s", "-d", "tm", "--"}, [](const ItemState &s) { return s.attribute == "<none>"; }},
    };
    // The tree's own listing is the first, the live folder's the second.
    for (const char *when : {"listing-start#2", "listing-end#2"}) {
        for (const Tool &tool : tools) {
            SCOPED_TRACE(std::string(tool.name) + " at " + when);
            LiveTree t;
            std::vector<std::string> argv = tool.argv;
            argv.front() = builtProgram(argv.front());
            argv.push_back(t.tree);
            const RaceResult r = runWithPause(argv, when, [&] { std::filesystem::remove_all(t.live); });
            EXPECT_TRUE(r.paused);
            EXPECT_EQ(r.run.exitCode, 0);
            EXPECT_EQ(r.run.err, "");
            EXPECT_EQ(r.run.out, "");
            EXPECT_TRUE(tool.done(itemState(t.keep))) << itemState(t.keep);
        }
    }
}
