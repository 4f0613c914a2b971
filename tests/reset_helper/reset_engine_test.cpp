#include "reset_helper/reset_engine.h"

#include "reset_helper/console_app.h"
#include "reset_helper/entry_changes.h"
#include "reset_helper/fs_cartographer.h"
#include "kthelper_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using tmtest::ScratchDir;
using tmtest::writeFile;

namespace {

// An engine over the table of one mapped file, writing into memory.
struct SingleFileRun {
    explicit SingleFileRun(const std::string &file)
    {
        writeFile(file, "x");
        mapper.read(pcore::BytePath(file));
        engine.database = &mapper.database();
        engine.folders = &mapper.folders();
    }
    ZBFSCartographerv6 mapper;
    kthelpertest::MemoryOutput out;
    kthelper::App app{out.file()};
    resetEnginev2021r5 engine{app};
};

// Resets the permissions (and the attributes) of the tree `t` as mapped.
resetEnginev2021r5::exitStatusValues resetMapped(ZBFSCartographerv6 &mapper, const std::string &t,
                                                 kthelper::App &app, bool clearXattrs = false)
{
    resetEnginev2021r5 engine(app);
    engine.database = &mapper.database();
    engine.folders = &mapper.folders();
    engine.resetPermissions = true;
    engine.clearXattrs = clearXattrs;
    engine.setMainItem(pcore::BytePath(t));
    engine.run();
    return engine.exitStatus;
}

} // namespace

TEST(ResetEngineRun, NothingToDoWritesNothingAndSucceeds)
{
    ScratchDir dir;
    writeFile(dir / "f.txt", "x", 0600);
    ZBFSCartographerv6 mapper;
    mapper.read(pcore::BytePath(dir / "f.txt"));

    kthelpertest::MemoryOutput out;
    kthelper::App app(out.file());
    resetEnginev2021r5 noDatabase(app);
    noDatabase.resetPermissions = true;
    noDatabase.run();
    resetEnginev2021r5 noOption(app);
    noOption.database = &mapper.database();
    noOption.run();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(noDatabase.exitStatus, resetEnginev2021r5::exitStatusValues::succeeded);
    EXPECT_EQ(noOption.exitStatus, resetEnginev2021r5::exitStatusValues::succeeded);
    EXPECT_EQ(tmtest::modeOf(dir / "f.txt"), 0600u);
}

