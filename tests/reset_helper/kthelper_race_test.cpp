// kthelper raced: it stops between mapping and changing (before it writes
// "status:Resetting..."), and meanwhile the tree's owner swaps a file and a
// folder for links to a file and a folder outside the tree, and deletes an
// entry. Nothing outside changes; each entry that could not be reset is named
// once per command, and the rest of its batch is reset.
#include "kthelper_run.h"
#include "common/deep_tree.h"
#include "common/race_pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;
using tmtest::splitLines;
using Lines = std::vector<std::string>;

TEST(KthelperRace, SwappedEntriesAreLeftAloneAndNothingOutsideChanges)
{
    TM_ROOT_ONLY() << "the race is run as root on a tree owned by another user";
    ScratchDir dir;
    const std::string t = dir / "tree";
    makeFolder(t, 0700);
    makeFolder(t + "/sub", 0700);
    writeFile(t + "/sub/inner.txt", "x", 0600);
    writeFile(t + "/file.txt", "x", 0600);
    writeFile(t + "/gone.txt", "x", 0600);
    for (int i = 0; i < 50; ++i)
        writeFile(t + "/keep" + std::to_string(i) + ".txt", "x", 0600);
    for (const std::string &p : {t + "/file.txt", t + "/keep7.txt", t + "/sub/inner.txt"})
        ASSERT_EQ(lsetxattr(p.c_str(), "user.q", "1", 1, 0), 0);
    tmtest::giveToNobody(t);
    makeFolder(dir / "outdir", 0700);
    writeFile(dir / "outdir/secret", "k", 0600);
    writeFile(dir / "out.txt", "k", 0600);
    for (const std::string &p : {dir / "out.txt", dir / "outdir", dir / "outdir/secret"})
        ASSERT_EQ(lsetxattr(p.c_str(), "user.q", "1", 1, 0), 0);

    const tmtest::RaceResult r = tmtest::runWithPause(
        {tmtest::builtProgram("kthelper"), "20", t}, "fwrite:status:Resetting...", [&] {
            ASSERT_EQ(rename((t + "/sub").c_str(), (dir / "sub-moved").c_str()), 0);
            ASSERT_EQ(symlink((dir / "outdir").c_str(), (t + "/sub").c_str()), 0);
            ASSERT_EQ(rename((t + "/file.txt").c_str(), (dir / "file-moved").c_str()), 0);
            ASSERT_EQ(symlink((dir / "out.txt").c_str(), (t + "/file.txt").c_str()), 0);
            ASSERT_EQ(unlink((t + "/gone.txt").c_str()), 0);
        });
    ASSERT_TRUE(r.paused);
    // Entries that could not be changed fail the run; one that is gone is no
    // failure, and the links put in place are mapped again as links.
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_NE(r.run.out.find("\nFound 2 items added during the reset\n"), std::string::npos) << r.run.out;

    for (const std::string &p : {dir / "out.txt", dir / "outdir/secret"}) {
        EXPECT_EQ(modeOf(p), 0600u) << p;
        EXPECT_TRUE(hasAttribute(p, "user.q")) << p;
    }
    EXPECT_EQ(modeOf(dir / "outdir"), 0700u);
    EXPECT_TRUE(hasAttribute(dir / "outdir", "user.q"));
    // The moved originals were not reached either: they left the tree.
    EXPECT_EQ(modeOf(dir / "file-moved"), 0600u);
    EXPECT_EQ(modeOf(dir / "sub-moved/inner.txt"), 0600u);

    EXPECT_EQ(modeOf(t), 0755u);
    for (int i : {0, 7, 49})
        EXPECT_EQ(modeOf(t + "/keep" + std::to_string(i) + ".txt"), 0644u) << i;
    EXPECT_FALSE(hasAttribute(t + "/keep7.txt", "user.q"));

    Lines errors;
    for (const std::string &line : splitLines(r.run.out)) {
        if (line.rfind("error:", 0) == 0)
            errors.push_back(line);
    }
    const std::string swapped = " on " + t + "/sub. Code 116 message \"Now a symbolic link, left alone\".";
    const std::string fileErrors[] = {
        " on " + t + "/file.txt. Code 116 message \"Now a symbolic link, left alone\".",
        " on " + t + "/sub/inner.txt. Code 20 message \"Not a directory\".",
    };
    Lines expected = {"error:Failed to reset permissions 755" + swapped, "error:Failed to clear extra attributes" + swapped};
    for (const char *what : {"error:Failed to reset permissions 644", "error:Failed to clear extra attributes"})
        for (const std::string &rest : fileErrors)
            expected.push_back(what + rest);
    EXPECT_EQ(errors, expected) << r.run.out;
}

