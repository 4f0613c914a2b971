// kthelper end to end: the built program on fixtures, comparing output lines
// and the modes and attributes left behind.
#include "kthelper_run.h"
#include "common/race_pause.h"
#include "utilities/system_items.h"

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kthelpertest;
using tmtest::modeOf;
using tmtest::ScratchDir;
using tmtest::writeFile;
using Lines = std::vector<std::string>;

namespace {

const std::string banner = "kthelper 1.0.0.0.29";

Lines withoutProgress(const Lines &lines)
{
    Lines out;
    for (const std::string &l : lines) {
        if (l.rfind("status:Scanned ", 0) != 0)
            out.push_back(l);
    }
    return out;
}

void setAttribute(const std::string &path, const char *name, const char *value)
{
    ASSERT_EQ(lsetxattr(path.c_str(), name, value, strlen(value), 0), 0) << path << " " << name;
}

bool setImmutable(const std::string &path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

TEST(KthelperArguments, MissingOrAbsentItems)
{
    ScratchDir dir;
    struct Case { std::vector<std::string> args; Lines expected; };
    const Case cases[] = {
        {{}, {banner, "error:No files to process"}},
        {{"4"}, {banner, "error:No files to process"}},
        {{"20", dir / "missing"},
         {banner, "error:Doesn't exist \"" + dir / "missing" + "\".", "error:No files to process"}},
        // A name cannot forge a line of its own.
        {{"20", dir / "a\nerror:forged\rb"},
         {banner, "error:Doesn't exist \"" + dir / "a\\nerror:forged\\rb" + "\".", "error:No files to process"}},
    };
    for (const Case &c : cases) {
        const HelperRun run = runKthelperArgs(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.lines, c.expected);
        EXPECT_EQ(run.err, "");
    }
}

// An empty argument names nothing (never the current folder), and flags that
// are no number stop the run before anything is mapped.
TEST(KthelperArguments, EmptyPathAndInvalidFlags)
{
    ScratchDir dir;
    writeFile(dir / "f.txt", "x", 0600);
    const HelperRun empty = runKthelperArgs({"4", ""});
    EXPECT_EQ(empty.lines, (Lines{banner, "error:Doesn't exist \"\".", "error:No files to process"}));
    EXPECT_EQ(empty.exitCode, 1);

    struct Case { const char *name; const char *flags; };
    const Case cases[] = {
        {"a word", "abc"}, {"not a number", "nan"}, {"out of range", "1e400"}, {"empty", ""},
        {"infinity", "inf"}, {"trailing letters", "4x"}, {"hexadecimal", "0x14"},
        {"beyond 64 bits", "-9.3e18"}, {"an exponent", "1e3"}, {"a leading blank", " 4"},
        {"a trailing blank", "4 "}, {"a sign alone", "-"}, {"a point alone", "."}, {"two signs", "+-4"},
        {"9.2e18 in digits", "9200000000000000000"}, {"twenty digits", "-18446744073709551615"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HelperRun run = runKthelperArgs({c.flags, dir / "f.txt"});
        EXPECT_EQ(run.lines, (Lines{banner, std::string("error:Invalid option flags \"") + c.flags + "\"."}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(modeOf(dir / "f.txt"), 0600u);
    }
}

// --help alone answers with the usage and changes nothing; with a path
// after it, it is flags that are no number.
TEST(KthelperArguments, HelpPrintsTheUsage)
{
    ScratchDir dir;
    const HelperRun help = runKthelperArgs({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines.front().rfind("Usage: kthelper ", 0), 0u) << help.lines.front();
    for (const std::string &line : help.lines)
        EXPECT_NE(line.rfind("error:", 0), 0u) << line;

    writeFile(dir / "f.txt", "x", 0600);
    const HelperRun withPath = runKthelperArgs({"--help", dir / "f.txt"});
    EXPECT_EQ(withPath.exitCode, 2);
    EXPECT_EQ(modeOf(dir / "f.txt"), 0600u);
}

// The operating system's own items, and folders every user shares, are
// refused by kthelper itself, whoever runs it, each with its own reason.
TEST(KthelperArguments, SystemItemsAndSharedStickyFoldersAreRefused)
{
    ScratchDir dir;
    makeFolder(dir / "shared", 01777);
    writeFile(dir / "shared/mine.txt", "x", 0600);
    ASSERT_EQ(symlink("/dev", (dir / "dev-link").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    const std::string system = " is part of the operating system, which cannot be modified.";
    const std::string shared = TAV2020::kSharedFolderRefusal;
    const std::vector<std::pair<std::string, std::string>> items = {
        {"/dev/null", system}, {"/", system}, {"/etc", system}, {dir / "dev-link/null", system},
        {dir / "shared", shared}};
    for (const auto &[item, refused] : items) {
        const HelperRun run = runKthelper("20", {item});
        EXPECT_EQ(run.lines, (Lines{banner, "error:\"" + item + "\"" + refused, "error:No files to process"})) << item;
    }
    struct stat after {};
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(modeOf(dir / "shared"), 01777u);
    // What lies inside a shared folder is an ordinary item.
    EXPECT_EQ(runKthelper("4", {dir / "shared/mine.txt"}).lines.size(), 6u);
    EXPECT_EQ(modeOf(dir / "shared/mine.txt"), 0644u);
}

// A listing that fails part way is reported, never taken as the whole folder,
// with the folder's name escaped: "a\\nb" and "a<LF>b" give two lines.
TEST(KthelperTree, AFailedListingIsAnError)
{
    const struct {
        std::string name, shown;
    } cases[] = {
        {"t", "t"},
        {"a\nb", "a\\nb"},
        {"a\\nb", "a\\\\nb"},
        {"q\".\nerror:x \xE2\x80\xAE", "q\\\".\\nerror:x \\xE2\\x80\\xAE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        ScratchDir dir;
        makeFolder(dir / c.name, 0700);
        writeFile(dir / c.name + "/a.txt", "x", 0600);
        std::vector<std::string> environment = tmtest::raceShimEnvironment();
        environment.insert(environment.end(), {"LC_ALL=C", "TM_FAULT_LISTING=1"});
        const tmtest::ProgramResult r =
            tmtest::runProgram({tmtest::builtProgram("kthelper"), "4", dir / c.name}, false, environment);
        EXPECT_NE(r.out.find("\nerror:Can't map contents of \"" + dir / c.shown + "\".\n"), std::string::npos)
            << r.out;
    }
}

TEST(KthelperTree, ResetsAMixedTreeWithoutFollowingLinks)
{
    ScratchDir dir;
    const std::string site = dir / "site";
    makeFolder(site, 0700);
    makeFolder(site + "/sub", 0700);
    writeFile(site + "/sub/inner.txt", "x", 0600);
    writeFile(site + "/script.sh", "echo", 0600);
    writeFile(site + "/tool.py", "print()", 0600);
    writeFile(site + "/notes.txt", "notes", 0666);
    writeFile(site + "/macho", std::string("\xCF\xFA\xED\xFE\x07\x00", 6), 0600);
    writeFile(site + "/elf", std::string("\x7F" "ELF\x02\x01", 6), 0600);
    writeFile(site + "/blob", "hello", 0600);
    writeFile(site + "/tiny", "\xCF\xFA", 0600);
    writeFile(site + "/data.unknownzz", "\xCA\xFE\xBA\xBE", 0600);
    const std::vector<std::string> oddNames = {"new\nline.txt", "quote'\".txt", "back\\slash", "-dash.txt",
                                               "bad\xFF\xFE.txt"};
    for (const std::string &name : oddNames)
        writeFile(site + "/" + name, "x", 0600);
    writeFile(dir / "outside", "secret", 0600);
    ASSERT_EQ(symlink("../outside", (site + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((site + "/fifo").c_str(), 0600), 0);
    makeFolder(site + "/X.app");
    makeFolder(site + "/X.app/Contents", 0700);
    makeFolder(site + "/X.app/Contents/_MASReceipt", 0700);
    writeFile(site + "/X.app/Contents/_MASReceipt/receipt", "r", 0600);
    setAttribute(site, "user.mark", "1");
    setAttribute(site + "/notes.txt", "user.com.apple.quarantine", "q");
    setAttribute(dir / "outside", "user.keep", "k");
    if (tmtest::isRoot())
        setAttribute(site + "/notes.txt", "trusted.keep", "t");

    const HelperRun run = runKthelper("20", {site});
    EXPECT_EQ(run.exitCode, 0);
    const Lines expected = {
        banner,
        "Found 22 items, 5 folders, in T ticks",
        "removed: " + site + "/X.app/Contents/_MASReceipt",
        "removed: " + site + "/X.app/Contents/_MASReceipt/receipt",
        "status:Resetting...",
        // The link gets no mode: it is not counted.
        "-- Reset Engine found 9 items which should have the permissions 755",
        "* Resetting the permissions...",
        "* Clearing Extra Attributes...",
        "-- Reset Engine found 10 items which should have the permissions 644",
        "* Resetting the permissions...",
        "* Clearing Extra Attributes...",
    };
    EXPECT_EQ(withoutProgress(run.lines), expected);

    struct ModeCase { std::string name; unsigned mode; };
    std::vector<ModeCase> modes = {
        {"", 0755}, {"/sub", 0755}, {"/sub/inner.txt", 0644}, {"/script.sh", 0755}, {"/tool.py", 0755},
        {"/notes.txt", 0644}, {"/macho", 0755}, {"/elf", 0755}, {"/blob", 0644}, {"/tiny", 0644},
        {"/data.unknownzz", 0755}, {"/fifo", 0644}, {"/X.app", 0755}, {"/X.app/Contents", 0755},
        {"/X.app/Contents/_MASReceipt", 0700}, {"/X.app/Contents/_MASReceipt/receipt", 0600},
    };
    for (const std::string &name : oddNames)
        modes.push_back({"/" + name, 0644});
    for (const ModeCase &m : modes)
        EXPECT_EQ(modeOf(site + m.name), m.mode) << m.name;
    EXPECT_EQ(modeOf(dir / "outside"), 0600u);
    EXPECT_TRUE(hasAttribute(dir / "outside", "user.keep"));

    EXPECT_FALSE(hasAttribute(site, "user.mark"));
    EXPECT_FALSE(hasAttribute(site + "/notes.txt", "user.com.apple.quarantine"));
    if (tmtest::isRoot()) {
        EXPECT_TRUE(hasAttribute(site + "/notes.txt", "trusted.keep"));
    }
}

// Symbolic links get no mode: each value's count names only what gets it,
// also where a tree holds more links than folders and programs.
TEST(KthelperTree, TheCountsLeaveOutLinks)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t, 0700);
    writeFile(t + "/run", "#!/bin/sh\n", 0600);
    writeFile(t + "/a.txt", "x", 0600);
    for (const char *name : {"/l1", "/l2", "/l3"})
        ASSERT_EQ(symlink("run", (t + name).c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (t + "/l4").c_str()), 0);
    for (const char *flags : {"4", "20"}) {
        SCOPED_TRACE(flags);
        const HelperRun run = runKthelper(flags, {t});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(linesStartingWith(run, "-- Reset Engine found"),
                  (Lines{"-- Reset Engine found 2 items which should have the permissions 755",
                         "-- Reset Engine found 1 item which should have the permissions 644"}));
    }
    EXPECT_EQ(modeOf(t + "/run"), 0755u);
    EXPECT_EQ(modeOf(t + "/a.txt"), 0644u);
}

// A copy from a FAT drive has every file at 777: a file whose name gives no
// type is a program only by its first bytes, never by the bits it came with.
TEST(KthelperTree, ExecutablesAreKnownByContentNotByTheirBits)
{
    ScratchDir dir;
    const std::string t = dir / "copy";
    makeFolder(t, 0777);
    makeFolder(t + "/.ssh", 0777);
    struct Case { const char *name; std::string content; unsigned before, after; };
    const Case cases[] = {
        {"README", "Read me first.\n", 0777, 0644},
        {"LICENSE", "MIT License\n", 0777, 0644},
        {"empty", "", 0777, 0644},
        {"Makefile", "all:\n\tcc -o x x.c\n", 0755, 0644},
        {"one byte", "#", 0777, 0644},
        {"notes.unknownzz", "plain", 0777, 0644},
        // A program by its first bytes, whatever its name says.
        {"page.txt", "#!/bin/sh\n", 0777, 0755},
        {"npm-cli.js", "#!/usr/bin/env node\n", 0644, 0755},
        {"tool.py", "#!/usr/bin/python3\n", 0600, 0755},
        {"a.out.txt", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), 0644, 0755},
        {"lib.js", "module.exports = 1;\n", 0777, 0644},
        {".ssh/helper.py", "#!/usr/bin/python3\n", 0644, 0700},
        {"tool", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), 0600, 0755},
        {"run", "#!/bin/sh\necho hi\n", 0600, 0755},
        {"fat", "\xCA\xFE\xBA\xBE....", 0644, 0755},
        {"build.sh", "echo hi\n", 0600, 0755},
        {".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n", 0777, 0600},
        {".ssh/id_ed25519.pub", "ssh-ed25519 AAAA\n", 0777, 0600},
        {".ssh/agent", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), 0600, 0700},
    };
    for (const Case &c : cases)
        writeFile(t + "/" + c.name, c.content, c.before);

    const HelperRun run = runKthelper("4", {t});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(linesStartingWith(run, "error:").empty());
    for (const Case &c : cases)
        EXPECT_EQ(modeOf(t + "/" + c.name), c.after) << c.name;
    EXPECT_EQ(modeOf(t), 0755u);
    EXPECT_EQ(modeOf(t + "/.ssh"), 0700u);
}

TEST(KthelperTree, SingleItemsAndOptionFlags)
{
    ScratchDir dir;
    writeFile(dir / "one.txt", "x", 0600);
    const HelperRun file = runKthelper("20", {dir / "one.txt"});
    EXPECT_EQ(file.lines, (Lines{banner, "Found 1 items, 0 folders, in T ticks", "status:Resetting...",
                                 "-- Reset Engine found No files for permissions \"755\".",
                                 "-- Reset Engine found 1 item which should have the permissions 644",
                                 "* Resetting the permissions...", "* Clearing Extra Attributes..."}));
    EXPECT_EQ(modeOf(dir / "one.txt"), 0644u);

    // An empty folder is itself reset.
    makeFolder(dir / "empty", 0700);
    const HelperRun empty = runKthelper("4", {dir / "empty"});
    EXPECT_EQ(empty.lines, (Lines{banner, "Found 1 items, 1 folders, in T ticks", "status:Resetting...",
                                  "-- Reset Engine found 1 item which should have the permissions 755",
                                  "* Resetting the permissions...",
                                  "-- Reset Engine found No files for permissions \"644\"."}));
    EXPECT_EQ(modeOf(dir / "empty"), 0755u);

    struct FlagCase { const char *name; const char *flags; unsigned mode; bool clearsAttributes; };
    const FlagCase flagCases[] = {
        {"attributes only", "16", 0600, true},
        {"a fraction is cut off", "4.9", 0644, false},
        {"a plus sign", "+20", 0644, true},
        {"just below 9.2e18 keeps its low bits", "9199999999999999972", 0644, false},
        {"minus one sets every bit", "-1", 0644, true},
        {"minus four sets 4 and 16 but not 1 and 2", "-4", 0644, true},
        {"minus sixteen sets 16 but not 4", "-16", 0600, true},
        {"both", "20", 0644, true},
    };
    for (const FlagCase &c : flagCases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "f.txt", "x", 0600);
        setAttribute(dir / "f.txt", "user.a", "1");
        const HelperRun run = runKthelper(c.flags, {dir / "f.txt"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(modeOf(dir / "f.txt"), c.mode) << c.flags;
        EXPECT_EQ(hasAttribute(dir / "f.txt", "user.a"), !c.clearsAttributes) << c.flags;
    }

    // Flags that name no step of kthelper's say so, like flags that are no
    // number, and change nothing.
    for (const char *flags : {"0", ".5", "64", "3", "43"}) {
        SCOPED_TRACE(flags);
        writeFile(dir / "f.txt", "x", 0600);
        setAttribute(dir / "f.txt", "user.a", "1");
        const HelperRun run = runKthelper(flags, {dir / "f.txt"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.lines, (Lines{banner, std::string("error:The option flags \"") + flags +
                                                "\" ask for nothing: 4 resets the permissions, 16 clears the user "
                                                "extended attributes."}));
        EXPECT_EQ(modeOf(dir / "f.txt"), 0600u);
        EXPECT_TRUE(hasAttribute(dir / "f.txt", "user.a"));
    }
}

TEST(KthelperTree, SeveralPathsAndAMissingLastItem)
{
    ScratchDir dir;
    makeFolder(dir / "a", 0700);
    writeFile(dir / "a/x.txt", "x", 0600);
    const HelperRun run = runKthelper("4", {dir / "a", dir / "gone"});
    EXPECT_EQ(run.lines, (Lines{banner, "error:Doesn't exist \"" + dir / "gone" + "\".",
                                "Found 2 items, 1 folders, in T ticks", "status:Resetting...",
                                "-- Reset Engine found 1 item which should have the permissions 755",
                                "* Resetting the permissions...",
                                "-- Reset Engine found 1 item which should have the permissions 644",
                                "* Resetting the permissions..."}));
    EXPECT_EQ(modeOf(dir / "a"), 0755u);
    EXPECT_EQ(modeOf(dir / "a/x.txt"), 0644u);
}

TEST(KthelperBatches, MoreThanAThousandEntriesOfOneValue)
{
    ScratchDir dir;
    const std::string many = dir / "many";
    makeFolder(many, 0700);
    for (int i = 0; i <= 1000; ++i)
        writeFile(many + "/f" + std::to_string(i) + ".txt", "", 0600);
    const HelperRun run = runKthelper("4", {many});
    EXPECT_EQ(withoutProgress(run.lines),
              (Lines{banner, "Found 1,002 items, 1 folders, in T ticks", "status:Resetting...",
                     "-- Reset Engine found 1 item which should have the permissions 755",
                     "* Resetting the permissions...",
                     "-- Reset Engine found 1,001 items which should have the permissions 644",
                     "* Resetting the permissions... (from 0 to 1,000)",
                     "* Resetting the permissions... (from 1,000 to 1,001)"}));
    for (int i : {0, 500, 999, 1000})
        EXPECT_EQ(modeOf(many + "/f" + std::to_string(i) + ".txt"), 0644u) << i;
}

// The files its readers hold for their changes are as many as descriptors
// allow: with few (prlimit, and no right to raise the limit) most are opened
// again at their change; and each item of several is read on threads of its
// own. Either way the run says and does what it does when it holds them all.
TEST(KthelperBatches, FilesNotHeldUntilTheirChangeEndTheSame)
{
    const std::string elf("\x7F" "ELF\x02\x01\x01\x00", 8);
    const char *const contents[] = {"#!/bin/sh\n", elf.c_str(), "", "text\n"};
    const unsigned modes[] = {0755, 0755, 0644, 0644};
    // More than a table of 600 descriptors could hold.
    constexpr int perFolder = 800;
    const std::vector<std::string> fewDescriptors = {"/usr/bin/prlimit", "--nofile=600"};
    std::vector<std::string> rootWithFew = fewDescriptors;
    if (tmtest::isRoot())
        rootWithFew.insert(rootWithFew.begin(), {"/usr/bin/setpriv", "--bounding-set", "-sys_resource"});
    const struct {
        const char *what;
        std::vector<std::string> under;
        bool asNobody;
        std::vector<std::string> items;   // inside the tree; "" is the tree
    } rows[] = {
        {"past the budget", rootWithFew, false, {""}},
        {"past the budget, for the files' owner", fewDescriptors, true, {""}},
        // The second item's folder is not in the first one's readers' tables.
        {"two items", {}, false, {"/d0", "/d2/e"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.asNobody && !tmtest::isRoot())
            continue;
        ScratchDir dir;
        const std::string t = dir / "t";
        std::vector<std::string> items;
        for (const std::string &item : row.items)
            items.push_back(t + item);
        // The same tree, broken the same way, for each run.
        const auto breakTree = [&] {
            std::filesystem::remove_all(t);
            makeFolder(t, 0777);
            makeFolder(t + "/d2", 0777);
            for (const char *folder : {"/d0", "/d1", "/d2/e"}) {
                makeFolder(t + folder, 0777);
                for (int i = 0; i < perFolder; ++i)
                    writeFile(t + folder + "/f" + std::to_string(i), contents[i % 4], 0777);
            }
            if (row.asNobody)
                tmtest::giveToNobody(t);
        };
        breakTree();
        const HelperRun allHeld = runKthelper("4", items, row.asNobody);
        breakTree();
        std::vector<std::string> args{"4"};
        args.insert(args.end(), items.begin(), items.end());
        const HelperRun run = runKthelperArgs(args, row.asNobody, row.under);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.exitCode, allHeld.exitCode);
        EXPECT_EQ(withoutProgress(run.lines), withoutProgress(allHeld.lines));
        const std::vector<std::string> folders =
            items.size() > 1 ? items : std::vector<std::string>{t + "/d0", t + "/d1", t + "/d2/e"};
        for (const std::string &folder : folders)
            for (int i = 0; i < perFolder; ++i)
                ASSERT_EQ(modeOf(folder + "/f" + std::to_string(i)), modes[i % 4]) << folder << " " << i;
    }
}

TEST(KthelperBatches, ImmutableFilesFallBackToSinglePaths)
{
    TM_ROOT_ONLY() << "the immutable attribute needs root";
    ScratchDir dir;
    const std::string locked = dir / "locked";
    makeFolder(locked, 0700);
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d\ne.txt", "f.txt"})
        writeFile(locked + "/" + name, "x", 0600);
    setAttribute(locked + "/b.txt", "user.q", "1");
    setAttribute(locked + "/c.txt", "user.q", "1");
    if (!setImmutable(locked + "/b.txt", true) || !setImmutable(locked + "/d\ne.txt", true))
        GTEST_SKIP() << "the file system has no immutable attribute";

    const HelperRun run = runKthelper("20", {locked});
    EXPECT_EQ(run.exitCode, 1);
    const Lines lines = withoutProgress(run.lines);
    ASSERT_EQ(lines.size(), 14u) << ::testing::PrintToString(lines);
    const Lines head = {banner, "Found 6 items, 1 folders, in T ticks", "status:Resetting...",
                        "-- Reset Engine found 1 item which should have the permissions 755",
                        "* Resetting the permissions...", "* Clearing Extra Attributes...",
                        "-- Reset Engine found 5 items which should have the permissions 644",
                        "* Resetting the permissions...",
                        "Some items could not be given the permissions 644:"};
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 9), head);
    // Every failing path is reported whole, and each step in its own words.
    EXPECT_EQ(lines[9].rfind("error:Failed to reset permissions 644 on " + locked + "/b.txt. Code 1 message \"", 0), 0u)
        << lines[9];
    EXPECT_EQ(lines[10].rfind("error:Failed to reset permissions 644 on " + locked + "/d\\ne.txt. Code 1 message \"", 0),
              0u)
        << lines[10];
    EXPECT_EQ(lines[11], "* Clearing Extra Attributes...");
    EXPECT_EQ(lines[12], "Some items could not have their extra attributes cleared:");
    EXPECT_EQ(lines[13].rfind("error:Failed to clear extra attributes on " + locked + "/b.txt. Code 1 message \"", 0), 0u)
        << lines[13];
    for (const std::string &line : lines) {
        // No line names a program that is not run.
        EXPECT_EQ(line.find("/bin/"), std::string::npos) << line;
    }

    for (const char *name : {"a.txt", "c.txt", "f.txt"})
        EXPECT_EQ(modeOf(locked + "/" + name), 0644u) << name;
    EXPECT_EQ(modeOf(locked + "/b.txt"), 0600u);
    EXPECT_EQ(modeOf(locked + "/d\ne.txt"), 0600u);
    EXPECT_FALSE(hasAttribute(locked + "/c.txt", "user.q"));
    EXPECT_TRUE(hasAttribute(locked + "/b.txt", "user.q"));
}

// An ordinary user's own tree that shuts its owner out, whatever the modes
// (folders that cannot be searched or listed, nested; files that cannot be
// read), is reset in one run: each folder gets its mode before it is listed,
// each file is made readable for its first bytes.
TEST(KthelperPermissions, AUsersOwnShutOutTreeIsResetInOneRun)
{
    TM_ROOT_ONLY() << "needs root to hand the fixture to uid 65534";
    ScratchDir dir;
    const std::string home = dir / "home";
    makeFolder(home);
    for (const char *folder : {"/listed", "/listed/sub", "/closed", "/closed/nested", "/closed/.ssh"})
        makeFolder(home + folder);
    struct File { const char *name; std::string bytes; unsigned mode, expected; };
    const std::vector<File> files = {
        {"/listed/f.txt", "x", 0600, 0644},
        {"/listed/blob", "x", 0600, 0644},
        {"/listed/sub/g.txt", "x", 0600, 0644},
        {"/closed/x.txt", "x", 0, 0644},
        {"/closed/nested/prog", std::string("\x7F" "ELF\x02\x01", 6), 0, 0755},
        {"/closed/nested/run", "#!/bin/sh\n", 0, 0755},
        {"/closed/nested/data", "data", 0, 0644},
        {"/closed/.ssh/id_ed25519", "key", 0, 0600},
    };
    for (const File &f : files)
        writeFile(home + f.name, f.bytes, f.mode);
    tmtest::giveToNobody(home);
    // Read but no search; no read; the deepest shut first.
    const std::vector<std::pair<const char *, unsigned>> folders = {
        {"/listed/sub", 0}, {"/listed", 0644}, {"/closed/.ssh", 0}, {"/closed/nested", 0}, {"/closed", 0}};
    for (const auto &[folder, mode] : folders)
        chmod((home + folder).c_str(), mode);

    const HelperRun run = runKthelper("20", {home}, true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesStartingWith(run, "error:"), Lines{});
    for (const char *folder : {"/listed", "/listed/sub", "/closed", "/closed/nested"})
        EXPECT_EQ(modeOf(home + folder), 0755u) << folder;
    EXPECT_EQ(modeOf(home + "/closed/.ssh"), 0700u);
    for (const File &f : files)
        EXPECT_EQ(modeOf(home + f.name), f.expected) << f.name;
}

// A home of uid 65534 holding "blob", which only root may read (mode 0),
// and "a.txt" (0600, with the attribute user.a).
void makeHomeWithUnreadableBlob(const std::string &home)
{
    makeFolder(home);
    writeFile(home + "/blob", "x", 0);
    writeFile(home + "/a.txt", "x", 0600);
    setAttribute(home + "/a.txt", "user.a", "1");
    tmtest::giveToNobody(home);
    ASSERT_EQ(lchown((home + "/blob").c_str(), 0, 0), 0);
}

// A file whose first bytes cannot be read, and whose name gives no type,
// gets no mode from a guess: it is named once with the system's reason,
// keeps its mode, and counts among the items found.
TEST(KthelperPermissions, AFileOfUnreadableTypeKeepsItsMode)
{
    TM_ROOT_ONLY() << "needs root to hand the fixture to uid 65534";
    ScratchDir dir;
    const std::string home = dir / "home";
    makeHomeWithUnreadableBlob(home);

    const HelperRun run = runKthelper("4", {home}, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesStartingWith(run, "error:"), Lines{"error:Unable to determine file type for " + home +
                                                      "/blob. Code 13 message \"Permission denied\"."});
    EXPECT_EQ(linesStartingWith(run, "Found "), Lines{"Found 3 items, 1 folders, in T ticks"});
    EXPECT_EQ(modeOf(home + "/blob"), 0u);
    EXPECT_EQ(modeOf(home + "/a.txt"), 0644u);
}

// Rows go to the table a few dozen at a time: a program whose row is the one
// that fills a statement, after rows that need no read, still gets the kind
// its first bytes give.
TEST(KthelperPermissions, AProgramThatFillsAnInsertIsTypedByItsBytes)
{
    for (int links = 58; links <= 70; ++links) {
        SCOPED_TRACE(links);
        ScratchDir dir;
        const std::string t = dir / "t";
        makeFolder(t, 0777);
        char name[16];
        for (int i = 0; i < links; ++i) {
            std::snprintf(name, sizeof name, "/a%03d", i);
            ASSERT_EQ(symlink("nowhere", (t + name).c_str()), 0);
        }
        writeFile(t + "/b_tool", "#!/bin/sh\n", 0600);
        writeFile(t + "/c_notes", "text\n", 0777);

        const HelperRun run = runKthelper("4", {t});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(modeOf(t + "/b_tool"), 0755u);
        EXPECT_EQ(modeOf(t + "/c_notes"), 0644u);
    }
}

// What the reset reads to decide (a file's first bytes, a folder's names)
// keeps its access time: a backup or a cleaner that goes by it is not fooled.
TEST(KthelperPermissions, WhatItReadsKeepsItsAccessTime)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t, 0777);
    makeFolder(t + "/sub", 0777);
    writeFile(t + "/sub/tool", "#!/bin/sh\n", 0777);
    writeFile(t + "/sub/notes", "text\n", 0777);
    // An access time older than the change time: a read would set it anew.
    const struct timespec old[2] = {{1577836800, 0}, {0, UTIME_OMIT}};
    for (const char *item : {"/sub", "/sub/tool", "/sub/notes"})
        ASSERT_EQ(utimensat(AT_FDCWD, (t + item).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << item;

    const HelperRun run = runKthelper("4", {t});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(modeOf(t + "/sub/tool"), 0755u);
    EXPECT_EQ(modeOf(t + "/sub/notes"), 0644u);
    for (const char *item : {"/sub", "/sub/tool", "/sub/notes"}) {
        struct stat st {};
        ASSERT_EQ(lstat((t + item).c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec) << item;
    }
}

// Files whose data is not in memory (after a reboot, on a disk just plugged
// in) are asked of the disk together; each still gets the mode its bytes give.
TEST(KthelperPermissions, FilesReadFromTheDiskKeepTheirOwnModes)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t, 0777);
    std::vector<std::pair<std::string, unsigned>> expected;
    for (int i = 0; i < 600; ++i) {
        const std::string name = t + "/f" + std::to_string(i) + (i % 2 ? ".txt" : "");
        writeFile(name, i % 3 == 0 ? "#!/bin/sh\n" : "text\n", 0777);
        expected.push_back({name, i % 3 == 0 ? 0755u : 0644u});
    }
    for (const auto &[name, mode] : expected) {
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fdatasync(fd), 0);
        ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        close(fd);
    }
    {
        const int fd = open(expected.front().first.c_str(), O_RDONLY | O_CLOEXEC);
        void *page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        unsigned char resident = 1;
        const bool dropped = page != MAP_FAILED && mincore(page, 4096, &resident) == 0 && !(resident & 1);
        if (page != MAP_FAILED)
            munmap(page, 4096);
        close(fd);
        if (!dropped)
            GTEST_SKIP() << "this filesystem keeps the files' data in memory";
    }

    const HelperRun run = runKthelper("4", {t});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesStartingWith(run, "error:"), Lines{});
    for (const auto &[name, mode] : expected)
        EXPECT_EQ(modeOf(name), mode) << name;
}

// Without a mode to reset, no file's kind matters: one whose first bytes
// cannot be read is no failure of a run that clears attributes.
TEST(KthelperPermissions, ClearingAttributesReadsNoFile)
{
    TM_ROOT_ONLY() << "needs root to hand the fixture to uid 65534";
    ScratchDir dir;
    const std::string home = dir / "home";
    makeHomeWithUnreadableBlob(home);

    const HelperRun run = runKthelper("16", {home}, true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesStartingWith(run, "error:"), Lines{});
    EXPECT_FALSE(hasAttribute(home + "/a.txt", "user.a"));
    EXPECT_EQ(modeOf(home + "/blob"), 0u);
}

// Only a folder "_MASReceipt" inside a folder "Contents" is left out of the
// reset, with everything in it; names that merely look alike are reset.
TEST(KthelperReceipts, OnlyTheExactReceiptFolderIsLeftAlone)
{
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t);
    const std::vector<std::string> folders = {
        "/a", "/a/Contents", "/a/Contents/_MASReceipt",
        "/b", "/b/Contents", "/b/Contents/XMASReceipt",
        "/c", "/c/contents", "/c/contents/_masreceipX",
        "/d", "/d/xContents", "/d/xContents/-MASReceiptZZZ",
        "/e", "/e/Contents", "/e/Contents/_MASReceipts",
    };
    for (const std::string &folder : folders)
        makeFolder(t + folder, 0777);
    for (const char *inner : {"/a/Contents/_MASReceipt", "/b/Contents/XMASReceipt", "/c/contents/_masreceipX",
                              "/d/xContents/-MASReceiptZZZ", "/e/Contents/_MASReceipts"})
        writeFile(t + inner + "/receipt", "r", 0666);

    const HelperRun run = runKthelper("20", {t});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesStartingWith(run, "removed:"),
              (Lines{"removed: " + t + "/a/Contents/_MASReceipt", "removed: " + t + "/a/Contents/_MASReceipt/receipt"}));
    EXPECT_EQ(modeOf(t + "/a/Contents/_MASReceipt"), 0777u);
    EXPECT_EQ(modeOf(t + "/a/Contents/_MASReceipt/receipt"), 0666u);
    EXPECT_EQ(modeOf(t + "/a/Contents"), 0755u);
    for (const char *lookAlike : {"/b/Contents/XMASReceipt", "/c/contents/_masreceipX", "/d/xContents/-MASReceiptZZZ",
                                  "/e/Contents/_MASReceipts"}) {
        EXPECT_EQ(modeOf(t + lookAlike), 0755u) << lookAlike;
        EXPECT_EQ(modeOf(t + lookAlike + "/receipt"), 0644u) << lookAlike;
    }
}

// A file without a name extension that starts with "#!" is a script.
TEST(KthelperTree, ExtensionlessScriptsAreExecutable)
{
    ScratchDir dir;
    const std::string scripts = dir / "scripts";
    makeFolder(scripts, 0700);
    struct Case { const char *name; std::string bytes; unsigned mode; };
    const Case cases[] = {
        {"tool", "#!/usr/bin/env python3\nprint(1)\n", 0755},
        {"bare", "#!", 0755},
        {"spaced", "# !/bin/sh\n", 0644},
        {"bom", "\xEF\xBB\xBF#!/bin/sh\n", 0644},
        {"text", "hello #!\n", 0644},
    };
    for (const Case &c : cases)
        writeFile(scripts + "/" + c.name, c.bytes, 0600);
    const HelperRun run = runKthelper("4", {scripts});
    EXPECT_EQ(run.exitCode, 0);
    for (const Case &c : cases)
        EXPECT_EQ(modeOf(scripts + "/" + c.name), c.mode) << c.name;
}

// Key folders stay their owner's: 700, their files 600, their folders and
// programs 700, each named in the output; the rest of the home is reset as usual.
TEST(KthelperPrivate, KeyFoldersOfAHomeStayPrivate)
{
    ScratchDir dir;
    const std::string home = dir / "home";
    for (const char *folder : {"", "/.ssh", "/.ssh/keys.d", "/.gnupg", "/.gnupg/private-keys-v1.d", "/.password-store",
                               "/.password-store/web", "/notes", "/notes/.sshx"})
        makeFolder(home + folder, 0755);
    writeFile(home + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n", 0644);
    writeFile(home + "/.ssh/id_ed25519.pub", "ssh-ed25519 AAAA\n", 0644);
    writeFile(home + "/.ssh/keys.d/extra", "key", 0666);
    writeFile(home + "/.ssh/askpass", "#!/bin/sh\n", 0644);
    writeFile(home + "/.ssh/agent", std::string("\x7F" "ELF\x02\x01", 6), 0644);
    ASSERT_EQ(symlink("id_ed25519", (home + "/.ssh/current").c_str()), 0);
    writeFile(home + "/.gnupg/private-keys-v1.d/ABCD.key", "k", 0644);
    writeFile(home + "/.password-store/web/site.gpg", "g", 0666);
    writeFile(home + "/notes/todo.txt", "x", 0600);
    writeFile(home + "/notes/.sshx/f.txt", "x", 0600);
    writeFile(home + "/notes/.ssh", "a file, not a folder", 0600);

    const HelperRun run = runKthelper("20", {home});
    EXPECT_EQ(run.exitCode, 0);
    const std::string said = " (folders and programs 700, files 600, a private name)";
    EXPECT_EQ(linesStartingWith(run, "Kept private: "),
              (Lines{"Kept private: " + home + "/.gnupg" + said, "Kept private: " + home + "/.password-store" + said,
                     "Kept private: " + home + "/.ssh" + said}));
    // The link .ssh/current gets no mode: it is not counted.
    EXPECT_EQ(linesStartingWith(run, "-- Reset Engine found 8 items which should have the permissions 7"),
              (Lines{"-- Reset Engine found 8 items which should have the permissions 700"}));
    struct ModeCase { const char *name; unsigned mode; };
    const ModeCase modes[] = {
        {"", 0755}, {"/.ssh", 0700}, {"/.ssh/keys.d", 0700}, {"/.ssh/id_ed25519", 0600},
        {"/.ssh/id_ed25519.pub", 0600}, {"/.ssh/keys.d/extra", 0600}, {"/.ssh/askpass", 0700}, {"/.ssh/agent", 0700},
        {"/.gnupg", 0700}, {"/.gnupg/private-keys-v1.d", 0700}, {"/.gnupg/private-keys-v1.d/ABCD.key", 0600},
        {"/.password-store", 0700}, {"/.password-store/web", 0700}, {"/.password-store/web/site.gpg", 0600},
        {"/notes", 0755}, {"/notes/todo.txt", 0644}, {"/notes/.sshx", 0755}, {"/notes/.sshx/f.txt", 0644},
        {"/notes/.ssh", 0644},
    };
    for (const ModeCase &m : modes)
        EXPECT_EQ(modeOf(home + m.name), m.mode) << m.name;

    // An item chosen inside a key folder is private too.
    chmod((home + "/.ssh/id_ed25519").c_str(), 0644);
    const HelperRun inside = runKthelper("4", {home + "/.ssh/id_ed25519"});
    EXPECT_EQ(linesStartingWith(inside, "Kept private: "),
              (Lines{"Kept private: " + home + "/.ssh/id_ed25519 (folders and programs 700, files 600, inside a "
                                               "private folder)"}));
    EXPECT_EQ(modeOf(home + "/.ssh/id_ed25519"), 0600u);
}

// The folders and files that hold secrets on Linux end unreadable by group
// and others, from a tree opened to everyone and from a strict backup alike,
// each named once; ordinary entries beside them end 755 and 644, also where
// a source tree uses a system secret's name out of its place.
TEST(KthelperPrivate, SecretsEndUnreadableByOthersFromAnyModes)
{
    const char *const privateFolders[] = {
        ".local/share/keyrings", ".aws", ".kube", ".docker", ".pki", ".mozilla", ".thunderbird", ".azure",
        ".config/chromium", ".config/google-chrome", ".config/BraveSoftware", ".config/gcloud", "etc/ssl/private",
        "etc/polkit-1/rules.d", "etc/letsencrypt/keys",
        "var/spool/cron/crontabs", "var/log/private", "var/lib/private",
    };
    const char *const privateFiles[] = {
        ".netrc", ".pgpass", ".my.cnf", ".mylogin.cnf", ".git-credentials", ".npmrc", ".pypirc",
        ".cargo/credentials.toml", ".gem/credentials", ".config/gh/hosts.yml", ".config/containers/auth.json",
        ".config/rclone/rclone.conf", ".vault-token", ".fetchmailrc", ".msmtprc", ".s3cfg", ".bash_history",
        ".zsh_history", ".python_history", ".lesshst", ".Xauthority", ".ICEauthority", "etc/shadow", "etc/gshadow",
        "etc/shadow-", "etc/gshadow-", "etc/security/opasswd", "etc/ssh/ssh_host_ed25519_key",
        "etc/ssh/ssh_host_rsa_key", "etc/default/cacerts", "etc/ppp/chap-secrets", "etc/ipsec.secrets",
        "etc/krb5.keytab", "etc/mysql/debian.cnf", "etc/sudoers.d/admins",
        "etc/NetworkManager/system-connections/home.nmconnection",
    };
    const char *const ordinaryFolders[] = {
        ".local", ".config", ".local/share", ".config/other", ".config/gh", ".config/containers", ".config/rclone",
        ".cargo", ".gem", "etc", "etc/ssl", "etc/ssl/certs", "etc/security", "etc/polkit-1", "etc/ssh",
        "etc/default", "etc/NetworkManager", "etc/NetworkManager/system-connections", "etc/sudoers.d", "etc/letsencrypt", "etc/ppp", "etc/mysql", "var", "var/log", "var/lib",
        "var/spool", "var/spool/cron", "proj", "proj/lib", "proj/lib/private", "proj/src", "proj/assets",
        "proj/assets/default", "proj/ssl", "proj/ssl/private",
    };
    const char *const ordinaryFiles[] = {
        ".local/share/recent.txt", ".config/other/settings.ini", ".config/gh/config.yml", "etc/passwd",
        "etc/ssl/certs/ca.pem", "etc/polkit-1/polkitd.conf", "var/log/syslog", "etc/ssh/ssh_host_ed25519_key.pub",
        "etc/ssh/sshd_config", "etc/default/grub", "etc/ppp/options", "proj/lib/private/readme.txt",
        "proj/src/shadow", "proj/assets/default/cacerts", "proj/ssl/private/test.txt",
    };
    // A system secret is kept by its place, the rest by their names.
    const auto reasonOf = [](std::string_view name) -> std::string {
        return name.substr(0, 4) == "etc/" || name.substr(0, 4) == "var/" ? "a system secret in its place"
                                                                          : "a private name";
    };
    struct Start { const char *name; unsigned folders, files; };
    for (const Start start : {Start{"opened to everyone", 0777, 0777}, Start{"strict backup", 0700, 0600}}) {
        SCOPED_TRACE(start.name);
        ScratchDir dir;
        const std::string t = dir / "copy";
        makeFolder(t, start.folders);
        for (const char *folder : ordinaryFolders)
            makeFolder(t + "/" + folder, start.folders);
        Lines expectedKept;
        for (const char *folder : privateFolders) {
            makeFolder(t + "/" + folder, start.folders);
            makeFolder(t + "/" + folder + "/sub", start.folders);
            writeFile(t + "/" + folder + "/sub/secret", "s", start.files);
            writeFile(t + "/" + folder + "/run", "#!/bin/sh\n", start.files);
            expectedKept.push_back("Kept private: " + t + "/" + folder + " (folders and programs 700, files 600, " +
                                   reasonOf(folder) + ")");
        }
        for (const char *file : privateFiles) {
            writeFile(t + "/" + file, "s", start.files);
            expectedKept.push_back("Kept private: " + t + "/" + file + " (600, " + reasonOf(file) + ")");
        }
        for (const char *file : ordinaryFiles)
            writeFile(t + "/" + file, "o", start.files);
        writeFile(t + "/proj/lib/private/gen.sh", "#!/bin/sh\n", start.files);

        const HelperRun run = runKthelper("20", {t});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.lines);
        Lines kept = linesStartingWith(run, "Kept private: ");
        std::sort(kept.begin(), kept.end());
        std::sort(expectedKept.begin(), expectedKept.end());
        EXPECT_EQ(kept, expectedKept);
        for (const char *folder : privateFolders) {
            const std::string f = t + "/" + folder;
            EXPECT_EQ(modeOf(f), 0700u) << folder;
            EXPECT_EQ(modeOf(f + "/sub"), 0700u) << folder;
            EXPECT_EQ(modeOf(f + "/sub/secret"), 0600u) << folder;
            EXPECT_EQ(modeOf(f + "/run"), 0700u) << folder;
        }
        for (const char *file : privateFiles)
            EXPECT_EQ(modeOf(t + "/" + file), 0600u) << file;
        for (const char *folder : ordinaryFolders)
            EXPECT_EQ(modeOf(t + "/" + folder), 0755u) << folder;
        for (const char *file : ordinaryFiles)
            EXPECT_EQ(modeOf(t + "/" + file), 0644u) << file;
        EXPECT_EQ(modeOf(t + "/proj/lib/private/gen.sh"), 0755u);
    }
}

// A user's home folder is never opened wider than it was: from 777 it ends
// 700, as Debian makes homes; a home others may read keeps that; any other
// folder is reset as usual.
TEST(KthelperPrivate, AHomeFolderIsNeverOpenedWider)
{
    struct Case { unsigned before, after; };
    for (const Case c : {Case{0777, 0700}, Case{0000, 0700}, Case{0750, 0750}, Case{0755, 0755}}) {
        ScratchDir dir;
        const std::string home = dir / "home";
        makeFolder(home, c.before);
        makeFolder(home + "/docs", 0777);
        writeFile(home + "/docs/a.txt", "a", 0777);
        const tmtest::ProgramResult r = tmtest::runProgram({tmtest::builtProgram("kthelper"), "4", home}, false,
                                                           {"LC_ALL=C", "HOME=" + home});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        char values[8];
        std::snprintf(values, sizeof values, "%o", c.after);
        EXPECT_NE(r.out.find("\nKept private: " + home + " (a home folder, opened no wider than it was: " + values +
                             ")\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(modeOf(home), c.after) << std::oct << c.before;
        EXPECT_EQ(modeOf(home + "/docs"), 0755u);
        EXPECT_EQ(modeOf(home + "/docs/a.txt"), 0644u);
    }
    // The same folder when it is nobody's home.
    ScratchDir dir;
    makeFolder(dir / "other", 0777);
    const HelperRun run = runKthelper("4", {dir / "other"});
    EXPECT_TRUE(linesStartingWith(run, "Kept private: ").empty());
    EXPECT_EQ(modeOf(dir / "other"), 0755u);
}

// A tree large enough that files are typed in several rounds on several
// threads at once, while the walk goes on: each file gets the mode its own
// first bytes give, and the lines about files (kept private, unreadable)
// come out in the tree's order among the others.
TEST(KthelperPermissions, ManyFilesTypedTogetherKeepTheirOwnModesAndTreeOrder)
{
    TM_ROOT_ONLY() << "needs root to hand the fixture to uid 65534";
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t, 0777);
    const std::string elf("\x7F" "ELF\x02\x01\x01\x00", 8);
    const char *const suffixes[] = {".txt", ".js", "", ".md"};
    std::vector<std::pair<std::string, unsigned>> expected;
    auto add = [&](const std::string &name, int i, bool privateFolder) {
        const std::string content = i % 5 == 0 ? "#!/bin/sh\n" : i % 5 == 1 ? elf : i % 5 == 2 ? "" : "text\n";
        writeFile(t + "/" + name, content, 0777);
        const bool program = i % 5 < 2;
        expected.push_back({name, privateFolder ? (program ? 0700u : 0600u) : (program ? 0755u : 0644u)});
    };
    char name[32];
    for (const char *folder : {"d0", "d1", "d2", "d3"}) {
        makeFolder(t + "/" + folder, 0777);
        for (int i = 0; i < 2400; ++i) {
            std::snprintf(name, sizeof name, "%s/f%04d%s", folder, i, suffixes[i % 4]);
            add(name, i, false);
        }
    }
    makeFolder(t + "/d1/.aws", 0777);
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "d1/.aws/k%03d", i);
        add(name, i, true);
    }
    writeFile(t + "/d1/.netrc", "machine x\n", 0777);
    expected.push_back({"d1/.netrc", 0600u});
    tmtest::giveToNobody(t);
    // Files its user cannot read: no mode from a guess.
    const char *const unreadable[] = {"d0/f0100.txt", "d1/.aws/k008", "d2/f0050"};
    for (const char *file : unreadable) {
        ASSERT_EQ(lchown((t + "/" + file).c_str(), 0, 0), 0);
        ASSERT_EQ(chmod((t + "/" + file).c_str(), 0600), 0);
    }