// The tree changes between mapping and reset: entries vanish, and a file and a
// folder become links to things outside. Nothing outside changes and every
// entry that could not be reset is named once per command.
TEST(ResetEngineRun, EntriesChangedSinceMappingAreLeftAloneAndReported)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t, 0700);
    writeFile(t + "/a.txt", "x", 0600);
    writeFile(t + "/b c.txt", "x", 0600);
    writeFile(t + "/gone.txt", "x", 0600);
    writeFile(t + "/swapped.txt", "x", 0600);
    kthelpertest::makeFolder(t + "/swapdir", 0700);
    writeFile(t + "/swapdir/inner.txt", "x", 0600);
    kthelpertest::makeFolder(t + "/z", 0700);
    writeFile(t + "/z/last.txt", "x", 0600);
    ASSERT_EQ(symlink("a.txt", (t + "/link").c_str()), 0);
    kthelpertest::makeFolder(dir / "outdir", 0700);
    writeFile(dir / "outdir/inner.txt", "secret", 0600);
    writeFile(dir / "outside.txt", "secret", 0600);
    ASSERT_EQ(lsetxattr((dir / "outside.txt").c_str(), "user.keep", "1", 1, 0), 0);
    ASSERT_EQ(lsetxattr((dir / "outdir/inner.txt").c_str(), "user.keep", "1", 1, 0), 0);
    ZBFSCartographerv6 mapper;
    ASSERT_TRUE(mapper.read(pcore::BytePath(t)));

    ASSERT_EQ(unlink((t + "/gone.txt").c_str()), 0);
    ASSERT_EQ(unlink((t + "/swapped.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (t + "/swapped.txt").c_str()), 0);
    ASSERT_EQ(rename((t + "/swapdir").c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outdir").c_str(), (t + "/swapdir").c_str()), 0);

    kthelpertest::MemoryOutput out;
    kthelper::App app(out.file());
    EXPECT_EQ(resetMapped(mapper, t, app, true), resetEnginev2021r5::exitStatusValues::failed);
    // Each line names the entry by its whole path, and each step says what
    // it could not do in its own words.
    const auto failure = [&](const std::string &what, const std::string &path, const std::string &why) {
        return "error:Failed to " + what + " on " + t + path + ". " + why + ".\n";
    };
    const std::string swapped = "Code 116 message \"Now a symbolic link, left alone\"";
    const std::string notADirectory = "Code 20 message \"Not a directory\"";
    // A file gone since the mapping is nothing left unchanged: no line.
    const std::string expected =
        "-- Reset Engine found 3 items which should have the permissions 755\n"
        "* Resetting the permissions...\n"
        "Some items could not be given the permissions 755:\n" +
        failure("reset permissions 755", "/swapdir", swapped) +
        "* Clearing Extra Attributes...\n"
        "Some items could not have their extra attributes cleared:\n" +
        failure("clear extra attributes", "/swapdir", swapped) +
        "-- Reset Engine found 6 items which should have the permissions 644\n"
        "* Resetting the permissions...\n"
        "Some items could not be given the permissions 644:\n" +
        failure("reset permissions 644", "/swapdir/inner.txt", notADirectory) +
        failure("reset permissions 644", "/swapped.txt", swapped) +
        "* Clearing Extra Attributes...\n"
        "Some items could not have their extra attributes cleared:\n" +
        failure("clear extra attributes", "/swapdir/inner.txt", notADirectory) +
        failure("clear extra attributes", "/swapped.txt", swapped);
    EXPECT_EQ(out.text(), expected);

    EXPECT_EQ(tmtest::modeOf(dir / "outside.txt"), 0600u);
    EXPECT_EQ(tmtest::modeOf(dir / "outdir"), 0700u);
    EXPECT_EQ(tmtest::modeOf(dir / "outdir/inner.txt"), 0600u);
    char value[8];
    EXPECT_EQ(lgetxattr((dir / "outside.txt").c_str(), "user.keep", value, sizeof value), 1);
    EXPECT_EQ(lgetxattr((dir / "outdir/inner.txt").c_str(), "user.keep", value, sizeof value), 1);
    EXPECT_EQ(tmtest::modeOf(dir / "moved/inner.txt"), 0600u);
    for (const char *name : {"", "/a.txt", "/b c.txt", "/z", "/z/last.txt"})
        EXPECT_EQ(tmtest::modeOf(t + name), std::string(name).find(".txt") != std::string::npos ? 0644u : 0755u)
            << name;
}

// The rows of 755 and 644 alternate in one folder, over more than a page of
// each: what each could not change is told under its own value and page,
// whichever order the rows were changed in.
TEST(ResetEngineRun, EachValuesLinesComeUnderItsOwnPages)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t, 0700);
    char name[16];
    const auto entry = [&](int i) {
        std::snprintf(name, sizeof name, "/e%04d.%s", i, i % 2 ? "txt" : "sh");
        return t + name;
    };
    for (int i = 0; i < 2200; ++i)
        writeFile(entry(i), i % 2 ? "x" : "#!/bin/sh\n", 0600);
    ZBFSCartographerv6 mapper;
    ASSERT_TRUE(mapper.read(pcore::BytePath(t)));
    // The folder is the first row of 755; e<2j>.sh is the (j+1)th, e<2j+1>.txt the jth of 644.
    const int swapped[] = {200, 201, 2100, 2101};
    for (const int i : swapped) {
        ASSERT_EQ(unlink(entry(i).c_str()), 0);
        ASSERT_EQ(symlink("e0000.sh", entry(i).c_str()), 0);
    }

    kthelpertest::MemoryOutput out;
    kthelper::App app(out.file());
    EXPECT_EQ(resetMapped(mapper, t, app), resetEnginev2021r5::exitStatusValues::failed);

    const auto failed = [&](const char *value, int i) {
        return std::string("Some items could not be given the permissions ") + value + ":\nerror:Failed to reset "
               "permissions " + value + " on " + entry(i) + ". Code 116 message \"Now a symbolic link, left alone\".\n";
    };
    EXPECT_EQ(out.text(), "-- Reset Engine found 1,101 items which should have the permissions 755\n"
                          "* Resetting the permissions... (from 0 to 1,000)\n" +
                              failed("755", 200) + "* Resetting the permissions... (from 1,000 to 1,101)\n" +
                              failed("755", 2100) +
                              "-- Reset Engine found 1,100 items which should have the permissions 644\n"
                              "* Resetting the permissions... (from 0 to 1,000)\n" +
                              failed("644", 201) + "* Resetting the permissions... (from 1,000 to 1,100)\n" +
                              failed("644", 2101));
    for (const int i : {0, 1, 2198, 2199})
        EXPECT_EQ(tmtest::modeOf(entry(i)), i % 2 ? 0644u : 0755u) << i;
}

// A folder swapped for a link between the private rows and the others: the
// folders kept open from the first pass are taken again only while their
// name still holds them.
TEST(ResetEngineRun, AFolderSwappedBetweenTheValuesIsNotReachedAgain)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    kthelpertest::makeFolder(t, 0700);
    kthelpertest::makeFolder(t + "/sub", 0700);
    writeFile(t + "/sub/inner.txt", "x", 0600);
    writeFile(t + "/sub/key", "-----BEGIN OPENSSH PRIVATE KEY-----\n", 0666);
    writeFile(t + "/a.txt", "x", 0600);
    kthelpertest::makeFolder(dir / "outdir", 0700);
    writeFile(dir / "outdir/inner.txt", "x", 0600);
    ZBFSCartographerv6 mapper;
    ASSERT_TRUE(mapper.read(pcore::BytePath(t)));

    // The engine's lines go through a stream that swaps the folder as soon as
    // the "755" rows are announced, after the private ones.
    struct Swap {
        std::string tree, outside, lines;
        bool done = false;
    } swap{t, dir / "outdir", {}, false};
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *data, size_t size) -> ssize_t {
        auto *s = static_cast<Swap *>(cookie);
        s->lines.append(data, size);
        if (!s->done && s->lines.find("permissions 755\n") != std::string::npos) {
            s->done = true;
            rename((s->tree + "/sub").c_str(), (s->tree + "-sub-moved").c_str());
            symlink(s->outside.c_str(), (s->tree + "/sub").c_str());
        }
        return static_cast<ssize_t>(size);
    };
    FILE *out = fopencookie(&swap, "w", io);
    ASSERT_NE(out, nullptr);
    {
        kthelper::App app(out);
        resetEnginev2021r5 engine(app);
        engine.database = &mapper.database();
        engine.folders = &mapper.folders();
        engine.resetPermissions = true;
        engine.setMainItem(pcore::BytePath(t));
        engine.run();
    }
    std::fclose(out);
    EXPECT_TRUE(swap.done);
    EXPECT_NE(swap.lines.find("error:Failed to reset permissions 644 on " + t + "/sub/inner.txt. Code 20 message \"Not a "
                              "directory\".\n"),
              std::string::npos)
        << swap.lines;
    EXPECT_EQ(tmtest::modeOf(dir / "outdir/inner.txt"), 0600u);
    EXPECT_EQ(tmtest::modeOf(t + "-sub-moved/inner.txt"), 0600u);
    EXPECT_EQ(tmtest::modeOf(t + "-sub-moved/key"), 0600u);   // reset in the first pass
    EXPECT_EQ(tmtest::modeOf(t + "-sub-moved"), 0700u);       // a link by its turn
    EXPECT_EQ(tmtest::modeOf(t + "/a.txt"), 0644u);
}