// A tree deeper than PATH_MAX is reset to its bottom.
TEST(KthelperDepth, ATreeDeeperThanPathMaxIsResetCompletely)
{
    ScratchDir dir;
    const std::string base = dir / "deep";
    makeFolder(base, 0700);
    const int levels = 24, length = 200;
    tmtest::makeDeepTree(base, levels, length);
    const int bottom = tmtest::openDeepBottom(base, levels, length);
    ASSERT_GE(bottom, 0);
    const std::string file = "/proc/self/fd/" + std::to_string(bottom) + "/f.txt";
    writeFile(file, "x", 0600);
    ASSERT_EQ(lsetxattr(file.c_str(), "user.q", "1", 1, 0), 0);

    const HelperRun run = runKthelper("20", {base});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(linesStartingWith(run, "error:").empty()) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_FALSE(hasAttribute(file, "user.q"));
    struct stat st {};
    ASSERT_EQ(fstat(bottom, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    close(bottom);
    tmtest::removeContents(base);
}

// Below a path of 16 KB a folder is not mapped further: the line says why
// and names the folder shortened, its first and last names.
TEST(KthelperDepth, APathTooLongToMapIsRefusedWithTheReason)
{
    ScratchDir dir;
    const std::string base = dir / "deep";
    makeFolder(base, 0700);
    const int levels = 70, length = 250;
    const std::string name = tmtest::makeDeepTree(base, levels, length);

    const HelperRun run = runKthelper("4", {base});
    EXPECT_EQ(run.exitCode, 1);
    const Lines errors = linesStartingWith(run, "error:");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    const std::string &line = errors.front();
    const std::string head = "error:Can't map contents of \"" + base + "/" + name.substr(0, 10);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_NE(line.find("...") , std::string::npos) << line;
    EXPECT_NE(line.find(name.substr(0, 40) + "\": its path is too long to map ("), std::string::npos) << line;
    EXPECT_NE(line.find(" folders below the item)."), std::string::npos) << line;
    EXPECT_LT(line.size(), 400u);
    tmtest::removeContents(base);
}

// On a kernel that stamps ctimes at its clock tick (Debian 12's 6.1), a file
// moved into a folder within the tick of its listing leaves the folder's
// ctime as it was; the folder is listed again all the same, and the file is
// reset. The shim plays that clock with a step no test outlasts.
TEST(KthelperRace, AMoveWithinTheClockTickOfAListingIsNotMissed)
{
    ScratchDir dir;
    const std::string t = dir / "tree";
    makeFolder(t, 0755);
    makeFolder(t + "/a", 0755);
    writeFile(t + "/a/old.txt", "x", 0644);
    makeFolder(t + "/b", 0755);
    writeFile(dir / "moved.txt", "x", 0777);
    const tmtest::RaceResult r = tmtest::runWithPause(
        {tmtest::builtProgram("kthelper"), "4", t}, "listing-end#2",
        [&] { ASSERT_EQ(rename((dir / "moved.txt").c_str(), (t + "/a/moved.txt").c_str()), 0); },
        {"TM_COARSE_CTIME_NS=1000000000000000"});
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
    EXPECT_NE(r.run.out.find("\nFound 1 item added during the reset\n"), std::string::npos) << r.run.out;
    EXPECT_EQ(modeOf(t + "/a/moved.txt"), 0644u);
}

// An entry replaced after the mapping, before the reset reaches it, gets the
// mode of what stands there now, not of the row mapped.
TEST(KthelperRace, AFileReplacedAfterMappingGetsTheModeOfWhatItIs)
{
    struct Case {
        const char *name;
        std::string mapped;        // content mapped
        std::string replacement;   // content renamed over it
        mode_t mode;               // of the replacement
        mode_t expected;
    };
    const std::vector<Case> cases{
        {"data replaced by a script", "data", "#!/bin/sh\necho hi\n", 0600, 0755},
        {"a script replaced by data", "#!/bin/sh\necho hi\n", "data", 0600, 0644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string t = dir / "tree";
        makeFolder(t, 0755);
        writeFile(t + "/run", c.mapped, 0600);
        writeFile(dir / "fresh", c.replacement, c.mode);
        const tmtest::RaceResult r = tmtest::runWithPause(
            {tmtest::builtProgram("kthelper"), "4", t}, "fwrite:status:Resetting...",
            [&] { ASSERT_EQ(rename((dir / "fresh").c_str(), (t + "/run").c_str()), 0); });
        ASSERT_TRUE(r.paused);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
        EXPECT_EQ(modeOf(t + "/run"), c.expected) << r.run.out;
    }
}

// A file with several names, mapped at a mode no reset gives, is not read
// then; when its other name goes before the reset reaches it, it is changed
// after all, to the mode its bytes give.
TEST(KthelperRace, AFileWhoseOtherNameGoesIsTypedByItsBytes)
{
    ScratchDir dir;
    const std::string t = dir / "tree";
    makeFolder(t, 0755);
    writeFile(t + "/run.txt", "#!/bin/sh\necho hi\n", 0777);
    ASSERT_EQ(link((t + "/run.txt").c_str(), (dir / "other").c_str()), 0);
    const tmtest::RaceResult r =
        tmtest::runWithPause({tmtest::builtProgram("kthelper"), "4", t}, "fwrite:status:Resetting...",
                             [&] { ASSERT_EQ(unlink((dir / "other").c_str()), 0); });
    ASSERT_TRUE(r.paused);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
    EXPECT_EQ(modeOf(t + "/run.txt"), 0755u) << r.run.out;
}

// A folder that vanishes with its contents after it was listed, or that
// another folder replaces, during a step of the run is no error: what it
// held went with it, and what stands in its place is reset when the folders
// are listed again.
TEST(KthelperRace, AFolderGoneDuringAStepIsNoError)
{
    struct Case {
        const char *name;
        std::string at;       // where the run stops
        const char *folder;   // what goes then
        bool replaced;        // another folder takes its place
    };
    // Listings in order: the tree, .aws, .aws/sub, d, d/sub.
    const Case cases[] = {
        {"mapping: examined, then gone", "fwrite:Kept private: ", ".aws", false},
        {"mapping: examined, then replaced", "fwrite:Kept private: ", ".aws", true},
        {"first bytes: listed, then gone", "listing-end#4", "d", false},
        {"first bytes: listed, then replaced", "listing-end#4", "d", true},
        {"changes: mapped, then gone", "fwrite:status:Resetting...", "d", false},
        {"changes: mapped, then replaced", "fwrite:status:Resetting...", "d", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string t = dir / "tree";
        for (const char *folder : {"", "/.aws", "/.aws/sub", "/d", "/d/sub"})
            makeFolder(t + folder, 0700);
        for (const char *file : {"/.aws/sub/f", "/d/sub/f", "/d/x.tmp", "/keep.txt"})
            writeFile(t + file, "x", 0600);
        const std::string gone = t + "/" + c.folder;
        const tmtest::RaceResult r =
            tmtest::runWithPause({tmtest::builtProgram("kthelper"), "20", t}, c.at, [&] {
                // The new folder is made first, so it cannot take the old one's inode.
                if (c.replaced) {
                    makeFolder(dir / "new", 0700);
                    makeFolder(dir / "new/new", 0700);
                    writeFile(dir / "new/new/g", "x", 0600);
                }
                tmtest::removeContents(gone);
                ASSERT_EQ(rmdir(gone.c_str()), 0);
                if (c.replaced) {
                    ASSERT_EQ(rename((dir / "new").c_str(), gone.c_str()), 0);
                }
            });
        ASSERT_TRUE(r.paused);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
        for (const std::string &line : splitLines(r.run.out))
            EXPECT_NE(line.rfind("error:", 0), 0u) << line;
        EXPECT_EQ(modeOf(t), 0755u);
        EXPECT_EQ(modeOf(t + "/keep.txt"), 0644u);
        if (c.replaced) {
            const bool keptPrivate = std::string(c.folder) == ".aws";
            EXPECT_EQ(modeOf(gone), keptPrivate ? 0700u : 0755u);
            EXPECT_EQ(modeOf(gone + "/new"), keptPrivate ? 0700u : 0755u);
            EXPECT_EQ(modeOf(gone + "/new/g"), keptPrivate ? 0600u : 0644u);
        }
    }
}

// Inside the tree, an entry found as another kind than it was mapped as
// (not a link) came after the mapping: it is mapped and reset as new, with
// no error line; the mapped item itself replaced so is still refused.
TEST(KthelperRace, AnEntryOfAnotherKindInItsPlaceIsNew)
{
    struct Case {
        const char *name;
        const char *entry;      // under the tree; "" for the mapped item itself
        bool wasFolder;         // mapped as a folder holding f
        int exitCode;
        const char *error;      // in the one error line, or none
    };
    const Case cases[] = {
        {"file, then folder", "/x", false, 0, nullptr},
        {"folder, then file", "/d", true, 0, nullptr},
        {"the item: file, then folder", "", false, 1, "Now a folder, left alone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string t = dir / "tree";
        const std::string item = *c.entry ? t : t + "/item";
        makeFolder(t, 0700);
        writeFile(t + "/keep.txt", "x", 0600);
        const std::string entry = item + c.entry;
        if (c.wasFolder) {
            makeFolder(entry, 0700);
            writeFile(entry + "/f", "x", 0600);
        } else {
            writeFile(entry, "x", 0600);
        }
        const tmtest::RaceResult r =
            tmtest::runWithPause({tmtest::builtProgram("kthelper"), "4", item}, "fwrite:status:Resetting...", [&] {
                if (c.wasFolder) {
                    tmtest::removeContents(entry);
                    ASSERT_EQ(rmdir(entry.c_str()), 0);
                    writeFile(entry, "x", 0600);
                } else {
                    ASSERT_EQ(unlink(entry.c_str()), 0);
                    makeFolder(entry, 0700);
                    writeFile(entry + "/inner", "x", 0600);
                }
            });
        ASSERT_TRUE(r.paused);
        EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.out;
        Lines errors;
        for (const std::string &line : splitLines(r.run.out))
            if (line.rfind("error:", 0) == 0)
                errors.push_back(line);
        if (!c.error) {
            EXPECT_EQ(errors, Lines{});
            EXPECT_EQ(modeOf(entry), c.wasFolder ? 0644u : 0755u);
            if (!c.wasFolder) {
                EXPECT_EQ(modeOf(entry + "/inner"), 0644u);
            }
            EXPECT_EQ(modeOf(t + "/keep.txt"), 0644u);
        } else {
            ASSERT_EQ(errors.size(), 1u) << r.run.out;
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
            EXPECT_EQ(modeOf(entry), 0700u);
            EXPECT_EQ(modeOf(entry + "/inner"), 0600u);
        }
    }
}

// A live folder whose subfolders come and go all through the run (a build's
// temporary folders, each with a subfolder and files): no run cries wolf.
TEST(KthelperRace, SubfoldersThatComeAndGoMakeNoErrorLine)
{
    ScratchDir dir;
    const std::string t = dir / "tree";
    makeFolder(t, 0777);
    for (int i = 0; i < 20; ++i) {
        const std::string folder = t + "/static" + std::to_string(i);
        makeFolder(folder, 0777);
        for (int j = 0; j < 50; ++j)
            writeFile(folder + "/f" + std::to_string(j), "x", 0666);
    }
    // Made and removed with bare calls: this thread asserts nothing.
    const auto make = [&t](unsigned n) {
        const std::string d = t + "/tmpdir" + std::to_string(n % 16);
        mkdir(d.c_str(), 0777);
        mkdir((d + "/sub").c_str(), 0777);
        for (const std::string &file : {d + "/sub/f", d + "/x.tmp"})
            close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
    };
    const auto remove = [&t](unsigned n) {
        const std::string d = t + "/tmpdir" + std::to_string(n % 16);
        unlink((d + "/sub/f").c_str());
        unlink((d + "/x.tmp").c_str());
        rmdir((d + "/sub").c_str());
        rmdir(d.c_str());
    };
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (unsigned n = 0; !stop; ++n) {
            make(n);
            if (n >= 4)
                remove(n - 4);
        }
    });
    for (int run = 0; run < 50; ++run) {
        const HelperRun r = runKthelper("20", {t});
        EXPECT_EQ(r.exitCode, 0) << run;
        EXPECT_EQ(linesStartingWith(r, "error:"), Lines{}) << run;
    }
    stop = true;
    churn.join();
}