    const HelperRun run = runKthelper("4", {t}, true);
    EXPECT_EQ(run.exitCode, 1);
    Lines said;
    for (const std::string &line : run.lines)
        if (line.rfind("Kept private: ", 0) == 0 || line.rfind("error:", 0) == 0)
            said.push_back(line);
    const std::string denied = ". Code 13 message \"Permission denied\".";
    EXPECT_EQ(said, (Lines{"error:Unable to determine file type for " + t + "/d0/f0100.txt" + denied,
                           "Kept private: " + t + "/d1/.aws (folders and programs 700, files 600, a private name)",
                           "error:Unable to determine file type for " + t + "/d1/.aws/k008" + denied,
                           "Kept private: " + t + "/d1/.netrc (600, a private name)",
                           "error:Unable to determine file type for " + t + "/d2/f0050" + denied}));
    // The files left unread have no row, and are counted all the same.
    const std::size_t rows = 1 + 5 + expected.size();
    std::string items = std::to_string(rows % 1000);
    if (rows >= 1000)
        items = std::to_string(rows / 1000) + "," + std::string(3 - items.size(), '0') + items;
    EXPECT_EQ(linesStartingWith(run, "Found "), Lines{"Found " + items + " items, 6 folders, in T ticks"});
    for (const auto &[file, mode] : expected) {
        const bool unread = std::find(std::begin(unreadable), std::end(unreadable), file) != std::end(unreadable);
        EXPECT_EQ(modeOf(t + "/" + file), unread ? 0600u : mode) << file;
    }
    EXPECT_EQ(modeOf(t + "/d1/.aws"), 0700u);
}