TEST(ResetEngineRun, RootParentKeepsTheSlashesOfErrorTexts)
{
    ScratchDir dir;
    SingleFileRun run(dir / "f.txt");
    resetEnginev2021r5 &engine = run.engine;
    engine.resetPermissions = true;
    engine.setMainItem(pcore::BytePath("/top"));
    EXPECT_EQ(engine.parentPath(), pcore::BytePath("/"));
    ASSERT_EQ(unlink((dir / "f.txt").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (dir / "f.txt").c_str()), 0);
    engine.run();
    EXPECT_NE(run.out.text().find("error:Failed to reset permissions 644 on " + dir / "f.txt" +
                                  ". Code 116 message \"Now a symbolic link, left alone\"."),
              std::string::npos)
        << run.out.text();
}

// Rows need no command line any more: a thousand long paths (over 1 MiB)
// are one batch, and the range suffix comes with the second batch.
TEST(ResetEngineRun, BatchesAreAThousandRowsWhateverTheirPaths)
{
    ScratchDir dir;
    std::string deep = dir / "t";
    kthelpertest::makeFolder(deep);
    const std::string root = deep;
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(250, static_cast<char>('a' + i));
        kthelpertest::makeFolder(deep);
    }
    for (int i = 0; i < 1000; ++i)
        writeFile(deep + "/" + std::to_string(i) + std::string(60, 'x'), "", 0600);

    auto runOnce = [&]() {
        ZBFSCartographerv6 mapper;
        EXPECT_TRUE(mapper.read(pcore::BytePath(root)));
        kthelpertest::MemoryOutput out;
        kthelper::App app(out.file());
        resetEnginev2021r5 engine(app);
        engine.database = &mapper.database();
        engine.folders = &mapper.folders();
        engine.resetPermissions = true;
        engine.run();
        EXPECT_EQ(engine.exitStatus, resetEnginev2021r5::exitStatusValues::succeeded);
        return out.text();
    };
    EXPECT_EQ(runOnce(), "-- Reset Engine found 5 items which should have the permissions 755\n"
                         "* Resetting the permissions...\n"
                         "-- Reset Engine found 1,000 items which should have the permissions 644\n"
                         "* Resetting the permissions...\n");
    EXPECT_EQ(tmtest::modeOf(deep + "/999" + std::string(60, 'x')), 0644u);

    writeFile(deep + "/1000" + std::string(60, 'x'), "", 0600);
    const std::string second = runOnce();
    EXPECT_NE(second.find("* Resetting the permissions... (from 0 to 1,000)\n"
                          "* Resetting the permissions... (from 1,000 to 1,001)\n"),
              std::string::npos)
        << second;
}

