// A tree of an ordinary user's own that shuts its owner out (folders and
// files at 000, nested): each tool of a reset's owner, access-list and lock
// steps, run as that user, reaches everything inside without administrator
// rights, and every folder gets its mode back afterwards.
#include "common/tree_rules_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// <dir>/tree/a/b/{deep,open.txt} and tree/top, owned by uid 65534: every
// folder and every file but open.txt (0600) at 000; deep has an access list
// and root's group, open.txt the attribute user.tm.
struct ShutTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string deep = tree + "/a/b/deep";
    const std::string open = tree + "/a/b/open.txt";
    const std::vector<std::string> folders = {tree, tree + "/a", tree + "/a/b"};
    ShutTree()
    {
        for (const std::string &folder : folders)
            mkdir(folder.c_str(), 0755);
        writeFile(deep, "data", 0644);
        writeFile(open, "data", 0600);
        writeFile(tree + "/top", "data", 0644);
        markItem(deep);
        lremovexattr(deep.c_str(), "user.tm");
        lsetxattr(open.c_str(), "user.tm", "x", 1, 0);
        giveToNobody(tree);
        lchown(deep.c_str(), 65534, 0);
        chmod(open.c_str(), 0600);
        for (const std::string &shut : {deep, tree + "/top"})
            chmod(shut.c_str(), 0);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            chmod(it->c_str(), 0);
    }
};

} // namespace

TEST(OwnShutTree, EveryToolReachesInsideAndPutsTheModesBack)
{
    if (!isRoot())
        GTEST_SKIP() << "the tree is given to another user";
    struct Case {
        const char *name;
        std::vector<std::string> argv;   // the tree follows
        std::function<bool(const ShutTree &)> done;
    };
    const std::vector<Case> cases = {
        {"chownwalk group", {"chownwalk", "-R", "-u", "65534", "-g", "65534", "--"},
         [](const ShutTree &t) { return itemState(t.deep).gid == 65534; }},
        {"clearacl", {"clearacl", "-R", "-u", "65534", "--"},
         [](const ShutTree &t) { return itemState(t.deep).acl == "<none>"; }},
        {"chflags", {"chflags", "-R", "-P", "-u", "65534", "--", "nouchg"},
         [](const ShutTree &) { return true; }},
        {"xattr", {"xattr", "-r", "-s", "-u", "65534", "-d", "tm", "--"},
         [](const ShutTree &t) { return itemState(t.open).attribute == "<none>"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShutTree t;
        std::vector<std::string> argv = c.argv;
        argv.front() = builtProgram(argv.front());
        argv.push_back(t.tree);
        const ProgramResult r = runProgram(argv, true);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(c.done(t));
        for (const std::string &folder : t.folders)
            EXPECT_EQ(modeOf(folder), 0u) << folder;
    }
}
