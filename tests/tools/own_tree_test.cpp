// A tree of an ordinary user's own that shuts its owner out (folders and
// files at 000, nested): each tool of a reset's owner, access-list, lock and
// attribute steps, run as that user, reaches and changes everything inside
// without administrator rights, and every entry gets its mode back
// afterwards; a tool stopped anywhere leaves nothing more open to the group
// or others than it was.
#include "common/race_pause.h"
#include "common/tree_rules_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tmtest;

namespace {

// <dir>/tree/a/b/{deep,open.txt} and tree/top, owned by uid 65534: every
// folder and every file but open.txt (0600) at 000; deep has an access list
// and root's group; open.txt, top and the folder a the attribute user.tm.
struct ShutTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    const std::string deep = tree + "/a/b/deep";
    const std::string open = tree + "/a/b/open.txt";
    const std::string top = tree + "/top";
    const std::vector<std::string> folders = {tree, tree + "/a", tree + "/a/b"};
    ShutTree()
    {
        for (const std::string &folder : folders)
            mkdir(folder.c_str(), 0755);
        writeFile(deep, "data", 0644);
        writeFile(open, "data", 0600);
        writeFile(top, "data", 0644);
        markItem(deep);
        lremovexattr(deep.c_str(), "user.tm");
        for (const std::string &marked : {open, top, tree + "/a"})
            lsetxattr(marked.c_str(), "user.tm", "x", 1, 0);
        giveToNobody(tree);
        lchown(deep.c_str(), 65534, 0);
        chmod(open.c_str(), 0600);
        for (const std::string &shut : {deep, top})
            chmod(shut.c_str(), 0);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            chmod(it->c_str(), 0);
    }
    bool attributesGone() const
    {
        return itemState(open).attribute == "<none>" && itemState(top).attribute == "<none>" &&
               itemState(tree + "/a").attribute == "<none>";
    }
};

} // namespace

TEST(OwnShutTree, EveryToolReachesInsideAndPutsTheModesBack)
{
    TM_ROOT_ONLY() << "the tree is given to another user";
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
        {"xattr -d", {"xattr", "-r", "-s", "-u", "65534", "-d", "tm", "--"},
         [](const ShutTree &t) { return t.attributesGone(); }},
        {"xattr -c", {"xattr", "-r", "-c", "-u", "65534", "--"}, [](const ShutTree &t) { return t.attributesGone(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShutTree t;
        const std::map<std::string, unsigned> before = modesIn(t.tree);
        std::vector<std::string> argv = c.argv;
        argv.front() = builtProgram(argv.front());
        argv.push_back(t.tree);
        const ProgramResult r = runProgram(argv, true);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(c.done(t));
        EXPECT_EQ(modesIn(t.tree), before);
    }
}

// Stopped while it walks or while it has lent write: the entries lent
// anything keep no more than an owner's bit.
TEST(OwnShutTree, AToolKilledAnywhereOpensNothingToOthers)
{
    TM_ROOT_ONLY() << "the tree is given to another user";
    struct Case {
        std::vector<std::string> argv;   // the tree follows
        const char *at;
    };
    const std::vector<Case> cases = {
        {{"xattr", "-r", "-c", "--"}, "listing-end#2"},
        {{"xattr", "-r", "-c", "--"}, "removexattr#1"},
        {{"xattr", "-r", "-s", "-d", "tm", "--"}, "removexattr#2"},
        {{"chownwalk", "-R", "-g", "65534", "--"}, "listing-end#3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv.front() + " " + c.argv[2] + " at " + c.at);
        ShutTree t;
        const std::map<std::string, unsigned> before = modesIn(t.tree);
        std::vector<std::string> argv = c.argv;
        argv.front() = builtProgram(argv.front());
        argv.push_back(t.tree);
        EXPECT_TRUE(killAtPause(argv, c.at, true));
        const std::map<std::string, unsigned> after = modesIn(t.tree);
        EXPECT_EQ(openedWider(before, after), std::vector<std::string>{});
        EXPECT_NE(after, before) << "stopped before anything was lent";
    }
}