// A held entry is changed through its descriptor: a link is left alone, and
// a name swapped meanwhile for a hard link to a file outside the tree leads
// the change nowhere but to the inode that was held.
TEST(EntryChanges, TheHeldInodeIsChangedWhateverItsNameBecomes)
{
    ScratchDir dir;
    ScratchDir outside;
    writeFile(dir / "f", "x", 0600);
    writeFile(dir / "target", "x", 0600);
    writeFile(outside / "secret", "x", 0600);
    ASSERT_EQ(setxattr((outside / "secret").c_str(), "user.keep", "1", 1, 0), 0);
    ASSERT_EQ(setxattr((dir / "f").c_str(), "user.drop", "1", 1, 0), 0);
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    const int folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(folder, 0);

    const int link = openEntry(folder, "link");
    ASSERT_GE(link, 0);
    struct stat now {};
    ASSERT_EQ(fstatat(link, "", &now, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(setModeOf(link, 0644, now), EOPNOTSUPP);
    close(link);
    EXPECT_LT(openEntry(folder, "missing"), 0);

    const int held = openEntry(folder, "f");
    ASSERT_GE(held, 0);
    ASSERT_EQ(fstatat(held, "", &now, AT_EMPTY_PATH), 0);
    // The name now leads outside.
    ASSERT_EQ(rename((dir / "f").c_str(), (dir / "f.old").c_str()), 0);
    ASSERT_EQ(::link((outside / "secret").c_str(), (dir / "f").c_str()), 0);
    EXPECT_EQ(setModeOf(held, 0644, now), 0);
    EXPECT_EQ(clearUserAttributesOf(held), 0);
    close(held);
    close(folder);

    EXPECT_EQ(tmtest::modeOf(dir / "f.old"), 0644u);
    EXPECT_EQ(getxattr((dir / "f.old").c_str(), "user.drop", nullptr, 0), -1);
    EXPECT_EQ(tmtest::modeOf(outside / "secret"), 0600u);
    EXPECT_EQ(getxattr((outside / "secret").c_str(), "user.keep", nullptr, 0), 1);
    EXPECT_EQ(tmtest::modeOf(dir / "target"), 0600u);
}
