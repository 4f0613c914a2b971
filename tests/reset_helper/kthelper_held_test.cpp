// kthelper given the item its caller holds ("--held DEVICE:INODE"): it maps
// and changes the item only when the operand is that very inode as the walk
// examines it, and an item swapped for another after the mapping is left
// alone, not changed as what it is now.
#include "kthelper_run.h"
#include "common/race_pause.h"
#include "platform_core/reset_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

std::string heldOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return pcore::heldArgument({st.st_dev, st.st_ino});
}

// <dir>/mine and <dir>/colleague, each a 700 folder with a 600 file.
struct twoFolders {
    ScratchDir dir;
    std::string mine = dir / "mine";
    std::string colleague = dir / "colleague";
    twoFolders()
    {
        makeFolder(mine, 0700);
        writeFile(mine + "/notes.txt", "x", 0600);
        makeFolder(colleague, 0700);
        writeFile(colleague + "/secret.txt", "x", 0600);
    }
    bool untouched(const std::string &folder, const char *file) const
    {
        return modeOf(folder) == 0700u && modeOf(folder + "/" + file) == 0600u;
    }
};

bool anyLineHas(const HelperRun &run, const std::string &text)
{
    for (const std::string &line : run.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

constexpr const char *kNotHeld = "is not the item that was checked (its name leads elsewhere now); nothing was changed.";

struct heldCase {
    const char *name;
    const char *held;   // "mine", "colleague" (the identity of that folder) or the text given
    int exitCode;
    const char *says;   // in an error line; empty: none
};

void PrintTo(const heldCase &c, std::ostream *out)
{
    *out << c.name;
}

class KthelperHeld : public ::testing::TestWithParam<heldCase> {};

} // namespace

TEST_P(KthelperHeld, ChangesTheOperandOnlyWhenItIsTheHeldItem)
{
    twoFolders t;
    const heldCase &c = GetParam();
    const std::string held = std::string(c.held) == "mine"        ? heldOf(t.mine)
                             : std::string(c.held) == "colleague" ? heldOf(t.colleague)
                                                                  : std::string(c.held);
    const HelperRun run = runKthelperArgs({"--held", held, "4", t.mine});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(t.untouched(t.colleague, "secret.txt"));
    if (c.exitCode == 0) {
        EXPECT_EQ(modeOf(t.mine), 0755u);
        EXPECT_EQ(modeOf(t.mine + "/notes.txt"), 0644u);
        EXPECT_TRUE(linesStartingWith(run, "error:").empty());
        return;
    }
    EXPECT_TRUE(t.untouched(t.mine, "notes.txt"));
    EXPECT_TRUE(anyLineHas(run, c.says));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KthelperHeld,
    ::testing::Values(heldCase{"theItem", "mine", 0, ""},
                      heldCase{"anotherFolder", "colleague", 1, kNotHeld},
                      heldCase{"flagsInItsPlace", "4", 2, "error:Invalid held item \"4\"."},
                      heldCase{"notANumber", "1:x", 2, "error:Invalid held item \"1:x\"."}),
    [](const ::testing::TestParamInfo<heldCase> &info) { return std::string(info.param.name); });

TEST(KthelperHeldArgument, AMissingIdentityIsRefused)
{
    const HelperRun run = runKthelperArgs({"--held"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(anyLineHas(run, "error:Invalid held item \"\"."));
}

// The names are exchanged just before the walk examines the operand: what it
// finds under "mine" is the colleague's folder, refused before any change.
TEST(KthelperHeldRace, ANameExchangedBeforeTheWalkLeavesBothFoldersAlone)
{
    twoFolders t;
    const tmtest::RaceResult r = tmtest::runWithPause(
        {tmtest::builtProgram("kthelper"), "--held", heldOf(t.mine), "4", t.mine}, "statx:mine", [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, t.mine.c_str(), AT_FDCWD, t.colleague.c_str(), RENAME_EXCHANGE), 0);
        });
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 1) << r.run.out;
    EXPECT_NE(r.run.out.find("/mine\" " + std::string(kNotHeld)), std::string::npos) << r.run.out;
    // The colleague's folder now stands under "mine", the item under "colleague".
    EXPECT_TRUE(t.untouched(t.mine, "secret.txt")) << r.run.out;
    EXPECT_TRUE(t.untouched(t.colleague, "notes.txt")) << r.run.out;
}

// A file exchanged after it was mapped is not given the mode of what its
// name leads to now.
TEST(KthelperHeldRace, AFileExchangedAfterTheMappingIsLeftAlone)
{
    ScratchDir dir;
    const std::string mine = dir / "mine.txt", colleague = dir / "colleague.txt";
    writeFile(mine, "x", 0600);
    writeFile(colleague, "x", 0600);
    const tmtest::RaceResult r = tmtest::runWithPause(
        {tmtest::builtProgram("kthelper"), "--held", heldOf(mine), "4", mine}, "fwrite:status:Resetting...", [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, colleague.c_str(), RENAME_EXCHANGE), 0);
        });
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 1) << r.run.out;
    EXPECT_NE(r.run.out.find("Another item than the one checked, left alone"), std::string::npos) << r.run.out;
    EXPECT_EQ(modeOf(mine), 0600u);
    EXPECT_EQ(modeOf(colleague), 0600u);
}
