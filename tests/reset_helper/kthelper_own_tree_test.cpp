// kthelper run by an ordinary user on a tree of that user's own that shuts
// its owner out: it lends the owner only what it needs to reach and change
// each entry, gives every mode back that the run was not asked to set, never
// opens anything to the group or others that the reset does not give, also
// when it is killed halfway, and never opens a home wider than it was.
#include "common/race_pause.h"
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>

using kthelpertest::HelperRun;
using kthelpertest::hasAttribute;
using kthelpertest::linesStartingWith;
using kthelpertest::makeFolder;
using kthelpertest::runKthelper;
using tmtest::ScratchDir;

namespace {

using Lines = std::vector<std::string>;

// <dir>/tree owned by uid 65534: folders shut in every way (no read, no
// search, neither, nested) and files its owner may neither read nor write,
// each with the attribute user.q. `finals` holds the modes flags 4 give.
struct ShutTree {
    ScratchDir dir;
    const std::string tree = dir / "tree";
    std::map<std::string, unsigned> finals;
    ShutTree()
    {
        const std::vector<std::pair<const char *, unsigned>> folders = {
            {"", 0}, {"/a", 0}, {"/a/b", 0}, {"/read", 0400}, {"/search", 0100}, {"/open", 0750}};
        const std::vector<std::tuple<const char *, const char *, unsigned, unsigned>> files = {
            {"/a/b/notes.txt", "x", 0, 0644},        {"/a/b/run", "#!/bin/sh\n", 0, 0755},
            {"/a/top.txt", "x", 0400, 0644},         {"/read/r.txt", "x", 0, 0644},
            {"/search/s.txt", "x", 0200, 0644},      {"/open/o.txt", "x", 0640, 0644},
        };
        for (const auto &[folder, mode] : folders) {
            makeFolder(tree + folder);
            finals[tree + folder] = 0755;
        }
        for (const auto &[file, bytes, mode, ends] : files) {
            tmtest::writeFile(tree + file, bytes, 0644);
            finals[tree + file] = ends;
        }
        for (const auto &[path, mode] : finals)
            lsetxattr(path.c_str(), "user.q", "x", 1, 0);
        tmtest::giveToNobody(tree);
        for (const auto &[file, bytes, mode, ends] : files)
            chmod((tree + file).c_str(), mode);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            chmod((tree + it->first).c_str(), it->second);
    }
    bool attributesLeft() const
    {
        for (const auto &[path, mode] : finals)
            if (hasAttribute(path, "user.q"))
                return true;
        return false;
    }
};

class KthelperOwnTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        TM_ROOT_ONLY() << "needs root to hand the fixture to uid 65534";
    }
};

} // namespace

// Attributes alone: every attribute goes, every mode stays as it came.
// Permissions too: every entry ends at the mode the reset gives.
TEST_F(KthelperOwnTree, OneRunReachesEverythingAndSetsOnlyTheModesAsked)
{
    for (const char *flags : {"16", "20"}) {
        SCOPED_TRACE(flags);
        ShutTree t;
        const std::map<std::string, unsigned> before = tmtest::modesIn(t.tree);
        const HelperRun run = runKthelper(flags, {t.tree}, true);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(linesStartingWith(run, "error:"), Lines{});
        EXPECT_FALSE(t.attributesLeft());
        EXPECT_EQ(tmtest::modesIn(t.tree), std::string(flags) == "16" ? before : t.finals);
    }
}

// Killed while it maps (folders lent read and search), before its changes,
// or while it changes (a file lent write for its attributes): nothing is
// more open to the group or others than it was, but what the reset had
// already given its mode.
TEST_F(KthelperOwnTree, KilledAnywhereItOpensNothingToOthersThatTheResetDoesNotGive)
{
    struct Case {
        const char *flags;
        const char *at;
    };
    const Case cases[] = {
        {"16", "listing-end#2"},
        {"16", "listing-end#5"},
        {"16", "fwrite:-- Reset Engine"},
        {"16", "removexattr#3"},
        {"20", "listing-end#3"},
        {"20", "removexattr#4"},
        {"20", "removexattr#9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " at " + c.at);
        ShutTree t;
        const std::map<std::string, unsigned> before = tmtest::modesIn(t.tree);
        EXPECT_TRUE(tmtest::killAtPause({tmtest::builtProgram("kthelper"), c.flags, t.tree}, c.at, true));
        const std::map<std::string, unsigned> after = tmtest::modesIn(t.tree);
        EXPECT_NE(after, before) << "stopped before anything was lent";
        for (const std::string &path : tmtest::openedWider(before, after)) {
            EXPECT_STREQ(c.flags, "20") << path << " opened to others by an attribute run";
            EXPECT_EQ(after.at(path), t.finals.at(path)) << path;
        }
    }
}

// A user who resets their own home, whatever its mode, gets it back no wider
// than it was (700 when others could write it), as the log says; clearing
// attributes alone leaves it as it was, and the log names no mode.
TEST_F(KthelperOwnTree, AUsersOwnHomeIsNeverOpenedWider)
{
    struct Case {
        unsigned before;
        const char *flags;
        unsigned after;
    };
    for (const Case c : {Case{0000, "4", 0700}, Case{0300, "20", 0700}, Case{0777, "4", 0700}, Case{0000, "16", 0000},
                         Case{0750, "20", 0750}, Case{04146, "4", 0700}, Case{02750, "4", 02750}}) {
        SCOPED_TRACE(std::to_string(c.before) + " " + c.flags);
        ScratchDir dir;
        const std::string home = dir / "home";
        makeFolder(home);
        makeFolder(home + "/docs", 0);
        tmtest::writeFile(home + "/docs/a.txt", "a", 0);
        tmtest::giveToNobody(home);
        chmod(home.c_str(), c.before);
        const tmtest::ProgramResult r = tmtest::runProgram({tmtest::builtProgram("kthelper"), c.flags, home}, true,
                                                           {"LC_ALL=C", "HOME=" + home});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(tmtest::modeOf(home), c.after) << std::oct << tmtest::modeOf(home);
        char values[8];
        std::snprintf(values, sizeof values, "%o", c.after);
        // Attributes alone change no mode, and the log says nothing of one.
        if (std::string(c.flags) == "16")
            EXPECT_EQ(r.out.find("\nKept private: "), std::string::npos) << r.out;
        else
            EXPECT_NE(r.out.find("\nKept private: " + home + " (a home folder, opened no wider than it was: " + values +
                                 ")\n"),
                      std::string::npos)
                << r.out;
        EXPECT_EQ(tmtest::modeOf(home + "/docs/a.txt"), std::string(c.flags) == "16" ? 0u : 0644u);
    }
}