// However many entries fail, only the first thousand get a line each; one
// more line counts the rest, and the run fails.
TEST(KthelperErrors, ManyFailuresAreCountedNotListed)
{
    TM_ROOT_ONLY() << "needs root to make a tree uid 65534 cannot change";
    ScratchDir dir;
    const std::string t = dir / "t";
    makeFolder(t);
    for (int i = 0; i < 1234; ++i)
        writeFile(t + "/f" + std::to_string(i) + ".txt", "", 0600);

    const HelperRun run = runKthelper("4", {t}, true);
    EXPECT_EQ(run.exitCode, 1);
    const Lines errors = linesStartingWith(run, "error:");
    ASSERT_EQ(errors.size(), 1001u);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(errors[i].rfind("error:Failed to reset permissions 644 on " + t + "/f", 0), 0u) << errors[i];
    EXPECT_EQ(errors.back(), "error:234 more errors were not listed.");
    EXPECT_EQ(run.lines.back(), errors.back());
    EXPECT_EQ(modeOf(t + "/f0.txt"), 0600u);

    // A single failure fails the run as well; a clean run does not.
    const std::string few = dir / "few";
    makeFolder(few);
    writeFile(few + "/a.txt", "", 0600);
    const HelperRun one = runKthelper("4", {few}, true);
    EXPECT_EQ(linesStartingWith(one, "error:").size(), 1u);
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(runKthelper("4", {few}).exitCode, 0);
}

// A volume (the root of a mount) is refused like the window refuses it;
// what lies inside one is an ordinary item.
TEST(KthelperArguments, VolumesAreRefused)
{
    TM_ROOT_ONLY() << "needs root to mount in a private mount namespace";
    ScratchDir dir;
    makeFolder(dir / "src", 0700);
    makeFolder(dir / "src/sub", 0700);
    makeFolder(dir / "m", 0700);
    // A shared (1777) file system mounted here is refused as a volume too.
    makeFolder(dir / "shared", 01777);
    makeFolder(dir / "s", 0700);
    const tmtest::ProgramResult probe = tmtest::runProgram(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "mount", "--bind", dir / "src", dir / "m"});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.err;

    // Inside one namespace: the bind mount, then kthelper on it, on it with a
    // trailing slash, and on a folder inside it.
    const tmtest::ProgramResult r = tmtest::runProgram(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --bind \"$1/src\" \"$1/m\" && mount --bind \"$1/shared\" \"$1/s\" || exit 99; "
         "for p in \"$1/m\" \"$1/m/\" \"$1/s\" \"$1/m/sub\"; do "
         "\"$2\" 4 \"$p\"; echo \"exit $?\"; done",
         "sh", dir.path(), tmtest::builtProgram("kthelper")},
        false, {"LC_ALL=C"});
    ASSERT_NE(r.exitCode, 99) << r.err;
    const std::string refused = "error:Volumes are not supported \"";
    EXPECT_NE(r.out.find(banner + "\n" + refused + dir / "m" + "\".\nerror:No files to process\nexit 1\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(banner + "\n" + refused + dir / "m/" + "\".\nerror:No files to process\nexit 1\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(banner + "\n" + refused + dir / "s" + "\".\nerror:No files to process\nexit 1\n"),
              std::string::npos) << r.out;
    EXPECT_TRUE(r.out.size() > 7 && r.out.compare(r.out.size() - 7, 7, "exit 0\n") == 0) << r.out;
    EXPECT_EQ(modeOf(dir / "src"), 0700u);
    EXPECT_EQ(modeOf(dir / "src/sub"), 0755u);
}
